/*
 * Cuts the game title out of a ROM, from memory or from an open file, and passes both through
 * TitleFromHeaderBytes, so that the two sources follow one character rule.
 */
#include "scan/title.h"

#include <algorithm>

#include "platform/file.h"

namespace tovane {

std::string TitleFromHeaderBytes(std::span<const uint8_t> bytesAtTitle) {
    std::string title(kTitleLength, ' ');
    const size_t n = std::min(bytesAtTitle.size(), kTitleLength);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<int8_t>(bytesAtTitle[i]);
        if (c >= 32 && c <= 123) title[i] = static_cast<char>(c);
    }
    return title;
}

std::string GameTitle(std::span<const uint8_t> rom) {
    // With 160 bytes or fewer there is no title byte, and returning here keeps the unsigned
    // subtraction below from wrapping.
    if (rom.size() <= kTitleOffset) return TitleFromHeaderBytes({});
    return TitleFromHeaderBytes(rom.subspan(kTitleOffset, std::min<size_t>(kTitleBytesRead, rom.size() - kTitleOffset)));
}

std::string ReadGameTitle(CFile& rom) {
    uint8_t bytes[kTitleBytesRead] = {};
    rom.Seek(kTitleOffset, CFile::From::begin);
    const uint32_t got = rom.Read(bytes, kTitleBytesRead);
    rom.Seek(0, CFile::From::begin);
    return TitleFromHeaderBytes(std::span<const uint8_t>(bytes, got));
}

std::string CaptionText(const std::string& title) { return kCaptionPrefix + title; }

}  // namespace tovane
