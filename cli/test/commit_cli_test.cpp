// tovane-cli write and undo as a ROM meets them among other programs: kill -9 at any
// moment (and right after each rename) over a ROM laid out like a game, two writers at
// once, a writer holding the lock, an unprivileged user, the temporaries of dead runs,
// and the warning before a write drops damaged journal records. After every kill the ROM
// is the old or the new one, every index entry names a block, and every earlier state is
// reached by repeated undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exchange/picture.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "tests/child_process.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"
#include "writeback/block_write.h"
#include "writeback/rom_transaction.h"

extern char** environ;

namespace tovane::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A child running tovane-cli with its output in files.
class CliRun {
public:
    CliRun(const std::vector<std::string>& args, const std::string& folder, int id,
        const std::vector<std::string>& environment = {})
        : m_out(folder + "/run" + std::to_string(id) + ".out"), m_err(folder + "/run" + std::to_string(id) + ".err") {
        const std::string cli = std::getenv("TOVANE_CLI");
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> argv = {const_cast<char*>(cli.c_str())}, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(cli.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    pid_t Pid() const { return m_pid; }
    void Kill() const { ::kill(m_pid, SIGKILL); }
    // The exit status, -1 when killed.
    int Wait() {
        if (m_status == -2) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_status;
    }
    bool Exited() {
        int status = 0;
        if (m_status != -2) return true;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    std::string Err() const {
        const Bytes bytes = ReadFileBytes(m_err);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string m_out, m_err;
    pid_t m_pid = -1;
    int m_status = -2;
};

Bytes DistinctWords(size_t words, uint32_t seed) {
    Bytes bytes = RandomBytes(words * 2, seed);
    for (size_t i = 0; i < words; ++i) bytes[2 * i + 1] &= 0x7F;
    return bytes;
}

// A 16-colour picture whose tiles (8 a row) are exactly `tiles`.
void SavePictureOf(const Bytes& tiles, const std::string& path) {
    const int count = static_cast<int>(tiles.size() / 32);
    CIndexedBitmap picture;
    ASSERT_TRUE(picture.Create(64, count / 8 * 8, 4));
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < 64; ++x) {
            const size_t tile = static_cast<size_t>(y / 8 * 8 + x / 8);
            const uint8_t pair = tiles[tile * 32 + static_cast<size_t>(y % 8 * 4 + x % 8 / 2)];
            picture.SetPixelIndex(x, y, static_cast<uint8_t>(pair >> (x % 2 * 4) & 0x0F));
        }
    ColorEntry colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {.blue = static_cast<uint8_t>(i * 16), .green = static_cast<uint8_t>(i * 8), .red = 40};
    picture.SetColorTable(0, 16, colours);
    ASSERT_EQ(SavePicture(picture, path), SaveResult::written);
}

// The ROM, its index files and its journal at one moment.
struct State {
    Bytes rom, images, palettes;
    std::optional<Bytes> journal;
};

// A ROM laid out as games are: a header, a table of pointers, image and palette blocks
// back to back (each 4-aligned, zero padded), and filler to the end; its index files from
// tovane-cli list. Three states of it: as built (0), after an in-place write of one
// image (1), after a second image was moved to free space with its pointers fixed (2).
class GameRom : public ::testing::Test {
protected:
    void SetUp() override {
        RomBuilder builder(1u << 20, 0xFF);
        builder.Title("TOVANE KILL");
        uint32_t at = 0x1000;
        for (uint32_t i = 0; i < 48; ++i) {
            const bool palette = i % 6 == 5;
            const Bytes decoded = palette ? DistinctWords(16, i) : TileLikeBytes(512 * (1 + i % 8), 100 + i);
            const uint32_t length = builder.Block(at, decoded);
            (palette ? palettes : images).push_back(at);
            sizes.push_back(static_cast<uint32_t>(decoded.size()));
            builder.Pointer(0x200 + 4 * i, at);
            builder.Pointer(0x400 + 8 * i, at);  // a second table: two pointers to each block
            const uint32_t end = (at + length + 3) & ~3u;
            builder.Bytes(at + length, Bytes(end - at - length, 0));
            at = end;
        }
        builder.WriteTo(rom);
        const CliResult listed = RunCli({"list", rom});
        ASSERT_EQ(listed.status, 0) << listed.err;
        ASSERT_GE(ReadIndexEntries(ImageIndexPath(rom)).size(), 30u);

        SavePictureOf(Bytes(512 * 4, 0x11), pictureInPlace);   // image 3 (2048 bytes): compresses, fits
        SavePictureOf(TileLikeBytes(512 * 6, 7), pictureMoved);  // image 5 (3072 bytes)
        SavePictureOf(Bytes(512 * 8, 0x22), pictureOther);      // image 6 (4096 bytes), for a second writer
        writeInPlace = {"write", rom, pictureInPlace, "--at", Hex8(images[3])};
        writeMoved = {"write", rom, pictureMoved, "--at", Hex8(images[5]), "--image-to", "free", "--fix-pointers"};
        writeOther = {"write", rom, pictureOther, "--at", Hex8(images[6])};

        states.push_back(Now());
        for (const auto* args : {&writeInPlace, &writeMoved}) {
            const CliResult r = RunCli(*args);
            ASSERT_EQ(r.status, 0) << r.err;
            states.push_back(Now());
        }
        ASSERT_NE(states[1].rom, states[0].rom);
        ASSERT_NE(states[2].images, states[1].images) << "the move is in the image index";
    }

    State Now() const {
        State s{ReadFileBytes(rom), ReadFileBytes(ImageIndexPath(rom)), ReadFileBytes(PaletteIndexPath(rom)), {}};
        if (FileExists(UndoJournalPath(rom))) s.journal = ReadFileBytes(UndoJournalPath(rom));
        return s;
    }
    void Put(const State& s) const {
        WriteFileBytes(rom, s.rom);
        WriteFileBytes(ImageIndexPath(rom), s.images);
        WriteFileBytes(PaletteIndexPath(rom), s.palettes);
        if (s.journal)
            WriteFileBytes(UndoJournalPath(rom), *s.journal);
        else
            std::filesystem::remove(UndoJournalPath(rom));
    }
    // Which of the states the ROM is in, or -1.
    int Level(const Bytes& bytes) const {
        for (size_t k = 0; k < states.size(); ++k)
            if (states[k].rom == bytes) return static_cast<int>(k);
        return -1;
    }
    // Every entry of both index files names a block that decodes.
    void ExpectIndexNamesBlocks(const Bytes& bytes) const {
        for (const std::string& path : {ImageIndexPath(rom), PaletteIndexPath(rom)})
            for (const uint32_t entry : ReadIndexEntries(path))
                EXPECT_TRUE(OldBlockAt(bytes, EntryOffset(entry))) << path << " names " << Hex8(entry) << ": no block there";
    }
    // Undo after undo from the ROM at `level` down to the first state, each state on the
    // way reached in turn with its own index files.
    void ExpectHistoryFrom(int level) const {
        for (int step = 0; step < 6; ++step) {
            const UndoOutcome outcome = UndoLastWrite(rom);
            if (outcome.result == UndoResult::nothingToUndo) break;
            ASSERT_EQ(outcome.result, UndoResult::undone) << UndoMessage(outcome, rom);
            const State now = Now();
            const int reached = Level(now.rom);
            // One state back, or none where the record was of a write that never arrived.
            ASSERT_TRUE(reached == level || reached == level - 1) << "from " << level << " to " << reached;
            level = reached;
            EXPECT_EQ(now.images, states[static_cast<size_t>(level)].images) << "at " << level;
            EXPECT_EQ(now.palettes, states[static_cast<size_t>(level)].palettes) << "at " << level;
        }
        EXPECT_EQ(level, 0);
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }

public:
    TempDir dir;
    std::string rom = dir.File("game.gba");
    std::string pictureInPlace = dir.File("in_place.png"), pictureMoved = dir.File("moved.png"),
                pictureOther = dir.File("other.png");
    std::vector<uint32_t> images, palettes, sizes;
    std::vector<std::string> writeInPlace, writeMoved, writeOther;
    std::vector<State> states;
};

// The three operations a kill can interrupt: from which state, to which.
struct Operation {
    const char* what;
    std::vector<std::string> GameRom::*args;  // nullptr: undo
    int from, to;
};

TEST_F(GameRom, AKillAtAnyMomentLeavesAStateTheJournalKnows) {
    const std::vector<std::string> undo = {"undo", rom};
    const Operation operations[] = {
        {"write in place", &GameRom::writeInPlace, 0, 1},
        {"write moved, pointers fixed", &GameRom::writeMoved, 1, 2},
        {"undo of the move", nullptr, 2, 1},
    };
    const auto argsOf = [&](const Operation& op) { return op.args ? this->*op.args : undo; };
    // How long each takes when left alone: the kills spread over that.
    std::vector<int64_t> micros;
    int id = 0;
    for (const Operation& op : operations) {
        Put(states[static_cast<size_t>(op.from)]);
        const auto start = Clock::now();
        CliRun run(argsOf(op), dir.Path(), id++);
        ASSERT_EQ(run.Wait(), 0) << op.what << ": " << run.Err();
        micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
        ASSERT_EQ(Now().rom, states[static_cast<size_t>(op.to)].rom) << op.what;
    }

    std::mt19937 rng(18);
    int olds = 0, news = 0;
    const auto check = [&](const Operation& op) {
        const Bytes now = ReadFileBytes(rom);
        const int level = Level(now);
        ASSERT_TRUE(level == op.from || level == op.to) << op.what << ": the ROM is neither the old nor the new one";
        ++(level == op.from ? olds : news);
        ExpectIndexNamesBlocks(now);
        ExpectHistoryFrom(level);
    };
    constexpr int kKills = 70;  // of each operation
    for (int i = 0; i < kKills * 3; ++i) {
        const Operation& op = operations[i % 3];
        SCOPED_TRACE(std::string(op.what) + ", kill " + std::to_string(i));
        Put(states[static_cast<size_t>(op.from)]);
        CliRun run(argsOf(op), dir.Path(), id++);
        const int64_t span = micros[static_cast<size_t>(i % 3)] * 6 / 5;
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(rng() % static_cast<uint32_t>(span))));
        run.Kill();
        run.Wait();
        check(op);
        if (HasFatalFailure()) return;
    }

    // And right after each rename, where the order of the renames decides what is left.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_MOVED_TO), 0);
    const std::string name = std::filesystem::path(rom).filename().string();
    int renamesSeen = 0;
    for (int renames = 1; renames <= 4; ++renames) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(op.what) + ", killed after rename " + std::to_string(renames));
            // On a busy machine the next rename may come before the kill: the state is
            // checked all the same, and the kill tried again, a few times, to land between them.
            for (int attempt = 0; attempt < 5; ++attempt) {
                Put(states[static_cast<size_t>(op.from)]);
                char drain[4096];
                while (::read(watch, drain, sizeof drain) > 0) {
                }
                CliRun run(argsOf(op), dir.Path(), id++);
                int seen = 0;
                // Events already queued count even when the program ended meanwhile.
                while (seen < renames) {
                    pollfd p{watch, POLLIN, 0};
                    if (::poll(&p, 1, 20) <= 0) {
                        if (run.Exited()) break;
                        continue;
                    }
                    char buffer[4096] __attribute__((aligned(__alignof__(inotify_event))));
                    const ssize_t got = ::read(watch, buffer, sizeof buffer);
                    for (ssize_t at = 0; at < got;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                        const std::string moved = event->len ? event->name : "";
                        if (moved.rfind(name, 0) == 0 && ++seen == renames) run.Kill();
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                }
                run.Kill();
                run.Wait();
                check(op);
                if (HasFatalFailure()) return;
                if (seen == renames) {
                    ++renamesSeen;
                    break;
                }
            }
        }
    }
    ::close(watch);
    // An in-place write renames the journal and the ROM; a move and its undo the image
    // index as well: 2 + 3 + 3 of the 12 kills come right after the rename they wait for.
    EXPECT_GE(renamesSeen, 8);
    RecordProperty("kills leaving the old state", olds);
    RecordProperty("kills leaving the new state", news);
}

