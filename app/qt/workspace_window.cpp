#include "app/qt/workspace_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "app/qt/app_icon.h"
#include "app/qt/blocks_dock.h"
#include "app/qt/edit_tools.h"
#include "app/qt/scan_runner.h"
#include "app/qt/main_dialog.h"
#include "app/qt/play_dock.h"
#include "app/qt/messages_dock.h"
#include "app/qt/palette_view.h"
#include "app/qt/picture_view.h"
#include "app/qt/raw_browser.h"
#include "app/qt/references_dock.h"
#include "app/resource.h"
#include "emu/trace_use.h"
#include "formats/block_format.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/listing.h"

namespace tovane::qt {

namespace {

QString Offset(uint32_t value) { return QString::fromStdString(Hex0x8(value)); }

QSettings Settings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane")); }

// What each control of the classic panel does, for its tooltip.
struct Tip {
    int id;
    const char* text;
};
constexpr Tip kTips[] = {
    {id::kOpenFile, "Open a ROM (Ctrl+O); the first opening scans it for LZ77 blocks"},
    {id::kMinus, "Fewer tiles per row: the next smaller divisor of the tile count"},
    {id::kPlus, "More tiles per row: the next larger divisor of the tile count"},
    {id::kImageLabel, "The offset of the image block shown"},
    {id::kPaletteLabel, "The offset of the palette block in use"},
    {id::k16ColorMode, "4 bits per pixel: 32-byte tiles, 16-colour palettes"},
    {id::k256ColorMode, "8 bits per pixel: 64-byte tiles, 256-colour palettes"},
    {id::kUseBlackWhite, "Show a grey ramp instead of the palette"},
    {id::kNext, "The next entry of the image index (Page Down)"},
    {id::kPrevious, "The previous entry of the image index (Page Up)"},
    {id::kSaveAs, "Save the picture as PNG or GIF (Ctrl+S)"},
    {id::kImport, "Load an indexed PNG or GIF in place of the picture (Ctrl+I)"},
    {id::kNextPal, "The next entry of the palette index (Alt+Page Down)"},
    {id::kPreviousPal, "The previous entry of the palette index (Alt+Page Up)"},
    {id::kRawDump, "Save the block's decoded bytes as a raw file (Ctrl+Shift+S)"},
    {id::kWriteToRom, "Write the picture's tiles and/or palette into the ROM (Ctrl+W)"},
    {id::kImageIndex, "Image index entry: Enter or Goto shows it"},
    {id::kGoto, "Show the image index entry typed at the left"},
    {id::kPaletteIndex, "Palette index entry: Enter or SelectPal takes it"},
    {id::kSelectPal, "Use the palette index entry typed at the left"},
};

QString SourceText(const CTovaneDlg& core) {
    switch (core.Source()) {
    case PictureSource::none: return QStringLiteral("no picture");
    case PictureSource::indexEntry: return QStringLiteral("index entry");
    case PictureSource::offset: return QStringLiteral("block at an offset, not from the index");
    case PictureSource::rawView: return QStringLiteral("raw view of the ROM's bytes");
    case PictureSource::loaded: return QStringLiteral("loaded raw file");
    case PictureSource::imported: break;
    }
    return QString();
}

// The format of a block that is not LZ77, as the status bar names it after its sizes:
// " (run-length)"; nothing for LZ77, whose status reads as it always has.
QString FormatNote(Document& doc) {
    try {
        const auto rom = doc.Rom();
        const uint32_t offset = doc.ImageOffset();
        if (offset >= rom->Bytes().size()) return {};
        const BlockFormat* format = FormatOf(rom->Bytes()[offset]);
        if (format == nullptr || format == &kLz77Format) return {};
        return QStringLiteral(" (%1)").arg(QString::fromUtf8(format->name));
    } catch (const CFileException&) {
        return {};
    }
}

// What is shown: where the picture came from, or what changed it and whether a write has
// put that into the ROM.
QString ShownText(const CTovaneDlg& core) {
    const Document& doc = core.Doc();
    const QString written = doc.PictureUnwritten() ? QStringLiteral(", not written") : QStringLiteral(", written");
    switch (doc.Change()) {
    case Document::PictureChange::imported: return QStringLiteral("imported picture") + written;
    case Document::PictureChange::remapped: return QStringLiteral("picture imported by colour") + written;
    case Document::PictureChange::edited: return QStringLiteral("edited picture") + written;
    case Document::PictureChange::none: break;
    }
    if (core.Source() == PictureSource::imported) return QStringLiteral("no picture");  // a failed import
    return SourceText(core);
}

}  // namespace

QString SizeText(uint32_t value, bool decimal) {
    return decimal ? QString::number(value) : QString::fromStdString(HexSize(value));
}

QString WriteSummary(std::span<const PartOutcome> parts, bool decimalSizes) {
    QStringList written, refused;
    for (const PartOutcome& part : parts) {
        const QString name = part.image ? QStringLiteral("image") : QStringLiteral("palette");
        if (!part.written) {
            refused << name;
            continue;
        }
        QString text = QStringLiteral("the %1 block at %2 (%3, %4 bytes")
                           .arg(name, Offset(part.offset), part.moved ? QStringLiteral("moved") : QStringLiteral("in place"),
                                SizeText(part.length, decimalSizes));
        if (part.moved) {
            const qsizetype n = static_cast<qsizetype>(part.pointers.size());
            text += n == 1 ? QStringLiteral(", 1 pointer changed") : QStringLiteral(", %1 pointers changed").arg(n);
        }
        if (!part.overwritten.empty()) text += QStringLiteral(", over ") + QString::fromStdString(OverwrittenText(part.overwritten));
        if (const std::string coding = CodingText(part); !coding.empty()) text += QStringLiteral(", ") + QString::fromStdString(coding);
        written << text + QStringLiteral(")");
    }
    QString summary = written.isEmpty() ? QStringLiteral("Write to Rom wrote nothing")
                                        : QStringLiteral("Wrote ") + written.join(QStringLiteral(" and "));
    if (!written.isEmpty() && !refused.isEmpty())
        summary += QStringLiteral("; the %1 block was not written").arg(refused.join(QStringLiteral(" and ")));
    return summary + QStringLiteral(".");
}

WorkspaceWindow::WorkspaceWindow(std::string appTitle, bool rememberSettings, QWidget* parent)
    : QMainWindow(parent), m_appTitle(std::move(appTitle)), m_remember(rememberSettings) {
    setObjectName(QStringLiteral("workspace"));
    setWindowIcon(AppIcon());
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    m_loads = std::make_unique<LatestJob>();
    m_listings = std::make_unique<LatestJob>();
    BuildPanel();
    BuildDocks();
    BuildActions();
    BuildRawBrowsing();
    BuildScreenDock();
    PlaceSideDocks();
    // The Edit menu and the Tools bar (edit_tools.cpp).
    m_editing = new EditTools(*this, *m_panel, *m_view, *m_colors);
    m_editing->SetStatusSink([this](const QString& text) { ShowStatus(text); });
    for (const auto& [name, action] : m_editing->Actions()) m_actions[name] = action;
    BuildStatusBar();
    AddTooltips();
    BuildWidthField();
    m_panel->SetMessageLog([this](const Message& message) { return LogMessage(message); });
    resize(1440, 900);
    m_defaultLayout = saveState(kLayoutVersion);
    if (m_remember) RestoreSettings();
    FitIntoScreen();
    Refresh();
}

WorkspaceWindow::~WorkspaceWindow() {
    delete m_editing;  // it listens to the panel's document
    delete m_play;     // so does the game, and it saves its trace
    if (m_panel != nullptr) m_panel->Core().Doc().Unsubscribe(m_documentToken);
}

void WorkspaceWindow::BuildPanel() {
    m_panel = new MainDialog(m_appTitle);
    // The workspace's own rules: questions before a picture is lost or scrambled, Goto
    // kept in range, pictures from the last folder. The classic window keeps its own.
    m_panel->Core().SetRules(CTovaneDlg::kWorkspaceRules);
    // The panel keeps its fixed size inside a frame that cuts it to its controls while
    // the picture view shows the picture (the default layout).
    m_panelFrame = new QWidget(this);
    m_panelFrame->setObjectName(QStringLiteral("panelFrame"));
    m_panelFrame->setBackgroundRole(QPalette::Window);
    setMenuBar(m_panel->TakeMenuBar(m_panelFrame));
    m_panel->setParent(m_panelFrame);
    m_panel->move(0, 0);
    auto* central = new QWidget(this);
    central->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panelFrame, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    // The panel scrolls where the window is smaller (a small screen, a scale factor of
    // 2), so the window's minimum is not the panel's size.
    m_panelScroller = new QScrollArea(this);
    m_panelScroller->setObjectName(QStringLiteral("panelScroller"));
    m_panelScroller->setFrameShape(QFrame::NoFrame);
    m_panelScroller->setWidgetResizable(true);
    m_panelScroller->setBackgroundRole(QPalette::Window);
    m_panelScroller->setWidget(central);
    m_panelScroller->setMinimumSize(120, 80);
    setWindowTitle(m_panel->windowTitle());
    // The core sets the caption on the panel; the window shows it.
    connect(m_panel, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    connect(m_panel, &MainDialog::changed, this, &WorkspaceWindow::Refresh);
    // Whatever changes the document (a dock's row, a command, a scan's end), the views
    // follow once the change is complete.
    m_documentToken = m_panel->Core().Doc().Subscribe([this] {
        if (m_refreshQueued) return;
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshQueued = false;
            Refresh();
        });
    });
    connect(m_panel, &QDialog::finished, this, [this] {
        m_ended = true;
        if (!m_closing) close();
    });

