// The trace file's parser on any bytes: no crash or overrun; a trace it accepts, written
// again, reads back as the same text, and merges with itself.
#include <cstdlib>

#include "emu/uses_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovane::emu;
    const TraceParse parse = ParseTrace({data, size});
    if (!parse.trace) {
        if (parse.error.empty()) std::abort();
        return 0;
    }
    const std::string text = TraceJson(*parse.trace);
    const TraceParse again = ParseTrace({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (!again.trace || TraceJson(*again.trace) != text) std::abort();
    TraceFile twice = *parse.trace;
    MergeTrace(twice, *parse.trace);
    if (twice.blocks.size() != parse.trace->blocks.size()) std::abort();
    return 0;
}
