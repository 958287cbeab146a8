#include "samples/harness/emulator.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

// The library's own build flags first: they decide the layout of its structures.
#include <mgba/flags.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>

namespace tovane::emu {
namespace {

static_assert(std::is_same_v<color_t, uint32_t>, "the harness reads 32-bit pixels 0x00BBGGRR");

// Only what goes wrong reaches stderr; the core's chatter about stubs and games stays out.
void Log(mLogger*, int category, mLogLevel level, const char* format, va_list args) {
    if (!(level & (mLOG_FATAL | mLOG_ERROR))) return;
    std::fprintf(stderr, "tovane-emu: [%s] ", mLogCategoryName(category));
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

mLogger g_logger{Log, nullptr};

}  // namespace

Emulator::Emulator(const std::string& romPath) {
    mLogSetDefaultLogger(&g_logger);
    m_core = mCoreFind(romPath.c_str());
    if (!m_core) throw std::runtime_error(romPath + " is not a ROM image the emulator can run");
    if (!m_core->init(m_core)) {
        m_core = nullptr;  // half set up: not safe to deinit; the process is about to end
        throw std::runtime_error("the emulator core did not start for " + romPath);
    }
    // No BIOS file configured: the core runs its built-in BIOS.
    mCoreInitConfig(m_core, nullptr);
    m_core->desiredVideoDimensions(m_core, &m_width, &m_height);
    m_video.assign(static_cast<size_t>(m_width) * m_height, 0);
    m_core->setVideoBuffer(m_core, m_video.data(), m_width);
    if (!mCoreLoadFile(m_core, romPath.c_str())) {
        mCoreConfigDeinit(&m_core->config);
        m_core->deinit(m_core);
        m_core = nullptr;
        throw std::runtime_error(romPath + " could not be loaded into the emulator");
    }
    m_core->reset(m_core);
}

Emulator::~Emulator() {
    if (!m_core) return;
    m_core->unloadROM(m_core);
    mCoreConfigDeinit(&m_core->config);
    m_core->deinit(m_core);
}

void Emulator::RunFrame() {
    m_core->runFrame(m_core);
    ++m_frames;
}

std::vector<uint8_t> Emulator::Read(uint32_t address, uint32_t length) const {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(m_core->rawRead8(m_core, address + i, -1));
    return bytes;
}

uint32_t Emulator::Read32(uint32_t address) const { return m_core->rawRead32(m_core, address, -1); }

std::vector<uint8_t> Emulator::ScreenRgb() const {
    std::vector<uint8_t> rgb;
    rgb.reserve(m_video.size() * 3);
    for (const uint32_t pixel : m_video) {
        rgb.push_back(static_cast<uint8_t>(pixel));
        rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    }
    return rgb;
}

}  // namespace tovane::emu