    // "Image #" and "Palette #" beside the two number fields, right-aligned against them.
    const auto label = [this](int field, const QString& text) {
        QWidget* edit = m_panel->Control(field);
        auto* l = new QLabel(text, m_panel->ClientArea());
        l->setFont(edit->font());
        l->adjustSize();
        const QRect at = edit->geometry();
        l->move(at.left() - l->width() - 3, at.top() + (at.height() - l->height()) / 2);
        l->setBuddy(edit);
        return l;
    };
    m_imageNumber = label(id::kImageIndex, QStringLiteral("Image #"));
    m_paletteNumber = label(id::kPaletteIndex, QStringLiteral("Palette #"));
    // A file dropped on a field opens it rather than typing its name there.
    for (const int field : {id::kImageIndex, id::kPaletteIndex}) m_panel->Control(field)->setAcceptDrops(false);
}

void WorkspaceWindow::BuildDocks() {
    m_view = new PictureView(m_panel->Core().Doc());
    m_scroller = new QScrollArea;
    m_scroller->setWidget(m_view);
    m_scroller->setWidgetResizable(false);
    m_scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The theme's dark shade around the picture, so that its own edges show in any theme.
    m_scroller->setBackgroundRole(QPalette::Dark);
    m_pictureDock = new QDockWidget(QStringLiteral("Picture"), this);
    m_pictureDock->setObjectName(QStringLiteral("pictureDock"));
    connect(m_view, &PictureView::hovered, this, [this](const QString& text) { m_hover->setText(text); });
    connect(m_view, &PictureView::zoomStep, this, [this](int step) { SetZoom(Zoom() + step); });

    m_colors = new PaletteView(m_panel->Core().Doc());
    auto* colorScroller = new QScrollArea;
    colorScroller->setWidget(m_colors);
    colorScroller->setWidgetResizable(true);
    m_paletteDock = new QDockWidget(QStringLiteral("Palette"), this);
    m_paletteDock->setObjectName(QStringLiteral("paletteDock"));
    m_paletteDock->setWidget(colorScroller);
    connect(m_colors, &PaletteView::copied, this, [this](int index, const QString& value) {
        ShowStatus(QStringLiteral("Copied colour %1: %2").arg(index).arg(value), 5000);
    });

    m_blocks = new BlocksDock(this);
    m_blocks->setObjectName(QStringLiteral("blocksDock"));
    BuildLayoutDocks();  // the panel's and the Messages dock, and where every dock goes
    // A row chosen in the dock is shown as Goto (or SelectPal) shows the entry.
    connect(m_blocks, &BlocksDock::imageActivated, this, [this](int index) {
        if (m_panel->Control(id::kGoto)->isEnabled()) m_panel->Core().GotoEntry(index);
        // Shown, or kept (an unwritten picture the user did not discard): the highlight is
        // the picture shown either way.
        RefreshBlocks();
    });
    connect(m_blocks, &BlocksDock::paletteActivated, this, [this](int index) {
        if (!m_panel->Control(id::kSelectPal)->isEnabled()) return;
        m_panel->Core().SelectPaletteEntry(index);
    });

    // Placed with the other docks of the side by PlaceSideDocks.
    m_play = new PlayDock(m_panel->Core(), m_remember, this);
    connect(m_play, &PlayDock::message, this, [this](const QString& text) { ShowStatus(text, 8000); });

    m_watcher = new QFileSystemWatcher(this);
    m_diskSettle = new QTimer(this);
    m_diskSettle->setSingleShot(true);
    m_diskSettle->setInterval(150);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_diskSettle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_diskSettle, qOverload<>(&QTimer::start));
    connect(m_diskSettle, &QTimer::timeout, this, &WorkspaceWindow::DiskChanged);

    m_scans = new ScanRunner(this);
    connect(m_scans, &ScanRunner::finished, this, &WorkspaceWindow::ScanEnded);
    m_panel->Core().SetScanRunner([this](const std::string& romPath, bool deep) { StartScan(romPath, deep); });
    m_panel->Core().SetRomReader([this](const std::string& fullPath) { StartLoad(fullPath); });
}

