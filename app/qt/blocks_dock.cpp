/*
 * Shows a ROM's images and palettes as two tables whose pictures are drawn by worker threads as
 * rows come into view. A listing becomes one shared snapshot plus a list of facts per row; two
 * list models present them, each behind a filter model that sorts and filters on plain numbers. A
 * view that asks for a picture not yet drawn gets nothing and leaves a job in the queue; the
 * finished image returns through the dock to the model, which caches it and has the cell
 * repainted. A generation number, raised for a new listing, a clear or a change of colour mode,
 * ties jobs to the state they were asked for. Whoever raises it empties the queue before telling
 * the models, or rows would wait for jobs that no longer exist.
 */
#include "app/qt/blocks_dock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "emu/trace_use.h"
#include "formats/block_format.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/scanner.h"
#include "scan/sizing.h"

namespace tovane::qt {

namespace {

// Enough pictures for several screens of rows; the rest are drawn again when shown.
constexpr qsizetype kPictureCacheBytes = qsizetype{48} << 20;
// One queue serves both tables. The palette rows are the tighter case: at 20 pixels each, 128
// requests cover 2560 pixels of height, where image rows would cover 8704. If more rows than this
// were in view at once, the oldest requests would be dropped and their cells stay blank until
// painted again.
constexpr int kQueuedJobs = 128;
constexpr int kRowHeight = 68;  // a 64-pixel picture and a little air

// The index file beside the ROM, or nothing (with the reason) when it cannot be read.
std::vector<uint32_t> ReadIndex(const std::string& path, QStringList& problems) {
    try {
        return ReadIndexEntries(path);
    } catch (const CFileException& e) {
        // One unreadable index does not spoil the other: the reason joins the list shown under the
        // tables and this list is simply empty. Other exception types pass through to the caller.
        problems << QString::fromStdString(e.GetMessage());
        return {};
    }
}

}  // namespace

// A format's place in the table, -1 for none: what the Format column sorts and filters by.
qint64 FormatRank(const BlockFormat* format) {
    // Formats are compared by address, so the pointer has to be the table's own entry and not a
    // copy. The -1 puts blocks without a format ahead of the table's first format, which has rank
    // 0, in ascending order.
    const auto formats = BlockFormats();
    const auto at = std::find(formats.begin(), formats.end(), format);
    return at == formats.end() ? -1 : at - formats.begin();
}

// --- BlockListModel ---

BlockListModel::BlockListModel(bool palettes, ThumbnailWorker& worker, QObject* parent)
    : QAbstractTableModel(parent), m_palettes(palettes), m_worker(worker), m_pictures(kPictureCacheBytes) {}

// The facts must run parallel to the snapshot's image or palette list, because the row count comes
// from the facts while Entry reads the snapshot without a check. A null snapshot is therefore fine
// as long as the facts are empty, which is how Clear uses it. Pictures and pending marks are keyed
// by row alone, so they have to go when the rows change meaning.
void BlockListModel::Reset(std::shared_ptr<const BlockSnapshot> snapshot, std::vector<BlockFacts> facts,
                           ColorMode mode, uint64_t generation) {
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_facts = std::move(facts);
    m_mode = mode;
    m_generation = generation;
    m_pictures.clear();
    m_pending.clear();
    m_requested = 0;
    m_drawn = 0;
    endResetModel();
}

void BlockListModel::SetMode(ColorMode mode, uint64_t generation) {
    // The worker's queue was emptied: whatever was waiting is asked for anew.
    m_generation = generation;
    // A row left in this set would never be asked for again, since Picture returns early for
    // pending rows and Deliver refuses answers of the old generation.
    m_pending.clear();
    const bool modeChanged = mode != m_mode;
    m_mode = mode;
    // A palette strip is drawn without regard to the colour mode, so the strips already cached
    // stay valid; only image pictures have to be drawn anew.
    if (!m_palettes && modeChanged) m_pictures.clear();
    // With no rows the last index would be row -1, and the signals below would carry an invalid
    // range.
    if (rowCount() == 0) return;
    if (!m_palettes)
        emit dataChanged(index(0, imageTiles), index(rowCount() - 1, imageTiles), {Qt::DisplayRole, kSortRole});
    // The repaint makes the views ask for the rows in sight again, which queues their jobs under
    // the new generation.
    emit dataChanged(index(0, PictureColumn()), index(rowCount() - 1, PictureColumn()), {Qt::DecorationRole});
}

// Called for a request pushed out of the full queue, possibly from within Picture's own call to
// the worker, hence const like Picture. The generation test keeps a late notice from unmarking a
// row that has since been asked for anew. No repaint is signalled: a visible row would ask again
// at once and could push out another waiting job.
void BlockListModel::Forget(const ThumbnailKey& key) const {
    if (key.generation == m_generation && key.palette == m_palettes) m_pending.remove(key.row);
}

void BlockListModel::Deliver(const ThumbnailKey& key, const QImage& image) {
    if (key.generation != m_generation || key.palette != m_palettes) return;
    // A picture is accepted just once per request; one that no row is waiting for is ignored.
    if (!m_pending.remove(key.row)) return;
    // The conversion happens here because pixmaps belong to the GUI thread, while the workers deal
    // in QImage. A null image becomes a null pixmap and is cached too, so a block that cannot be
    // drawn is not requested at each repaint.
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    // Four bytes a pixel plus a small fixed share, so that null pictures count for something. A 64
    // x 64 picture costs 64 * 64 * 4 + 64 = 16448 bytes, and the 48 MiB cache holds 3060 of them.
    const qsizetype cost = qsizetype{pixmap->width()} * pixmap->height() * 4 + 64;
    // The cache takes ownership and may delete pictures, this one included, to stay within its
    // limit, so the pointer must not be used after this line.
    m_pictures.insert(key.row, pixmap, cost);
    ++m_drawn;
    const QModelIndex at = index(key.row, PictureColumn());
    emit dataChanged(at, at, {Qt::DecorationRole});
}

// A flat table: nothing has children. Rows out of range give an invalid index instead of failing,
// and SetCurrentImage counts on that when it is handed a row that is not in the list.
QModelIndex BlockListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= static_cast<int>(m_facts.size()) ||
        column >= (m_palettes ? int{paletteColumns} : int{imageColumns}))
        return {};
    return createIndex(row, column);
}

int BlockListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_facts.size());
}

int BlockListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return m_palettes ? int{paletteColumns} : int{imageColumns};
}

// Unchecked: the snapshot must be set and the row lie below rowCount(). The value is the raw index
// file entry, which holds more than the offset, so callers take the offset out with EntryOffset.
uint32_t BlockListModel::Entry(int row) const {
    return m_palettes ? m_snapshot->palettes[static_cast<size_t>(row)] : m_snapshot->images[static_cast<size_t>(row)];
}

// Despite being const, this has a side effect: the first call for an undrawn row starts a job. A
// picture evicted from the cache takes the same path as one never drawn.
QVariant BlockListModel::Picture(int row) const {
    if (const QPixmap* cached = m_pictures.object(row)) return cached->isNull() ? QVariant() : QVariant(*cached);
    if (m_pending.contains(row)) return {};
    // Marked before the request goes out, since the worker may call Forget during Request and
    // repeated paints must not queue the same row twice.
    m_pending.insert(row);
    ++m_requested;
    m_worker.Request({{m_palettes, row, m_generation}, m_snapshot, m_mode});
    return {};
}

// The number behind a cell, used for sorting, for filtering and as the source of the displayed
// text, so that hex offsets and yes/no cells sort by value and not by spelling. Columns without a
// key of their own, such as the index and the picture, fall back to the row, which is the order of
// the index file.
qint64 BlockListModel::SortKey(int row, int column) const {
    const BlockFacts& facts = m_facts[static_cast<size_t>(row)];
    if (m_palettes) {
        switch (column) {
        case paletteOffset: return EntryOffset(Entry(row));
        case paletteColors: return IsPalette256(Entry(row)) ? 256 : 16;
        case paletteClean: return facts.clean ? 1 : 0;
        case paletteFormat: return FormatRank(facts.format);
        default: return row;
        }
    }
    switch (column) {
    case imageOffset: return EntryOffset(Entry(row));
    case imageSize: return facts.size;
    case imageCompressed: return facts.compressed;
    case imageTiles: return TileCount(facts.size, m_mode);
    case imageClean: return facts.clean ? 1 : 0;
    case imageFormat: return FormatRank(facts.format);
    default: return row;
    }
}

