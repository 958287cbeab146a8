// One-pass inputs and outputs (FIFOs, "-"), and JSON texts that stay valid UTF-8.
#include "platform/stream_io.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include "platform/file.h"
#include "platform/format.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

TEST(JsonString, EscapesBytesThatAreNotUtf8AsTheirLatin1Character) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain.png", "\"plain.png\""},
        {"a\"b\\c\n", "\"a\\\"b\\\\c\\u000a\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                     // valid two-byte sequence kept
        {"\xE2\x82\xAC \xF0\x9F\x8E\xAE", "\"\xE2\x82\xAC \xF0\x9F\x8E\xAE\""},  // three and four bytes kept
        {"caf\xE9", "\"caf\\u00e9\""},                          // Latin-1 byte
        {"\xC3", "\"\\u00c3\""},                                // cut sequence
        {"\xC0\xAF", "\"\\u00c0\\u00af\""},                     // overlong
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},          // a surrogate
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // past U+10FFFF
        {"\x80x", "\"\\u0080x\""},                              // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(StreamIo, FifosAreReadAndWrittenOnceAndRegularFilesAsBefore) {
    test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(IsOneShotPath(fifo));
    EXPECT_TRUE(IsOneShotPath("-"));
    EXPECT_TRUE(IsOneShotPath("/dev/null"));
    EXPECT_FALSE(IsOneShotPath(dir.File("missing")));

    const std::vector<uint8_t> data(100000, 7);  // more than a pipe holds at once
    std::thread writer([&] { WriteWholeOutput(fifo, data); });
    const InputBytes got = ReadWholeInput(fifo, 1 << 20);
    writer.join();
    EXPECT_EQ(got.bytes, data);
    EXPECT_FALSE(got.tooLarge);
    EXPECT_TRUE(test::Temporaries(dir.Path()).empty());

    // Too much from a stream: nothing kept; a regular file says its size. (The writer's
    // bytes fit the pipe, so it is done before the reader stops reading.)
    std::thread more([&] { WriteWholeOutput(fifo, std::vector<uint8_t>(3000, 1)); });
    const InputBytes cut = ReadWholeInput(fifo, 1000);
    EXPECT_TRUE(cut.tooLarge);
    EXPECT_TRUE(cut.bytes.empty());
    more.join();

    WriteWholeOutput(dir.File("file.bin"), data);
    const InputBytes file = ReadWholeInput(dir.File("file.bin"), 10);
    EXPECT_TRUE(file.tooLarge);
    EXPECT_EQ(file.fileSize, data.size());
    EXPECT_EQ(ReadWholeInput(dir.File("file.bin"), 1 << 20).bytes, data);
    // A folder stays refused as CFile refuses it.
    EXPECT_THROW(ReadWholeInput(dir.Path(), 10), CFileException);
    // Names in messages.
    EXPECT_EQ(InputName("-"), "standard input");
    EXPECT_EQ(OutputName("-"), "standard output");
}

}  // namespace
}  // namespace tovane
