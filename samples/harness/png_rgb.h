// Plain RGB PNGs for screenshots: written complete under a temporary name, then renamed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovane::emu {

// rgb: 3 bytes per pixel, rows top to bottom. Throws CFileException or std::runtime_error.
void WriteRgbPng(const std::string& path, unsigned width, unsigned height, const std::vector<uint8_t>& rgb);

// Reads any PNG as 8-bit RGB (palette and grey expanded, alpha dropped). Throws
// std::runtime_error naming the file when it is missing or not a PNG.
std::vector<uint8_t> ReadRgbPng(const std::string& path, unsigned* width, unsigned* height);

}  // namespace tovane::emu
