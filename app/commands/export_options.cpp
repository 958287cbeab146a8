/*
 * Moves the export choices between the dialog's controls and the members that outlive it. Prefill
 * sets the texts and fallback offsets before the dialog is shown, DoDataExchange carries them to
 * the controls and back, and OnClickedOk turns the two offset texts into numbers. The parsed flags
 * link the first and last of these: once a field has given a value, Prefill no longer replaces its
 * number.
 */
#include "app/commands/export_options.h"
#include "app/document/write_plan.h"

#include <cstdio>

#include "app/resource.h"
#include "platform/format.h"
#include "platform/parse.h"
#include "platform/gba.h"

namespace tovane {

// Both directions walk the same tables of control id and member pointer, so a new check box or
// text needs one table row and cannot be loaded without also being saved.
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
    if (save) {
        m_strFormat = controls.GetText(id::kExportFormat);
    } else {
        // The entries go in before the chosen text, so that the text names an entry already in the
        // list.
        controls.SetChoices(id::kExportFormat, m_formatChoices);
        controls.SetText(id::kExportFormat, m_strFormat);
    }
}

std::vector<std::string> CRomExport::FormatChoices() {
    std::vector<std::string> choices = {kFormatAsFound};
    // The keys, as write --format takes them: short enough for the dialog's narrow column.
    for (const BlockFormat* format : WriteFormats()) choices.push_back(format->key);
    return choices;
}

// Compares the whole text with each key, case included; callers must take nullptr as "keep the
// block's own format", not as an error.
const BlockFormat* CRomExport::FormatOfChoice(const std::string& choice) {
    for (const BlockFormat* format : WriteFormats())
        if (choice == format->key) return format;
    return nullptr;  // "as found", or a text no format has
}

bool CRomExport::IsHexString(const std::string& text) { return IsHexDigits(text); }

// Writes the offset for Parse::value alone. The digit check lets an empty text through, so the
// empty test has to follow before anything is parsed. For example, 08001000 gives file offset
// 00001000, while 123456789 has nine digits and is invalid.
CRomExport::Parse CRomExport::ParseOffset(const std::string& text, uint32_t* offset) {
    if (!IsHexDigits(text)) return Parse::invalid;
    if (text.empty()) return Parse::empty;
    const auto typed = ParseHexDigits(text);  // none: more than eight digits
    const auto file = typed ? FileOffsetOf(*typed) : std::nullopt;
    if (!file) return Parse::invalid;
    *offset = *file;
    return Parse::value;
}

bool CRomExport::OnClickedOk(IControls& controls, IMessageSink& messages, const std::string& appTitle) {
    DoDataExchange(controls, true);
    struct Field {
        const std::string& text;
        const char* refusal;
        uint32_t* offset;
        bool* parsed;
    };
    // The image field is checked first, and the first refusal ends the loop, so one press of OK
    // shows at most one message.
    for (const Field& field :
         {Field{m_strNewImageOffset, "ImageOffset is not a valid Hex Value", &m_nNewImageOffset, &m_bImageOffsetParsed},
          Field{m_strNewPaletteOffset, "PaletteOffset is not a valid Hex Value", &m_nNewPaletteOffset,
                &m_bPaletteOffsetParsed}}) {
        uint32_t offset = 0;
        switch (ParseOffset(field.text, &offset)) {
        case Parse::invalid:
            messages.MessageBox({.text = field.refusal, .caption = appTitle, .kind = MessageKind::refusal});
            return false;
        case Parse::value:
            *field.offset = offset;
            *field.parsed = true;
            break;
        // An empty field keeps the number it had: the last one parsed, or the one from Prefill.
        case Parse::empty: break;
        }
    }
    DoDataExchange(controls, true);
    return true;
}

void CRomExport::OnFindFreeSpace(IControls& controls, IMessageSink& messages, const std::string& appTitle,
                                 bool image) {
    // Without a search function the button does nothing.
    if (!m_findFreeSpace) return;
    // The list as it stands, not as last confirmed: the block is sized as it would be
    // written if OK were pressed now.
    const FreePlace place = m_findFreeSpace(image, FormatOfChoice(controls.GetText(id::kExportFormat)));
    if (place.offset) {
        // Fills the control and not the member; the member follows when OK reads the controls
        // back.
        controls.SetText(image ? id::kExportImageOffset : id::kExportPaletteOffset, Hex8(*place.offset));
        return;
    }
    messages.MessageBox({.text = NoFreeSpaceText(image, place.size), .caption = appTitle, .kind = MessageKind::refusal});
}

void CRomExport::Prefill(uint32_t imageOffset, uint32_t paletteOffset, int32_t colorMode) {
    m_strNewImageOffset = Hex8(imageOffset);
    m_strNewPaletteOffset = Hex8(paletteOffset);
    m_strModeNote = colorMode != 0 ? "ATTENTION: Exporting in 256 color mode" : "ATTENTION: Exporting in 16 color mode";
    // The flag is never cleared here, so a number parsed for an earlier write still stands for an
    // empty field, whatever offset the text now shows.
    if (!m_bImageOffsetParsed) m_nNewImageOffset = imageOffset;
    if (!m_bPaletteOffsetParsed) m_nNewPaletteOffset = paletteOffset;
}

}  // namespace tovane
