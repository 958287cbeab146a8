// The blocks dock: every entry of the image index and of the palette index in two
// sortable, filterable tables, with a small picture of each block drawn off the window's
// thread. It reads the ROM once per SetRom and works from that copy; the window stays in
// charge of what is shown, the dock only says which row the user picked.
#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QDockWidget>
#include <QPixmap>
#include <QSet>
#include <QSortFilterProxyModel>
#include <memory>
#include <vector>

#include "app/qt/block_thumbnails.h"
#include "platform/gba.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;

namespace tovane {
struct BlockFormat;
namespace emu {
class TraceUses;
}
}

namespace tovane::qt {

// The Format column's sort key: the format's place in the table, -1 for none.
qint64 FormatRank(const BlockFormat* format);

// What a row shows of its block, found up front by walking its tokens (scan/listing.h).
struct BlockFacts {
    int32_t size = 0;        // as the window decodes it
    int32_t compressed = 0;  // stream bytes the window's decode reads
    bool clean = false;      // decodes whole from the ROM's bytes without reaching before its start
    const BlockFormat* format = nullptr;  // its type byte's; none for a header of no format
};

// What the dock lists, worked out from the ROM's snapshot and the index entries alone
// (every block walked): any thread may make it, so that Show only fills the tables.
struct BlockListing {
    std::shared_ptr<const RomSnapshot> rom;
    std::vector<uint32_t> images, palettes;  // the first kMaxIndexEntries of each
    std::vector<BlockFacts> imageFacts, paletteFacts;
};
BlockListing ListBlocks(std::shared_ptr<const RomSnapshot> rom, std::vector<uint32_t> images,
                        std::vector<uint32_t> palettes);

// The rows of one index: facts computed up front, pictures asked for when a view paints a
// row and kept in a cache of bounded size.
class BlockListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The value the tables sort on (numbers, not their text).
    static constexpr int kSortRole = Qt::UserRole;

    enum ImageColumn {
        imageIndex, imageOffset, imageSize, imageCompressed, imageTiles, imageClean, imageFormat, imagePicture, imageColumns
    };
    enum PaletteColumn { paletteIndex, paletteOffset, paletteColors, paletteClean, paletteFormat, paletteStrip, paletteColumns };

    BlockListModel(bool palettes, ThumbnailWorker& worker, QObject* parent = nullptr);

    // A new snapshot (nothing: empty), its facts and the colour mode; pictures start over.
    void Reset(std::shared_ptr<const BlockSnapshot> snapshot, std::vector<BlockFacts> facts, ColorMode mode,
               uint64_t generation);
    // Tile counts and pictures of the image list in the new mode; the palette strips stay,
    // and those still waiting are asked for again.
    void SetMode(ColorMode mode, uint64_t generation);
    // A picture from the worker; one of an older generation is dropped.
    void Deliver(const ThumbnailKey& key, const QImage& image);
    // The worker dropped the request: the row is asked for again when it is painted.
    void Forget(const ThumbnailKey& key) const;

    // The number a column sorts by (kSortRole without the QVariant, for the sort itself).
    qint64 SortKey(int row, int column) const;

    bool Palettes() const { return m_palettes; }
    // Sizes as text in decimal, or in hexadecimal ("0x2D3", the default).
    void SetDecimalSizes(bool decimal);
    int PictureColumn() const { return m_palettes ? int{paletteStrip} : int{imagePicture}; }
    // Pictures asked of the worker, and answers received (a block without a picture too),
    // since the last Reset.
    int Requested() const { return m_requested; }
    int Drawn() const { return m_drawn; }

    // Without the base's checks through rowCount and columnCount: the proxy's sort asks
    // for two indices per comparison of a 20480-row list.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    uint32_t Entry(int row) const;
    QVariant Picture(int row) const;

    bool m_palettes;
    ThumbnailWorker& m_worker;
    std::shared_ptr<const BlockSnapshot> m_snapshot;
    std::vector<BlockFacts> m_facts;
    ColorMode m_mode = ColorMode::bpp4;
    int m_currentImage = -1;
    bool m_selecting = false;  // the dock moves the highlight itself
    bool m_decimalSizes = false;
    unsigned m_choices = 0;    // rows the user moved the highlight to
    uint64_t m_generation = 0;
    // Asked for by painting, hence mutable: data() is const.
    mutable QCache<int, QPixmap> m_pictures;
    mutable QSet<int> m_pending;
    mutable int m_requested = 0;
    int m_drawn = 0;
};

