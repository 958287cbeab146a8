// One scan on any bytes taken as a ROM: it must read nothing outside them, give the same
// lists fed in pieces as in one, and equal the chunked reference and the file scan.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/reference/scan_reference.h"
#include "fuzz/scratch_file.h"
#include "platform/file.h"
#include "scan/scanner.h"

namespace tovane::fuzz {

inline bool Same(const ScanLists& a, const ScanLists& b) { return a.images == b.images && a.palettes == b.palettes; }

inline int FuzzScan(const uint8_t* data, size_t size, bool deep) {
    static const ScratchFile file("rom.gba");
    // An exact copy, so that a read past the end is caught by the sanitizer.
    const std::vector<uint8_t> rom(data, data + size);
    const ScanLists whole = deep ? DeepScan(rom.data(), rom.size()) : PointerScan(rom.data(), rom.size());

    CRomScanner pieces(deep, rom.size());
    for (size_t at = 0, n = 1; at < rom.size(); at += n, n = n % 7 + 1) pieces.Feed(rom.data() + at, std::min(n, rom.size() - at));
    if (!Same(pieces.Finish(), whole)) std::abort();

    CFile out(file.Path(), CFile::Mode::createWrite);
    out.Write(rom.data(), static_cast<uint32_t>(rom.size()));
    out.Close();
    const ScanLists reference = deep ? reference::DeepScanFile(file.Path()) : reference::PointerScanFile(file.Path());
    if (!Same(reference, whole)) std::abort();
    if (!Same(ScanRomFile(file.Path(), deep), whole)) std::abort();
    return 0;
}

}  // namespace tovane::fuzz