QVariant BlockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const int row = index.row();
    const int column = index.column();
    const bool picture = column == PictureColumn();
    switch (role) {
    // Asking for this role can queue a drawing job, so code that walks the whole model should not
    // request it for rows out of sight.
    case Qt::DecorationRole: return picture ? Picture(row) : QVariant();
    case Qt::TextAlignmentRole: return picture ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case kSortRole: return SortKey(row, column);
    case Qt::DisplayRole: break;
    default: return {};
    }
    if (picture) return {};
    const bool offset = column == (m_palettes ? int{paletteOffset} : int{imageOffset});
    const bool clean = column == (m_palettes ? int{paletteClean} : int{imageClean});
    if (column == (m_palettes ? int{paletteFormat} : int{imageFormat})) {
        const BlockFormat* format = m_facts[static_cast<size_t>(row)].format;
        return format ? QString::fromUtf8(format->name) : tr("none");
    }
    // The text is made from the sort key. Keys not turned into a string below, such as tile and
    // colour counts, are returned as numbers and left to the view to format.
    const qint64 key = SortKey(row, column);
    if (offset) return QString::fromStdString(Hex8(static_cast<uint32_t>(key)));
    if (clean) return key ? tr("yes") : tr("no");
    const bool size = !m_palettes && (column == imageSize || column == imageCompressed);
    if (size && !m_decimalSizes) return QString::fromStdString(HexSize(static_cast<uint32_t>(key)));
    return key;
}

// The columns named here are those of the image table, so this is for the image model. Only the
// text changes: the sort keys stay the same numbers, and the order of the rows with them.
void BlockListModel::SetDecimalSizes(bool decimal) {
    if (decimal == m_decimalSizes) return;
    m_decimalSizes = decimal;
    if (rowCount() > 0) emit dataChanged(index(0, imageSize), index(rowCount() - 1, imageCompressed), {Qt::DisplayRole});
}

QVariant BlockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (m_palettes) {
        switch (section) {
        case paletteIndex: return tr("Index");
        case paletteOffset: return tr("Offset");
        case paletteColors: return tr("Colors");
        case paletteClean: return tr("Clean");
        case paletteFormat: return tr("Format");
        case paletteStrip: return tr("Palette");
        default: return {};
        }
    }
    switch (section) {
    case imageIndex: return tr("Index");
    case imageOffset: return tr("Offset");
    case imageSize: return tr("Size");
    case imageCompressed: return tr("Compressed");
    case imageTiles: return tr("Tiles");
    case imageClean: return tr("Clean");
    case imageFormat: return tr("Format");
    case imagePicture: return tr("Picture");
    default: return {};
    }
}

// --- BlockFilterModel ---

void BlockFilterModel::SetText(const QString& text) {
    // The text is brought to one form before it is compared, so "0x1A0" and " 1A0 " are the same
    // filter and going from one to the other filters nothing anew. A lone "0x" leaves an empty
    // text, which lets every row pass that test.
    QString wanted = text.trimmed();
    if (wanted.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) wanted = wanted.mid(2);
    if (wanted == m_text) return;
    m_text = wanted;
    invalidateFilter();
}

void BlockFilterModel::SetCleanOnly(bool cleanOnly) {
    if (cleanOnly == m_cleanOnly) return;
    m_cleanOnly = cleanOnly;
    invalidateFilter();
}

void BlockFilterModel::SetFormat(const BlockFormat* format) {
    if (format == m_format) return;
    m_format = format;
    invalidateFilter();
}

void BlockFilterModel::setSourceModel(QAbstractItemModel* source) {
    // Set before the base class takes the model, since sorting and filtering read it. With a
    // source of another type it is null: rows are then compared the base class's way and none is
    // filtered out.
    m_rows = qobject_cast<const BlockListModel*>(source);
    QSortFilterProxyModel::setSourceModel(source);
}

void BlockFilterModel::sort(int column, Qt::SortOrder order) {
    // Column -1 tells the proxy not to sort at all, which gives the same order as comparing row
    // numbers without the work. Descending order on column 0 still sorts.
    if (column == 0 && order == Qt::AscendingOrder) column = -1;  // the source's order
    QSortFilterProxyModel::sort(column, order);
}

