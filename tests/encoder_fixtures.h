// A ROM whose image blocks were made by every LZ77 encoder Tovane knows, including
// streams the two converters made themselves (formats/test/data/lz77/): what an unedited
// write must leave byte for byte, and an edited one code as the block's maker would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovane::test {

struct EncodedBlock {
    uint32_t offset;
    std::string encoder;          // the encoder that made it ("gbagfx")
    std::vector<uint8_t> decoded; // its 16-colour tiles
};

struct EncoderRom {
    std::vector<uint8_t> bytes;
    std::vector<EncodedBlock> blocks;  // in ROM order, 4-aligned, back to back
    uint32_t palette = 0;              // a 16-colour palette block after them
};

// Blocks of tile-like bytes by each of the four encoders, then the converters' own
// fixture streams, with a pointer to each in a table at 0x200; filler 0xFF after them.
EncoderRom BuildEncoderRom();

// The fixture stream file of formats/test/data/lz77/ (e.g. "tiles.grit.lz").
std::vector<uint8_t> EncoderFixture(const std::string& name);

}  // namespace tovane::test
