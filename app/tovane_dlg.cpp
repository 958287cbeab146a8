/*
 * Routes button, menu and system commands to their handlers and carries values between the
 * controls and the document. OnCommand, OpenFromCommandLine and ImportFromFile do their work
 * inside RunCommand, so a file error or a refusal thrown on the way ends in a message box. Where
 * unwritten work could be lost, the picture's own question comes first and the one about other
 * views' work second, and a no to either stops the command. The document holds the values;
 * UpdateData copies them to the controls, or reads the controls back field by field.
 */
#include "app/tovane_dlg.h"

#include <climits>
#include <cstdio>

#include "app/resource.h"
#include "platform/format.h"
#include "platform/parse.h"

namespace tovane {

namespace {

// The number fields take a signed decimal integer, blanks around it allowed.
bool ParseInteger(const std::string& text, int32_t* value) {
    // The limits passed here are those of int32_t, so the cast below cannot lose anything. On
    // failure *value keeps what it held, so callers must test the result before using it.
    const auto parsed = ParseDecimalField(text, INT32_MIN, INT32_MAX);
    if (parsed) *value = static_cast<int32_t>(*parsed);
    return parsed.has_value();
}

// Every control except the OpenFile button and the two labels, in this order.
constexpr int kEnabledByRom[] = {id::kNext,          id::kPrevious,      id::kImport,     id::kSaveAs,
                                 id::kNextPal,       id::kPreviousPal,   id::kRawDump,    id::kWriteToRom,
                                 id::kGoto,          id::kSelectPal,     id::k16ColorMode, id::k256ColorMode,
                                 id::kUseBlackWhite, id::kImageIndex,    id::kPaletteIndex, id::kPlus,
                                 id::kMinus,         id::kBank};

// The commands that draw the picture anew from the ROM or a file (or replace it), and so
// replace a picture not yet written: the workspace asks about it first.
bool ReplacesPicture(int command) {
    // A new command that redraws or replaces the picture has to be listed here, or OnCommand runs
    // it without asking. Quit and Cancel are absent because they call ConfirmDiscard themselves.
    switch (command) {
    case id::kOpenFile:
    case id::kMenuOpenFile:
    case id::kMenuDeepScan:
    case id::kMenuLoadRaw:
    case id::kMenuUndoLastWrite:
    case id::kMenuRawTiles:
    case id::kMenuNextRawPage:
    case id::kMenuPreviousRawPage:
    case id::kMenuImportByColour:
    case id::kMenuGotoOffset:
    case id::kBank:
    case id::kNext:
    case id::kPrevious:
    case id::kGoto:
    case id::k16ColorMode:
    case id::k256ColorMode:
    case id::kPlus:
    case id::kMinus:
    case id::kUseBlackWhite:
    case id::kImport: return true;
    default: return false;
    }
}

}  // namespace

CTovaneDlg::CTovaneDlg(IDialogHost& host, std::string appTitle)
    : m_host(host), m_appTitle(std::move(appTitle)), m_hIcon(id::kIconMain) {}

bool CTovaneDlg::OnInitDialog() {
    m_host.SetCaption("Tovane BETA1");
    // The mode goes in before UpdateData(false), which reads it back to check the 16-colour radio
    // button.
    m_doc.SetMode(ColorMode::bpp4);
    UpdateData(false);
    // Open File is not in kEnabledByRom, so it stays usable while the controls that need a ROM are
    // off.
    EnableControls(false);
    return true;
}

// Saving is not all or nothing: each value goes into the document as soon as it is read. With
// image index 12 and palette index "x", the mode, the black-and-white box and image index 12 are
// already stored when the refusal comes, while the palette index and the bank keep their old
// values. Callers therefore have to stop on false.
bool CTovaneDlg::UpdateData(bool save) {
    if (!save) {
        Controls().SetCheck(id::k16ColorMode, m_doc.Mode() == ColorMode::bpp4);
        Controls().SetCheck(id::k256ColorMode, m_doc.Mode() == ColorMode::bpp8);
        Controls().SetText(id::kImageLabel, m_doc.ImageLabel());
        Controls().SetText(id::kPaletteLabel, m_doc.PaletteLabel());
        Controls().SetCheck(id::kUseBlackWhite, m_doc.BlackWhite());
        Controls().SetText(id::kImageIndex, std::to_string(m_doc.ImageIndex()));
        Controls().SetText(id::kPaletteIndex, std::to_string(m_doc.PaletteIndex()));
        Controls().SetText(id::kBank, std::to_string(m_doc.Bank()));
        return true;
    }
    // The radio buttons: 16 colours when its button is checked, else 256.
    m_doc.SetMode(Controls().GetCheck(id::k16ColorMode) ? ColorMode::bpp4 : ColorMode::bpp8);
    m_doc.SetBlackWhite(Controls().GetCheck(id::kUseBlackWhite));
    // Shows the message, then puts the focus on the field at fault, and returns false so that a
    // failed check can report and leave UpdateData in one statement.
    const auto refuse = [&](int field, const std::string& text) {
        m_host.MessageBox({.text = text, .caption = m_appTitle, .kind = MessageKind::refusal, .icon = MessageIcon::warning});
        Controls().Focus(field);
        return false;
    };
    int32_t value = 0;
    if (!ParseInteger(Controls().GetText(id::kImageIndex), &value)) return refuse(id::kImageIndex, "Please enter an integer.");
    m_doc.SetImageIndex(value);
    if (!ParseInteger(Controls().GetText(id::kPaletteIndex), &value))
        return refuse(id::kPaletteIndex, "Please enter an integer.");
    m_doc.SetPaletteIndex(value);
    // The bank is read only when it is a whole number from 0 to 15; the last good one stays.
    if (!ParseInteger(Controls().GetText(id::kBank), &value)) return refuse(id::kBank, "Please enter an integer.");
    if (value < 0 || value > 15) return refuse(id::kBank, "Please enter an integer between 0 and 15.");
    m_doc.SetBank(value);
    return true;
}

void CTovaneDlg::EnableControls(bool enable) {
    for (const int control : kEnabledByRom) Controls().Enable(control, enable);
}

void CTovaneDlg::OnCommand(int command) {
    // The questions are asked inside the handler too, so an exception from the redraw in
    // KeepUnwrittenPicture is reported like one from the command itself. The return below leaves
    // only this lambda.
    RunCommand([&] {
        // The order of the two tests matters: KeepUnwrittenPicture may show a question and redraw,
        // so it must run only for commands that replace the picture.
        if (ReplacesPicture(command) && KeepUnwrittenPicture()) return;
        switch (command) {
        case id::kOpenFile:
        case id::kMenuOpenFile:
            // By now the picture's question has been answered; this one covers the work held by
            // other views.
            if (MayDiscardOther()) OnOpenFile();
            break;
        case id::kMenuDeepScan: OnDeepScan(); break;
        case id::kMenuLoadRaw: OnLoadRaw(); break;
        case id::kMenuUndoLastWrite: OnUndoLastWrite(); break;
        case id::kMenuRawTiles: OnRawTiles(); break;
        case id::kMenuRawPalette: OnRawPalette(); break;
        case id::kMenuNextRawPage: OnNextRawPage(); break;
        case id::kMenuPreviousRawPage: OnPreviousRawPage(); break;
        case id::kBank: OnChangeBank(); break;
        case id::kMenuLoadPalette: OnLoadPalette(); break;
        case id::kMenuSavePalette: OnSavePalette(); break;
        case id::kMenuImportByColour: OnImportByColour(); break;
        case id::kMenuQuit: OnQuit(); break;
        case id::kMenuAbout: OnAbout(); break;
        case id::kNext: OnNext(); break;
        case id::kPrevious: OnPrevious(); break;
        case id::kGoto: OnGoto(); break;
        case id::kMenuGotoOffset: OnGotoOffset(); break;
        case id::k16ColorMode: On16ColorMode(); break;
        case id::k256ColorMode: On256ColorMode(); break;
        case id::kPlus: OnPlus(); break;
        case id::kMinus: OnMinus(); break;
        case id::kUseBlackWhite: OnUseBlackWhite(); break;
        case id::kNextPal: OnNextPal(); break;
        case id::kPreviousPal: OnPreviousPal(); break;
        case id::kSelectPal: OnSelectPal(); break;
        case id::kSaveAs: OnSaveAs(); break;
        case id::kImport: OnImport(); break;
        case id::kRawDump: OnRawDump(); break;
        case id::kWriteToRom: OnWriteToRom(); break;
        case id::kOk: OnOK(); break;
        case id::kCancel: OnCancel(); break;
        default: break;
        }
    });
}

bool CTovaneDlg::OnSysCommand(unsigned int command) {
    // Windows uses the low four bits of a system command for itself, so they are masked off before
    // comparing: 0x0013 is compared as 0x0010. The id of the About item must therefore have its
    // low four bits clear. False leaves the command to the caller.
    if ((command & 0xFFF0u) != static_cast<unsigned int>(id::kSysAbout)) return false;
    OnAbout();
    return true;
}

void CTovaneDlg::OnAbout() { m_host.ShowAbout(); }

void CTovaneDlg::OnQuit() {
    // Evaluated left to right: a number field that does not parse keeps the dialog open with its
    // own message, and no question is asked until the fields are good.
    if (UpdateData(true) && ConfirmDiscard() && MayDiscardOther()) m_host.EndDialog(kIdOk);
}

void CTovaneDlg::OnCancel() {
    // Skipping UpdateData lets the user leave even when a number field holds text that would be
    // refused.
    if (ConfirmDiscard() && MayDiscardOther()) m_host.EndDialog(kIdCancel);
}

// True means go on, either because nothing would be lost or because the user agreed. The rule
// picks the test: with askBeforeDiscarding any unwritten picture counts, without it only an
// imported one. Nothing is discarded here; that is left to the caller.
bool CTovaneDlg::ConfirmDiscard() {
    // An imported picture exists only in the window until Write to Rom: an hour's
    // drawing is lost to a stray Escape otherwise.
    if (!(m_rules.askBeforeDiscarding ? m_doc.PictureUnwritten() : m_doc.ImportUnwritten())) return true;
    // Only OK counts as consent; any other result of the box keeps the picture.
    return m_host.MessageBox({.text = "Discard the imported picture?",
                              .caption = m_appTitle,
                              .kind = MessageKind::question,
                              .buttons = MessageButtons::okCancel}) == kIdOk;
}

// The result has the opposite sense to ConfirmDiscard: true means the picture is kept and the
// caller must drop its command.
bool CTovaneDlg::KeepUnwrittenPicture() {
    // The same condition makes ConfirmDiscard show its box below, so passing this line means the
    // user is asked. Without the rule, commands go ahead unasked.
    if (!m_rules.askBeforeDiscarding || !m_doc.PictureUnwritten()) return false;
    if (ConfirmDiscard()) {
        // Discarded: the block is shown again, whether the command draws anew or only
        // takes other colours (the bank).
        Redraw();
        return false;
    }
    // Cancel: a radio button, the box or a field the user changed shows the state again.
    UpdateData(false);
    return true;
}

void CTovaneDlg::OpenFromCommandLine(const std::string& romPath) {
    RunCommand([&] {
        // Same order of questions as Open File in OnCommand, so a ROM named from outside cannot
        // skip either of them.
        if (!KeepUnwrittenPicture() && MayDiscardOther()) OpenRom(romPath);
    });
}

void CTovaneDlg::ImportFromFile(const std::string& path) {
    RunCommand([&] {
        // Only the picture is replaced by an import, so other views' work is not asked about, just
        // as for the Import button.
        if (!KeepUnwrittenPicture()) ImportChosen(path);
    });
}

void CTovaneDlg::ShowMessage(const std::string& text, MessageKind kind) {
    m_host.MessageBox({.text = text, .caption = m_appTitle, .kind = kind});
}

// The stop icon and the fileError kind set these apart from the refusals RunCommand shows for a
// UserError, which carry a warning icon.
void CTovaneDlg::ReportFileError(const CFileException& e) {
    m_host.MessageBox(
        {.text = e.GetMessage(), .caption = m_appTitle, .kind = MessageKind::fileError, .icon = MessageIcon::stop});
}

}  // namespace tovane
