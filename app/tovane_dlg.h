// The main window: the state every command shares and the command handlers. The
// handlers reach the window only through IDialogHost, so every command runs without a
// display. The handlers live in app/commands/, one file per group of commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "lz77/workspace.h"
#include "platform/dialog_host.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/user_error.h"
#include "writeback/free_space.h"
#include "writeback/rom_transaction.h"
#include "app/commands/export_options.h"

namespace tovane {


// How a command shows a block: which way the width is searched for a divisor of the tile
// count, whether the palette is chosen before or after the decode, and how the image
// index moves.
enum class WidthSearch { down, up };
enum class PaletteStep { beforeDecode, afterDecode };
struct ShowSteps {
    WidthSearch search;
    PaletteStep palette;
    int32_t indexStep = 0;  // added to the image index after the decode
};
inline constexpr ShowSteps kGotoSteps{.search = WidthSearch::up, .palette = PaletteStep::beforeDecode};

// Where the picture on screen came from.
enum class PictureSource {
    none,        // nothing shown yet, or a ROM whose image index is empty
    indexEntry,  // an entry of the image index (Open File, Next, Previous, Goto)
    offset,      // a block named by its offset (Go to Offset, the command line)
    rawView,     // ROM bytes as they lie (View > Raw Tiles at Offset...)
    loaded,      // a raw file (Load RAW)
    imported,    // Import
};

class CTovaneDlg {
public:
    // appTitle: the caption of every message box, the executable's name.
    explicit CTovaneDlg(IDialogHost& host, std::string appTitle = "tovane");
    CTovaneDlg(const CTovaneDlg&) = delete;
    CTovaneDlg& operator=(const CTovaneDlg&) = delete;

    // --- shell (tovane_dlg.cpp) ---
    bool OnInitDialog();
    // Reads the controls into the state (save) or pushes the state to the controls.
    // Reading stops at the first number field that holds no integer and returns false.
    bool UpdateData(bool save = true);
    void EnableControls(bool enable);
    // Runs the command of a button or menu item; a file error ends it with the report.
    void OnCommand(int id);
    // True when the system command was handled (the About item).
    bool OnSysCommand(unsigned int id);
    void OnAbout();
    void OnQuit();
    // The Enter key with no push button focused: the dialog's OK action.
    void OnOK() { OnQuit(); }
    // Escape, the close box: ends the dialog without reading the controls.
    void OnCancel();
    int OnQueryDragIcon() const { return m_hIcon; }
    // Opens a ROM given on the command line, as Open File does after its dialog.
    void OpenFromCommandLine(const std::string& romPath);
    // Runs a handler with the file-error report at the top, as every command runs.
    template <typename F>
    void RunCommand(F&& handler);

    // --- painting, width and colour mode (commands/display.cpp) ---
    void OnPaint(IPainter& painter, bool minimized, int clientWidth, int clientHeight, int iconWidth,
                 int iconHeight);
    void OnPlus();
    void OnMinus();
    void On16ColorMode();
    void On256ColorMode();
    // --- palettes (commands/palettes.cpp) ---
    void ApplyPalette(CLzWorkspace& workspace);
    void FindPaletteForImage();
    void OnNextPal();
    void OnPreviousPal();
    void OnSelectPal();
    void OnUseBlackWhite();
    // The Bank field changed: the palette again, through the bank now typed.
    void OnChangeBank();
    // --- navigation (commands/navigation.cpp) ---
    void OnNext();
    void OnPrevious();
    void OnGoto();
    // View > Go to Offset...: the LZ77 block at a typed offset or ROM address, listed in
    // the image index or not, shown as Goto shows an entry.
    void OnGotoOffset();
    // --- raw views (commands/raw_views.cpp) ---
    // View > Raw Tiles at Offset...: ROM bytes as they lie shown as tiles, in the current
    // mode and width; Next/Previous Raw Page step by the length asked.
    void OnRawTiles();
    void OnRawPalette();
    void OnNextRawPage();
    void OnPreviousRawPage();
    // The steps of the raw views: show length bytes of the ROM from offset as tiles (fewer
    // at the ROM's end), and take the colours from raw words at offset. Bad ranges are
    // refused with a UserError.
    void ShowRawTiles(uint32_t offset, int32_t length);
    void SelectRawPalette(uint32_t offset);
    // --- opening and scans (commands/open_and_scan.cpp) ---
    void OnOpenFile();
    void OnDeepScan();
    // After a scan run outside the window's commands (on another thread) has replaced the
    // open ROM's index files: reopens both and shows the first image, as the end of Open
    // File and Deep Scan do. False, with the window as it was, when no ROM is open or
    // either index file cannot be opened; showing the image throws file errors as every
    // command does (run it through RunCommand).
    bool AdoptIndexFiles();
    // --- raw files and pictures (commands/raw_files.cpp, commands/pictures.cpp) ---
    void OnRawDump();
    void OnLoadRaw();
    void OnSaveAs();
    void OnImport();
    // --- palette files and remapping (commands/palette_files.cpp) ---
    // File > Load Palette...: the file's colours become the picture's table (shown, and
    // what Write to Rom exports) until a command applies a ROM palette again.
    void OnLoadPalette();
    // File > Save Palette...: the table's first 16 (16-colour mode) or 256 entries.
    void OnSavePalette();
    // File > Import by Colour...: any PNG or GIF, each pixel the nearest entry of the
    // current table (16 or 256 entries by the mode).
    void OnImportByColour();
    // --- write to ROM (commands/write_to_rom.cpp) ---
    void OnWriteToRom();
    // File > Undo Last Write: the newest write of the ROM's undo journal taken back, the
    // index files with it, and the block shown again as the ROM now holds it.
    void OnUndoLastWrite();

