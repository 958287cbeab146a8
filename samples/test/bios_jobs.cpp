/*
 * Has the emulated BIOS decode blocks and collects what it wrote. RunInBios splits the jobs, in
 * order, into batches that fit both memories and one ROM, and BuildJobRom appends a batch to the
 * check ROM. The emulator runs that ROM until the mailbox says it is done, then dumps the memories
 * to files. Each job's dest, set before the ROM is built, goes into the table and later finds the
 * result in the dump.
 */
#include "samples/test/bios_jobs.h"

#include <cstdio>
#include <stdexcept>

#include "samples/test/emulator_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {

namespace {

constexpr uint32_t kWram = 0x02000000, kWramSize = 0x40000;
constexpr uint32_t kVram = 0x06000000, kVramSize = 0x18000;
constexpr uint32_t kMailbox = 0x03007C00;
constexpr uint32_t kJobMagic = 0x53424F4A;  // "JOBS"
constexpr uint32_t kDone = 0x454E4F44;      // "DONE"
// What one ROM holds of job table and blocks, well inside the cartridge's 32 MiB.
constexpr size_t kMaxAppended = 16u << 20;

uint32_t AlignUp(uint32_t value) { return (value + 3) & ~3u; }

void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The check ROM with the job table and the streams after it.
std::vector<uint8_t> BuildJobRom(const std::vector<uint8_t>& checkRom, const BiosJob* jobs, size_t count) {
    std::vector<uint8_t> rom = checkRom;
    // The word at 0xC0 is the table's address in the console; the mask strips the cartridge base,
    // so 0x08001234 gives file offset 0x1234.
    const uint32_t tableAt = ReadLe32(rom, 0xC0) & 0x1FFFFFF;
    if (tableAt != rom.size()) throw std::runtime_error("the check ROM's job table does not start where the ROM ends");
    AppendLe32(rom, kJobMagic);
    AppendLe32(rom, static_cast<uint32_t>(count));
    // Addresses are fixed here before any stream is written, so this sum must round as the second
    // loop pads. With two jobs and 1008 bytes so far, the table ends at 1032, where the first
    // stream starts; if that is 9 bytes long, the second starts at 1044.
    uint32_t streamAt = AlignUp(static_cast<uint32_t>(rom.size() + 12 * count));
    for (size_t i = 0; i < count; ++i) {
        AppendLe32(rom, 0x08000000 | streamAt);
        AppendLe32(rom, jobs[i].dest);
        AppendLe32(rom, jobs[i].call);
        streamAt = AlignUp(streamAt + static_cast<uint32_t>(jobs[i].stream.size()));
    }
    for (size_t i = 0; i < count; ++i) {
        rom.resize(AlignUp(static_cast<uint32_t>(rom.size())), 0);  // the BIOS reads the header as a word
        rom.insert(rom.end(), jobs[i].stream.begin(), jobs[i].stream.end());
    }
    return rom;
}

}  // namespace

std::vector<std::vector<uint8_t>> RunInBios(std::vector<BiosJob>& jobs) {
    const std::vector<uint8_t> checkRom = ReadFileBytes(TOVANE_LZCHECK_ROM);
    std::vector<std::vector<uint8_t>> results(jobs.size());
    size_t first = 0;
    while (first < jobs.size()) {
        uint32_t wram = kWram, vram = kVram;
        size_t appended = 0;
        size_t end = first;
        for (; end < jobs.size(); ++end) {
            BiosJob& job = jobs[end];
            // Every call writes whole words at most past the size.
            const uint32_t room = AlignUp(job.size);
            uint32_t& cursor = job.vram ? vram : wram;
            const uint32_t limit = job.vram ? kVram + kVramSize : kWram + kWramSize;
            appended += 12 + AlignUp(static_cast<uint32_t>(job.stream.size()));
            // The first job that does not fit closes the batch, even if the other memory has room:
            // jobs first to end - 1 must stay side by side for the table and the results.
            if (cursor + room > limit || appended > kMaxAppended) break;
            job.dest = cursor;
            cursor += room;
        }
        // Without this an oversized job would leave first unchanged and loop forever.
        if (end == first) throw std::runtime_error(jobs[first].name + " is larger than its destination memory");

        TempDir dir;
        const std::string rom = dir.File("jobs.gba");
        WriteFileBytes(rom, BuildJobRom(checkRom, jobs.data() + first, end - first));
        char until[32];
        // Yields 3007C00=454E4F44. The check ROM's other status words never match, so they use up
        // the 600 frames and come back as a failed run.
        std::snprintf(until, sizeof until, "%X=%X", kMailbox, kDone);
        const CliResult run = RunEmulator({rom, "--frames", "600", "--until", until,
                                           "--dump", "3007C00:8:" + dir.File("mailbox"),
                                           "--dump", "2000000:40000:" + dir.File("wram"),
                                           "--dump", "6000000:18000:" + dir.File("vram")},
                                          dir.Path());
        const std::vector<uint8_t> mailbox = ReadFileBytes(dir.File("mailbox"));
        if (run.status != 0)
            throw std::runtime_error("the check ROM did not finish: " + run.err + " after " +
                                     std::to_string(ReadLe32(mailbox, 4)) + " of " + std::to_string(end - first) + " jobs");
        if (ReadLe32(mailbox, 4) != end - first) throw std::runtime_error("the check ROM skipped jobs");
        const std::vector<uint8_t> wramBytes = ReadFileBytes(dir.File("wram"));
        const std::vector<uint8_t> vramBytes = ReadFileBytes(dir.File("vram"));
        for (size_t i = first; i < end; ++i) {
            const std::vector<uint8_t>& memory = jobs[i].vram ? vramBytes : wramBytes;
            // Turns the console address into an offset in the dump; only size bytes are taken, not
            // the padding up to the next word.
            const uint32_t at = jobs[i].dest - (jobs[i].vram ? kVram : kWram);
            results[i].assign(memory.begin() + at, memory.begin() + at + static_cast<ptrdiff_t>(jobs[i].size));
        }
        first = end;
    }
    return results;
}

}  // namespace tovane::test
