// The program's main window: a resizable desktop window with the picture zoomable in
// its middle and the classic panel (the main dialog, embedded with its dialog-unit
// geometry and its menu bar) in a dock, or the classic arrangement of the two; the
// colour table, the blocks and the messages in docks, a status bar that says what
// is shown, keyboard shortcuts for the panel's buttons, recent files and remembered
// settings. It only routes commands to the core and draws what the core holds.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/qt/blocks_dock.h"
#include "app/qt/latest_job.h"
#include "app/tovane_dlg.h"

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;

class QFileSystemWatcher;
class QTimer;

namespace tovane::qt {

class BlocksDock;
class EditTools;
class MainDialog;
class MessagesDock;
class PaletteView;
class PictureView;
class PlayDock;
class RawBrowser;
class ReferencesDock;
class ScanProgressWidget;
class ScanRunner;
class ScreenDock;

// What a file dropped on the window is: a PNG or GIF (by its signature or its name) is
// imported, a ROM (by its name or its GBA header) opened, anything else refused.
enum class DroppedFile { picture, rom, other };
DroppedFile KindOfDroppedFile(const QString& path);

// The one status-bar sentence of a Write to Rom: each part, where it went, its new size
// and the pointers changed.
QString WriteSummary(std::span<const PartOutcome> parts, bool decimalSizes = false);
// The one box after a write that wrote something: the summary and every pointer changed.
QString WriteSummaryBoxText(std::span<const PartOutcome> parts, bool decimalSizes = false);
// A size as the workspace shows it: "0x2D3", or "723" with decimal sizes.
QString SizeText(uint32_t value, bool decimal);

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kRecentFiles = 10;
    // The version of the saved dock arrangement: 1 since the picture is in the middle.
    static constexpr int kLayoutVersion = 1;

