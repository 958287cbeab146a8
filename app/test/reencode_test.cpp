// Write to Rom through the document over blocks made by every encoder: unedited they go
// back byte for byte, edited they are coded by the encoder that made them.
#include <gtest/gtest.h>

#include <set>

#include "app/document/document.h"
#include "formats/lz77.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "tests/encoder_fixtures.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

// Builds a ROM file holding one block per encoder case, writes index files naming each block and
// the one palette, and opens it in a document. GoogleTest makes a new fixture for each test, so
// every test starts from the fresh ROM, but blocks within one test share the same file. Each test
// shows a block with ShowOffset, perhaps edits it, then calls WriteInPlace and compares the file
// on disk with the expected bytes. The show must come first, because the write takes the picture
// the document is showing.
struct EncoderRomFixture : ::testing::Test {
    EncoderRomFixture() {
        WriteFileBytes(path, built.bytes);
        std::vector<uint32_t> images;
        for (const EncodedBlock& block : built.blocks) images.push_back(ImageEntry(block.offset));
        WriteIndexFiles(path, images, {PaletteEntry(built.palette, false)});
        doc.Open(path);
    }
    // Writes the picture shown for the block back in place, as Write to Rom with the options given.
    std::vector<PartOutcome> WriteInPlace(uint32_t offset, const WriteRequest& options = {}) {
        // Options such as bestCompression pass through from the caller; the image flag and the
        // target are always overridden, so the write cannot land at another offset.
        WriteRequest request = options;
        request.image = true;
        request.imageTarget = offset;
        EXPECT_TRUE(doc.StartWrite(request));
        WritePlan plan = doc.PlanWrite(request);
        EXPECT_EQ(plan.Unanswered(), nullptr);
        // A message fails the test with its own text but does not stop it, so the commit below
        // still runs.
        for (const PlannedPart& part : plan.parts)
            for (const Message& message : part.messages) ADD_FAILURE() << message.text;
        return doc.Commit(plan);
    }

    // Members are built in this order: path needs dir, and the constructor body then finds all
    // four ready.
    TempDir dir;
    EncoderRom built = BuildEncoderRom();
    std::string path = dir.File("encoders.gba");
    Document doc;
};

TEST_F(EncoderRomFixture, AnUneditedWriteOfEveryBlockLeavesTheRomByteIdentical) {
    std::set<std::string> seen;
    for (const EncodedBlock& block : built.blocks) {
        SCOPED_TRACE(block.encoder + " block at " + std::to_string(block.offset));
        ASSERT_TRUE(doc.ShowOffset(block.offset, Document::ByOffset::always));
        const std::vector<PartOutcome> parts = WriteInPlace(block.offset);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_TRUE(parts[0].written);
        EXPECT_STREQ(parts[0].format, "LZ77");
        EXPECT_EQ(std::string(parts[0].encoder), block.encoder);
        EXPECT_TRUE(parts[0].ownEncoder);
        // Checked inside the loop, so a changed byte is reported under the block whose write
        // caused it.
        EXPECT_EQ(ReadFileBytes(path), built.bytes);
        seen.insert(block.encoder);
    }
    // Fails if the built ROM lacks a block from one of the four encoders, which the loop alone
    // would not notice.
    EXPECT_EQ(seen, (std::set<std::string>{"greedy", "gbagfx", "optimal", "grit"}));
}

TEST_F(EncoderRomFixture, AnEditedBlockIsCodedByTheEncoderThatMadeIt) {
    int checked = 0;
    for (const EncodedBlock& block : built.blocks) {
        SCOPED_TRACE(block.encoder + " block at " + std::to_string(block.offset));
        ASSERT_TRUE(doc.ShowOffset(block.offset, Document::ByOffset::always));
        // One pixel of the first tile takes another index: the block's bytes change there.
        const uint8_t old = static_cast<uint8_t>(block.decoded[0] & 0x0F);
        const PixelPoint at{0, 0};
        // Adding 5 modulo 16 can never give the old index back: 13 becomes 18, masked to 2.
        doc.DrawPixels({&at, 1}, static_cast<uint8_t>((old + 5) & 0x0F));
        std::vector<uint8_t> edited = block.decoded;
        // The leftmost pixel is the low four bits of the byte, so 0x3D becomes 0x32 and its right
        // neighbour keeps 3.
        edited[0] = static_cast<uint8_t>((edited[0] & 0xF0) | ((old + 5) & 0x0F));
        // The name's position in kEncoderNames serves as the encoder number passed to Encode.
        const int32_t encoder = static_cast<int32_t>(
            std::find(std::begin(lz77::kEncoderNames), std::end(lz77::kEncoderNames), block.encoder) -
            std::begin(lz77::kEncoderNames));
        const std::vector<uint8_t> expected = lz77::Encode(edited, {.minDisp = 1, .encoder = encoder});
        const std::vector<uint8_t> before = ReadFileBytes(path);
        // Read afresh for each block, since earlier rounds have already changed the file; the walk
        // over the old stream gives the end of the space it occupies.
        const uint32_t oldEnd = (block.offset + static_cast<uint32_t>(lz77::Walk(std::span(before).subspan(block.offset)).consumed));
        if (block.offset + lz77::Walk(expected).consumed > oldEnd) continue;  // would not fit: the fit rule's case
        const std::vector<PartOutcome> parts = WriteInPlace(block.offset);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_TRUE(parts[0].written);
        EXPECT_EQ(std::string(parts[0].encoder), block.encoder);
        const std::vector<uint8_t> after = ReadFileBytes(path);
        // Only the bytes the walk consumes are compared, not whatever Encode may have put after
        // the stream.
        const auto own = static_cast<size_t>(lz77::Walk(expected).consumed);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(own), after.begin() + block.offset));
        ++checked;
    }
    // Keeps the test from passing with nearly every block skipped; the division rounds down, so 9
    // blocks would need 4.
    EXPECT_GE(checked, static_cast<int>(built.blocks.size()) / 2);
}

// Best compression asks for the optimal encoder whatever made the block; the summary says so.
TEST_F(EncoderRomFixture, BestCompressionTakesTheOptimalEncoder) {
    const EncodedBlock& block = built.blocks.back();
    // The block must come from another encoder than the optimal one, or the option would make no
    // visible difference.
    ASSERT_EQ(block.encoder, "grit");
    ASSERT_TRUE(doc.ShowOffset(block.offset, Document::ByOffset::always));
    const std::vector<PartOutcome> parts = WriteInPlace(block.offset, {.bestCompression = true});
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_STREQ(parts[0].encoder, "optimal");
    EXPECT_FALSE(parts[0].ownEncoder);
    EXPECT_EQ(CodingText(parts[0]), "LZ77 by the optimal encoder");
    const std::vector<uint8_t> optimal = lz77::Encode(block.decoded, {.minDisp = 1, .optimal = true});
    const std::vector<uint8_t> after = ReadFileBytes(path);
    // The picture was not edited, so this also shows that the option overrides putting the old
    // bytes back.
    EXPECT_TRUE(std::equal(optimal.begin(), optimal.begin() + lz77::Walk(optimal).consumed, after.begin() + block.offset));
}

}  // namespace
}  // namespace tovane::test
