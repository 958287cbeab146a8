// Index files and ROM headers of any bytes: whole entries only, a partial last one
// ignored, no more than a scan writes, the same from the file as from the bytes; the
// title always 17 characters.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_file.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "scan/title.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const tovane::fuzz::ScratchFile scratch("rom.gba.spr");
    const std::vector<uint8_t> bytes(data, data + size);
    const std::vector<uint32_t> entries = tovane::ParseIndexEntries(bytes);
    if (entries.size() != std::min(size / 4, tovane::kMaxIndexEntries)) std::abort();
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t low = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16;
        if ((tovane::EntryOffset(entries[i]) & 0xFFFFFF) != low) std::abort();
    }

    tovane::CFile file(scratch.Path(), tovane::CFile::Mode::createWrite);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Close();
    if (tovane::ReadIndexEntries(scratch.Path()) != entries) std::abort();

    const std::string title = tovane::GameTitle(bytes);
    if (title.size() != 17) std::abort();
    for (const char c : title)
        if (c < 32 || c > 123) std::abort();
    return 0;
}
