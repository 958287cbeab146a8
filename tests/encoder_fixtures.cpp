/*
 * Builds a ROM of LZ77 blocks with the encoder's name kept for each. The streams are gathered
 * first, some encoded here and some read from fixture files; then each is decoded, placed at the
 * next 4-aligned offset and entered in the pointer table. A palette block and its pointer close
 * the ROM.
 */
#include "tests/encoder_fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "formats/lz77.h"
#include "tests/rom_builder.h"

namespace tovane::test {

std::vector<uint8_t> EncoderFixture(const std::string& name) {
    const std::string path = std::string(TOVANE_SOURCE_DIR) + "/formats/test/data/lz77/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

EncoderRom BuildEncoderRom() {
    EncoderRom out;
    RomBuilder rom(0x20000, 0xFF);
    rom.Title("ENCODERS");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    constexpr auto kEncoders = static_cast<int32_t>(std::size(lz77::kEncoderNames));
    for (int32_t e = 0; e < kEncoders; ++e) {
        for (const size_t tiles : {24u, 96u}) {  // whole 16-colour tiles
            const std::vector<uint8_t> decoded = TileLikeBytes(tiles * 32, static_cast<uint32_t>(40 + e));
            // The same input and options give the same stream, so the search below ends at e at
            // the latest.
            std::vector<uint8_t> stream = lz77::Encode(decoded, {.minDisp = 1, .encoder = e});
            // Where an encoder earlier in the list makes the same stream, that one is named.
            int32_t first = 0;
            while (lz77::Encode(decoded, {.minDisp = 1, .encoder = first}) != stream) ++first;
            streams.emplace_back(lz77::kEncoderNames[first], std::move(stream));
        }
    }
    for (const char* name : {"tiles", "sheet"})
        for (const char* tool : {"gbagfx", "grit"})
            streams.emplace_back(tool, EncoderFixture(std::string(name) + "." + tool + ".lz"));
    uint32_t at = 0x1000;
    uint32_t table = 0x200;
    for (auto& [encoder, stream] : streams) {
        std::vector<uint8_t> decoded(lz77::DeclaredSize(stream));
        // The decoded bytes kept for the tests come from the stream, as the fixture files bring no
        // plain data along.
        if (lz77::Decode(stream, decoded).status != BlockStatus::clean) throw std::runtime_error("bad fixture stream");
        rom.Bytes(at, stream);
        rom.Pointer(table, at);
        table += 4;
        out.blocks.push_back({at, encoder, std::move(decoded)});
        // Rounds up to a multiple of 4: a stream of 0x12D bytes at 0x1000 ends at 0x112D, so the
        // next one starts at 0x1130.
        at = (at + static_cast<uint32_t>(stream.size()) + 3) & ~3u;
    }
    out.palette = at;
    std::vector<uint8_t> words(32);
    // Colour i is the little-endian word i * 0x102, so colour 5 is 0x050A and all 16 differ.
    for (size_t i = 0; i < 16; ++i) words[2 * i] = static_cast<uint8_t>(i * 2), words[2 * i + 1] = static_cast<uint8_t>(i);
    rom.Block(at, words);
    rom.Pointer(table, at);
    out.bytes = rom.Data();
    return out;
}

}  // namespace tovane::test
