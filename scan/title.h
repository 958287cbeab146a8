// The game title of a ROM header, as the window caption shows it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tovane {

class CFile;

constexpr uint32_t kTitleOffset = 0xA0;  // 160
constexpr uint32_t kTitleBytesRead = 18;
constexpr size_t kTitleLength = 17;  // the 18th byte read is dropped
constexpr const char* kCaptionPrefix = "Tovane - ";

// The 17-character title from the bytes read at the title offset: each byte taken as a
// signed 8-bit number below 32 or above 123 becomes a blank, so control bytes, 0x7C to
// 0x7F and 0x80 up are blanks and 0x7B stays. Bytes missing from a short read (a ROM
// shorter than 177 bytes) are blanks too.
std::string TitleFromHeaderBytes(std::span<const uint8_t> bytesAtTitle);
// The title of a whole ROM image held in memory.
std::string GameTitle(std::span<const uint8_t> rom);
// The title read from an open ROM: seek to 160, read 18 bytes, seek back to 0.
std::string ReadGameTitle(CFile& rom);
// "Tovane - " followed by the title.
std::string CaptionText(const std::string& title);

}  // namespace tovane
