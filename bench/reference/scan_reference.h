// Plain implementations of the two ROM scans, the way the window first did them: the
// ROM read through the file object in 1024-byte chunks, a seek and a 5-byte read for
// every pointer target, fixed lists of 20480 entries with a linear duplicate search.
// Two faults of that first version are mended here as in the fast scans: a pointer
// whose bytes straddle two chunks is tested, and a target in the last four bytes of the
// ROM (with no five header bytes) is rejected. As the fast scans, they keep images of up
// to 32768 bytes, and in a ROM above 16 MiB follow pointers into the second bank (top
// byte 0x09). They are the oracles of the differential tests and the baselines of the
// benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/scanner.h"

namespace tovane::reference {

// With ScanFormats::all a header is that of any BIOS format: LZ77 as above, Huffman (0x24,
// 0x28) with an odd tree size byte, run-length (0x30) and the difference filters (0x81,
// 0x82) with any fifth byte; the size rules stay the same.
ScanLists PointerScanFile(const std::string& romPath, ScanFormats formats = ScanFormats::lz77);
ScanLists DeepScanFile(const std::string& romPath, ScanFormats formats = ScanFormats::lz77);

// A deterministic ROM image for the scan tests and the benchmark, as dense with pointers
// as a game: random filler, LZ77 blocks of every kind (real streams of palettes and of
// images from 64 to 32768 bytes, blocks that are neither, headers whose first flag byte
// disqualifies them), headers across 1024-byte boundaries, and pointer tables in which
// one aligned word in twenty points into the ROM (at blocks, often more than once, at
// random places, past the end, into the upper 16 MiB), with more than 20480 distinct
// images and palettes once size allows.
std::vector<uint8_t> MakeScanRom(size_t size, uint32_t seed);

// A ROM of blocks of every format, as a game lays them out: groups of real streams of each
// format (palettes, images, blocks of neither size, headers of no valid block) packed back
// to back at 4-aligned offsets, each group followed by a pointer table to its blocks (with
// a few stray pointers), between random filler.
std::vector<uint8_t> MakeAllFormatsScanRom(size_t size, uint32_t seed);

}  // namespace tovane::reference