// Both indexes belong to the source model, so their rows can go straight to SortKey, which spares
// wrapping two numbers in a QVariant for each comparison of a long list.
bool BlockFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!m_rows) return QSortFilterProxyModel::lessThan(left, right);
    return m_rows->SortKey(left.row(), left.column()) < m_rows->SortKey(right.row(), right.column());
}

// A row has to pass all the tests in force: clean, format and text. The row number is the
// source's, so the text is matched against the place in the index file, not the position on
// screen.
bool BlockFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const BlockListModel* source = m_rows;
    if (!source) return true;
    const bool palettes = source->Palettes();
    const int cleanColumn = palettes ? int{BlockListModel::paletteClean} : int{BlockListModel::imageClean};
    const int offsetColumn = palettes ? int{BlockListModel::paletteOffset} : int{BlockListModel::imageOffset};
    if (m_cleanOnly &&
        source->data(source->index(sourceRow, cleanColumn, sourceParent), BlockListModel::kSortRole).toInt() == 0)
        return false;
    if (m_format != nullptr) {
        const int formatColumn = palettes ? int{BlockListModel::paletteFormat} : int{BlockListModel::imageFormat};
        if (source->SortKey(sourceRow, formatColumn) != FormatRank(m_format)) return false;
    }
    if (m_text.isEmpty()) return true;
    const QString offset = source->data(source->index(sourceRow, offsetColumn, sourceParent)).toString();
    // Either match is enough, anywhere in the string: "12" accepts rows 12, 112 and 120 as well as
    // rows whose offset has 12 among its digits. Letters in the offset match in either case.
    return offset.contains(m_text, Qt::CaseInsensitive) || QString::number(sourceRow).contains(m_text);
}

// --- BlocksDock ---

