// The palette-file parsers on any bytes, in every format: no crash or overrun; a file they
// accept holds 1 to 256 colours, and written again in its format it reads back the same.
#include <cstdlib>

#include "exchange/palette_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovane;
    const std::span<const uint8_t> bytes(data, size);
    for (const PaletteFormat format : {PaletteFormat::jasc, PaletteFormat::gimp, PaletteFormat::act, PaletteFormat::gbapal}) {
        const PaletteRead read = ParsePaletteFile(format, bytes);
        static_cast<void>(PaletteFileMessage(read, "/fuzz/input"));
        if (read.result != PaletteFileResult::read) {
            if (!read.colours.empty()) std::abort();
            continue;
        }
        if (read.colours.empty() || read.colours.size() > 256) std::abort();
        const PaletteRead again = ParsePaletteFile(format, EncodePaletteFile(format, read.colours, "fuzz"));
        if (again.result != PaletteFileResult::read || again.colours != read.colours) std::abort();
    }
    return 0;
}
