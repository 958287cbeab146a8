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

}  // namespace

CTovaneDlg::CTovaneDlg(IDialogHost& host, std::string appTitle)
    : m_hIcon(id::kIconMain), m_host(host), m_appTitle(std::move(appTitle)) {}

bool CTovaneDlg::OnInitDialog() {
    m_host.SetCaption("Tovane BETA1");
    m_nColorMode = 0;
    UpdateData(false);
    m_pTileData = m_workspace.m_display;
    m_nTilesPerRow = 1;
    m_nDataLength = 0;
    EnableControls(false);
    return true;
}

bool CTovaneDlg::UpdateData(bool save) {
    if (!save) {
        Controls().SetCheck(id::k16ColorMode, m_nColorMode == 0);
        Controls().SetCheck(id::k256ColorMode, m_nColorMode == 1);
        Controls().SetText(id::kImageLabel, m_strImageOffset);
        Controls().SetText(id::kPaletteLabel, m_strPaletteOffset);
        Controls().SetCheck(id::kUseBlackWhite, m_bBlackWhite != 0);
        Controls().SetText(id::kImageIndex, std::to_string(m_nImageIndex));
        Controls().SetText(id::kPaletteIndex, std::to_string(m_nPaletteIndex));
        Controls().SetText(id::kBank, std::to_string(m_nBank));
        return true;
    }
    m_nColorMode = Controls().GetCheck(id::k16ColorMode) ? 0 : Controls().GetCheck(id::k256ColorMode) ? 1 : -1;
    m_strImageOffset = Controls().GetText(id::kImageLabel);
    m_strPaletteOffset = Controls().GetText(id::kPaletteLabel);
    m_bBlackWhite = Controls().GetCheck(id::kUseBlackWhite) ? 1 : 0;
    const auto refuse = [&](int field, const std::string& text) {
        m_host.MessageBox({.text = text, .caption = m_appTitle, .kind = MessageKind::refusal, .icon = MessageIcon::warning});
        Controls().Focus(field);
        return false;
    };
    for (const auto& [field, member] : {std::pair{id::kImageIndex, &m_nImageIndex}, std::pair{id::kPaletteIndex, &m_nPaletteIndex}}) {
        if (!ParseInteger(Controls().GetText(field), member)) return refuse(field, "Please enter an integer.");
    }
    // The bank is read only when it is a whole number from 0 to 15; the last good one stays.
    int32_t bank = 0;
    if (!ParseInteger(Controls().GetText(id::kBank), &bank)) return refuse(id::kBank, "Please enter an integer.");
    if (bank < 0 || bank > 15) return refuse(id::kBank, "Please enter an integer between 0 and 15.");
    m_nBank = bank;
    return true;
}

void CTovaneDlg::EnableControls(bool enable) {
    for (const int control : kEnabledByRom) Controls().Enable(control, enable);
}

void CTovaneDlg::OnCommand(int command) {
    RunCommand([&] {
        switch (command) {
        case id::kOpenFile:
        case id::kMenuOpenFile: OnOpenFile(); break;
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
    if ((command & 0xFFF0u) != static_cast<unsigned int>(id::kSysAbout)) return false;
    OnAbout();
    return true;
}

void CTovaneDlg::OnAbout() { m_host.ShowAbout(); }

void CTovaneDlg::OnQuit() {
    if (UpdateData(true) && ConfirmDiscard()) m_host.EndDialog(kIdOk);
}

void CTovaneDlg::OnCancel() {
    if (ConfirmDiscard()) m_host.EndDialog(kIdCancel);
}

bool CTovaneDlg::ConfirmDiscard() {
    // An imported picture exists only in the window until Write to Rom: an hour's
    // drawing is lost to a stray Escape otherwise.
    if (!m_bImportUnwritten) return true;
    return m_host.MessageBox({.text = "Discard the imported picture?",
                              .caption = m_appTitle,
                              .kind = MessageKind::question,
                              .buttons = MessageButtons::okCancel}) == kIdOk;
}

void CTovaneDlg::OpenFromCommandLine(const std::string& romPath) {
    RunCommand([&] { OpenRom(romPath); });
}

bool CTovaneDlg::ReadEntry(CFile& indexFile, uint32_t* entry) {
    uint8_t bytes[4];
    const uint32_t got = indexFile.Read(bytes, 4);
    if (got < 4) {
        // A partial last entry of a damaged index file counts as no entry.
        if (got > 0) indexFile.Seek(-static_cast<int64_t>(got), CFile::From::current);
        return false;
    }
    *entry = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

namespace {
// A status label: its caption, a tab, the offset as eight hexadecimal digits.
std::string OffsetLabel(const char* caption, uint32_t offset) { return std::string(caption) + "\t" + Hex8(offset); }
}  // namespace

void CTovaneDlg::SetImageOffset(uint32_t offset) {
    m_bRawTiles = false;
    m_nImageOffset = offset;
    m_strImageOffset = OffsetLabel("Image Offset:", offset);
}

void CTovaneDlg::SetPaletteOffset(uint32_t offset) {
    m_bRawPalette = false;
    m_nPaletteOffset = offset;
    m_strPaletteOffset = OffsetLabel("Palette Offset:", offset);
}

void CTovaneDlg::SetRawTilesOffset(uint32_t offset) {
    m_bRawTiles = true;
    m_nImageOffset = offset;
    m_strImageOffset = OffsetLabel("Raw Tiles:", offset);
}

void CTovaneDlg::SetRawPaletteOffset(uint32_t offset) {
    m_bRawPalette = true;
    m_nPaletteOffset = offset;
    m_strPaletteOffset = OffsetLabel("Raw Palette:", offset);
}

void CTovaneDlg::ShowMessage(const std::string& text, MessageKind kind) {
    m_host.MessageBox({.text = text, .caption = m_appTitle, .kind = kind});
}

void CTovaneDlg::ReportFileError(const CFileException& e) {
    m_host.MessageBox(
        {.text = e.GetMessage(), .caption = m_appTitle, .kind = MessageKind::fileError, .icon = MessageIcon::stop});
}

}  // namespace tovane
