// The classic panel: an adapter over the document. Its controls, captions, messages and
// enabling rules are the window's own; its data exchange reads and writes the document,
// which holds every value the commands share. The handlers reach the window only through
// IDialogHost, so every command runs without a display. They live in app/commands/, one
// file per group of commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/commands/export_options.h"
#include "app/document/document.h"
#include "app/document/raw_browse.h"
#include "app/document/rom_opening.h"
#include "app/dialog_host.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/user_error.h"

namespace tovane {


class CTovaneDlg {
public:
    // How the panel behaves inside the workspace window; the classic window keeps every
    // rule off, and with it every behaviour it always had.
    struct Rules {
        // Write to Rom asks what to do with a picture whose own colours are not the ROM
        // palette's: write the palette too, remap the picture, or write the indices.
        bool askAboutColours = false;
        // Every unwritten picture (Import, Import by Colour, an edit) is asked about
        // before a command replaces it or the window quits; Cancel leaves the picture
        // and the controls as they were.
        bool askBeforeDiscarding = false;
        // Goto of an entry the image index does not have is refused with the valid range.
        bool refuseGotoPastEnd = false;
        // Import and Import by Colour start in the folder of the last file dialog, with
        // no name proposed.
        bool picturesFromLastFolder = false;
        // A block the trace beside the ROM saw drawn is shown with the game's colour mode,
        // palette, bank and width (Document::SetUseTrace).
        bool showTracedUse = false;
        // Run Deep Scan's warning is a question: Cancel scans nothing.
        bool deepScanCancel = false;
    };
    static constexpr Rules kWorkspaceRules{.askAboutColours = true,
                                           .askBeforeDiscarding = true,
                                           .refuseGotoPastEnd = true,
                                           .picturesFromLastFolder = true,
                                           .showTracedUse = true,
                                           .deepScanCancel = true};

    // appTitle: the caption of every message box, the executable's name.
    explicit CTovaneDlg(IDialogHost& host, std::string appTitle = "tovane");
    void SetRules(const Rules& rules) {
        m_rules = rules;
        m_doc.SetUseTrace(rules.showTracedUse);
    }
    const Rules& GetRules() const { return m_rules; }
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
    // The model the panel shows: every view reads it and subscribes to its changes.
    Document& Doc() { return m_doc; }
    const Document& Doc() const { return m_doc; }
    // The export options dialog, which keeps its values from one write to the next.
    CRomExport& RomExport() { return m_dlgRomExport; }
    // Set by a window that scans on a thread of its own: Open File (when the index files
    // are missing) and Run Deep Scan call it with the ROM and whether the scan is the deep
    // one, instead of scanning; the window calls AdoptIndexFiles when the scan has ended.
    void SetScanRunner(std::function<void(const std::string& romPath, bool deep)> runScan) {
        m_fnRunScan = std::move(runScan);
    }
    // Set by a window whose other views hold work not yet written (the workspace's Screen
    // dock): asked before Open File, an Open of a named ROM and Quit, after the picture's
    // own question; false keeps the work and the command does nothing.
    void SetOtherWorkCheck(std::function<bool()> mayDiscard) { m_fnMayDiscardOther = std::move(mayDiscard); }
    // Set by a window that reads a ROM being opened on a thread of its own: Open File and
    // an Open of a named ROM hand it the ROM's full path (once their questions are
    // answered) instead of reading it, and the window gives what ReadRomOpening read to
    // AdoptOpening. The ROM open until then stays open.
    void SetRomReader(std::function<void(const std::string& fullPath)> readRom) { m_fnReadRom = std::move(readRom); }
    // The end of an open whose reading was handed to the reader, as Open File ends: the
    // refusal or file error shown (the open ROM kept), or the caption, the index files
    // (the scan started when they are missing) and the first image. A picture left
    // unwritten since the open began is asked about first; kept, nothing is opened.
    void AdoptOpening(RomOpening opening);
    // Opens a ROM given on the command line, as Open File does after its dialog.
    void OpenFromCommandLine(const std::string& romPath);
    // Imports a picture file named without the dialog (a file dropped on the window), as
    // Import does after its dialog.
    void ImportFromFile(const std::string& path);
    // Runs a handler with the file-error report at the top, as every command runs.
    template <typename F>
    void RunCommand(F&& handler);

