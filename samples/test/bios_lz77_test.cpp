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
#include "samples/test/bios_jobs.h"

namespace tovane::test {
namespace {

constexpr uint32_t kCallWram = kLz77Wram, kCallVram = kLz77Vram;

struct Job {
    std::string name;
    std::vector<uint8_t> input;
    std::vector<uint8_t> stream;
    uint32_t call;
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

// Each job's bytes at its destination after the BIOS's call, the whole input compared.
std::vector<std::vector<uint8_t>> DecodeInBios(const std::vector<Job>& jobs) {
    std::vector<BiosJob> calls;
    for (const Job& job : jobs)
        calls.push_back({job.name, job.stream, static_cast<uint32_t>(job.input.size()), job.call, job.call == kCallVram});
    return RunInBios(calls);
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
    const std::vector<std::vector<uint8_t>> bios = DecodeInBios(jobs);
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
    const std::vector<std::vector<uint8_t>> bios = DecodeInBios(jobs);
    EXPECT_EQ(bios[0], jobs[0].input);
    EXPECT_NE(bios[1], jobs[1].input);
}

}  // namespace
}  // namespace tovane::test
