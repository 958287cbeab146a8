// The BIOS's Huffman, run-length and difference filter calls agree with our decoders:
// every stream our encoders write decodes in the emulated BIOS to exactly its input, in
// work RAM and in video memory, and so do fuzzed valid streams of every format, many
// thousands to one emulator run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "formats/block_format.h"
#include "samples/test/bios_jobs.h"
#include "tests/bios_test_bytes.h"

namespace tovane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A format with the BIOS call for each memory. Where one call serves both, as for Huffman, its
// number stands twice.
struct Form {
    const BlockFormat* format;
    uint32_t wramCall, vramCall;
};

const Form kForms[] = {
    {&kHuffman4Format, kHuffman, kHuffman}, {&kHuffman8Format, kHuffman, kHuffman},
    {&kRleFormat, kRleWram, kRleVram},      {&kDiff8Format, kDiff8Wram, kDiff8Vram},
    {&kDiff16Format, kDiff16, kDiff16},
};

Bytes OurDecode(const Bytes& stream, BlockStatus* status = nullptr) {
    Bytes out(65536);
    const BlockDecode result = DecodeBlock(stream, out);
    if (status) *status = result.status;
    out.resize(static_cast<size_t>(result.length));
    return out;
}

TEST(BiosFormats, EveryEncoderStreamDecodesInTheBiosToItsInput) {
    using reference::RandomBytes;
    using reference::TileLikeBytes;
    Bytes everyValue(8192);
    // 13 shares no factor with 256, so each stretch of 256 bytes holds every value exactly once,
    // while each byte is the one before plus 13: no runs, but constant differences.
    for (size_t i = 0; i < everyValue.size(); ++i) everyValue[i] = static_cast<uint8_t>(i * 13);
    const std::vector<std::pair<std::string, Bytes>> corpus = {
        {"one byte", {0xA5}},
        {"tile-like 33 bytes", TileLikeBytes(33, 1)},
        {"tile-like 6144 bytes", TileLikeBytes(6144, 2)},
        {"random 4097 bytes", RandomBytes(4097, 3)},
        {"zeros 32768 bytes", Bytes(32768, 0)},
        {"runs 20001 bytes", Runs(20001, 4)},
        {"every value, 8192 bytes", everyValue},
        {"skewed 32768 bytes", Skewed(32768, 5)},
    };
    std::vector<BiosJob> jobs;
    std::vector<Bytes> inputs;
    // jobs and inputs grow together, so index i means the same case in both and in RunInBios's
    // results.
    for (const Form& form : kForms) {
        for (const auto& [name, input] : corpus) {
            for (const bool vram : {false, true}) {
                // The emulated RlUnCompVram keeps an odd last byte back for a halfword it
                // never writes; video memory takes whole halfwords anyway.
                if (vram && form.vramCall == kRleVram && input.size() % 2 != 0) continue;
                BiosJob job;
                job.name = std::string(form.format->name) + ", " + name + (vram ? ", VRAM" : ", WRAM");
                job.stream = EncodeBlock(*form.format, input, {});
                job.size = static_cast<uint32_t>(input.size());
                job.call = vram ? form.vramCall : form.wramCall;
                job.vram = vram;
                jobs.push_back(std::move(job));
                inputs.push_back(input);
            }
        }
    }
    const std::vector<Bytes> bios = RunInBios(jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].name);
        ASSERT_FALSE(jobs[i].stream.empty());
        EXPECT_EQ(OurDecode(jobs[i].stream), inputs[i]) << "our decoder";
        // EXPECT_TRUE on the comparison keeps up to 32768 bytes out of the log; the offset of the
        // first difference is printed instead.
        EXPECT_TRUE(bios[i] == inputs[i]) << "the BIOS's bytes differ from the input, first at "
                                          << (std::mismatch(bios[i].begin(), bios[i].end(), inputs[i].begin()).first -
                                              bios[i].begin());
    }
}

void Header(Bytes& s, uint8_t type, uint32_t size) {
    s = {type, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16)};
}