void WorkspaceWindow::StartLoad(const std::string& fullPath) {
    const uint64_t generation = ++m_loadGeneration;
    if (!m_loading) {
        m_loading = true;
        HoldForLoad(true);
    }
    // A read that takes long (a slow disk) shows the panel and the menus waiting.
    QTimer::singleShot(250, this, [this, generation] {
        if (!m_loading || generation != m_loadGeneration) return;
        m_panel->setUpdatesEnabled(true);
        menuBar()->setUpdatesEnabled(true);
    });
    m_loads->Post([this, fullPath, generation] {
        auto opening = std::make_shared<RomOpening>(ReadRomOpening(fullPath));
        const std::shared_ptr<const RomSnapshot> rom = opening->rom;
        std::vector<uint32_t> images, palettes;
        if (rom && opening->indices) {
            images = opening->indices->first.Entries();
            palettes = opening->indices->second.Entries();
        }
        // The open goes on as soon as the ROM is read; the dock's rows follow once walked.
        QMetaObject::invokeMethod(
            this, [this, generation, opening] { LoadEnded(generation, *opening); }, Qt::QueuedConnection);
        if (!rom || !opening->indices) return;
        auto listing = std::make_shared<std::optional<BlockListing>>();
        try {
            listing->emplace(ListBlocks(rom, std::move(images), std::move(palettes)));
        } catch (const std::bad_alloc&) {
            listing->reset();  // walked again for the window when it asks
        }
        // The listing holds the snapshot until the call is made: no other one takes its address.
        QMetaObject::invokeMethod(
            this, [this, walked = rom.get(), listing] { LoadListed(walked, *listing); }, Qt::QueuedConnection);
    });
}

void WorkspaceWindow::LoadEnded(uint64_t generation, RomOpening& opening) {
    // Another open came since, or the window was closed.
    if (!m_loading || generation != m_loadGeneration) return;
    m_loading = false;
    // Released first: the open may start a scan, which holds the panel and the menus itself.
    HoldForLoad(false);
    // Its blocks are being walked by the load's thread: the dock waits for those rows.
    m_loadListing = opening.rom && opening.indices ? opening.rom.get() : nullptr;
    m_panel->Core().AdoptOpening(std::move(opening));
    emit m_panel->changed();
}

void WorkspaceWindow::LoadListed(const RomSnapshot* walked, std::optional<BlockListing>& listing) {
    // Of an open that another overtook before it was adopted, or the window was closed.
    if (walked != m_loadListing) return;
    m_loadListing = nullptr;
    m_preparedListing = std::move(listing);
    ListForBlocks();
    m_preparedListing.reset();
}

void WorkspaceWindow::HoldForLoad(bool hold) {
    if (hold) m_focusBeforeLoad = QApplication::focusWidget();
    for (QWidget* widget : {static_cast<QWidget*>(m_panel), static_cast<QWidget*>(menuBar())}) {
        if (hold) {
            widget->setUpdatesEnabled(false);
            widget->setEnabled(false);
        } else {
            widget->setEnabled(true);
            widget->setUpdatesEnabled(true);
        }
    }
    if (hold) {
        m_focusDuringLoad = QApplication::focusWidget();
        return;
    }
    // A disabled field hands the keyboard on to the next widget: it comes back, unless the
    // user put it elsewhere meanwhile.
    if (m_focusBeforeLoad && QApplication::focusWidget() == m_focusDuringLoad && m_focusBeforeLoad->isEnabled())
        m_focusBeforeLoad->setFocus(Qt::OtherFocusReason);
    m_focusBeforeLoad = nullptr;
    m_focusDuringLoad = nullptr;
}

