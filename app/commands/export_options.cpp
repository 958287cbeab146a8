#include "app/commands/export_options.h"

#include <cctype>
#include <cstdio>

#include "app/resource.h"
#include "platform/format.h"
#include "platform/gba.h"

namespace tovane {

void CRomExport::DoDataExchange(IControls& controls, bool save) {
    struct Check {
        int id;
        int32_t* member;
    } checks[] = {{id::kAutoAbort, &m_bAutoAbort},
                  {id::kExportImage, &m_bExportImage},
                  {id::kExportPalette, &m_bExportPalette},
                  {id::kFixPointers, &m_bFixPointers},
                  {id::kBestCompression, &m_bBestCompression}};
    for (const Check& check : checks) {
        if (save) {
            *check.member = controls.GetCheck(check.id) ? 1 : 0;
        } else {
            controls.SetCheck(check.id, *check.member != 0);
        }
    }
    struct Text {
        int id;
        std::string* member;
    } texts[] = {{id::kExportImageOffset, &m_strNewImageOffset},
                 {id::kExportPaletteOffset, &m_strNewPaletteOffset},
                 {id::kModeNote, &m_strModeNote}};
    for (const Text& text : texts) {
        if (save) {
            *text.member = controls.GetText(text.id);
        } else {
            controls.SetText(text.id, *text.member);
        }
    }
}

bool CRomExport::IsHexString(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'A' && c <= 'F';
        if (!digit && !letter) return false;
    }
    return true;
}

CRomExport::Parse CRomExport::ParseOffset(const std::string& text, uint32_t* offset) {
    if (!IsHexString(text)) return Parse::invalid;
    if (text.empty()) return Parse::empty;
    if (text.size() > 8) return Parse::invalid;  // no 32-bit offset has more digits
    uint32_t value = 0;
    for (const char c : text) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    if (value >= kRomAddressBase && value < kRomAddressEnd) {
        value &= kRomOffsetMask;
    } else if (value >= kMaxRomSize) {
        return Parse::invalid;
    }
    *offset = value;
    return Parse::value;
}

bool CRomExport::OnClickedOk(IControls& controls, IMessageSink& messages, const std::string& appTitle) {
    DoDataExchange(controls, true);
    uint32_t offset = 0;
    switch (ParseOffset(m_strNewImageOffset, &offset)) {
    case Parse::invalid:
        messages.MessageBox("ImageOffset is not a valid Hex Value", appTitle, MessageButtons::ok, MessageIcon::none);
        return false;
    case Parse::value:
        m_nNewImageOffset = offset;
        m_bImageOffsetParsed = true;
        break;
    case Parse::empty: break;
    }
    switch (ParseOffset(m_strNewPaletteOffset, &offset)) {
    case Parse::invalid:
        messages.MessageBox("PaletteOffset is not a valid Hex Value", appTitle, MessageButtons::ok, MessageIcon::none);
        return false;
    case Parse::value:
        m_nNewPaletteOffset = offset;
        m_bPaletteOffsetParsed = true;
        break;
    case Parse::empty: break;
    }
    DoDataExchange(controls, true);
    return true;
}

void CRomExport::Prefill(uint32_t imageOffset, uint32_t paletteOffset, int32_t colorMode) {
    m_strNewImageOffset = Hex8(imageOffset);
    m_strNewPaletteOffset = Hex8(paletteOffset);
    m_strModeNote = colorMode != 0 ? "ATTENTION: Exporting in 256 color mode" : "ATTENTION: Exporting in 16 color mode";
    if (!m_bImageOffsetParsed) m_nNewImageOffset = imageOffset;
    if (!m_bPaletteOffsetParsed) m_nNewPaletteOffset = paletteOffset;
}

}  // namespace tovane