// A valid Huffman stream of random shape: a random tree of up to 64 pairs whose nodes'
// children all lie inside it, then random words, as many as the symbols take.
Bytes FuzzHuffman(std::mt19937& rng, uint8_t type, uint32_t size) {
    // Random flag bits can still make a node near the end point past the table, so each round
    // draws a whole new stream until WalkBlock accepts the tree.
    while (true) {
        Bytes s;
        Header(s, type, size);
        // treeSize is odd, 1 to 63, so the table ends on a word boundary, from byte 8 to byte 132,
        // and the data words follow there.
        const size_t treeSize = 1 + 2 * (rng() % 32);
        const size_t tableEnd = 4 + 2 * (treeSize + 1);
        s.push_back(static_cast<uint8_t>(treeSize));
        for (size_t at = 5; at < tableEnd; ++at) {
            // A node's child pair starts at its own even address + 2 * offset + 2, and room is
            // what is left for 2 * offset with that pair still inside. With tableEnd 8, the root
            // at 5 has room 0 and must use offset 0; the bytes at 6 and 7 have room -2, so they
            // fit only as leaves.
            const auto room = static_cast<int64_t>(tableEnd) - 4 - static_cast<int64_t>(at & ~size_t{1});
            const int64_t maxOffset = std::min<int64_t>(63, room / 2);
            const uint32_t offset = maxOffset <= 0 ? 0 : (rng() % 4 == 0 ? rng() % static_cast<uint32_t>(maxOffset + 1) : rng() % 3);
            // The two top bits are left random: they say which children are leaves. The offset
            // keeps to the lower six, hence the 63 above.
            s.push_back(static_cast<uint8_t>((rng() & 0xC0) | std::min<uint32_t>(offset, static_cast<uint32_t>(std::max<int64_t>(maxOffset, 0)))));
        }
        if (WalkBlock(s).status == BlockStatus::badHeader) continue;
        // Words are added one at a time until the walk no longer runs short, so the stream ends
        // with the word that holds the last symbol.
        while (WalkBlock(s).status == BlockStatus::truncated)
            for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(rng()));
        return s;
    }
}

Bytes FuzzRle(std::mt19937& rng, uint32_t size) {
    Bytes s;
    Header(s, 0x30, size);
    uint32_t made = 0;
    // The last run or copy may reach past size: at size 5, flag 0x83 alone makes 6. The test
    // expects a clean status for that too.
    while (made < size) {
        const auto flag = static_cast<uint8_t>(rng());
        s.push_back(flag);
        if (flag & 0x80) {
            s.push_back(static_cast<uint8_t>(rng() % 4));
            made += (flag & 0x7Fu) + 3;
        } else {
            for (uint32_t i = 0; i <= (flag & 0x7Fu); ++i) s.push_back(static_cast<uint8_t>(rng()));
            made += (flag & 0x7Fu) + 1;
        }
    }
    return s;
}

Bytes FuzzDiff(std::mt19937& rng, uint8_t type, uint32_t size) {
    Bytes s;
    Header(s, type, size);
    // Any bytes will do as differences. The extra one serves the 16-bit filter, which reads
    // halfwords: a size of 5 takes 6 bytes.
    for (uint32_t i = 0; i < size + 1; ++i) s.push_back(static_cast<uint8_t>(rng()));
    return s;
}

// 10^5 streams of every format, each small, in both memories where the BIOS has two calls.
TEST(BiosFormats, FuzzedValidStreamsDecodeInTheBiosAsInOurDecoder) {
    constexpr int kPerFormat = 100000;
    // The fixed seed and plain remainders, not the library's distributions, repeat the same
    // streams, so a reported stream number can be found again. An added draw changes the streams
    // after it.
    std::mt19937 rng(2026);
    std::vector<BiosJob> jobs;
    jobs.reserve(kPerFormat * std::size(kForms));
    for (const Form& form : kForms) {
        const uint8_t type = form.format->types[0];
        for (int i = 0; i < kPerFormat; ++i) {
            BiosJob job;
            job.size = 1 + rng() % 24;
            job.vram = (i & 1) != 0;
            job.call = job.vram ? form.vramCall : form.wramCall;
            if (job.call == kRleVram && job.size % 2 != 0) ++job.size;  // see above
            if (type == 0x24 || type == 0x28) job.stream = FuzzHuffman(rng, type, job.size);
            else if (type == 0x30) job.stream = FuzzRle(rng, job.size);
            else job.stream = FuzzDiff(rng, type, job.size);
            jobs.push_back(std::move(job));
        }
    }
    const std::vector<Bytes> bios = RunInBios(jobs);
    size_t mismatches = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        BlockStatus status;
        const Bytes ours = OurDecode(jobs[i].stream, &status);
        if (status != BlockStatus::clean || ours != bios[i]) {
            // Prints the first five and only counts the rest, since one fault could fail
            // thousands.
            if (++mismatches <= 5) {
                ADD_FAILURE() << "stream " << i << " (call 0x" << std::hex << jobs[i].call << std::dec << ", size "
                              << jobs[i].size << ", status " << BlockStatusMessage(status) << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << jobs.size() << " streams";
}

}  // namespace
}  // namespace tovane::test