void WorkspaceWindow::StartScan(const std::string& romPath, bool deep) {
    // Nothing that reads or writes the index files runs meanwhile; the docks, the zoom
    // and Cancel stay usable.
    m_scanning = true;
    m_panel->setEnabled(false);
    menuBar()->setEnabled(false);
    if (!m_scans->start(QFile::decodeName(QByteArray::fromStdString(romPath)), deep))
        ScanEnded(false, QStringLiteral("A scan is running already."));
}

void WorkspaceWindow::ScanEnded(bool ok, const QString& message) {
    m_panel->setEnabled(true);
    menuBar()->setEnabled(true);
    CTovaneDlg& core = m_panel->Core();
    if (ok) {
        core.RunCommand([&] { core.AdoptIndexFiles(); });
    } else if (message != ScanRunner::cancelledMessage()) {
        m_panel->MessageBox({.text = message.toStdString(),
                             .caption = core.AppTitle(),
                             .kind = MessageKind::fileError,
                             .icon = MessageIcon::stop});
    }
    // A first scan that did not end leaves the ROM without index files: only Open File
    // (and the deep scan of the menu) can go on from there.
    if (!ok && !core.Doc().Images().IsOpen()) core.EnableControls(false);
    m_scanning = false;
    Refresh();
    ShowStatus(message);
}

void WorkspaceWindow::RefreshBlocks() {
    Document& doc = m_panel->Core().Doc();
    if (!doc.RomOpened() || m_scans->isRunning()) return;
    // The rows follow the document: its snapshot of the ROM (a new one once the ROM on
    // disk changed) and its indices.
    std::shared_ptr<const RomSnapshot> rom;
    QStringList problems;
    try {
        rom = doc.Rom();
    } catch (const CFileException& e) {
        problems << QString::fromStdString(e.GetMessage());
    }
    // A trace read again (it changed on disk) pictures the rows anew.
    const emu::TraceUses* trace = doc.Trace();
    const uint64_t traceReads = trace ? trace->Reads() : 0;
    if (rom != m_blocksRom || doc.IndicesGeneration() != m_blocksIndices || !m_blocksMode || !problems.isEmpty() ||
        trace != m_blocksTrace || traceReads != m_blocksTraceReads) {
        m_blocksRom = rom;
        m_blocksIndices = doc.IndicesGeneration();
        m_blocksMode = doc.Mode();
        m_blocksTrace = trace;
        m_blocksTraceReads = traceReads;
        // A walk under way is for a state that is gone.
        ++m_listingGeneration;
        m_listings->Drop();
        m_listingPending = true;
        if (!rom) {
            // Nothing to walk: the rows are the entries alone, with the reason.
            m_listingPending = false;
            m_blocks->Show(rom, doc.Images().Entries(), doc.Palettes().Entries(), doc.Mode(), problems, trace);
        } else {
            ListForBlocks();
        }
    } else if (doc.Mode() != m_blocksMode) {
        m_blocksMode = doc.Mode();
        m_blocks->SetColorMode(doc.Mode());
    }
    m_blocks->SetCurrentImage(doc.Source() == PictureSource::indexEntry ? doc.ImageIndex() : -1);
}

void WorkspaceWindow::ListForBlocks() {
    if (!m_listingPending || !m_blocksRom) return;
    const Document& doc = m_panel->Core().Doc();
    const std::vector<uint32_t>& images = doc.Images().Entries();
    const std::vector<uint32_t>& palettes = doc.Palettes().Entries();
    // The rows Show keeps of each index.
    const auto same = [](const std::vector<uint32_t>& entries, const std::vector<uint32_t>& rows) {
        return rows.size() == std::min(entries.size(), kMaxIndexEntries) &&
               std::equal(rows.begin(), rows.end(), entries.begin());
    };
    if (m_preparedListing && m_preparedListing->rom == m_blocksRom && same(images, m_preparedListing->images) &&
        same(palettes, m_preparedListing->palettes)) {
        m_listingPending = false;
        m_blocks->Show(std::move(*m_preparedListing), *m_blocksMode, {}, doc.Trace());
        m_preparedListing.reset();
        m_blocks->SetCurrentImage(doc.Source() == PictureSource::indexEntry ? doc.ImageIndex() : -1);
        return;
    }
    // The open's own walk of this snapshot is under way.
    if (m_blocksRom.get() == m_loadListing) return;
    const uint64_t generation = m_listingGeneration;
    m_listings->Post([this, generation, rom = m_blocksRom, images, palettes] {
        auto listing = std::make_shared<std::optional<BlockListing>>();
        try {
            listing->emplace(ListBlocks(rom, images, palettes));
        } catch (const std::bad_alloc&) {
            listing->reset();
        }
        QMetaObject::invokeMethod(
            this, [this, generation, listing] { ListingEnded(generation, *listing); }, Qt::QueuedConnection);
    });
}

void WorkspaceWindow::ListingEnded(uint64_t generation, std::optional<BlockListing>& listing) {
    if (generation != m_listingGeneration || !m_listingPending) return;
    // Out of memory for the rows: the dock says so rather than list nothing quietly.
    if (!listing) {
        m_listingPending = false;
        m_blocks->Show(nullptr, {}, {}, *m_blocksMode, {QStringLiteral("Not enough memory to list the blocks.")});
        return;
    }
    m_preparedListing = std::move(listing);
    ListForBlocks();
    m_preparedListing.reset();
}

