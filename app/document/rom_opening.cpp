#include "app/document/rom_opening.h"

#include "platform/file.h"
#include "scan/scanner.h"
#include "scan/title.h"

namespace tovane {

RomOpening ReadRomOpening(const std::string& fullPath) {
    RomOpening opening;
    opening.fullPath = fullPath;
    try {
        CFile rom = OpenRomForScan(fullPath);
        opening.title = ReadGameTitle(rom);
        rom.Close();
        opening.indices = ReadIndexFiles(fullPath);
    } catch (...) {
        // The open's refusal or file error (or a lack of memory), as the window's thread
        // would have met it.
        opening.error = std::current_exception();
        return opening;
    }
    // Read also when the index files are missing: the scan reads the file on its own, and
    // the first image after it is drawn from these bytes.
    try {
        opening.rom = ReadRomSnapshot(fullPath);
    } catch (...) {
        opening.rom.reset();
    }
    return opening;
}

}  // namespace tovane