// Two writers of one ROM at once, 100 times: each waits for the other's lock, no write is
// lost, and the journal takes both back in the order they were made.
TEST_F(GameRom, TwoWritersAtOnceLoseNothing) {
    Put(states[0]);
    ASSERT_EQ(RunCli(writeOther).status, 0);
    const Bytes otherAlone = ReadFileBytes(rom);
    ASSERT_EQ(RunCli(writeInPlace).status, 0);
    const Bytes both = ReadFileBytes(rom);
    const std::string busy = "Another program is writing " + rom;
    int id = 0, refused = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        Put(states[0]);
        CliRun first(writeInPlace, dir.Path(), id++), second(writeOther, dir.Path(), id++);
        const int a = first.Wait(), b = second.Wait();
        // One may be refused after waiting (a slow machine), never silently lost.
        for (auto* run : {&first, &second}) {
            if (run->Wait() != 0) {
                EXPECT_NE(run->Err().find(busy), std::string::npos) << run->Err();
                ++refused;
            }
        }
        const Bytes now = ReadFileBytes(rom);
        if (a == 0 && b == 0) {
            ASSERT_EQ(now, both) << "a write was lost";
            ASSERT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
            const Bytes one = ReadFileBytes(rom);
            ASSERT_TRUE(one == states[1].rom || one == otherAlone) << "undo took back neither write alone";
        }
        if (a != 0 || b != 0) {
            ASSERT_TRUE(now == states[1].rom || now == otherAlone || now == states[0].rom);
        }
        while (UndoLastWrite(rom).result == UndoResult::undone) {
        }
        ASSERT_EQ(ReadFileBytes(rom), states[0].rom);
    }
    RecordProperty("refused after waiting", refused);
}