void WorkspaceWindow::WatchRom() {
    const Document& doc = m_panel->Core().Doc();
    QStringList wanted;
    if (doc.RomOpened()) {
        const QString rom = QFile::decodeName(QByteArray::fromStdString(doc.RomPath()));
        // The folder too: a file replaced by a rename is a new file the watcher has not seen.
        wanted << rom << QFile::decodeName(QByteArray::fromStdString(ImageIndexPath(doc.RomPath())))
               << QFile::decodeName(QByteArray::fromStdString(PaletteIndexPath(doc.RomPath())))
               << QFileInfo(rom).absolutePath();
    }
    // A file watched goes out of the list when it is replaced: add what is missing.
    const QStringList files = m_watcher->files(), folders = m_watcher->directories();
    QStringList missing;
    for (const QString& path : wanted)
        if (!files.contains(path) && !folders.contains(path) && QFileInfo::exists(path)) missing << path;
    if (wanted != m_watched) {
        if (!files.isEmpty()) m_watcher->removePaths(files);
        if (!folders.isEmpty()) m_watcher->removePaths(folders);
        m_watched = wanted;
        missing.clear();
        for (const QString& path : wanted)
            if (QFileInfo::exists(path)) missing << path;
    }
    if (!missing.isEmpty()) m_watcher->addPaths(missing);
}

void WorkspaceWindow::DiskChanged() {
    // A scan writes the index files itself and adopts them when it ends.
    if (m_scanning) return;
    const std::optional<std::string> change = m_panel->Core().FollowDiskChanges();
    Refresh();
    if (change) ShowStatus(QString::fromStdString(*change));
}

QMenu* WorkspaceWindow::MenuNamed(const QString& title) {
    QAction* help = nullptr;
    for (QAction* menu : menuBar()->actions()) {
        if (menu->text() == title && menu->menu() != nullptr) return menu->menu();
        if (menu->text() == QStringLiteral("&Help")) help = menu;
    }
    auto* menu = new QMenu(title, menuBar());
    menuBar()->insertMenu(help, menu);
    return menu;
}

QAction* WorkspaceWindow::AddAction(QMenu* menu, const QString& name, const QString& text,
                                    const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    menu->addAction(action);
    m_actions[name] = action;
    return action;
}

QAction* WorkspaceWindow::AddCommand(QMenu* menu, const QString& name, const QString& text,
                                     const QList<QKeySequence>& keys, int command, int control) {
    QAction* action = AddAction(menu, name, text, keys);
    connect(action, &QAction::triggered, this, [this, command, control] {
        // As the button: nothing while it is disabled (no ROM yet).
        if (control != 0 && !m_panel->Control(control)->isEnabled()) return;
        m_panel->RunCommand(command);
    });
    m_controlOfAction[action] = control;
    return action;
}

void WorkspaceWindow::BuildActions() {
    QMenu* file = MenuNamed(QStringLiteral("&File"));
    m_panel->MenuAction(id::kMenuOpenFile)->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    m_panel->MenuAction(id::kMenuQuit)->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Ctrl+Z undoes the last edit here; the ROM's last write has a key of its own.
    m_panel->MenuAction(id::kMenuUndoLastWrite)->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
    m_panel->MenuAction(id::kMenuAbout)->setShortcut(QKeySequence(Qt::Key_F1));

    // Open Recent right after Open File; the panel's buttons after Load RAW.
    const QList<QAction*> items = file->actions();
    const qsizetype afterOpen = items.indexOf(m_panel->MenuAction(id::kMenuOpenFile)) + 1;
    m_recentMenu = new QMenu(QStringLiteral("Open &Recent"), file);
    file->insertMenu(afterOpen < items.size() ? items[afterOpen] : nullptr, m_recentMenu);

    auto* buttons = new QMenu(this);
    AddCommand(buttons, QStringLiteral("saveAs"), QStringLiteral("&Save as..."), {QKeySequence(QStringLiteral("Ctrl+S"))},
               id::kSaveAs, id::kSaveAs);
    AddCommand(buttons, QStringLiteral("rawDump"), QStringLiteral("Raw&Dump..."),
               {QKeySequence(QStringLiteral("Ctrl+Shift+S"))}, id::kRawDump, id::kRawDump);
    AddCommand(buttons, QStringLiteral("import"), QStringLiteral("&Import..."), {QKeySequence(QStringLiteral("Ctrl+I"))},
               id::kImport, id::kImport);
    AddCommand(buttons, QStringLiteral("writeToRom"), QStringLiteral("&Write to Rom..."),
               {QKeySequence(QStringLiteral("Ctrl+W"))}, id::kWriteToRom, id::kWriteToRom);
    QAction* loadRaw = m_panel->MenuAction(id::kMenuLoadRaw);
    const QList<QAction*> now = file->actions();
    const qsizetype afterRaw = now.indexOf(loadRaw) + 1;
    QAction* before = afterRaw > 0 && afterRaw < now.size() ? now[afterRaw] : nullptr;
    file->insertSeparator(before);
    file->insertActions(before, buttons->actions());

    // Beside Run Deep Scan: whether the scans (the deep one and that of a first opening)
    // look for every BIOS format. Off by default, since other programs read the index
    // files as LZ77 only.
    QAction* deepScan = m_panel->MenuAction(id::kMenuDeepScan);
    const QList<QAction*> withButtons = file->actions();
    const qsizetype afterDeep = withButtons.indexOf(deepScan) + 1;
    auto* allFormats = new QAction(QStringLiteral("All &BIOS Formats"), this);
    allFormats->setObjectName(QStringLiteral("allFormats"));
    allFormats->setCheckable(true);
    file->insertAction(afterDeep > 0 && afterDeep < withButtons.size() ? withButtons[afterDeep] : nullptr, allFormats);
    m_actions[QStringLiteral("allFormats")] = allFormats;
    connect(allFormats, &QAction::toggled, m_scans, &ScanRunner::setAllFormats);

    QMenu* view = MenuNamed(QStringLiteral("&View"));
    if (!view->actions().isEmpty()) view->addSeparator();
    AddCommand(view, QStringLiteral("next"), QStringLiteral("&Next"), {QKeySequence(Qt::Key_PageDown)}, id::kNext,
               id::kNext);
    AddCommand(view, QStringLiteral("previous"), QStringLiteral("&Previous"), {QKeySequence(Qt::Key_PageUp)},
               id::kPrevious, id::kPrevious);
    AddCommand(view, QStringLiteral("nextPal"), QStringLiteral("Next P&al"),
               {QKeySequence(Qt::AltModifier | Qt::Key_PageDown)}, id::kNextPal, id::kNextPal);
    AddCommand(view, QStringLiteral("previousPal"), QStringLiteral("Previous Pa&l"),
               {QKeySequence(Qt::AltModifier | Qt::Key_PageUp)}, id::kPreviousPal, id::kPreviousPal);
    AddCommand(view, QStringLiteral("gotoOffset"), QStringLiteral("&Go to Offset..."),
               {QKeySequence(QStringLiteral("Ctrl+G"))}, id::kMenuGotoOffset, id::kGoto);
    view->addSeparator();
    connect(AddAction(view, QStringLiteral("zoomIn"), QStringLiteral("Zoom &In"),
                      {QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))}),
            &QAction::triggered, this, [this] { SetZoom(Zoom() + 1); });
    connect(AddAction(view, QStringLiteral("zoomOut"), QStringLiteral("Zoom &Out"),
                      {QKeySequence(QStringLiteral("Ctrl+-"))}),
            &QAction::triggered, this, [this] { SetZoom(Zoom() - 1); });
    connect(AddAction(view, QStringLiteral("actualSize"), QStringLiteral("&Actual Size"),
                      {QKeySequence(QStringLiteral("Ctrl+0"))}),
            &QAction::triggered, this, [this] { SetZoom(1); });
    connect(AddAction(view, QStringLiteral("fit"), QStringLiteral("&Fit"), {}), &QAction::triggered, this,
            [this] { Fit(); });
    QAction* grid = AddAction(view, QStringLiteral("tileGrid"), QStringLiteral("Tile &Grid"), {});
    grid->setCheckable(true);
    connect(grid, &QAction::toggled, this, [this](bool on) { m_view->SetTileGrid(on); });
    view->addSeparator();
    // Every dock, closed or not, and the arrangement the window starts with.
    for (QDockWidget* dock : {m_panelDock, m_pictureDock, m_paletteDock, static_cast<QDockWidget*>(m_blocks),
                              static_cast<QDockWidget*>(m_messages), static_cast<QDockWidget*>(m_play)})
        view->addAction(dock->toggleViewAction());
    BuildLayoutActions(view);
    connect(AddAction(view, QStringLiteral("resetLayout"), QStringLiteral("Reset &Layout"), {}), &QAction::triggered,
            this, [this] { ResetLayout(); });
}

