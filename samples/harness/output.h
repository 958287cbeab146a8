// What the harness writes: whole files, made complete under a temporary name and then
// renamed over the target, so that a failed run never leaves half a file; and plain RGB
// PNGs for screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovane::emu {

// Throws CFileException naming path.
void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

// rgb: 3 bytes per pixel, rows top to bottom. Throws CFileException or std::runtime_error.
void WriteRgbPng(const std::string& path, unsigned width, unsigned height, const std::vector<uint8_t>& rgb);

// Reads any PNG as 8-bit RGB (palette and grey expanded, alpha dropped). Throws
// std::runtime_error naming the file when it is missing or not a PNG.
std::vector<uint8_t> ReadRgbPng(const std::string& path, unsigned* width, unsigned* height);

}  // namespace tovane::emu
