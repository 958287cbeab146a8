// The pointer scan on any bytes taken as a ROM: it must read nothing outside them, give
// the same lists fed in pieces as in one, and equal the chunked reference on the file.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bench/reference/scan_reference.h"
#include "platform/file.h"
#include "scan/scanner.h"

namespace {

// One file per fuzzing process, rewritten for every input.
// A folder of its own for the fuzzing process, removed when it ends.
class ScratchFile {
public:
    ScratchFile() {
        char folder[] = "/tmp/tovane-fuzz-scan-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        m_folder = folder;
        m_path = m_folder + "/rom.gba";
    }
    ~ScratchFile() {
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_folder, m_path;
};

const std::string& RomPath() {
    static const ScratchFile file;
    return file.Path();
}

bool Same(const tovane::ScanLists& a, const tovane::ScanLists& b) {
    return a.images == b.images && a.palettes == b.palettes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the end is caught by the sanitizer.
    const std::vector<uint8_t> rom(data, data + size);
    const tovane::ScanLists whole = tovane::PointerScan(rom.data(), rom.size());

    tovane::CRomScanner pieces(false, rom.size());
    for (size_t at = 0, n = 1; at < rom.size(); at += n, n = n % 7 + 1) pieces.Feed(rom.data() + at, std::min(n, rom.size() - at));
    if (!Same(pieces.Finish(), whole)) std::abort();

    tovane::CFile file(RomPath(), tovane::CFile::Mode::createWrite);
    file.Write(rom.data(), static_cast<uint32_t>(rom.size()));
    file.Close();
    if (!Same(tovane::reference::PointerScanFile(RomPath()), whole)) std::abort();
    if (!Same(tovane::ScanRomFile(RomPath(), false), whole)) std::abort();
    return 0;
}
