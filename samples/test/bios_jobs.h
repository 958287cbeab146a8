// Blocks decompressed by the console's BIOS: the check ROM (samples/lzcheck/) runs a table
// of jobs appended to it, each one BIOS call on one block, and the harness dumps work RAM
// and video memory, where the results went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovane::test {

// The BIOS's decompression calls.
enum BiosCall : uint32_t {
    kLz77Wram = 0x11,
    kLz77Vram = 0x12,
    kHuffman = 0x13,
    kRleWram = 0x14,
    kRleVram = 0x15,
    kDiff8Wram = 0x16,
    kDiff8Vram = 0x17,
    kDiff16 = 0x18,
};

struct BiosJob {
    std::string name;
    std::vector<uint8_t> stream;
    uint32_t size = 0;   // bytes of the result compared
    uint32_t call = 0;
    bool vram = false;   // the destination: video memory, else work RAM
    uint32_t dest = 0;   // set by RunInBios
};

// Runs the jobs, as few emulator runs as the two memories and the ROM's size allow, and
// returns for each job the `size` bytes the BIOS left at its destination. Throws when the
// check ROM does not finish.
std::vector<std::vector<uint8_t>> RunInBios(std::vector<BiosJob>& jobs);

}  // namespace tovane::test
