// The export options dialog "Rom export options...": what Write to Rom writes, where,
// and how. One object lives for the whole run, so the options keep their values from
// one write to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/document/document.h"
#include "platform/dialog_host.h"

namespace tovane {

class CRomExport {
public:
    CRomExport() = default;

    // Pushes the members into the dialog's controls (save false) or reads them back.
    void DoDataExchange(IControls& controls, bool save);
    // The OK button and Enter: true when both offsets are valid and the dialog may end
    // with OK; otherwise the field's message was shown and the dialog stays open.
    bool OnClickedOk(IControls& controls, IMessageSink& messages, const std::string& appTitle);

    // Only the digits 0-9 and the letters A-F (either case); an empty text is valid.
    static bool IsHexString(const std::string& text);
    // The file offset a typed text stands for: ROM addresses 0x08000000..0x09FFFFFF map to
    // their file offset; more than eight digits, or any other offset at or beyond 32 MiB,
    // is refused. An empty text gives nothing and is valid.
    enum class Parse { empty, value, invalid };
    static Parse ParseOffset(const std::string& text, uint32_t* offset);

    // "Find free space" beside an offset field: a free place for the new block, in the
    // format the Format list shows now, fills the field; without one the message says why.
    void OnFindFreeSpace(IControls& controls, IMessageSink& messages, const std::string& appTitle, bool image);
    // Set by Write to Rom before the dialog is shown: a free place for the new image
    // (true) or palette block coded in `format` (nullptr: the block's own) and the block's
    // size, or nothing when none is left.
    using FreePlace = Document::FreePlace;
    std::function<FreePlace(bool image, const BlockFormat* format)> m_findFreeSpace;

    // Called by Write to Rom before the dialog is shown: the texts and the mode note, and
    // the offsets an empty field stands for until a value was ever parsed.
    void Prefill(uint32_t imageOffset, uint32_t paletteOffset, int32_t colorMode);

    int32_t m_bAutoAbort = 1;
    int32_t m_bExportImage = 1;
    int32_t m_bExportPalette = 0;
    int32_t m_bFixPointers = 0;
    int32_t m_bBestCompression = 0;
    std::string m_strNewImageOffset;
    std::string m_strNewPaletteOffset;
    uint32_t m_nNewImageOffset = 0;
    uint32_t m_nNewPaletteOffset = 0;
    std::string m_strModeNote;
    // The Format list: "as found" (each block's own), then the key of every format a block
    // can be written in ("lz77", as write --format takes it); m_strFormat the one chosen.
    std::vector<std::string> m_formatChoices = FormatChoices();
    std::string m_strFormat = kFormatAsFound;
    static constexpr const char* kFormatAsFound = "as found";
    static std::vector<std::string> FormatChoices();
    // The format chosen; nullptr for "as found".
    const BlockFormat* Format() const { return FormatOfChoice(m_strFormat); }
    // The format of an entry of the list; nullptr for "as found" or a text no format has.
    static const BlockFormat* FormatOfChoice(const std::string& choice);

private:
    bool m_bImageOffsetParsed = false;
    bool m_bPaletteOffsetParsed = false;
};

}  // namespace tovane