void WorkspaceWindow::ResetLayout() {
    for (QDockWidget* dock : findChildren<QDockWidget*>()) dock->setFloating(false);
    SetClassicLayout(false);
    ArrangeDocks(false);
    restoreState(m_defaultLayout, kLayoutVersion);
    for (QDockWidget* dock : {m_panelDock, m_paletteDock, static_cast<QDockWidget*>(m_blocks),
                              static_cast<QDockWidget*>(m_messages), static_cast<QDockWidget*>(m_play)})
        dock->show();
    m_references->show();
    m_raw->show();
    m_pictureDock->hide();
    m_paletteDock->raise();
    DefaultDockSizes();
}

void WorkspaceWindow::BuildStatusBar() {
    m_scanProgress = new ScanProgressWidget(*m_scans, this);
    statusBar()->addPermanentWidget(m_scanProgress);
    m_hover = new QLabel(this);
    m_status = new QLabel(this);
    m_hover->setObjectName(QStringLiteral("hover"));
    m_status->setObjectName(QStringLiteral("status"));
    m_zoomLabel = new QLabel(this);
    m_zoomLabel->setObjectName(QStringLiteral("zoom"));
    statusBar()->addPermanentWidget(m_hover);
    statusBar()->addPermanentWidget(m_status);
    statusBar()->addPermanentWidget(m_zoomLabel);
}

void WorkspaceWindow::AddTooltips() {
    for (const Tip& tip : kTips)
        if (QWidget* control = m_panel->Control(tip.id)) control->setToolTip(QString::fromUtf8(tip.text));
    m_imageNumber->setToolTip(m_panel->Control(id::kImageIndex)->toolTip());
    m_paletteNumber->setToolTip(m_panel->Control(id::kPaletteIndex)->toolTip());
    m_view->setToolTip(QString());  // the status bar tells what the cursor is over
    m_pictureDock->setToolTip(QStringLiteral("The picture, zoomed (Ctrl+wheel, Ctrl++ and Ctrl+-)"));
    m_paletteDock->setToolTip(QStringLiteral("The colour table; click a colour to draw with it, double-click to change it, "
                                                "Ctrl+click to copy its BGR555 value"));
}

void WorkspaceWindow::OpenRom(const QString& path) {
    if (m_scanning) {
        ShowStatus(QStringLiteral("A scan is running: cancel it or wait for it to open another ROM."));
        return;
    }
    m_panel->OpenRom(path);
}

void WorkspaceWindow::SetZoom(int zoom) {
    m_view->SetZoom(zoom);
    m_actions[QStringLiteral("zoomIn")]->setEnabled(m_view->Zoom() < PictureView::kMaxZoom);
    m_actions[QStringLiteral("zoomOut")]->setEnabled(m_view->Zoom() > PictureView::kMinZoom);
    Refresh();  // the status bar tells the zoom
}

int WorkspaceWindow::Zoom() const { return m_view->Zoom(); }

void WorkspaceWindow::Fit() { SetZoom(m_view->FitZoom(m_scroller->viewport()->size())); }