    // rememberSettings: read the geometry, docks, zoom, recent files and last folder at
    // start and write them back at the end (off for screenshots).
    explicit WorkspaceWindow(std::string appTitle, bool rememberSettings = true, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    MainDialog& Panel() const { return *m_panel; }
    PictureView& View() const { return *m_view; }
    PaletteView& Colors() const { return *m_colors; }
    // The picture's dock of the classic layout; in the default layout the picture is the
    // central widget and this dock is hidden and not listed.
    QDockWidget* PictureDock() const { return m_pictureDock; }
    // The classic panel's dock of the default layout (its own picture area folded away);
    // hidden and not listed in the classic layout, where the panel is the central widget.
    QDockWidget* PanelDock() const { return m_panelDock; }
    MessagesDock& Messages() const { return *m_messages; }
    QDockWidget* PaletteDock() const { return m_paletteDock; }
    BlocksDock& Blocks() const { return *m_blocks; }
    PlayDock& Play() const { return *m_play; }
    RawBrowser& RawBar() const { return *m_raw; }
    ReferencesDock& References() const { return *m_references; }
    EditTools& Editing() const { return *m_editing; }
    ScanRunner& Scans() const { return *m_scans; }
    // True from the start of a scan until its index files are adopted.
    bool Scanning() const { return m_scanning; }
    // True from the start of an open until the ROM read on a thread of its own is adopted
    // (or its refusal told); the panel and the menus wait meanwhile.
    bool Loading() const { return m_loading; }
    // True while the Blocks dock's rows are being walked for the document's state on a
    // thread of their own.
    bool Listing() const { return m_listingPending; }
    QScrollArea* ViewScroller() const { return m_scroller; }

    // Opens a ROM as the command line and Open Recent do.
    void OpenRom(const QString& path);
    void SetZoom(int zoom);
    int Zoom() const;
    void Fit();

    // The workspace's own actions by name ("zoomIn", "next", "gotoOffset", ...), for tests.
    QAction* Action(const QString& name) const;
    QMenu* RecentMenu() const { return m_recentMenu; }
    ScreenDock* Screen() const { return m_screenDock; }
    QStringList RecentFiles() const { return m_recent; }

    // The status bar: what is shown, what the cursor is over, the last message.
    QString StatusText() const;
    QString HoverText() const;
    QString MessageText() const;
    QString ZoomText() const;
    // The labels the workspace puts beside the two number fields.
    QLabel* ImageNumberLabel() const { return m_imageNumber; }
    QLabel* PaletteNumberLabel() const { return m_paletteNumber; }

    void SaveSettings() const;
    // View > Reset Layout: every dock back where the window starts with it, shown.
    void ResetLayout();
    // View > Classic Layout: the panel in the middle with its own picture, the picture in
    // a dock beside it; off: the picture in the middle, the panel a compact dock.
    bool ClassicLayout() const { return m_classic; }
    void SetClassicLayout(bool classic);
    // The Width field beside + and -: the picture's width in tiles, typed.
    QLineEdit* WidthField() const { return m_widthField; }
    // View > Sizes in Decimal: every size the workspace shows in decimal, not hexadecimal.
    bool DecimalSizes() const { return m_decimalSizes; }
    void SetDecimalSizes(bool decimal);
    // The hint the picture view shows for a ROM without blocks (empty otherwise).
    QString EmptyRomHint() const;
    // A message in the status bar, kept while the state it was said in is shown.
    void ShowStatus(const QString& text, int timeoutMs = 0);

private:
    void BuildPanel();
    void BuildDocks();
    void BuildActions();
    void BuildStatusBar();
    // The raw browsing bar, its steps in the View menu and the References dock
    // (workspace_raw.cpp); RefreshRawBrowsing follows the document with them.
    void BuildRawBrowsing();
    void RefreshRawBrowsing();
    // The Screen dock, View > Screen... and the Blocks dock's Screen action (workspace_screen.cpp).
    void BuildScreenDock();
    void RestoreSettings();
    // Never larger than the screen's available area (a scale factor of 2 halves it).
    void FitIntoScreen();
    void AddTooltips();
    // After every command: the view, the colours, the status bar, the enabled actions.
    void Refresh();
    void RememberRom(const QString& path);
    // Scans on a thread of their own: the panel waits, the status bar shows the progress
    // and Cancel, and the index files are adopted when the scan has ended.
    void StartScan(const std::string& romPath, bool deep);
    void ScanEnded(bool ok, const QString& message);
    // An open's reading on a thread of its own, and its end on the window's thread: a
    // result of an open that another open or the window's end overtook is dropped.
    void StartLoad(const std::string& fullPath);
    void LoadEnded(uint64_t generation, RomOpening& opening);
    void LoadListed(const RomSnapshot* walked, std::optional<BlockListing>& listing);
    // The panel and the menus wait while a ROM is read; their looks are kept for a short
    // read, so that a quick open does not flash them grey.
    void HoldForLoad(bool hold);
    // The blocks dock follows the ROM, its index files, the mode and the current entry;
    // its blocks are walked on a thread of their own.
    void RefreshBlocks();
    // The rows the document's state calls for: from a walk made already (the open's)
    // when it is of the same snapshot and entries, else walked on the listing thread.
    void ListForBlocks();
    void ListingEnded(uint64_t generation, std::optional<BlockListing>& listing);
    // Watches the open ROM, its index files and their folder for other programs' writes.
    void WatchRom();
    // A write seen by the watcher: the document follows it and the status bar says so.
    void DiskChanged();
    void RebuildRecentMenu();
    // workspace_layout.cpp: the two arrangements of the panel and the picture, the
    // Messages dock's routing, the Width field, the commands a ROM without blocks offers.
    void BuildLayoutDocks();
    void ArrangeDocks(bool classic);
    void DefaultDockSizes();
    // The References, Play and Screen docks: tabs behind the Blocks dock, so that the
    // picture keeps the room.
    void PlaceSideDocks();
    void BuildWidthField();
    void BuildLayoutActions(QMenu* view);
    bool LogMessage(const Message& message);
    void RefreshLayout();
    void ShowWriteSummaryBox();
    int FoldedPanelHeight() const;
    void Say(const QString& text, int timeoutMs);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QString StatusState() const;
    // The compressed size of the image block at the image offset, as the listing gives it.
    uint32_t CompressedAtImage() const;
    QAction* AddAction(QMenu* menu, const QString& name, const QString& text, const QList<QKeySequence>& keys);
    QAction* AddCommand(QMenu* menu, const QString& name, const QString& text, const QList<QKeySequence>& keys,
                        int command, int control);
    QMenu* MenuNamed(const QString& title);

    std::string m_appTitle;
    bool m_remember = true;
    QByteArray m_defaultLayout;
    MainDialog* m_panel = nullptr;
    PictureView* m_view = nullptr;
    PaletteView* m_colors = nullptr;
    QScrollArea* m_scroller = nullptr;
    QScrollArea* m_panelScroller = nullptr;
    QWidget* m_panelFrame = nullptr;  // the panel, cut to its controls while folded
    QDockWidget* m_panelDock = nullptr;
    MessagesDock* m_messages = nullptr;
    QLineEdit* m_widthField = nullptr;
    bool m_classic = false;
    bool m_decimalSizes = false;
    bool m_summaryBox = false;
    bool m_dockSizesPending = false;  // the summary after a write is a box, also in the log
    std::map<int, bool> m_blockedControls;  // disabled while the ROM has no block
    QDockWidget* m_pictureDock = nullptr;
    QDockWidget* m_paletteDock = nullptr;
    BlocksDock* m_blocks = nullptr;
    PlayDock* m_play = nullptr;
    RawBrowser* m_raw = nullptr;
    ReferencesDock* m_references = nullptr;
    ScreenDock* m_screenDock = nullptr;
    EditTools* m_editing = nullptr;
    ScanRunner* m_scans = nullptr;
    ScanProgressWidget* m_scanProgress = nullptr;
    bool m_scanning = false;
    std::optional<ColorMode> m_blocksMode;
    std::shared_ptr<const RomSnapshot> m_blocksRom;
    unsigned m_blocksIndices = 0;
    // The trace the rows were pictured with, and how often it had been read then.
    const void* m_blocksTrace = nullptr;
    uint64_t m_blocksTraceReads = 0;
    // The blocks walked by an open's reading, for the dock's first rows of that ROM.
    std::optional<BlockListing> m_preparedListing;
    // The snapshot whose blocks the open's thread is walking, until its rows arrive.
    const RomSnapshot* m_loadListing = nullptr;
    // Where the keyboard was before the hold moved it off the panel, and where it went.
    QPointer<QWidget> m_focusBeforeLoad;
    QPointer<QWidget> m_focusDuringLoad;
    bool m_loading = false;
    uint64_t m_loadGeneration = 0;
    bool m_listingPending = false;
    uint64_t m_listingGeneration = 0;
    QMenu* m_recentMenu = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hover = nullptr;
    QLabel* m_imageNumber = nullptr;
    QLabel* m_paletteNumber = nullptr;
    std::map<QString, QAction*> m_actions;
    // Actions that run a panel button, enabled as the button is.
    std::map<QAction*, int> m_controlOfAction;
    QStringList m_recent;
    std::string m_lastRom;
    unsigned m_lastWriteSerial = 0;
    QString m_messageState;
    QString m_savedFolder;
    int m_documentToken = 0;
    QLabel* m_zoomLabel = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_diskSettle = nullptr;  // a write is many events: follow it once they stop
    QStringList m_watched;
    bool m_refreshQueued = false;
    bool m_ended = false;
    bool m_closing = false;
    // Last, so that their threads are joined before anything a job's result reaches goes.
    std::unique_ptr<LatestJob> m_loads;
    std::unique_ptr<LatestJob> m_listings;
};

}  // namespace tovane::qt
