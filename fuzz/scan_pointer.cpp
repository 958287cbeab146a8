// The pointer scan on any bytes taken as a ROM (see scan_fuzz.h).
#include "fuzz/scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tovane::fuzz::FuzzScan(data, size, false);
}
