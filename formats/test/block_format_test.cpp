// The table of formats: dispatch by the type byte, what happens without a format, and
// every function of the LZ77 row agreeing with the codec behind it.
#include "formats/block_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/lz77.h"
#include "formats/workspace.h"
#include "tests/rom_builder.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BlockFormatTable, EveryTypeByteFindsItsOwnRowAndNoOther) {
    std::set<uint8_t> owned;
    for (const BlockFormat* format : BlockFormats()) {
        ASSERT_NE(format, nullptr);
        EXPECT_FALSE(format->types.empty()) << format->name;
        for (const uint8_t type : format->types) {
            EXPECT_TRUE(owned.insert(type).second) << "type byte " << int{type} << " in two rows";
            EXPECT_EQ(FormatOf(type), format);
            EXPECT_TRUE(format->HasType(type));
        }
    }
    for (int type = 0; type < 256; ++type) {
        const auto byte = static_cast<uint8_t>(type);
        if (!owned.contains(byte)) {
            EXPECT_EQ(FormatOf(byte), nullptr) << "type byte " << type;
        }
    }
    // The BIOS's formats.
    EXPECT_EQ(owned, (std::set<uint8_t>{0x10, 0x24, 0x28, 0x30, 0x81, 0x82}));
    EXPECT_EQ(FormatOf(Bytes{0x10, 0x20, 0x00, 0x00}), &kLz77Format);
    EXPECT_EQ(std::string(kLz77Format.name), "LZ77");
    EXPECT_EQ(FormatOf(Bytes{}), nullptr);
    EXPECT_EQ(FormatOf(Bytes{0x11, 0x20, 0x00, 0x00}), nullptr);
}

// Every format's limits fit the window's buffers, so the workspace decodes and encodes
// each of its blocks.
TEST(BlockFormatTable, EveryFormatFitsTheWorkspace) {
    for (const BlockFormat* format : BlockFormats()) {
        SCOPED_TRACE(format->name);
        EXPECT_LE(format->maxDecodedSize, CBlockWorkspace::kMaxDecodedSize);
        EXPECT_LE(format->maxEncodeSize, CBlockWorkspace::kMaxEncodeSize);
        EXPECT_LE(format->encodedCapacity(static_cast<size_t>(format->maxEncodeSize)),
                  static_cast<size_t>(CBlockWorkspace::kPackedSize));
    }
}

