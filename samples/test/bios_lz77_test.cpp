// Every stream our encoders write decodes in the console's BIOS to the bytes our decoder
// gives: the LZ77 check ROM decompresses blocks appended to it with LZ77UnCompWram
// (0x11) into work RAM and LZ77UnCompVram (0x12) into video memory, and the harness
// dumps where they went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "formats/workspace.h"
#include "samples/test/emulator_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

constexpr uint32_t kWram = 0x02000000, kWramSize = 0x40000;
constexpr uint32_t kVram = 0x06000000, kVramSize = 0x18000;
constexpr uint32_t kMailbox = 0x03007C00;
constexpr uint32_t kJobMagic = 0x53424F4A;  // "JOBS"
constexpr uint32_t kDone = 0x454E4F44;      // "DONE"
constexpr uint32_t kCallWram = 0x11, kCallVram = 0x12;

struct Job {
    std::string name;
    std::vector<uint8_t> input;
    std::vector<uint8_t> stream;
    uint32_t call;
    uint32_t dest = 0;
};

struct CorpusCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
};

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& unit, size_t n) {
    std::vector<uint8_t> out;
    while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(n);
    return out;
}

// Tile data of every kind the encoders meet: graphics, noise that stays literal, long
// runs, and repeats exactly at the farthest distance.
std::vector<CorpusCase> Corpus() {
    using reference::RandomBytes;
    using reference::TileLikeBytes;
    return {
        {"tile-like 32 bytes", [] { return TileLikeBytes(32, 1); }},
        {"tile-like 96 bytes", [] { return TileLikeBytes(96, 2); }},
        {"tile-like 1024 bytes", [] { return TileLikeBytes(1024, 3); }},
        {"tile-like 6144 bytes", [] { return TileLikeBytes(6144, 4); }},
        {"tile-like 32768 bytes", [] { return TileLikeBytes(32768, 5); }},
        {"random 512 bytes", [] { return RandomBytes(512, 6); }},
        {"random 4096 bytes", [] { return RandomBytes(4096, 7); }},
        {"zeros 32768 bytes", [] { return std::vector<uint8_t>(32768, 0); }},
        {"period 3, 1000 bytes", [] { return Repeated({1, 2, 3}, 1000); }},
        {"random 4096 repeated, 8200 bytes", [] { return Repeated(RandomBytes(4096, 8), 8200); }},
        {"random 4097 repeated, 9000 bytes", [] { return Repeated(RandomBytes(4097, 9), 9000); }},
        {"tile-like 33 bytes (odd)", [] { return TileLikeBytes(33, 10); }},
    };
}

std::vector<uint8_t> Compress(CBlockWorkspace& lz, const std::vector<uint8_t>& input, bool best, int32_t minDisp) {
    const auto n = static_cast<int32_t>(input.size());
    if (best) {
        lz.Encode(kLz77Format, input.data(), n, {minDisp, true});
    } else {
        lz.Encode(kLz77Format, input.data(), n, {minDisp, false});
    }
    return std::vector<uint8_t>(lz.m_packed, lz.m_packed + lz.m_nPackedLength);
}

std::vector<uint8_t> OurDecode(CBlockWorkspace& lz, const std::vector<uint8_t>& stream) {
    std::memset(lz.m_input, 0, CBlockWorkspace::kInputSize);
    std::memcpy(lz.m_input, stream.data(), stream.size());
    lz.Decode();
    return std::vector<uint8_t>(lz.m_output, lz.m_output + lz.m_nLength);
}

uint32_t AlignUp(uint32_t value) { return (value + 3) & ~3u; }

void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The check ROM with the job table and the streams after it.
std::vector<uint8_t> BuildJobRom(const std::vector<Job>& jobs) {
    std::vector<uint8_t> rom = ReadFileBytes(TOVANE_LZCHECK_ROM);
    const uint32_t tableAt = ReadLe32(rom, 0xC0) & 0x1FFFFFF;
    if (tableAt != rom.size()) throw std::runtime_error("the check ROM's job table does not start where the ROM ends");
    AppendLe32(rom, kJobMagic);
    AppendLe32(rom, static_cast<uint32_t>(jobs.size()));
    uint32_t streamAt = AlignUp(static_cast<uint32_t>(rom.size() + 12 * jobs.size()));
    for (const Job& job : jobs) {
        AppendLe32(rom, 0x08000000 | streamAt);
        AppendLe32(rom, job.dest);
        AppendLe32(rom, job.call);
        streamAt = AlignUp(streamAt + static_cast<uint32_t>(job.stream.size()));
    }
    for (const Job& job : jobs) {
        rom.resize(AlignUp(static_cast<uint32_t>(rom.size())), 0);  // the BIOS reads the header as a word
        rom.insert(rom.end(), job.stream.begin(), job.stream.end());
    }
    return rom;
}