QAction* WorkspaceWindow::Action(const QString& name) const {
    const auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

QString WorkspaceWindow::StatusText() const { return m_status->text(); }
QString WorkspaceWindow::HoverText() const { return m_hover->text(); }
QString WorkspaceWindow::ZoomText() const { return m_zoomLabel->text(); }

QString WorkspaceWindow::MessageText() const { return statusBar()->currentMessage(); }

void WorkspaceWindow::Refresh() {
    const CTovaneDlg& core = m_panel->Core();
    m_view->Refresh();
    m_colors->Refresh();
    RefreshBlocks();
    // The hint, the Width field, the commands a ROM without blocks has not, the actions.
    RefreshLayout();
    // Page Down and Page Up page through a raw view, and walk the index otherwise.
    RefreshRawBrowsing();

    QStringList parts;
    if (!core.RomOpened()) {
        parts << QStringLiteral("No ROM open");
    } else {
        const qint64 entries = static_cast<qint64>(core.Doc().Images().Length() / 4);
        if (core.Source() == PictureSource::indexEntry)
            // Counted as Image # and the Blocks dock count: the first entry is #0.
            parts << QStringLiteral("Image #%1 of %2").arg(core.Doc().ImageIndex()).arg(entries);
        else
            parts << QStringLiteral("%1 images").arg(entries);
        // An imported picture once written is the block at the offset it was written to.
        const bool writtenImport = core.Source() == PictureSource::imported && !core.Doc().PictureUnwritten() &&
                                   core.Doc().Change() != Document::PictureChange::none;
        if (core.Source() == PictureSource::indexEntry || core.Source() == PictureSource::offset ||
            core.Source() == PictureSource::rawView || writtenImport)
            parts << QStringLiteral("offset %1").arg(Offset(core.Doc().ImageOffset()));
        if (writtenImport) parts << QStringLiteral("%1 compressed").arg(SizeText(CompressedAtImage(), m_decimalSizes));
        if (core.Source() != PictureSource::none && core.Source() != PictureSource::imported) {
            QString size = QStringLiteral("%1 decoded").arg(SizeText(static_cast<uint32_t>(core.Doc().DataLength()), m_decimalSizes));
            if (core.Source() != PictureSource::loaded && core.Source() != PictureSource::rawView) {
                size += QStringLiteral(", %1 compressed").arg(SizeText(CompressedAtImage(), m_decimalSizes));
                size += FormatNote(m_panel->Core().Doc());
            }
            parts << size;
            parts << QStringLiteral("%1 tiles wide").arg(core.Doc().TilesPerRow());
        }
        parts << (core.Mode() == ColorMode::bpp8 ? QStringLiteral("256 colours") : QStringLiteral("16 colours"));
        if (core.Source() != PictureSource::none) {
            QString palette = QStringLiteral("palette %1").arg(Offset(core.Doc().PaletteOffset()));
            if (core.Mode() != ColorMode::bpp8) palette += QStringLiteral(" (bank %1)").arg(BankInUse(core.Doc()));
            parts << palette;
            if (core.Doc().PaletteFromTrace()) parts << QStringLiteral("palette from trace");
        }
        if (!core.Doc().TraceProblem().empty()) parts << QString::fromStdString(core.Doc().TraceProblem());
        parts << ShownText(core);
        // A picture whose own colours the ROM palette would not show: Write to Rom asks.
        if (m_panel->Core().Doc().ShownWithOwnColours())
            parts << QStringLiteral("shown with its own colours, not the ROM palette's");
        if (core.Doc().ReadOnly()) parts << QStringLiteral("read-only");
    }
    m_status->setText(parts.join(QStringLiteral(" | ")));
    m_zoomLabel->setText(QStringLiteral("Zoom %1x").arg(m_view->Zoom()));

    // A message tells of the state it was said in: once another ROM, block, picture or
    // index is shown (an undo, an open, a step), it goes.
    if (StatusState() != m_messageState) statusBar()->clearMessage();
    if (core.WriteSerial() != m_lastWriteSerial) {
        m_lastWriteSerial = core.WriteSerial();
        ShowStatus(WriteSummary(core.LastWrite(), m_decimalSizes));
        ShowWriteSummaryBox();
    }
    WatchRom();
    // The folder of the last file dialog (Save as and Import too) is remembered at once.
    if (m_remember && m_panel->DialogMemory().folder != m_savedFolder) {
        m_savedFolder = m_panel->DialogMemory().folder;
        Settings().setValue(QStringLiteral("files/lastFolder"), m_savedFolder);
    }
    if (core.RomOpened() && core.Doc().RomPath() != m_lastRom) {
        m_lastRom = core.Doc().RomPath();
        if (core.Doc().ReadOnly())
            ShowStatus(QStringLiteral("%1 is read-only: it is shown, and nothing can be written to it.")
                           .arg(QFile::decodeName(QByteArray::fromStdString(m_lastRom))));
        RememberRom(QFile::decodeName(QByteArray::fromStdString(m_lastRom)));
    }
}

uint32_t WorkspaceWindow::CompressedAtImage() const {
    // As tovane-cli list and the Blocks dock find it in the ROM as it is now: after a write
    // the block at the offset is the new one.
    Document& doc = m_panel->Core().Doc();
    try {
        const auto rom = doc.Rom();
        const uint32_t entry[] = {doc.ImageOffset()};
        return static_cast<uint32_t>(ListEntries(rom->Bytes(), entry, {}).images.at(0).compressed);
    } catch (const CFileException&) {
        return static_cast<uint32_t>(doc.CompressedSize());
    }
}

QString WorkspaceWindow::StatusState() const {
    const Document& doc = m_panel->Core().Doc();
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(QString::fromStdString(doc.RomPath()))
        .arg(doc.IndicesGeneration())
        .arg(doc.Renders())
        .arg(doc.ImageOffset())
        .arg(static_cast<int>(doc.Source()));
}

void WorkspaceWindow::ShowStatus(const QString& text, int timeoutMs) {
    m_messages->Add(text);
    Say(text, timeoutMs);
}

void WorkspaceWindow::Say(const QString& text, int timeoutMs) {
    m_messageState = StatusState();
    statusBar()->showMessage(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), timeoutMs);
}