BlocksDock::BlocksDock(QWidget* parent) : QDockWidget(tr("Blocks"), parent) {
    // QMainWindow recognises a dock by this name when it saves and restores a layout.
    setObjectName(QStringLiteral("blocksDock"));
    // Half the cores, but one or two threads in the end: 1 core gives 0, raised to 1; 4 give 2; 16
    // give 8, cut to 2.
    const int threads = std::clamp(QThread::idealThreadCount() / 2, 1, 2);
    // Made before the models, which keep a reference to it. The callbacks name models that do not
    // exist yet, but they have nothing to report until a model has made a request.
    m_worker = std::make_unique<ThumbnailWorker>(
        [this](const ThumbnailKey& key, const QImage& image) { Deliver(key, image); },
        [this](const ThumbnailKey& key) { (key.palette ? m_paletteRows : m_images)->Forget(key); }, threads,
        kQueuedJobs);
    m_images = new BlockListModel(false, *m_worker, this);
    m_paletteRows = new BlockListModel(true, *m_worker, this);
    m_imageFilter = new BlockFilterModel(this);
    m_imageFilter->setSourceModel(m_images);
    m_paletteFilter = new BlockFilterModel(this);
    m_paletteFilter->setSourceModel(m_paletteRows);
    for (BlockFilterModel* filter : {m_imageFilter, m_paletteFilter}) filter->setSortRole(BlockListModel::kSortRole);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* filters = new QHBoxLayout;
    m_filter = new QLineEdit(body);
    m_filter->setPlaceholderText(tr("Filter by index or offset"));
    m_filter->setClearButtonEnabled(true);
    m_cleanOnly = new QCheckBox(tr("Clean only"), body);
    m_formatChoice = new QComboBox(body);
    // This entry takes place 0, so the formats start at 1 and the handler below subtracts one to
    // find them in the table.
    m_formatChoice->addItem(tr("All formats"));
    for (const BlockFormat* format : BlockFormats()) m_formatChoice->addItem(QString::fromUtf8(format->name));
    filters->addWidget(m_filter, 1);
    filters->addWidget(m_formatChoice);
    filters->addWidget(m_cleanOnly);
    layout->addLayout(filters);

    m_tabs = new QTabWidget(body);
    // The widths follow the model's column order, and MakeView widens those too narrow for their
    // titles.
    m_imageView = MakeView(m_imageFilter, {56, 76, 60, 84, 50, 46, 110, 72});
    m_paletteView = MakeView(m_paletteFilter, {56, 76, 50, 46, 110, 260});
    // Strips are low, so these rows replace the 68 pixels set by MakeView.
    m_paletteView->verticalHeader()->setDefaultSectionSize(20);
    m_tabs->addTab(m_imageView, tr("Images"));
    m_tabs->addTab(m_paletteView, tr("Palettes"));
    layout->addWidget(m_tabs, 1);
    m_status = new QLabel(body);
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);
    setWidget(body);

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        Refilter([&] {
            m_imageFilter->SetText(text);
            m_paletteFilter->SetText(text);
        });
    });
    connect(m_formatChoice, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int choice) {
        // Choice 0 lifts the filter; choice 1 is the table's entry 0.
        const BlockFormat* format = choice > 0 ? BlockFormats()[static_cast<size_t>(choice - 1)] : nullptr;
        Refilter([&] {
            m_imageFilter->SetFormat(format);
            m_paletteFilter->SetFormat(format);
        });
    });
    connect(m_cleanOnly, &QCheckBox::toggled, this, [this](bool on) {
        Refilter([&] {
            m_imageFilter->SetCleanOnly(on);
            m_paletteFilter->SetCleanOnly(on);
        });
    });
    // The highlighted row is the picture shown: moving it (keys, a click) shows that row; a
    // click on the row shown changes nothing.
    connect(m_imageView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& at) { ImageRowChosen(at); });
    // Enter or a double click shows the row again, the one shown too.
    const auto emitImage = [this](const QModelIndex& at) {
        // The signals carry the row in the index file, which stays the same however the view is
        // sorted or filtered.
        if (at.isValid()) emit imageActivated(m_imageFilter->mapToSource(at).row());
    };
    const auto emitPalette = [this](const QModelIndex& at) {
        if (at.isValid()) emit paletteActivated(m_paletteFilter->mapToSource(at).row());
    };
    connect(m_imageView, &QTableView::activated, this, emitImage);
    // A tilemap's row opens it as a screen (the dialog prefilled from the trace or the guess).
    m_screenAction = new QAction(tr("Screen\u2026"), m_imageView);
    m_screenAction->setObjectName(QStringLiteral("blocksScreen"));
    m_imageView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_imageView->addAction(m_screenAction);
    connect(m_screenAction, &QAction::triggered, this, [this] {
        const QModelIndex at = m_imageView->currentIndex();
        // There may be no current row, or no listing after Clear.
        if (!at.isValid() || !m_snapshot) return;
        const auto row = static_cast<size_t>(m_imageFilter->mapToSource(at).row());
        if (row < m_snapshot->images.size()) emit screenRequested(m_snapshot->images[row] & kRomOffsetMask);
    });
    // Unlike the images, a palette is chosen by a click or by activation, not by moving the
    // highlight; clicking the same row again sends the signal again.
    connect(m_paletteView, &QTableView::clicked, this, emitPalette);
    connect(m_paletteView, &QTableView::activated, this, emitPalette);
}

BlocksDock::~BlocksDock() = default;

QTableView* BlocksDock::MakeView(BlockFilterModel* filter, const std::vector<int>& widths) {
    auto* view = new QTableView(this);
    // A few rows at least; the dock shares its column with others on a small screen.
    view->setMinimumHeight(view->fontMetrics().height() * 3);
    // The model comes first: the header has no columns to size until it is set.
    view->setModel(filter);
    view->setSortingEnabled(true);
    // The filter model turns this into the unsorted order of the index file.
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(64, 64));
    view->setWordWrap(false);
    // Fixed sizes: a header that fits its contents would ask every row of a 20480-entry
    // list for its data, pictures included.
    QHeaderView* rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->hide();
    QHeaderView* columns = view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // At least as wide as its title with the sort mark, in the font and style in use.
    for (size_t i = 0; i < widths.size(); ++i)
        columns->resizeSection(static_cast<int>(i), std::max(widths[i], columns->sectionSizeHint(static_cast<int>(i))));
    columns->setStretchLastSection(true);
    return view;
}