// Text over the index and the offset, and the clean-only switch.
class BlockFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSourceModel(QAbstractItemModel* source) override;
    // The Index column ascending is the rows' own order: kept without sorting, so that a
    // new list of 20480 rows is not sorted by the row number on the window's thread.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Rows whose index (decimal) or offset (hexadecimal, a leading 0x ignored) holds the
    // text; every row when it is empty.
    void SetText(const QString& text);
    void SetCleanOnly(bool cleanOnly);
    // Rows of that format only; every row for nullptr.
    void SetFormat(const BlockFormat* format);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    // By SortKey: a list of 20480 rows is sorted on every SetRom.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const BlockListModel* m_rows = nullptr;  // the source, when it is a list of blocks
    QString m_text;
    bool m_cleanOnly = false;
    const BlockFormat* m_format = nullptr;
};

class BlocksDock : public QDockWidget {
    Q_OBJECT

public:
    explicit BlocksDock(QWidget* parent = nullptr);
    ~BlocksDock() override;

    // Lists the blocks of the document's ROM snapshot and index entries (the first 20480
    // of each, as tovane-cli list does); pictures follow as the rows are shown. The dock
    // works from what it was given: call it again when the document's ROM or indices
    // change. Problems (a ROM or index file that could not be read) are said below the
    // tables. With a trace, the blocks it saw drawn are pictured as the game drew them
    // (what the dock needs is copied now: call it again when the trace is read again).
    void Show(std::shared_ptr<const RomSnapshot> rom, std::vector<uint32_t> images, std::vector<uint32_t> palettes,
              ColorMode mode, const QStringList& problems = {}, const emu::TraceUses* trace = nullptr);
    // The same with the blocks walked already (ListBlocks, on another thread).
    void Show(BlockListing listing, ColorMode mode, const QStringList& problems = {},
              const emu::TraceUses* trace = nullptr);
    // Reads the ROM and both index files beside it, then Show. A ROM or index file that
    // cannot be read lists nothing of it and says why (missing index files are not built here).
    void SetRom(const QString& romPath, ColorMode mode);
    // Selects the image's row (the picture shown; -1: none) and scrolls to it, without
    // imageActivated; the selection is cleared when the row is filtered out or there is no
    // such entry. A filter or a sort keeps it; the user moving the highlight (keys, a
    // click) to another row names that row in imageActivated.
    void SetCurrentImage(int index);
    int CurrentImage() const { return m_currentImage; }
    void SetColorMode(ColorMode mode);
    // The Size and Compressed columns in decimal, or in hexadecimal (the default).
    void SetDecimalSizes(bool decimal);
    // Lists nothing; pictures under way are dropped.
    void Clear();

    QTabWidget* Tabs() const { return m_tabs; }
    QTableView* ImageView() const { return m_imageView; }
    QTableView* PaletteView() const { return m_paletteView; }
    QLineEdit* FilterEdit() const { return m_filter; }
    QCheckBox* CleanOnlyBox() const { return m_cleanOnly; }
    // The image rows' context menu item: Screen... for the row under the pointer.
    QAction* ScreenAction() const { return m_screenAction; }
    // "All formats", then every format of the table by name.
    QComboBox* FormatChoice() const { return m_formatChoice; }
    QLabel* StatusLabel() const { return m_status; }
    const BlockListModel& ImageModel() const { return *m_images; }
    const BlockListModel& PaletteModel() const { return *m_paletteRows; }

signals:
    // The user clicked or activated (Enter, double click) a row: its index entry.
    void imageActivated(int index);
    void paletteActivated(int index);
    // Screen... in an image row's context menu: the block's offset, shown as a tilemap.
    void screenRequested(quint32 offset);

private:
    QTableView* MakeView(BlockFilterModel* filter, const std::vector<int>& widths);
    // The highlight moved to a row: the user's choice unless the dock moved it itself.
    void ImageRowChosen(const QModelIndex& at);
    // A filter changed: the row shown is highlighted again (or nothing, when hidden).
    template <typename F>
    void Refilter(F&& change);
    void Deliver(const ThumbnailKey& key, const QImage& image);

    QTabWidget* m_tabs;
    QLineEdit* m_filter;
    QCheckBox* m_cleanOnly;
    QComboBox* m_formatChoice;
    QLabel* m_status;
    QTableView* m_imageView = nullptr;
    QTableView* m_paletteView = nullptr;
    QAction* m_screenAction = nullptr;
    ColorMode m_mode = ColorMode::bpp4;
    int m_currentImage = -1;
    bool m_selecting = false;  // the dock moves the highlight itself
    unsigned m_choices = 0;    // rows the user moved the highlight to
    uint64_t m_generation = 0;
    std::shared_ptr<const BlockSnapshot> m_snapshot;
    // Declared so that the worker stops first and delivers to nothing that is gone.
    BlockListModel* m_images = nullptr;
    BlockListModel* m_paletteRows = nullptr;
    BlockFilterModel* m_imageFilter = nullptr;
    BlockFilterModel* m_paletteFilter = nullptr;
    std::unique_ptr<ThumbnailWorker> m_worker;
};

}  // namespace tovane::qt