TEST_F(GameRom, AWriterHoldingTheLockMakesTheOthersWaitThenRefuse) {
    const State start = Now();
    const std::vector<std::string> env = {"TOVANE_LOCK_WAIT_MS=200"};
    const std::string busy = "Another program is writing " + rom + " (it holds " + rom + ".lock): nothing was ";
    {
        const RomTransaction holder(rom);
        for (const auto& [args, done] : {std::pair{writeInPlace, "written"}, std::pair{writeMoved, "written"},
                                        std::pair{std::vector<std::string>{"undo", rom}, "undone"},
                                        std::pair{std::vector<std::string>{"fix-pointers", rom, "1000", "80000"}, "written"}}) {
            SCOPED_TRACE(args[0]);
            const CliResult r = RunCliLimited(args, {}, env);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "tovane-cli: " + busy + done + ". Try again when it has finished.\n");
        }
        EXPECT_EQ(Now().rom, start.rom);
        EXPECT_EQ(Now().journal, start.journal);
    }
    // Released with the transaction: the undo goes through.
    EXPECT_EQ(RunCliLimited({"undo", rom}, {}, env).status, 0);
}

TEST_F(GameRom, EveryWriteRemovesTheTemporariesOfDeadRunsOnly) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const auto temporary = [&](pid_t pid) {
        return dir.File(std::string(kTemporaryPrefix) + std::to_string(pid) + "-leftover" + kTemporarySuffix);
    };
    for (const auto& args : {writeInPlace, std::vector<std::string>{"undo", rom}}) {
        SCOPED_TRACE(args[0]);
        Put(states[0]);
        WriteFileBytes(temporary(dead), Bytes(1000, 1));
        WriteFileBytes(temporary(::getpid()), Bytes(1000, 2));  // a live writer's, not yet locked
        if (args[0] == "undo") {
            ASSERT_EQ(RunCli(writeInPlace).status, 0);
        }
        WriteFileBytes(temporary(dead), Bytes(1000, 1));
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(FileExists(temporary(dead)));
        EXPECT_TRUE(FileExists(temporary(::getpid())));
        std::filesystem::remove(temporary(::getpid()));
    }
}