TEST(BlockFormatTable, WithoutAFormatAHeaderIsBadAndAShortStreamTruncated) {
    const struct {
        const char* name;
        Bytes stream;
        BlockStatus status;
        int32_t consumed;
    } cases[] = {
        {"no bytes", {}, BlockStatus::truncated, 0},
        {"three bytes of no format", {0x11, 4, 0}, BlockStatus::truncated, 3},
        {"a header of no format", {0x11, 4, 0, 0, 0x00, 'a', 'b', 'c', 'd'}, BlockStatus::badHeader, 4},
        {"a zero type byte", {0x00, 0x20, 0, 0, 0x00}, BlockStatus::badHeader, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(64, 0xEE);
        const BlockDecode decoded = DecodeBlock(c.stream, out);
        EXPECT_EQ(decoded.status, c.status);
        EXPECT_EQ(decoded.consumed, c.consumed);
        EXPECT_EQ(decoded.length, 0);
        EXPECT_EQ(out, Bytes(64, 0xEE)) << "nothing is written";
        const BlockDecode walked = WalkBlock(c.stream, kAnyHistory);
        EXPECT_EQ(walked.status, c.status);
        EXPECT_EQ(walked.consumed, c.consumed);
        EXPECT_EQ(walked.length, 0);
        EXPECT_EQ(DeclaredBlockSize(c.stream), 0u);
        // The codec says the same of the bytes: the table only names who answers.
        const BlockDecode codec = lz77::Decode(c.stream, out);
        EXPECT_EQ(codec.status, c.status);
        EXPECT_EQ(codec.consumed, c.consumed);
    }
}

// Streams of every status, each through the table and straight through the codec.
TEST(BlockFormatTable, TheLz77RowAgreesWithTheCodec) {
    const Bytes before = {'u', 'v', 'w'};
    const struct {
        const char* name;
        Bytes stream;
        Bytes before;
        size_t outSize;
        BlockStatus status;
    } cases[] = {
        {"clean", {0x10, 8, 0, 0, 0x20, 'a', 'b', 0x30, 0x01}, {}, 64, BlockStatus::clean},
        {"size 0", {0x10, 0, 0, 0}, {}, 0, BlockStatus::clean},
        {"header cut short", {0x10, 8}, {}, 64, BlockStatus::truncated},
        {"ends inside the literals", {0x10, 8, 0, 0, 0x00, 1, 2, 3}, {}, 64, BlockStatus::truncated},
        {"reference at the first byte", {0x10, 4, 0, 0, 0x80, 0x10, 0x00}, {}, 64, BlockStatus::reachesBeforeStart},
        {"reference into `before`", {0x10, 5, 0, 0, 0x40, 'q', 0x20, 0x01}, before, 64, BlockStatus::clean},
        {"reference past all of `before`", {0x10, 5, 0, 0, 0x40, 'q', 0x00, 0x04}, before, 64,
         BlockStatus::reachesBeforeStart},
        {"size above 65536", {0x10, 0x01, 0x00, 0x01, 0x00, 'a'}, {}, 70000, BlockStatus::badHeader},
        {"output too small", {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}, {}, 2, BlockStatus::outputTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes viaTable(c.outSize, 0xEE), viaCodec(c.outSize, 0xEE);
        const BlockDecode table = DecodeBlock(c.stream, viaTable, c.before);
        const BlockDecode codec = lz77::Decode(c.stream, viaCodec, c.before);
        EXPECT_EQ(table.status, c.status) << BlockStatusMessage(table.status);
        EXPECT_EQ(codec.status, c.status);
        EXPECT_EQ(table.length, codec.length);
        EXPECT_EQ(table.consumed, codec.consumed);
        EXPECT_EQ(viaTable, viaCodec);

        for (const size_t history : {size_t{0}, c.before.size(), kAnyHistory}) {
            const BlockDecode walked = WalkBlock(c.stream, history);
            const BlockDecode own = lz77::Walk(c.stream, history);
            EXPECT_EQ(walked.status, own.status) << "history " << history;
            EXPECT_EQ(walked.length, own.length) << "history " << history;
            EXPECT_EQ(walked.consumed, own.consumed) << "history " << history;
        }
        EXPECT_EQ(DeclaredBlockSize(c.stream), lz77::DeclaredSize(c.stream));
        EXPECT_EQ(kLz77Format.declaredSize(c.stream), lz77::DeclaredSize(c.stream));
    }
}

TEST(BlockFormatTable, TheLz77RowEncodesAsTheCodec) {
    const Bytes tiles = test::TileLikeBytes(4096, 7);
    const Bytes noise = test::RandomBytes(777, 3);
    const struct {
        const char* name;
        Bytes data;
        BlockEncodeOptions options;
        bool refused;
    } cases[] = {
        {"empty", {}, {1, false}, false},
        {"tiles, greedy", tiles, {1, false}, false},
        {"tiles, optimal", tiles, {1, true}, false},
        {"tiles, min-disp 0", tiles, {0, true}, false},
        {"noise, min-disp 4095", noise, {4095, false}, false},
        {"the largest input", Bytes(32768, 0x5A), {1, true}, false},
        {"one byte too many", Bytes(32769, 0x5A), {1, false}, true},
        {"min-disp below 0", tiles, {-1, false}, true},
        {"min-disp past the farthest distance", tiles, {4097, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes viaTable = EncodeBlock(kLz77Format, c.data, c.options);
        EXPECT_EQ(viaTable, lz77::Encode(c.data, c.options));
        EXPECT_EQ(viaTable.empty(), c.refused);
        EXPECT_EQ(kLz77Format.encodedCapacity(c.data.size()), lz77::EncodedCapacity(c.data.size()));
        if (c.refused) continue;
        EXPECT_EQ(FormatOf(viaTable), &kLz77Format);
        Bytes out(c.data.size(), 0xEE);
        const BlockDecode back = DecodeBlock(viaTable, out);
        EXPECT_EQ(back.status, BlockStatus::clean);
        EXPECT_EQ(out, c.data);
        // The workspace's encoder is the same row.
        auto ws = std::make_unique<CBlockWorkspace>();
        ws->Encode(kLz77Format, c.data.data(), static_cast<int32_t>(c.data.size()), c.options);
        EXPECT_EQ(Bytes(ws->m_packed, ws->m_packed + ws->m_nPackedLength), viaTable);
    }
    auto ws = std::make_unique<CBlockWorkspace>();
    ws->m_nPackedLength = 99;
    ws->Encode(kLz77Format, tiles.data(), -1, {1, false});
    EXPECT_EQ(ws->m_nPackedLength, 0);
}

// The row keeps its encoder's scratch per thread: threads encoding at once get what one
// thread alone gets.
TEST(BlockFormatTable, EncodingOnTwoThreadsAtOnceGivesTheSameStreams) {
    const Bytes a = test::TileLikeBytes(16384, 21), b = test::TileLikeBytes(16384, 22);
    const Bytes wantA = lz77::Encode(a, {1, true}), wantB = lz77::Encode(b, {1, true});
    Bytes gotA, gotB;
    std::thread first([&] {
        for (int i = 0; i < 4; ++i) gotA = EncodeBlock(kLz77Format, a, {1, true});
    });
    std::thread second([&] {
        for (int i = 0; i < 4; ++i) gotB = EncodeBlock(kLz77Format, b, {1, true});
    });
    first.join();
    second.join();
    EXPECT_EQ(gotA, wantA);
    EXPECT_EQ(gotB, wantB);
}

TEST(BlockFormatTable, TheScansHeaderTest) {
    const struct {
        const char* name;
        Bytes header;
        std::optional<uint32_t> size;
    } cases[] = {
        {"two literals first", {0x10, 0x20, 0x00, 0x00, 0x00}, 32},
        {"a reference second", {0x10, 0x00, 0x02, 0x00, 0x3F}, 512},
        {"a size of three bytes", {0x10, 0x01, 0x02, 0x03, 0x00}, 0x030201},
        {"a reference first", {0x10, 0x20, 0x00, 0x00, 0x80}, std::nullopt},
        {"a reference after one literal", {0x10, 0x20, 0x00, 0x00, 0x40}, std::nullopt},
        {"no format's type byte", {0x11, 0x20, 0x00, 0x00, 0x00}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanHeader(c.header.data()), c.size);
    }
}

TEST(BlockFormatTable, FindTypeByteFindsTheFirstOfAnyFormat) {
    Bytes bytes = test::RandomBytes(5000, 9);
    for (uint8_t& b : bytes)
        if (FormatOf(b) != nullptr) b = 0x00;
    const size_t planted[] = {0, 1, 700, 701, 4998, 4999};
    for (const size_t at : planted) bytes[at] = 0x10;
    const uint8_t* const data = bytes.data();
    for (size_t from = 0; from < bytes.size(); from += 37) {
        for (const size_t last : {from, from + 1, std::min(from + 500, bytes.size() - 1), bytes.size() - 1}) {
            if (last >= bytes.size()) continue;
            const uint8_t* want = nullptr;
            for (size_t i = from; i <= last && want == nullptr; ++i)
                if (FormatOf(bytes[i]) != nullptr) want = data + i;
            EXPECT_EQ(FindTypeByte(data + from, data + last), want) << from << ".." << last;
        }
    }
    EXPECT_EQ(FindTypeByte(data + 2, data + 1), nullptr);
}

// DecodeAsWindow is the workspace's Decode without a workspace: a window of zeros past
// the bytes, references before the output reading its end.
TEST(BlockFormatTable, DecodeAsWindowIsTheWorkspacesDecode) {
    const Bytes cases[] = {
        {0x10, 8, 0, 0, 0x20, 'a', 'b', 0x30, 0x01},
        {0x10, 4, 0, 0, 0x80, 0x10, 0x00},        // reads the zeros at the window's end
        {0x10, 0x00, 0x01, 0x00, 0x00, 1, 2, 3},  // runs on into the zeros
        {0x11, 8, 0, 0, 0x00},                    // no format
        {0x10, 8},                                // a header cut short
        {},
    };
    auto ws = std::make_unique<CBlockWorkspace>();
    Bytes out(static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    for (const Bytes& rest : cases) {
        SCOPED_TRACE(testing::PrintToString(rest));
        std::memset(ws->m_input, 0, CBlockWorkspace::kInputSize);
        if (!rest.empty()) std::memcpy(ws->m_input, rest.data(), rest.size());
        ws->Decode();
        const BlockDecode result = DecodeAsWindow(rest, out);
        EXPECT_EQ(result.length, ws->m_nLength);
        EXPECT_EQ(result.consumed, ws->m_nCursor);
        EXPECT_NE(result.status, BlockStatus::truncated);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + result.length), Bytes(ws->m_output, ws->m_output + ws->m_nLength));
    }
}

// The bound a search trusts to skip blocks: no clean stream of any row is longer than its
// row's maxStreamLength of the size field. The longest streams each format allows (all
// literals ending in a reference cut to one byte; literal runs of one byte; an odd 16-bit
// size; a Huffman code as deep as the table lets it be), encoder output of noise, and
// random tails behind every type byte and small sizes.
TEST(BlockFormatTable, NoCleanStreamIsLongerThanItsRowsBound) {
    const auto check = [](const Bytes& stream) {
        const BlockDecode walked = WalkBlock(stream, kAnyHistory);
        if (walked.status != BlockStatus::clean) return false;
        const BlockFormat* format = FormatOf(stream);
        EXPECT_LE(static_cast<size_t>(walked.consumed), format->maxStreamLength(DeclaredBlockSize(stream)))
            << format->key << " " << testing::PrintToString(Bytes(stream.begin(), stream.begin() + 8));
        return true;
    };
    for (const BlockFormat* format : BlockFormats()) ASSERT_NE(format->maxStreamLength, nullptr) << format->key;

    // LZ77 of 9 bytes: 8 literals, then a reference that makes only the last byte.
    EXPECT_TRUE(check({0x10, 9, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0xF0, 0x00}));
    EXPECT_TRUE(check({0x10, 0, 0, 0}));
    // Run-length: every byte a literal of one.
    Bytes rle = {0x30, 64, 0, 0};
    for (int i = 0; i < 64; ++i) rle.insert(rle.end(), {0x00, static_cast<uint8_t>(i)});
    EXPECT_TRUE(check(rle));
    EXPECT_TRUE(check({0x82, 5, 0, 0, 1, 0, 2, 0, 3, 0}));  // the last halfword for one byte
    // Huffman 8-bit, the tree a chain: each inner node's second child is the next inner
    // node, so the deepest leaf takes 255 one-bits; every symbol is that leaf.
    for (const uint8_t type : {uint8_t{0x28}, uint8_t{0x24}}) {
        Bytes huffman = {type, 8, 0, 0, 0xFF};
        huffman.resize(4 + 512, 0);
        for (size_t at = 5; at < 513; at += 2) huffman[at] = 0x80;  // side 0 a leaf, next pair
        huffman[513] = 0xC0;                                     // the last pair two leaves
        huffman.resize(huffman.size() + 600, 0xFF);
        EXPECT_TRUE(check(huffman)) << int{type};
    }

    std::mt19937 random(23);
    Bytes noise(3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    for (const BlockFormat* format : BlockFormats())
        for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{255}, noise.size()})
            EXPECT_TRUE(check(EncodeBlock(*format, std::span(noise).first(n), {}))) << format->key << " " << n;
    int clean = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes stream(4 + random() % 600);
        for (uint8_t& b : stream) b = static_cast<uint8_t>(random() % 4 ? random() : 0);
        const auto& types = BlockFormats()[random() % BlockFormats().size()]->types;
        stream[0] = types[random() % types.size()];
        stream[1] = static_cast<uint8_t>(random() % 200);
        stream[2] = stream[3] = 0;
        clean += check(stream);
    }
    EXPECT_GT(clean, 2000);  // the random streams did test the bound
}

}  // namespace
}  // namespace tovane
