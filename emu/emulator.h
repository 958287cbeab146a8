// A console without a window: libmgba's GBA core with its built-in (high-level) BIOS,
// run frame by frame, its screen, memory and registers read back, and, for the trace,
// every write to RAM, palette, video and object memory reported with where its bytes
// came from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tovane::emu {

// The console's keys, in the order of the key register's bits.
enum class Key : uint8_t { a, b, select, start, right, left, up, down, r, l };
inline constexpr size_t kKeyCount = 10;
using KeySet = uint16_t;  // bit n: Key n held
constexpr KeySet KeyBit(Key key) { return static_cast<KeySet>(1u << static_cast<unsigned>(key)); }

// Where the console keeps what the trace reads.
inline constexpr uint32_t kVramAddress = 0x06000000, kVramSize = 0x18000;
inline constexpr uint32_t kPaletteAddress = 0x05000000, kPaletteSize = 0x400;
inline constexpr uint32_t kOamAddress = 0x07000000, kOamSize = 0x400;
inline constexpr uint32_t kObjTilesInVram = 0x10000;  // OBJ tiles from here (tile modes)

// The BIOS functions the trace follows, by their call number.
enum class BiosFunction : uint8_t {
    cpuSet = 0x0B,
    cpuFastSet = 0x0C,
    lz77Wram = 0x11,
    lz77Vram = 0x12,
    huffman = 0x13,
    rlWram = 0x14,
    rlVram = 0x15,
    diff8Wram = 0x16,
    diff8Vram = 0x17,
    diff16 = 0x18,
};
bool IsFollowedBiosFunction(uint8_t number);
bool IsDecompression(BiosFunction function);
const char* BiosFunctionName(BiosFunction function);  // "LZ77UnCompVram"

// One call of a followed BIOS function. For a decompression, length is the decoded size
// its header declares; for CpuSet and CpuFastSet the bytes it writes (fill: one source unit).
struct BiosCall {
    BiosFunction function;
    uint32_t source = 0, dest = 0, length = 0;
    bool fill = false;  // CpuSet, CpuFastSet: the source unit repeated
    uint32_t frame = 0;
};

// One DMA transfer as the channel starts it (a repeating one at each start).
struct DmaTransfer {
    int channel = 0;
    uint32_t source = 0, dest = 0, length = 0;  // bytes
    uint16_t control = 0;
    uint32_t frame = 0;
};

// Who made a write and where its bytes came from.
struct WriteOrigin {
    enum class By : uint8_t {
        cpu,         // the program's own code (or the BIOS outside a followed call)
        biosDecode,  // a followed decompression: call, and outOffset into its output
        biosCopy,    // CpuSet or CpuFastSet: call, and from
        dma,         // a DMA unit: from
    };
    By by = By::cpu;
    const BiosCall* call = nullptr;
    uint32_t outOffset = 0;  // biosDecode: the output byte the write starts at
    uint32_t from = 0;       // biosCopy, dma: the address the first byte was read from (0: none)
    bool fill = false;       // biosCopy, dma: every unit from the same address
    uint8_t channel = 0;     // dma: the channel
};

// Told of every write the console makes to work RAM, palette, video and object memory
// and to the display registers (0x04000000..0x0400005F), after it is made, and of the
// followed BIOS calls and DMA starts. Addresses as the console wrote them (mirrors not
// folded); length in bytes (a store-multiple is one write of all its words).
class WriteObserver {
public:
    virtual ~WriteObserver() = default;
    virtual void OnWrite(uint32_t address, uint32_t length, const WriteOrigin& origin) = 0;
    virtual void OnBiosCall(const BiosCall& call) = 0;
    virtual void OnDmaStart(const DmaTransfer& transfer) = 0;
};

class Emulator {
public:
    // Loads the ROM and resets the console; throws std::runtime_error naming the file.
    explicit Emulator(const std::string& romPath);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Continues from an mGBA save state (.ss, plain or inside a PNG); throws
    // std::runtime_error naming the file when it cannot.
    void LoadState(const std::string& statePath);
    // Saves the console as an mGBA save state, replacing statePath atomically (file
    // errors as CFileException).
    void SaveState(const std::string& statePath) const;

    void RunFrame();
    uint32_t FramesRun() const;
    void SetKeys(KeySet keys);

    // Reports to observer from now on (nullptr: no more reports). The observer must
    // outlive the reports.
    void SetObserver(WriteObserver* observer);

    // Bytes as the CPU sees them at these addresses (no side effects on the console).
    std::vector<uint8_t> Read(uint32_t address, uint32_t length) const;
    uint32_t Read32(uint32_t address) const;

    // The console's own memory, valid until the next frame: video (0x18000 bytes),
    // palette and object memory (0x400 each), the cartridge as loaded.
    std::span<const uint8_t> Vram() const;
    std::span<const uint8_t> PaletteRam() const;
    std::span<const uint8_t> Oam() const;
    std::span<const uint8_t> Rom() const;
    // The last value written to the 16-bit register at 0x04000000 + offset (also for
    // registers the CPU cannot read back, such as the scroll offsets).
    uint16_t Io16(uint32_t offset) const;

    unsigned Width() const;
    unsigned Height() const;
    // The last frame drawn, 3 bytes (red, green, blue) per pixel, rows top to bottom.
    std::vector<uint8_t> ScreenRgb() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tovane::emu