    // --- painting, width and colour mode (commands/display.cpp) ---
    void OnPaint(IPainter& painter, bool minimized, int clientWidth, int clientHeight, int iconWidth,
                 int iconHeight);
    void OnPlus();
    void OnMinus();
    // A width typed in tiles (the workspace's Width field): the picture drawn that many
    // tiles wide, asked first over an unwritten picture as + and - are; a width outside
    // 1 to the tile count is refused with the range.
    void SetWidthInTiles(int32_t tiles);
    void On16ColorMode();
    void On256ColorMode();
    // --- palettes (commands/palettes.cpp) ---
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
    // Raw browsing in the workspace (app/document/raw_browse.h): steps of the raw view
    // shown, forward (steps > 0) or back (nothing outside one, or at either end); an
    // offset typed or scrolled to, which starts a raw view of the default page
    // (kRawDefaultLength) when none is shown; a width typed in tiles. Offsets are kept
    // from 0 to the last page's start; each asks first about an unwritten picture, as
    // every command that replaces it does.
    void StepRawView(RawStep step, int steps);
    void ShowRawAt(uint32_t offset);
    void ShowRawAtTyped(const std::string& offset);
    void SetRawWidth(const std::string& tiles);
    // Where a raw view steps within: the ROM, the page, the width and the mode now.
    RawPlace RawBrowsePlace();
    // --- opening and scans (commands/open_and_scan.cpp) ---
    void OnOpenFile();
    void OnDeepScan();
    // After a scan run outside the window's commands (on another thread) has replaced the
    // open ROM's index files: reopens both and shows the first image, as the end of Open
    // File and Deep Scan do. False, with the window as it was, when no ROM is open or
    // either index file cannot be opened; showing the image throws file errors as every
    // command does (run it through RunCommand).
    bool AdoptIndexFiles();
    // Another program changed the ROM or its index files: the document reads them again
    // and the panel shows what is there now (an imported picture not yet written stays).
    // Returns what changed, for the status bar; nothing when nothing did.
    std::optional<std::string> FollowDiskChanges();
    // --- raw files and pictures (commands/raw_files.cpp, commands/pictures.cpp) ---
    void OnRawDump();
    void OnLoadRaw();
    void OnSaveAs();
    void OnImport();
    // The name the Import dialogs propose: the ROM's own (the classic window), or none, so
    // that they open in the folder of the last file dialog.
    std::string PictureProposal() const { return m_rules.picturesFromLastFolder ? std::string() : m_doc.RomPath(); }
    // Import after its dialog: the picture read, what it was refused for or made of.
    void ImportChosen(const std::string& path);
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

    // A row of the Blocks dock chosen: that entry of the image (palette) index shown as
    // Goto (SelectPal) shows the entry typed into its field.
    void GotoEntry(int32_t index);
    void SelectPaletteEntry(int32_t index);

    // For the command line, which names blocks by offset rather than by index entry: show
    // the block at an offset as Goto shows an entry, and take a palette block as current.
    void SelectImage(uint32_t offset);
    void SelectPalette(uint32_t offset);

    // What the last Write to Rom did with each part it was asked for.
    const std::vector<PartOutcome>& LastWrite() const { return m_doc.LastWrite(); }
    // Counts the Write to Rom commands that went past the export dialog: a new value
    // means LastWrite() is new.
    unsigned WriteSerial() const { return m_doc.WriteSerial(); }

    IDialogHost& Host() { return m_host; }
    const std::string& AppTitle() const { return m_appTitle; }
    bool RomOpened() const { return m_doc.RomOpened(); }
    // An imported picture that Write to Rom has not written yet: quitting asks first.
    bool ImportUnwritten() const { return m_doc.ImportUnwritten(); }
    PictureSource Source() const { return m_doc.Source(); }
    ColorMode Mode() const { return m_doc.Mode(); }

private:
    // Open File after its dialog: the ROM, its title, its index files, the first image.
    void OpenRom(const std::string& romPath);
    // What OpenRom does once the ROM is read; throws its refusal or file error.
    void OpenRead(RomOpening opening);
    // Quitting with an imported picture not yet written asks first; true to go on. With
    // askBeforeDiscarding, every picture not yet written is asked about.
    bool ConfirmDiscard();
    bool MayDiscardOther() { return !m_fnMayDiscardOther || m_fnMayDiscardOther(); }
    // With askBeforeDiscarding, before a command that replaces a picture not yet written:
    // true when the user keeps it, the controls then put back as the document holds them.
    bool KeepUnwrittenPicture();
    // A Write to Rom plan's messages and questions, part by part, through the host; the
    // plan decided again after each answer. True when it is to be committed.
    bool AskAboutPlan(WritePlan& plan, WriteRequest& request);
    // Renders the picture, puts the palette in and repaints: the end of most commands.
    void Redraw(Document::Palette palette = Document::Palette::keep);
    // The document's palette step and a repaint.
    void ApplyPaletteAndPaint();
    // A message of the window's own: no icon, OK, the application title as caption.
    void ShowMessage(const std::string& text, MessageKind kind = MessageKind::report);
    void ReportFileError(const CFileException& e);

    IControls& Controls() { return m_host.Controls(); }

    // Repaints the window once for every time the document drew the picture anew while
    // the outermost guard of a command lived.
    class PaintGuard {
    public:
        explicit PaintGuard(CTovaneDlg& dlg) : m_dlg(dlg), m_renders(dlg.m_doc.Renders()) { ++m_dlg.m_paintDepth; }
        ~PaintGuard() {
            if (--m_dlg.m_paintDepth > 0) return;
            for (unsigned n = m_dlg.m_doc.Renders() - m_renders; n > 0; --n) m_dlg.m_host.Invalidate();
        }
        PaintGuard(const PaintGuard&) = delete;
        PaintGuard& operator=(const PaintGuard&) = delete;

    private:
        CTovaneDlg& m_dlg;
        unsigned m_renders;
    };

    IDialogHost& m_host;
    std::string m_appTitle;
    Document m_doc;
    int m_hIcon;
    CRomExport m_dlgRomExport;
    std::function<void(const std::string& romPath, bool deep)> m_fnRunScan;
    std::function<void(const std::string& fullPath)> m_fnReadRom;
    std::function<bool()> m_fnMayDiscardOther;
    Rules m_rules;
    int m_paintDepth = 0;
};

template <typename F>
void CTovaneDlg::RunCommand(F&& handler) {
    const PaintGuard paint(*this);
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
