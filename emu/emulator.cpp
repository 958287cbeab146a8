/*
 * Runs a Game Boy Advance ROM in libmgba one frame at a time and tells an observer which code or
 * DMA channel wrote to memory. The constructor brings up the core; SetObserver puts hooks on the
 * CPU's stores and software interrupts, and RunFrame checks them again before it runs. During a
 * frame each store hook lets the core write first, then passes watched addresses to Report, which
 * picks an origin from the DMA state and from the call that BeforeSwi recorded. The remaining
 * methods read memory, screen and registers, or move save states in and out.
 */
#include "emu/emulator.h"

#include <fcntl.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

// The library's own build flags first: they decide the layout of its structures.
#include <mgba/flags.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/core/serialize.h>
#include <mgba/internal/arm/arm.h>
#include <mgba/internal/gba/gba.h>
#include <mgba-util/vfs.h>

#include "platform/atomic_file.h"

namespace tovane::emu {
namespace {

// The core draws straight into Impl::video, so its pixel type and the vector's element type must
// agree.
static_assert(std::is_same_v<color_t, uint32_t>, "the screen is read as 32-bit pixels 0x00BBGGRR");

// Only what goes wrong reaches stderr; the core's chatter about stubs and games stays out.
__attribute__((format(printf, 4, 0))) void Log(mLogger*, int category, mLogLevel level, const char* format, va_list args) {
    if (!(level & (mLOG_FATAL | mLOG_ERROR))) return;
    std::fprintf(stderr, "emulator: [%s] ", mLogCategoryName(category));
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Static because libmgba keeps the pointer given to mLogSetDefaultLogger for the whole process.
mLogger g_logger{Log, nullptr};

constexpr uint32_t kBiosEnd = 0x4000;
constexpr uint32_t kDisplayRegistersEnd = 0x60;

}  // namespace

// BeforeSwi casts a number to BiosFunction only after this accepts it, so the numbers here and the
// enumerators must stay in step.
bool IsFollowedBiosFunction(uint8_t number) {
    return number == 0x0B || number == 0x0C || (number >= 0x11 && number <= 0x18);
}

// Whatever is not one of the two copies counts as decompression. A newly followed function that
// writes after its handler returns has to be excluded here, or BeforeSwi would file it under
// decoding.
bool IsDecompression(BiosFunction function) {
    return function != BiosFunction::cpuSet && function != BiosFunction::cpuFastSet;
}

const char* BiosFunctionName(BiosFunction function) {
    switch (function) {
    case BiosFunction::cpuSet: return "CpuSet";
    case BiosFunction::cpuFastSet: return "CpuFastSet";
    case BiosFunction::lz77Wram: return "LZ77UnCompWram";
    case BiosFunction::lz77Vram: return "LZ77UnCompVram";
    case BiosFunction::huffman: return "HuffUnComp";
    case BiosFunction::rlWram: return "RLUnCompWram";
    case BiosFunction::rlVram: return "RLUnCompVram";
    case BiosFunction::diff8Wram: return "Diff8bitUnFilterWram";
    case BiosFunction::diff8Vram: return "Diff8bitUnFilterVram";
    case BiosFunction::diff16: return "Diff16bitUnFilter";
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new one is not handled.
    return "?";
}

// The hooks: libmgba calls the CPU's memory functions and software-interrupt handlers
// through pointers in struct ARMCore, so the emulator puts its own in front of them while
// an observer listens. The HLE BIOS decompresses inside the SWI handler (its writes are
// attributed to the call); CpuSet and CpuFastSet run as code of the built-in BIOS after
// the handler returns (writes from the BIOS's code into the call's destination are
// attributed to it); a DMA unit is written while GBA::performingDMA names its channel.
// The hooks find their emulator through a thread-local pointer set for the length of
// RunFrame: the core runs only there.
struct Emulator::Impl {
    mCore* core = nullptr;
    unsigned width = 0, height = 0;
    std::vector<uint32_t> video;  // the core's pixel format: 0x00BBGGRR per pixel
    uint32_t frames = 0;
    WriteObserver* observer = nullptr;

    // The core's own pointers, meaningful only while hooked is true.
    ARMMemory original{};
    void (*originalSwi16)(ARMCore*, int) = nullptr;
    void (*originalSwi32)(ARMCore*, int) = nullptr;
    bool hooked = false;

    BiosCall decoding{};      // the decompression running inside the SWI handler
    bool inDecode = false;
    BiosCall copying{};       // the last CpuSet or CpuFastSet, until the next SWI
    bool copyActive = false;

    GBA* Gba() const { return static_cast<GBA*>(core->board); }
    ARMCore* Cpu() const { return static_cast<ARMCore*>(core->cpu); }

    void Install();
    void Uninstall();
    void Report(ARMCore* cpu, uint32_t address, uint32_t length);
    void BeforeSwi(ARMCore* cpu, int number);
};

namespace {

// Null outside RunFrame, and the hooks use it unchecked: whatever makes the core store through
// them must run with this set.
thread_local Emulator::Impl* t_running = nullptr;

// Only these regions are reported: work RAM (2, 3), palette (5), video (6), objects (7);
// IO (4) for the display registers.
inline bool Watched(uint32_t address) {
    const uint32_t region = address >> 24;
    if (region == 4) return (address & 0xFFFFFF) < kDisplayRegistersEnd;
    // Each set bit of 0xEC (1110 1100) is a region: 2, 3, 5, 6 and 7. For 0x06001234 the region is
    // 6, and 0xEC >> 6 is 3, whose low bit is set. The test against 8 comes first because shifting
    // by 32 or more is undefined.
    return region < 8 && ((0xECu >> region) & 1) != 0;
}

void Store32Hook(ARMCore* cpu, uint32_t address, int32_t value, int* cycles) {
    Emulator::Impl* self = t_running;
    // The core stores first, so an observer that reads memory back in OnWrite finds the new value.
    self->original.store32(cpu, address, value, cycles);
    // The CPU ignores the low address bits of a word store, so 0x02000003 is reported as
    // 0x02000000.
    if (Watched(address)) self->Report(cpu, address & ~3u, 4);
}

void Store16Hook(ARMCore* cpu, uint32_t address, int16_t value, int* cycles) {
    Emulator::Impl* self = t_running;
    self->original.store16(cpu, address, value, cycles);
    if (Watched(address)) self->Report(cpu, address & ~1u, 2);
}

void Store8Hook(ARMCore* cpu, uint32_t address, int8_t value, int* cycles) {
    Emulator::Impl* self = t_running;
    self->original.store8(cpu, address, value, cycles);
    if (Watched(address)) self->Report(cpu, address, 1);
}

uint32_t StoreMultipleHook(ARMCore* cpu, uint32_t base, int mask, LSMDirection direction, int* cycles) {
    Emulator::Impl* self = t_running;
    const uint32_t result = self->original.storeMultiple(cpu, base, mask, direction, cycles);
    // The words go up from the lowest address, as the core stores them.
    const uint32_t words = static_cast<uint32_t>(std::popcount(static_cast<unsigned>(mask) & 0xFFFFu));
    // Finds the lowest word for the four addressing modes. Three registers stored downward,
    // decrement before, from 0x03007F00: minus 8 gives 0x03007EF8, minus 4 more gives 0x03007EF4,
    // and 12 bytes are reported from there. Increment before simply starts at base + 4.
    uint32_t start = base;
    if (direction & LSM_D) start -= words * 4 - 4;
    if (direction & LSM_B) start += (direction & LSM_D) ? -4 : 4;
    start &= ~3u;
    if (words != 0 && Watched(start)) self->Report(cpu, start, words * 4);
    return result;
}

void Swi16Hook(ARMCore* cpu, int number) {
    Emulator::Impl* self = t_running;
    // Must come before the core's handler: the arguments are still in r0 to r2, and a
    // decompression writes its output inside that handler. Only inDecode is cleared afterwards,
    // since a copy is still to run.
    self->BeforeSwi(cpu, number);
    self->originalSwi16(cpu, number);
    self->inDecode = false;
}

void Swi32Hook(ARMCore* cpu, int number) {
    Emulator::Impl* self = t_running;
    // In ARM state the BIOS takes the function number from bits 16 to 23, so 0x0B0000 means 0x0B.
    // The core's handler still gets the number unshifted.
    self->BeforeSwi(cpu, number >> 16);
    self->originalSwi32(cpu, number);
    self->inDecode = false;
}

}  // namespace

void Emulator::Impl::Install() {
    ARMCore* cpu = Cpu();
    // Saving the pointers while the hooks are in place would make each hook its own original and
    // recurse without end. If store32 is no longer ours, the pointers are taken afresh.
    if (hooked && cpu->memory.store32 == Store32Hook) return;
    original = cpu->memory;
    originalSwi16 = cpu->irqh.swi16;
    originalSwi32 = cpu->irqh.swi32;
    cpu->memory.store32 = Store32Hook;
    cpu->memory.store16 = Store16Hook;
    cpu->memory.store8 = Store8Hook;
    cpu->memory.storeMultiple = StoreMultipleHook;
    cpu->irqh.swi16 = Swi16Hook;
    cpu->irqh.swi32 = Swi32Hook;
    hooked = true;
}

void Emulator::Impl::Uninstall() {
    if (!hooked) return;
    ARMCore* cpu = Cpu();
    // Puts back single pointers, not the whole struct: its other fields are the CPU's working
    // state and have moved on since Install.
    cpu->memory.store32 = original.store32;
    cpu->memory.store16 = original.store16;
    cpu->memory.store8 = original.store8;
    cpu->memory.storeMultiple = original.storeMultiple;
    cpu->irqh.swi16 = originalSwi16;
    cpu->irqh.swi32 = originalSwi32;
    hooked = false;
}

void Emulator::Impl::Report(ARMCore* cpu, uint32_t address, uint32_t length) {
    if (!observer) return;
    WriteOrigin origin;
    GBA* gba = Gba();
    // DMA is tested first because a transfer can cut into a BIOS copy, and its writes must not be
    // credited to that call.
    if (gba->performingDMA) {
        // Bit 0 marks a running transfer and the two bits above it hold the channel: 7 gives
        // channel 3.
        const int channel = (gba->performingDMA >> 1) & 3;
        const GBADMA& dma = gba->memory.dma[channel];
        // The first unit of a transfer: the channel has just latched its registers.
        if (dma.nextCount == dma.count && dma.nextDest == dma.dest) {
            const uint32_t unit = GBADMARegisterIsWidth(dma.reg) ? 4 : 2;
            observer->OnDmaStart({channel, dma.nextSource, dma.nextDest, static_cast<uint32_t>(dma.count) * unit,
                                  static_cast<uint16_t>(dma.reg), frames});
        }
        origin.by = WriteOrigin::By::dma;
        origin.channel = static_cast<uint8_t>(channel);
        origin.from = dma.nextSource;
        // Source control 2 keeps the source address still, so one unit fills the destination.
        // Sources from 0x08000000 up, the cartridge, are not counted as fills.
        origin.fill = GBADMARegisterGetSrcControl(dma.reg) == 2 && dma.nextSource < 0x08000000;
    } else if (inDecode) {
        origin.by = WriteOrigin::By::biosDecode;
        // Points into Impl and is overwritten by a later call, so an observer that needs the call
        // for longer must copy it.
        origin.call = &decoding;
        origin.outOffset = address - decoding.dest;
    } else if (copyActive && static_cast<uint32_t>(cpu->gprs[ARM_PC]) < kBiosEnd && address >= copying.dest &&
               address - copying.dest < copying.length) {
        origin.by = WriteOrigin::By::biosCopy;
        origin.call = &copying;
        origin.fill = copying.fill;
        // A copy from 0x08001000 to 0x06000000 that writes 0x06000020 has offset 0x20, so it came
        // from 0x08001020. A fill reads the same source throughout.
        origin.from = copying.fill ? copying.source : copying.source + (address - copying.dest);
    }
    observer->OnWrite(address, length, origin);
}

void Emulator::Impl::BeforeSwi(ARMCore* cpu, int number) {
    // Cleared ahead of the early return, so that a software interrupt that is not followed also
    // ends the previous copy.
    copyActive = false;
    if (number < 0 || number > 0xFF || !IsFollowedBiosFunction(static_cast<uint8_t>(number))) return;
    BiosCall call;
    call.function = static_cast<BiosFunction>(number);
    call.source = static_cast<uint32_t>(cpu->gprs[0]);
    call.dest = static_cast<uint32_t>(cpu->gprs[1]);
    call.frame = frames;
    const uint32_t control = static_cast<uint32_t>(cpu->gprs[2]);
    if (call.function == BiosFunction::cpuSet) {
        call.fill = (control >> 24) & 1;
        // Bits 0 to 20 count units, bit 26 selects words over halfwords and bit 24 asks for a
        // fill. Control 0x05000100 is a fill of 0x100 words, 0x400 bytes.
        call.length = (control & 0x1FFFFF) * ((control >> 26) & 1 ? 4 : 2);
    } else if (call.function == BiosFunction::cpuFastSet) {
        call.fill = (control >> 24) & 1;
        // CpuFastSet works in blocks of eight words, so the count is rounded up: 9 words become 2
        // blocks, 64 bytes.
        call.length = ((control & 0x1FFFFF) + 7) / 8 * 32;
    } else {
        // The compressed data begins with a header word whose upper 24 bits are the unpacked size:
        // 0x00100010 gives 0x1000 bytes.
        call.length = core->rawRead32(core, call.source, -1) >> 8;
    }
    // Sent before the handler runs, so the observer hears of the call ahead of its writes.
    if (observer) observer->OnBiosCall(call);
    if (IsDecompression(call.function)) {
        decoding = call;
        inDecode = true;
    } else {
        copying = call;
        copyActive = true;
    }
}

Emulator::Emulator(const std::string& romPath) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    mLogSetDefaultLogger(&g_logger);
    d.core = mCoreFind(romPath.c_str());
    if (!d.core) throw std::runtime_error(romPath + " is not a ROM image the emulator can run");
    if (d.core->platform(d.core) != mPLATFORM_GBA) {
        std::free(d.core);  // created, never set up: nothing else to release
        d.core = nullptr;
        throw std::runtime_error(romPath + " is not a ROM image the emulator can run");
    }
    if (!d.core->init(d.core)) {
        d.core = nullptr;  // half set up: not safe to deinit; the process is about to end
        throw std::runtime_error("the emulator core did not start for " + romPath);
    }
    // No BIOS file configured: the core runs its built-in BIOS.
    mCoreInitConfig(d.core, nullptr);
    d.core->desiredVideoDimensions(d.core, &d.width, &d.height);
    d.video.assign(static_cast<size_t>(d.width) * d.height, 0);
    // The core keeps this pointer, so video must not be resized from here on. The stride is
    // counted in pixels.
    d.core->setVideoBuffer(d.core, d.video.data(), d.width);
    if (!mCoreLoadFile(d.core, romPath.c_str())) {
        // A constructor that throws gets no destructor call, so the core is released by hand here.
        mCoreConfigDeinit(&d.core->config);
        d.core->deinit(d.core);
        d.core = nullptr;
        throw std::runtime_error(romPath + " could not be loaded into the emulator");
    }
    d.core->reset(d.core);
}

Emulator::~Emulator() {
    Impl& d = *m_impl;
    if (!d.core) return;
    // Comes first because it writes through core->cpu, which deinit releases together with the
    // core.
    d.Uninstall();
    d.core->unloadROM(d.core);
    mCoreConfigDeinit(&d.core->config);
    d.core->deinit(d.core);
}

void Emulator::LoadState(const std::string& statePath) {
    VFile* file = VFileOpen(statePath.c_str(), O_RDONLY);
    if (!file) throw std::runtime_error(statePath + " could not be opened as a save state");
    const bool loaded = mCoreLoadStateNamed(m_impl->core, file, SAVESTATE_RTC);
    // Closed before the result is looked at, so the failing path releases the file too.
    file->close(file);
    if (!loaded) throw std::runtime_error(statePath + " is not a save state of this emulator");
}

void Emulator::SaveState(const std::string& statePath) const {
    // Made in memory, then written as every output is.
    VFile* memory = VFileMemChunk(nullptr, 0);
    if (!memory) throw std::runtime_error("no memory for a save state");
    const bool saved = mCoreSaveStateNamed(m_impl->core, memory, SAVESTATE_RTC);
    std::vector<uint8_t> bytes;
    if (saved) {
        bytes.resize(static_cast<size_t>(memory->size(memory)));
        memory->seek(memory, 0, SEEK_SET);
        // An empty vector stands for failure: a failed save and a short read both end in the throw
        // below, before anything is written to statePath.
        if (memory->read(memory, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    }
    memory->close(memory);
    if (bytes.empty()) throw std::runtime_error("the emulator could not save its state to " + statePath);
    WriteFileAtomically(statePath, bytes);
}

void Emulator::RunFrame() {
    Impl& d = *m_impl;
    if (d.observer) d.Install();
    // Kept and restored so that an observer may run another Emulator on the same thread from
    // inside a callback.
    Impl* outer = t_running;
    t_running = &d;
    d.core->runFrame(d.core);
    t_running = outer;
    // Counted after the run, so reports made during the first frame carry frame 0. LoadState does
    // not change the count.
    ++d.frames;
}

uint32_t Emulator::FramesRun() const { return m_impl->frames; }

void Emulator::SetKeys(KeySet keys) { m_impl->core->setKeys(m_impl->core, keys); }

void Emulator::SetObserver(WriteObserver* observer) {
    // The observer is not owned; it must stay alive until it is replaced or set to null.
    m_impl->observer = observer;
    if (observer)
        m_impl->Install();
    else
        m_impl->Uninstall();
}

std::vector<uint8_t> Emulator::Read(uint32_t address, uint32_t length) const {
    mCore* core = m_impl->core;
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(core->rawRead8(core, address + i, -1));
    return bytes;
}

uint32_t Emulator::Read32(uint32_t address) const { return m_impl->core->rawRead32(m_impl->core, address, -1); }

std::span<const uint8_t> Emulator::Vram() const {
    // A live view of the core's memory, not a copy: later frames change what it shows, and it must
    // not outlive the Emulator. The same holds for the three spans below.
    return {reinterpret_cast<const uint8_t*>(m_impl->Gba()->video.vram), kVramSize};
}

std::span<const uint8_t> Emulator::PaletteRam() const {
    return {reinterpret_cast<const uint8_t*>(m_impl->Gba()->video.palette), kPaletteSize};
}

std::span<const uint8_t> Emulator::Oam() const {
    return {reinterpret_cast<const uint8_t*>(m_impl->Gba()->video.oam.raw), kOamSize};
}

std::span<const uint8_t> Emulator::Rom() const {
    const GBA* gba = m_impl->Gba();
    return {reinterpret_cast<const uint8_t*>(gba->memory.rom), gba->memory.romSize};
}

// The registers are an array of 16-bit values, so a byte offset is halved: 0x50 reads index 0x28.
// The mask also lets a full address such as 0x04000050 work.
uint16_t Emulator::Io16(uint32_t offset) const { return m_impl->Gba()->memory.io[(offset & 0x3FF) >> 1]; }

unsigned Emulator::Width() const { return m_impl->width; }
unsigned Emulator::Height() const { return m_impl->height; }

std::vector<uint8_t> Emulator::ScreenRgb() const {
    std::vector<uint8_t> rgb;
    rgb.reserve(m_impl->video.size() * 3);
    for (const uint32_t pixel : m_impl->video) {
        // Red is the lowest byte: 0x00112233 becomes 0x33, 0x22, 0x11. Rows follow each other
        // without padding, because the stride equals the width.
        rgb.push_back(static_cast<uint8_t>(pixel));
        rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    }
    return rgb;
}

}  // namespace tovane::emu