void WorkspaceWindow::FitIntoScreen() {
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The window's frame comes on top of its size; before it is shown its width is not
    // known, so a margin stands for it.
    const QRect available = screen->availableGeometry();
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 40);
    const QSize room = (available.size() - frame).expandedTo(minimumSizeHint());
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
    if (isVisible() && !available.contains(frameGeometry())) move(available.topLeft());
}

void WorkspaceWindow::RememberRom(const QString& path) {
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > kRecentFiles) m_recent.removeLast();
    RebuildRecentMenu();
    if (m_remember) SaveSettings();
}

void WorkspaceWindow::RebuildRecentMenu() {
    m_recentMenu->clear();
    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        QAction* item = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(path));
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] { OpenRom(path); });
    }
    m_recentMenu->setEnabled(!m_recent.isEmpty());
}

void WorkspaceWindow::RestoreSettings() {
    QSettings settings = Settings();
    restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
    SetClassicLayout(settings.value(QStringLiteral("view/classicLayout"), false).toBool());
    // A state of another version (the docks before the picture moved to the middle) is
    // not taken: the window starts with its default layout.
    if (restoreState(settings.value(QStringLiteral("window/state")).toByteArray(), kLayoutVersion))
        m_dockSizesPending = false;
    SetDecimalSizes(settings.value(QStringLiteral("view/decimalSizes"), false).toBool());
    SetZoom(settings.value(QStringLiteral("view/zoom"), 1).toInt());
    m_actions[QStringLiteral("tileGrid")]->setChecked(settings.value(QStringLiteral("view/tileGrid"), false).toBool());
    m_actions[QStringLiteral("allFormats")]->setChecked(settings.value(QStringLiteral("scan/allFormats"), false).toBool());
    m_recent = settings.value(QStringLiteral("files/recent")).toStringList();
    while (m_recent.size() > kRecentFiles) m_recent.removeLast();
    const QString folder = settings.value(QStringLiteral("files/lastFolder")).toString();
    if (!folder.isEmpty()) m_panel->DialogMemory().folder = folder;
    m_savedFolder = folder;
    RebuildRecentMenu();
}

void WorkspaceWindow::SaveSettings() const {
    QSettings settings = Settings();
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState(kLayoutVersion));
    settings.setValue(QStringLiteral("view/classicLayout"), m_classic);
    settings.setValue(QStringLiteral("view/decimalSizes"), m_decimalSizes);
    settings.setValue(QStringLiteral("view/zoom"), m_view->Zoom());
    settings.setValue(QStringLiteral("view/tileGrid"), m_view->TileGrid());
    settings.setValue(QStringLiteral("scan/allFormats"), m_scans->allFormats());
    settings.setValue(QStringLiteral("files/recent"), m_recent);
    settings.setValue(QStringLiteral("files/lastFolder"), m_panel->DialogMemory().folder);
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (!m_ended) {
        // The close box is the panel's Escape: the core may ask about an unwritten import.
        m_closing = true;
        m_panel->RunCommand(id::kCancel);
        m_closing = false;
        if (!m_ended) {
            event->ignore();
            return;
        }
    }
    // An open still reading is for a window that is gone.
    if (m_loading) {
        m_loading = false;
        HoldForLoad(false);
    }
    ++m_loadGeneration;
    m_loadListing = nullptr;
    m_loads->Drop();
    if (m_remember) SaveSettings();
    event->accept();
}

void WorkspaceWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

DroppedFile KindOfDroppedFile(const QString& path) {
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly)) head = file.read(0xC0);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("GIF87a") || head.startsWith("GIF89a") ||
        suffix == QStringLiteral("png") || suffix == QStringLiteral("gif"))
        return DroppedFile::picture;
    // A ROM by its name, or by the fixed byte of a GBA header.
    static const QStringList kRomSuffixes{QStringLiteral("gba"), QStringLiteral("agb"), QStringLiteral("bin")};
    if (kRomSuffixes.contains(suffix) || (head.size() >= 0xC0 && static_cast<uint8_t>(head[0xB2]) == 0x96))
        return DroppedFile::rom;
    return DroppedFile::other;
}

void WorkspaceWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    switch (KindOfDroppedFile(path)) {
    case DroppedFile::picture:
        // As Import does with the file chosen: asked first over an unwritten picture.
        if (!m_panel->Core().RomOpened()) {
            m_panel->MessageBox({.text = QFileInfo(path).absoluteFilePath().toStdString() +
                                         " is a picture: open a ROM first, then drop it to import it.",
                                 .caption = m_appTitle,
                                 .kind = MessageKind::refusal,
                                 .icon = MessageIcon::warning});
            return;
        }
        m_panel->Core().ImportFromFile(QFile::encodeName(path).toStdString());
        emit m_panel->changed();
        return;
    case DroppedFile::rom:
        m_panel->DialogMemory().folder = QFileInfo(path).absolutePath();
        OpenRom(path);
        return;
    case DroppedFile::other:
        m_panel->MessageBox({.text = QFileInfo(path).absoluteFilePath().toStdString() +
                                     " is neither a ROM (.gba, .agb, .bin) nor a PNG or GIF picture: nothing was "
                                     "opened.",
                             .caption = m_appTitle,
                             .kind = MessageKind::refusal,
                             .icon = MessageIcon::warning});
        return;
    }
}

}  // namespace tovane::qt