TEST_F(GameRom, AWriteWarnsOfTheDamagedRecordsItDrops) {
    Put(states[2]);
    Bytes journal = *states[2].journal;
    journal[24 + 30] ^= 0x10;  // inside the first record
    WriteFileBytes(UndoJournalPath(rom), journal);
    const CliResult r = RunCli(writeOther);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tovane-cli: Record 1 of 2 of the undo journal " + UndoJournalPath(rom) +
                         " is damaged: this write drops it, and the write it held can no longer be undone.\n"),
              std::string::npos)
        << r.err;
    // The two intact writes undo; then nothing, and why.
    EXPECT_EQ(RunCli({"undo", rom}).status, 0);
    EXPECT_EQ(RunCli({"undo", rom}).status, 0);
    EXPECT_EQ(ReadFileBytes(rom), states[1].rom);
    const CliResult none = RunCli({"undo", rom});
    EXPECT_EQ(none.err, "tovane-cli: Nothing to undo for " + rom + ": a write dropped 1 damaged record of the undo journal.\n");
}

// As an unprivileged user: a ROM the user may not write is refused even where its folder
// would let a rename replace it, and a folder the user may not write is refused with its
// own reason even where the ROM could be written.
TEST_F(GameRom, WhatTheUserMayNotWriteIsRefused) {
    if (!ChildLimitsSupported(Unprivileged())) GTEST_SKIP() << "cannot switch to an unprivileged user";
    try {
        RunCliLimited({"--help"}, Unprivileged());
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "the unprivileged user cannot run the program from this build folder";
    }
    const struct {
        const char* what;
        std::filesystem::perms folder, file;
        std::string says;
    } cases[] = {
        {"a read-only ROM in a folder anyone may write", std::filesystem::perms(0777),
         std::filesystem::perms(0444), "tovane-cli: Access to " + rom + " was denied.\n"},
        {"a writable ROM in a folder the user may not write", std::filesystem::perms(0755), std::filesystem::perms(0666),
         "tovane-cli: The folder " + dir.Path() + " cannot be written, though " + rom + " itself could be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(states[2]);
        for (const std::string& path : {ImageIndexPath(rom), PaletteIndexPath(rom), UndoJournalPath(rom)})
            std::filesystem::permissions(path, std::filesystem::perms(0666));
        std::filesystem::permissions(dir.Path(), c.folder);
        std::filesystem::permissions(rom, c.file);
        for (const auto& args : {writeOther, std::vector<std::string>{"undo", rom},
                                 std::vector<std::string>{"fix-pointers", rom, "1000", "80000"}}) {
            SCOPED_TRACE(args[0]);
            const CliResult r = RunCliLimited(args, Unprivileged());
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(Now().rom, states[2].rom);
            EXPECT_EQ(Now().journal, states[2].journal);
        }
        std::filesystem::permissions(dir.Path(), std::filesystem::perms(0700));
        std::filesystem::permissions(rom, std::filesystem::perms(0644));
    }
}

}  // namespace
}  // namespace tovane::test