    // For the command line, which names blocks by offset rather than by index entry: show
    // the block at an offset as Goto shows an entry, and take a palette block as current.
    void SelectImage(uint32_t offset);
    void SelectPalette(uint32_t offset);

    // What the last Write to Rom did with each part it was asked for.
    struct PartOutcome {
        bool image = true;
        uint32_t offset = 0;  // where it was written, or was to go
        bool written = false;
        bool moved = false;
        uint32_t length = 0;  // the stream written, without padding
        std::optional<uint32_t> substitutedFrom{};  // the greedy stream's length, when the optimal one was written
        std::vector<uint32_t> pointers{};  // where pointers to the moved block were changed
    };
    const std::vector<PartOutcome>& LastWrite() const { return m_lastWrite; }
    // Counts the Write to Rom commands that went past the export dialog: a new value
    // means LastWrite() is new.
    unsigned WriteSerial() const { return m_nWriteSerial; }

    IDialogHost& Host() { return m_host; }
    const std::string& AppTitle() const { return m_appTitle; }
    bool RomOpened() const { return m_bRomOpened; }
    // An imported picture that Write to Rom has not written yet: quitting asks first.
    bool ImportUnwritten() const { return m_bImportUnwritten; }
    PictureSource Source() const { return m_eSource; }

    // The state, in the order the commands know it.
    int m_hIcon;
    std::string m_strRomName;
    std::string m_strRomPath;
    CIndexedBitmap m_image;
    CFile m_palIndexFile;
    CFile m_sprIndexFile;
    int32_t m_nColorMode = 0;
    ColorMode Mode() const { return ColorModeFromDialog(m_nColorMode); }
    const uint8_t* m_pTileData = nullptr;
    int32_t m_nDataLength = 0;
    int32_t m_nTilesPerRow = 1;
    std::string m_strImageOffset;
    std::string m_strPaletteOffset;
    uint32_t m_nPaletteOffset = 0;
    int32_t m_bBlackWhite = 0;
    uint32_t m_nImageOffset = 0;
    CRomExport m_dlgRomExport;
    CLzWorkspace m_workspace;
    int32_t m_nCompressedSize = 0;
    int32_t m_nImageIndex = 0;
    int32_t m_nTileCount = 0;
    int32_t m_nPaletteIndex = 0;
    // The Bank field: which 16 colours of a 256-colour palette 16-colour mode shows.
    int32_t m_nBank = 0;
    // The raw views: the picture is ROM bytes from m_nImageOffset (m_nDataLength of them,
    // pages of m_nRawLength), the colours raw words from m_nPaletteOffset.
    bool m_bRawTiles = false;
    int32_t m_nRawLength = 0;
    bool m_bRawPalette = false;
    // What ApplyPalette took: the bytes of the palette (decoded or raw, at most 512), and
    // whether the picture shows a bank of it, with all 256 colours for the swatch grid.
    int32_t m_nPaletteLength = 0;
    bool m_bBankShown = false;
    std::array<ColorEntry, 256> m_paletteColors{};
    // The command line's --overwrite: a moved block is written over listed blocks or
    // non-empty bytes without the question the window asks.
    bool m_bOverwriteWithoutAsking = false;
    // Set by a window that scans on a thread of its own: Open File (when the index files
    // are missing) and Run Deep Scan call it with the ROM and whether the scan is the deep
    // one, instead of scanning; the window calls AdoptIndexFiles when the scan has ended.
    std::function<void(const std::string& romPath, bool deep)> m_fnRunScan;

private:
    // Open File after its dialog: the ROM, its title, its index files, the first image.
    void OpenRom(const std::string& romPath);
    // Reads one entry at the file's position; false (position unchanged) when no whole
    // entry is left.
    static bool ReadEntry(CFile& indexFile, uint32_t* entry);
    // Shows the first image of the image index after Open File or the deep scan.
    void ShowFirstImage();
    // Forgets the picture, its offsets and the labels (a ROM with nothing to show).
    void ClearPicture();
    // Quitting with an imported picture not yet written asks first; true to go on.
    bool ConfirmDiscard();
    // Shows the block at offset: decode, palette, width, render. Next and Previous choose
    // the palette after decoding and search the width downward; Goto (and the command
    // line's choice of a block) choose the palette first and search upward.
    void ShowImage(uint32_t offset, const ShowSteps& steps);
    // Renders the picture from the display buffer, puts the palette in (choosing it
    // anew first when asked) and invalidates the window.
    enum class Palette { keep, choose };
    void Redraw(Palette palette = Palette::keep);
    // --- Write to Rom, one part (image or palette block) at a time ---
    struct WritePartRequest {
        bool image;
        uint32_t current;  // the block shown now
        uint32_t target;   // where the dialog says it goes
    };
    // The picture's tiles or palette words as a padded LZ77 stream; rom is the ROM as the
    // write has it, where a 256-colour palette block keeps its other banks from.
    std::vector<uint8_t> PackPart(bool image, bool optimal, std::span<const uint8_t> rom);
    // The palette part's decoded bytes: the picture's colour words, or in 16-colour mode
    // over a 256-colour block the whole block with only the shown bank replaced.
    std::vector<uint8_t> PalettePartBytes(std::span<const uint8_t> rom);
    // A part of a raw view: its bytes back in place, uncompressed, at the same length.
    PartOutcome WriteRawPart(RomTransaction& rom, const WritePartRequest& part, std::vector<BlockExtent>& written);
    // Decides one part: in place when it fits the block at the offset now (the optimal
    // stream when only it fits), at a new offset when that is aligned, inside 32 MiB and
    // free or accepted; then its pointers. Refusals are shown as they happen.
    PartOutcome WritePart(RomTransaction& rom, const WritePartRequest& part, std::vector<BlockExtent>& listed,
                          std::vector<BlockExtent>& written);
    // After a move (or its undo, back): the index entries follow the blocks, the index
    // files are reopened at the positions the walk had, and the window shows the blocks
    // where they are now.
    void FollowMovedBlocks(std::span<const BlockMove> moves, bool back);
    // One message when a part was refused while another was written, or a stream other
    // than the one asked for was written.
    void ReportWrite();
    void SetImageOffset(uint32_t offset);
    void SetPaletteOffset(uint32_t offset);
    void SetRawTilesOffset(uint32_t offset);
    void SetRawPaletteOffset(uint32_t offset);
    // The ROM's size now, for the raw views' checks.
    uint64_t RomSize();
    // A message of the window's own: no icon, OK, the application title as caption.
    void ShowMessage(const std::string& text, MessageKind kind = MessageKind::report);
    void ReportFileError(const CFileException& e);

    IControls& Controls() { return m_host.Controls(); }

    IDialogHost& m_host;
    std::string m_appTitle;
    std::vector<PartOutcome> m_lastWrite;
    bool m_bRomOpened = false;
    bool m_bImportUnwritten = false;
    unsigned m_nWriteSerial = 0;
    PictureSource m_eSource = PictureSource::none;
};

template <typename F>
void CTovaneDlg::RunCommand(F&& handler) {
    try {
        handler();
    } catch (const CFileException& e) {
        ReportFileError(e);
    } catch (const UserError& e) {
        m_host.MessageBox(
            {.text = e.what(), .caption = m_appTitle, .kind = MessageKind::refusal, .icon = MessageIcon::warning});
    }
}

}  // namespace tovane
