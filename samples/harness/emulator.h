// A console without a window: libmgba's GBA core with its built-in BIOS, run frame by
// frame, its screen and memory read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct mCore;

namespace tovane::emu {

class Emulator {
public:
    // Loads the ROM and resets the console; throws std::runtime_error naming the file.
    explicit Emulator(const std::string& romPath);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void RunFrame();
    uint32_t FramesRun() const { return m_frames; }

    // Bytes as the CPU sees them at these addresses (no side effects on the console).
    std::vector<uint8_t> Read(uint32_t address, uint32_t length) const;
    uint32_t Read32(uint32_t address) const;

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }
    // The last frame drawn, 3 bytes (red, green, blue) per pixel, rows top to bottom.
    std::vector<uint8_t> ScreenRgb() const;

private:
    mCore* m_core = nullptr;
    unsigned m_width = 0, m_height = 0;
    std::vector<uint32_t> m_video;  // the core's pixel format: 0x00BBGGRR per pixel
    uint32_t m_frames = 0;
};

}  // namespace tovane::emu