// Reads everything on the calling thread before the dock is changed. File errors end up as text
// under the tables instead of reaching the caller.
void BlocksDock::SetRom(const QString& romPath, ColorMode mode) {
    const std::string path = FullPath(romPath.toStdString());
    QStringList problems;
    std::shared_ptr<const RomSnapshot> rom;
    std::vector<uint32_t> images, palettes;
    try {
        auto read = std::make_shared<RomSnapshot>();
        read->bytes = ReadRomForScan(path);
        rom = std::move(read);
    } catch (const CFileException& e) {
        problems << QString::fromStdString(e.GetMessage());
    } catch (const UserError& e) {
        problems << QString::fromStdString(e.what());
    }
    // Without the ROM the index files are not read, and Show empties both tables and gives the
    // reason. A failed index, by contrast, leaves the ROM and the other list in use.
    if (problems.isEmpty()) {
        images = ReadIndex(ImageIndexPath(path), problems);
        palettes = ReadIndex(PaletteIndexPath(path), problems);
    }
    Show(std::move(rom), std::move(images), std::move(palettes), mode, problems);
}

// Works on its arguments alone and touches no widget, so a listing can be prepared apart from the
// dock and handed to Show. The facts come out in the order of the entries, as the models need. A
// null ROM is listed as zero bytes.
BlockListing ListBlocks(std::shared_ptr<const RomSnapshot> rom, std::vector<uint32_t> images,
                        std::vector<uint32_t> palettes) {
    BlockListing listing;
    listing.rom = std::move(rom);
    // No scan writes more entries; the listing of tovane-cli list stops there too.
    if (images.size() > kMaxIndexEntries) images.resize(kMaxIndexEntries);
    // Cut before the entries are examined, so that lists and facts keep the same length.
    if (palettes.size() > kMaxIndexEntries) palettes.resize(kMaxIndexEntries);
    listing.images = std::move(images);
    listing.palettes = std::move(palettes);
    const std::span<const uint8_t> bytes = listing.rom ? listing.rom->Bytes() : std::span<const uint8_t>();
    const IndexListing listed = ListEntries(bytes, listing.images, listing.palettes);
    listing.imageFacts.reserve(listed.images.size());
    for (const ListedImage& image : listed.images)
        listing.imageFacts.push_back({image.size, image.compressed, image.clean, image.format});
    // The two zeros stand in for size and compressed size, which the palette table has no columns
    // for.
    listing.paletteFacts.reserve(listed.palettes.size());
    for (const ListedPalette& palette : listed.palettes)
        listing.paletteFacts.push_back({0, 0, palette.clean, palette.format});
    return listing;
}

void BlocksDock::Show(std::shared_ptr<const RomSnapshot> rom, std::vector<uint32_t> images,
                      std::vector<uint32_t> palettes, ColorMode mode, const QStringList& problems,
                      const emu::TraceUses* trace) {
    Show(ListBlocks(std::move(rom), std::move(images), std::move(palettes)), mode, problems, trace);
}

void BlocksDock::Show(BlockListing listing, ColorMode mode, const QStringList& problems,
                      const emu::TraceUses* trace) {
    // Empties the queue and both models first, so no row refers to the old listing while the new
    // snapshot is put together.
    Clear();
    m_mode = mode;
    auto snapshot = std::make_shared<BlockSnapshot>();
    snapshot->rom = std::move(listing.rom);
    snapshot->images = std::move(listing.images);
    snapshot->palettes = std::move(listing.palettes);
    if (trace && !trace->Empty()) {
        // One slot per image, empty where the trace knows nothing. Without a trace the list stays
        // empty and Traced answers null for all rows. The lookups need the ROM and the images
        // already moved into the snapshot.
        snapshot->traced.resize(snapshot->images.size());
        for (size_t row = 0; row < snapshot->images.size(); ++row) {
            const auto picture = trace->Picture(snapshot->Rom(), EntryOffset(snapshot->images[row]));
            if (!picture) continue;
            // The colour mode and width are kept even when the trace has no palette for the
            // picture.
            TracedShow& show = snapshot->traced[row].emplace();
            show.mode = picture->mode;
            show.width = picture->width;
            if (picture->palette)
                show.palette = TracedShow::Palette{picture->palette->raw, picture->palette->offset, picture->palette->bank};
        }
    }
    // From here the snapshot is held as const and shared with the jobs, so later changes need a
    // new snapshot, not an edit of this one.
    m_snapshot = std::move(snapshot);
    ++m_generation;
    m_images->Reset(m_snapshot, std::move(listing.imageFacts), m_mode, m_generation);
    m_paletteRows->Reset(m_snapshot, std::move(listing.paletteFacts), m_mode, m_generation);
    m_status->setText(problems.join(QLatin1Char('\n')));
    m_status->setVisible(!problems.isEmpty());
    // Laid out now, scroll bars too (setting the policy again places them at once), rather
    // than on the view's timer and a queued call that both come after the next paint: the
    // scroll bar the rows call for then comes in the same paint as the rows, not in a
    // second paint of every row once it appears and narrows the view.
    for (QTableView* view : {m_imageView, m_paletteView}) {
        view->doItemsLayout();
        view->setVerticalScrollBarPolicy(view->verticalScrollBarPolicy());
    }
}

