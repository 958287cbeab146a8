/*
 * Checks the index files beside a ROM: their names, the entry format, the readers, and the
 * replacement of both files, also when it fails. Tests that touch files work in a temporary folder
 * of their own and write raw bytes there, and the written files are compared with bytes built by
 * this file's own serialiser as well as read back. Several expectations rest on the palette index
 * being written before the image index: which file an error names, and which temporary name each
 * file gets. Two tests change state of the whole process, the file-size limit and the source of
 * temporary names, and put it back before their final checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

// Sorted because a directory iterator gives no fixed order. Folders and leftovers are listed too,
// so comparing the whole list also catches a temporary left behind.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the expected bytes by shifting, lowest byte first whatever the host's byte order:
// 0x18000300 becomes 00 03 00 18.
std::vector<uint8_t> LittleEndian(const std::vector<uint32_t>& entries) {
    std::vector<uint8_t> bytes;
    for (const uint32_t e : entries)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(e >> (8 * i)));
    return bytes;
}

// Files of this process may not grow past `limit` bytes while it lives; a write beyond
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, since the default action of SIGXFSZ ends the
    // process. Only the soft limit is lowered; the hard one stays as read into m_old, so the
    // destructor can raise the soft limit again without privileges.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = m_old;
        now.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    // Undone in reverse order, so the low limit is never in force together with the old signal
    // handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int);
};

// The suffix is appended to the full name and replaces no extension; a name without an extension,
// or a dot in a folder's name, changes nothing.
TEST(IndexFilesTest, NamesAreBesideTheRom) {
    const struct {
        std::string rom, images, palettes;
    } cases[] = {
        {"/roms/game.gba", "/roms/game.gba.spr", "/roms/game.gba.pal"},
        {"game.gba", "game.gba.spr", "game.gba.pal"},
        {"/a.b/rom", "/a.b/rom.spr", "/a.b/rom.pal"},
        {"/roms/sub/My Game (E).gba", "/roms/sub/My Game (E).gba.spr", "/roms/sub/My Game (E).gba.pal"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageIndexPath(c.rom), c.images);
        EXPECT_EQ(PaletteIndexPath(c.rom), c.palettes);
    }
}

// An entry is 0x08000000 plus the offset, with 0x10000000 added for a 256-colour palette. Offsets
// take 25 bits, so 0x09FFFFFF gives 0x1FFFFFF, the last byte of 32 MiB.
TEST(IndexFilesTest, EntryFormat) {
    EXPECT_EQ(ImageEntry(0x123456), 0x08123456u);
    EXPECT_EQ(PaletteEntry(0x200, false), 0x08000200u);
    EXPECT_EQ(PaletteEntry(0x200, true), 0x18000200u);
    EXPECT_EQ(EntryOffset(0x18000200), 0x200u);
    EXPECT_EQ(EntryOffset(0x09FFFFFF), 0x1FFFFFFu);
    EXPECT_TRUE(IsPalette256(0x18000200));
    EXPECT_FALSE(IsPalette256(0x08000200));
}

// Nine bytes hold two entries and one byte over. Every shorter length is tried as well: 7 bytes,
// for example, give one entry, and 0 to 3 bytes give none.
TEST(IndexFilesTest, PartialLastEntryIsIgnored) {
    const std::vector<uint8_t> bytes = {0x00, 0x01, 0x00, 0x08, 0x20, 0x00, 0x00, 0x18, 0xAA};
    for (size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const auto entries = ParseIndexEntries(std::span<const uint8_t>(bytes.data(), n));
        // Fatal on a mismatch, because the checks below index into the list.
        ASSERT_EQ(entries.size(), n / 4);
        if (n >= 4) {
            EXPECT_EQ(entries[0], 0x08000100u);
        }
        if (n >= 8) {
            EXPECT_EQ(entries[1], 0x18000020u);
        }
    }
    test::TempDir dir;
    test::WriteFileBytes(dir.File("rom.gba.spr"), bytes);
    EXPECT_EQ(ReadIndexEntries(dir.File("rom.gba.spr")), (std::vector<uint32_t>{0x08000100u, 0x18000020u}));
}

TEST(IndexFilesTest, WriteReplacesBothFilesAndLeavesNoTemporaries) {
    test::TempDir dir;
    const std::string rom = dir.File("rom.gba");
    test::WriteFileBytes(rom, {1, 2, 3});
    test::WriteFileBytes(dir.File("rom.gba.spr"), std::vector<uint8_t>(400, 0xEE));  // longer than the new list
    test::WriteFileBytes(dir.File("rom.gba.pal"), std::vector<uint8_t>(400, 0xEE));

    const std::vector<uint32_t> images = {0x08000100, 0x08FFFFE0};
    const std::vector<uint32_t> palettes = {0x08000020, 0x18000300};
    WriteIndexFiles(rom, images, palettes);
    EXPECT_EQ(test::ReadFileBytes(dir.File("rom.gba.spr")), LittleEndian(images));
    EXPECT_EQ(test::ReadFileBytes(dir.File("rom.gba.pal")), LittleEndian(palettes));
    EXPECT_EQ(ReadIndexEntries(dir.File("rom.gba.spr")), images);

    // Empty lists still replace both files, leaving them present with zero bytes.
    WriteIndexFiles(rom, {}, {});
    EXPECT_TRUE(test::ReadFileBytes(dir.File("rom.gba.spr")).empty());
    EXPECT_TRUE(test::ReadFileBytes(dir.File("rom.gba.pal")).empty());
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"rom.gba", "rom.gba.pal", "rom.gba.spr"}));
}

// With a limit of 1024 bytes the 4-byte list fits and the 4000-byte one does not. In the second
// case the new palette index has already been written when the image index fails, yet the old
// palette index must still be in place: the two files change together or not at all.
TEST(IndexFilesTest, AFailedWriteKeepsTheOldFiles) {
    const std::vector<uint32_t> many(1000, 0x08000100);  // 4000 bytes
    const std::vector<uint32_t> few = {0x08000200};
    const struct {
        const char* what;
        std::vector<uint32_t> images, palettes;
        const char* named;
    } cases[] = {
        {"palette index fails", few, many, "rom.gba.pal"},
        {"image index fails after the palette index was written", many, few, "rom.gba.spr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string rom = dir.File("rom.gba");
        test::WriteFileBytes(rom, {1, 2, 3});
        const std::vector<uint8_t> oldImages = {1, 0, 0, 8}, oldPalettes = {2, 0, 0, 8};
        test::WriteFileBytes(dir.File("rom.gba.spr"), oldImages);
        test::WriteFileBytes(dir.File("rom.gba.pal"), oldPalettes);
        try {
            // Lives only inside the try block, so unwinding has lifted the limit before the
            // handler and the checks after it run.
            FileSizeLimit limit(1024);
            WriteIndexFiles(rom, c.images, c.palettes);
            ADD_FAILURE() << "no error";
        } catch (const CFileException& e) {
            // The message names the index file itself, not the temporary being written.
            EXPECT_EQ(e.GetMessage(), dir.File(c.named) + " would exceed the file-size limit.");
        }
        EXPECT_EQ(test::ReadFileBytes(dir.File("rom.gba.spr")), oldImages);
        EXPECT_EQ(test::ReadFileBytes(dir.File("rom.gba.pal")), oldPalettes);
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"rom.gba", "rom.gba.pal", "rom.gba.spr"}));
    }
}

// No scan writes more than kMaxIndexEntries entries to a list, and no reader takes more,
// however long the file: from a path, from an open file, or from bytes in memory.
TEST(IndexFilesTest, ReadersTakeNoMoreEntriesThanAScanWrites) {
    test::TempDir dir;
    std::vector<uint32_t> entries;
    // Every entry differs, so a skipped, repeated or shifted one shows in the comparison.
    for (uint32_t i = 0; i < kMaxIndexEntries + 1000; ++i) entries.push_back(kRomAddressBase + 4 * i);
    const std::vector<uint32_t> kept(entries.begin(), entries.begin() + kMaxIndexEntries);
    std::vector<uint8_t> bytes = LittleEndian(entries);
    bytes.push_back(0x42);  // and a partial entry far past the cap
    const std::string path = dir.File("rom.gba.spr");
    test::WriteFileBytes(path, bytes);

    EXPECT_EQ(ParseIndexEntries(bytes), kept);
    EXPECT_EQ(ReadIndexEntries(path), kept);
    CFile file(path, CFile::Mode::read);
    EXPECT_EQ(ReadIndexEntries(file), kept);
    EXPECT_EQ(file.GetPosition(), uint64_t{kEntryBytes} * kMaxIndexEntries) << "read no further than the cap";

    // A full index and one entry short of it are read whole.
    for (const size_t n : {kMaxIndexEntries, kMaxIndexEntries - 1}) {
        const std::vector<uint32_t> some(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n));
        test::WriteFileBytes(path, LittleEndian(some));
        EXPECT_EQ(ReadIndexEntries(path), some);
    }
}

// The walking reader gives what ReadIndexEntries gives, for files cut inside an entry, at
// its pieces' edges and past the cap, and refuses a planted link as the path reader does.
TEST(IndexFilesTest, WalkingReaderGivesTheEntriesReadIndexEntriesGives) {
    // The stride changes the low bytes from entry to entry, so a piece joined at the wrong byte
    // cannot match by chance. A length of 16386 ends two bytes into an entry and must give 4096
    // entries.
    test::TempDir dir;
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < kMaxIndexEntries + 10; ++i) entries.push_back(kRomAddressBase + 0x1357 * i);
    const std::vector<uint8_t> all = LittleEndian(entries);
    const std::string path = dir.File("rom.gba.pal");
    for (const size_t length : {size_t{0}, size_t{3}, size_t{4}, size_t{4097}, size_t{16383}, size_t{16384},
                                size_t{16386}, size_t{40000}, kEntryBytes * kMaxIndexEntries, all.size()}) {
        test::WriteFileBytes(path, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length)));
        IndexEntryReader reader(path);
        std::vector<uint32_t> walked;
        for (uint32_t entry = 0; reader.Next(entry);) walked.push_back(entry);
        EXPECT_EQ(walked, ReadIndexEntries(path)) << length;
        uint32_t entry = 0;
        EXPECT_FALSE(reader.Next(entry)) << "stays at its end";
    }
    // The link leads to a readable index, so the refusal is due to the link and not to what it
    // points at.
    const std::string link = dir.File("link.gba.pal");
    std::filesystem::create_symlink(path, link);
    EXPECT_THROW(IndexEntryReader{link}, CFileException);
}

// The temporaries of both index files are made exclusively: links planted under the names
// they may take lead nowhere, and both files are still written.
TEST(IndexFilesTest, LinksPlantedUnderTemporaryNamesAreNotFollowed) {
    test::TempDir dir;
    const std::string rom = dir.File("rom.gba");
    test::WriteFileBytes(rom, {1, 2, 3});
    const std::vector<uint8_t> victim = {'v', 'i', 'c', 't', 'i', 'm'};
    test::WriteFileBytes(dir.File("victim"), victim);
    int next = 0;
    // The names become n0, n1 and so on, which lets the test plant links in advance. The lambda
    // refers to the local counter, so the source must be reset before this test returns.
    SetTemporaryNameSourceForTesting([&] { return "n" + std::to_string(next++); });
    const auto temporary = [&](int i) { return dir.File(kTemporaryPrefix + ("n" + std::to_string(i)) + kTemporarySuffix); };
    // The palette index's temporary meets a link to the victim first (then takes n1), the
    // image index's a dangling link and a hard link of the victim (then takes n4).
    std::filesystem::create_symlink(dir.File("victim"), temporary(0));
    std::filesystem::create_symlink(dir.File("nowhere"), temporary(2));
    // A hard link looks like an ordinary file, so testing for symbolic links would not be enough;
    // only refusing any existing name keeps the victim's bytes.
    std::filesystem::create_hard_link(dir.File("victim"), temporary(3));
    const std::vector<uint32_t> images = {0x08000100}, palettes = {0x08000020, 0x18000300};
    WriteIndexFiles(rom, images, palettes);
    SetTemporaryNameSourceForTesting({});
    EXPECT_EQ(ReadIndexEntries(dir.File("rom.gba.spr")), images);
    EXPECT_EQ(ReadIndexEntries(dir.File("rom.gba.pal")), palettes);
    EXPECT_EQ(test::ReadFileBytes(dir.File("victim")), victim);
    EXPECT_FALSE(test::FileExists(dir.File("nowhere")));
    // Two names went to the palette index (n0 refused, n1 taken) and three to the image index (n2
    // and n3 refused, n4 taken).
    EXPECT_EQ(next, 5);
    EXPECT_FALSE(test::FileExists(temporary(1)));
    EXPECT_FALSE(test::FileExists(temporary(4)));
}

TEST(IndexFilesTest, ErrorsNameTheIndexFile) {
    test::TempDir dir;
    try {
        WriteIndexFiles(dir.File("no-such-folder/rom.gba"), {}, {});
        ADD_FAILURE() << "no error";
    } catch (const CFileException& e) {
        // The palette index is named because it is the first to be created.
        EXPECT_EQ(e.GetMessage(), dir.File("no-such-folder/rom.gba.pal") + " was not found.");
    }

    // An image index that is a folder cannot be replaced; the temporary goes away.
    std::filesystem::create_directories(dir.File("rom.gba.spr/inside"));
    EXPECT_THROW(WriteIndexFiles(dir.File("rom.gba"), {0x08000100}, {}), CFileException);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("rom.gba.spr")));
    // Searches for the temporary suffix only, leaving open whether a palette index exists after
    // the failure.
    for (const auto& name : FolderNames(dir.Path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    // A missing index is an error, not an empty list.
    EXPECT_THROW(ReadIndexEntries(dir.File("missing.spr")), CFileException);
}

}  // namespace
}  // namespace tovane