// Runs the jobs, as few emulator runs as the two memories allow, and returns for each
// job the bytes the BIOS left at its destination.
std::vector<std::vector<uint8_t>> RunInBios(std::vector<Job>& jobs) {
    std::vector<std::vector<uint8_t>> results(jobs.size());
    size_t first = 0;
    while (first < jobs.size()) {
        uint32_t wram = kWram, vram = kVram;
        size_t end = first;
        for (; end < jobs.size(); ++end) {
            Job& job = jobs[end];
            const auto size = static_cast<uint32_t>(job.input.size());
            uint32_t& cursor = job.call == kCallWram ? wram : vram;
            const uint32_t limit = job.call == kCallWram ? kWram + kWramSize : kVram + kVramSize;
            if (cursor + size > limit) break;
            job.dest = cursor;
            cursor = AlignUp(cursor + size);
        }
        if (end == first) throw std::runtime_error(jobs[first].name + " is larger than its destination memory");
        const std::vector<Job> batch(jobs.begin() + static_cast<ptrdiff_t>(first), jobs.begin() + static_cast<ptrdiff_t>(end));

        TempDir dir;
        const std::string rom = dir.File("jobs.gba");
        WriteFileBytes(rom, BuildJobRom(batch));
        char until[32];
        std::snprintf(until, sizeof until, "%X=%X", kMailbox, kDone);
        const CliResult run = RunEmulator({rom, "--frames", "600", "--until", until,
                                           "--dump", "3007C00:8:" + dir.File("mailbox"),
                                           "--dump", "2000000:40000:" + dir.File("wram"),
                                           "--dump", "6000000:18000:" + dir.File("vram")},
                                          dir.Path());
        const std::vector<uint8_t> mailbox = ReadFileBytes(dir.File("mailbox"));
        if (run.status != 0)
            throw std::runtime_error("the check ROM did not finish: " + run.err + " after " +
                                     std::to_string(ReadLe32(mailbox, 4)) + " of " + std::to_string(batch.size()) + " jobs");
        if (ReadLe32(mailbox, 4) != batch.size()) throw std::runtime_error("the check ROM skipped jobs");
        const std::vector<uint8_t> wramBytes = ReadFileBytes(dir.File("wram"));
        const std::vector<uint8_t> vramBytes = ReadFileBytes(dir.File("vram"));
        for (size_t i = first; i < end; ++i) {
            const std::vector<uint8_t>& memory = jobs[i].call == kCallWram ? wramBytes : vramBytes;
            const uint32_t at = jobs[i].dest - (jobs[i].call == kCallWram ? kWram : kVram);
            results[i].assign(memory.begin() + at, memory.begin() + at + static_cast<ptrdiff_t>(jobs[i].input.size()));
        }
        first = end;
    }
    return results;
}

TEST(BiosLz77, EveryEncoderStreamDecodesInTheBiosAsInOurDecoder) {
    auto lz = std::make_unique<CBlockWorkspace>();
    struct Variant {
        const char* encoder;
        bool best;
        int32_t minDisp;
        uint32_t call;
    };
    // Distance 1 is only safe for the byte-writing call; the VRAM call gets minDisp 1.
    const Variant variants[] = {
        {"Encode", false, 0, kCallWram},    {"Encode", false, 1, kCallWram},    {"Encode", false, 1, kCallVram},
        {"EncodeBest", true, 0, kCallWram}, {"EncodeBest", true, 1, kCallWram}, {"EncodeBest", true, 1, kCallVram},
    };
    std::vector<Job> jobs;
    for (const CorpusCase& item : Corpus()) {
        const std::vector<uint8_t> input = item.bytes();
        for (const Variant& v : variants) {
            if (v.call == kCallVram && input.size() % 2 != 0) continue;  // VRAM takes whole halfwords
            Job job;
            job.name = std::string(item.name) + ", " + v.encoder + " minDisp " + std::to_string(v.minDisp) +
                       (v.call == kCallWram ? ", LZ77UnCompWram" : ", LZ77UnCompVram");
            job.input = input;
            job.stream = Compress(*lz, input, v.best, v.minDisp);
            job.call = v.call;
            jobs.push_back(std::move(job));
        }
    }
    const std::vector<std::vector<uint8_t>> bios = RunInBios(jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].name);
        const std::vector<uint8_t> ours = OurDecode(*lz, jobs[i].stream);
        EXPECT_EQ(ours, jobs[i].input) << "our decoder";
        EXPECT_TRUE(bios[i] == ours) << "the BIOS's bytes differ from our decoder's, first at "
                                     << (std::mismatch(bios[i].begin(), bios[i].end(), ours.begin(), ours.end()).first - bios[i].begin());
    }
}

// Why VRAM streams need minDisp 1: LZ77UnCompVram writes whole halfwords, so a
// reference to the byte just before reads one not yet written. This also shows that the
// check ROM really takes the VRAM call for those jobs.
TEST(BiosLz77, DistanceOneReferencesGoWrongInLz77UnCompVram) {
    auto lz = std::make_unique<CBlockWorkspace>();
    std::vector<Job> jobs(2);
    for (Job& job : jobs) {
        job.input = reference::TileLikeBytes(1024, 3);
        job.stream = Compress(*lz, job.input, false, 0);
    }
    jobs[0].name = "minDisp 0, LZ77UnCompWram";
    jobs[0].call = kCallWram;
    jobs[1].name = "minDisp 0, LZ77UnCompVram";
    jobs[1].call = kCallVram;
    const std::vector<std::vector<uint8_t>> bios = RunInBios(jobs);
    EXPECT_EQ(bios[0], jobs[0].input);
    EXPECT_NE(bios[1], jobs[1].input);
}

}  // namespace
}  // namespace tovane::test
