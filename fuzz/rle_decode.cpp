// The run-length decoder on any bytes, through the checks of FuzzBiosDecode.
#include "fuzz/bios_decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr uint8_t kTypes[] = {0x30};
    return tovane::fuzz::FuzzBiosDecode(data, size, kTypes, tovane::reference::DecodeRle);
}