void BlocksDock::ImageRowChosen(const QModelIndex& at) {
    // The flag is set while the dock itself moves the highlight, which must not count as the
    // user's choice.
    if (m_selecting || !at.isValid()) return;
    const int row = m_imageFilter->mapToSource(at).row();
    if (row == m_currentImage) return;
    m_currentImage = row;
    // Once the view has done with the key or the click: the command may ask first, and
    // the dock then highlights the picture shown, which the view must not undo. Only the
    // user's newest choice is named.
    const unsigned choice = ++m_choices;
    // If two rows are chosen before the event loop runs, say choices 7 and 8, both timers fire but
    // only the one holding 8 finds its number current and emits. The dock as context object
    // cancels the call if it is destroyed first.
    QTimer::singleShot(0, this, [this, row, choice] {
        if (choice == m_choices) emit imageActivated(row);
    });
}

template <typename F>
void BlocksDock::Refilter(F&& change) {
    // Filtering out the current row makes the view move to another one, which would otherwise open
    // a different picture with each letter typed.
    m_selecting = true;
    change();
    m_selecting = false;
    // The row is remembered even while hidden: if image 40 is shown and the filter hides it, the
    // highlight goes, and it returns to row 40 once the filter lets it through.
    SetCurrentImage(m_currentImage);
}

// Takes a row of the index file, not of the view, and sends no imageActivated. A row outside the
// list clears the highlight.
void BlocksDock::SetCurrentImage(int index) {
    m_currentImage = index;
    m_selecting = true;
    // Lowers the flag on both ways out. It sets false instead of restoring the earlier value, so a
    // caller that holds the flag itself loses it here.
    struct Done {
        bool& selecting;
        ~Done() { selecting = false; }
    } done{m_selecting};
    QItemSelectionModel* selection = m_imageView->selectionModel();
    const QModelIndex source = m_images->index(index, 0);
    const QModelIndex shown = source.isValid() ? m_imageFilter->mapFromSource(source) : QModelIndex();
    if (!shown.isValid()) {
        selection->clearSelection();
        // Clearing the selection alone would leave the old row current, and a click on it would
        // then not be reported as a change.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    selection->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_imageView->scrollTo(shown);
}

void BlocksDock::SetDecimalSizes(bool decimal) { m_images->SetDecimalSizes(decimal); }

void BlocksDock::SetColorMode(ColorMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    // The order matters: a job queued by a model before the worker's Reset would be forgotten
    // while its row stayed marked as pending. Both models take the new number, the palettes too,
    // because their waiting jobs were forgotten as well.
    ++m_generation;
    m_worker->Reset();
    m_images->SetMode(mode, m_generation);
    m_paletteRows->SetMode(mode, m_generation);
}

void BlocksDock::Clear() {
    ++m_generation;
    m_worker->Reset();
    // Jobs under way hold their own share of the snapshot, so the old ROM's bytes live until the
    // last of them ends. Their pictures then fail the generation test.
    m_snapshot.reset();
    m_images->Reset(nullptr, {}, m_mode, m_generation);
    m_paletteRows->Reset(nullptr, {}, m_mode, m_generation);
    m_status->clear();
    m_status->hide();
}

// Runs on the window's thread through the worker's queued call, which is why the models need no
// lock.
void BlocksDock::Deliver(const ThumbnailKey& key, const QImage& image) {
    (key.palette ? m_paletteRows : m_images)->Deliver(key, image);
}

}  // namespace tovane::qt
