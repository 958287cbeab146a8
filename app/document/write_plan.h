// A write decided before anything is written: each part (the image block, the palette
// block) with where it goes, the bytes it puts there, the pointers it changes, and what
// a user must be told or asked first. The document plans against the ROM as it is on
// disk, a view asks the questions, and the document commits the plan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/dialog_host.h"
#include "formats/block_format.h"
#include "writeback/free_space.h"
#include "writeback/rom_transaction.h"

namespace tovane {

// What a write of the image alone does with a picture whose colours are its own (an
// import, a palette file) and not the ROM palette's that will show it: the plan asks,
// or the palette is written too, or the picture is mapped onto the ROM palette's
// colours (Import by Colour's rule), or its indices are written as they are.
enum class ColourChoice { ask, writePalette, remap, asIs };

// What a write is asked to do: the export options dialog's choices.
struct WriteRequest {
    bool image = true;
    bool palette = false;
    uint32_t imageTarget = 0;    // where the image block goes (its current offset: in place)
    uint32_t paletteTarget = 0;  // the same for the palette block
    bool autoAbort = true;       // an in-place block larger than the old one is refused
    bool fixPointers = false;
    bool bestCompression = false;
    // The format the blocks are written in; nullptr: each block's own (LZ77 where none is).
    const BlockFormat* format = nullptr;
    // The image block holds only the picture's first numTiles tiles (0: all of them).
    int32_t numTiles = 0;
    // The answers given so far to the plan's questions, part by part (image first):
    // whether a moved block may overwrite what its target holds.
    std::vector<bool> answers{};
    // The answer to the plan's first question, when another program changed the ROM or
    // its index files under an imported picture: write it all the same.
    bool overChange = false;
    ColourChoice colours = ColourChoice::ask;
};

// What a write did with each part it was asked for.
struct PartOutcome {
    bool image = true;
    uint32_t offset = 0;  // where it was written, or was to go
    bool written = false;
    bool moved = false;
    uint32_t length = 0;  // the stream written, without padding
    std::optional<uint32_t> substitutedFrom{};  // the greedy stream's length, when the optimal one was written
    const char* substitutedEncoder = nullptr;   // the encoder of that stream when not the greedy one
    const char* format = nullptr;   // the format's name ("LZ77"); nullptr for raw bytes
    const char* encoder = nullptr;  // the encoder's name ("gbagfx"), as `list --json` gives it
    bool ownEncoder = false;        // the encoder that made the block written over
    std::vector<uint32_t> pointers{};           // where pointers to the moved block were changed
    // Listed blocks that a block written in place past its old end covers (auto abort off).
    std::vector<BlockExtent> overwritten{};
};

struct PlannedPart {
    PartOutcome outcome;  // written: what the commit will do
    bool raw = false;     // raw bytes back in place (a raw view), uncompressed
    uint32_t current = 0; // the block's offset now
    std::vector<uint8_t> bytes{};  // what goes to outcome.offset
    // Told before the commit, in order: refusals of this part, the size report of a block
    // too big for its place.
    std::vector<Message> messages{};
    // A question about this part, and whether the answer is still wanted (the part is
    // written only on a yes): a move over listed blocks or bytes that are not filler, or
    // a write in place that changes the block's decoded size.
    enum class Asks { overwrite, sizeChange };
    std::optional<Message> question{};
    Asks asks = Asks::overwrite;
    bool unanswered = false;
};

struct WritePlan {
    // Asked before any part when another program changed the ROM or its index files
    // under an imported picture (no part is planned until it is answered yes).
    std::optional<Message> changeQuestion{};
    // Asked next (request.colours is ask) when the image alone is written and the
    // picture's colours are not the ROM palette's: answered with a ColourChoice.
    std::optional<Message> colourQuestion{};
    // The picture as a remap made it (ColourChoice::remap): what is written, and what
    // the document shows once committed.
    std::optional<CIndexedBitmap> remapped{};
    std::vector<PlannedPart> parts;
    std::unique_ptr<RomTransaction> rom;  // the ROM as read for the plan
    // The first part whose question still wants an answer: ask it, add the answer to the
    // request and plan again.
    const PlannedPart* Unanswered() const {
        for (const PlannedPart& part : parts)
            if (part.unanswered) return &part;
        return nullptr;
    }
};

// The answers of the colour question, in the order ColourChoice names them after ask.
inline constexpr const char* kColourChoiceTexts[] = {"Write the Palette Too", "Remap to the ROM's Palette",
                                                     "Write the Indices as They Are"};
// "The picture's colours are its own, not those of the palette at 0x... that shows it in
// the ROM": the first sentence of the colour question and of the command line's warning.
std::string OwnColoursText(uint32_t paletteOffset);

// "Find free space" without a place: the new block would pass 32 MiB.
std::string NoFreeSpaceText(bool image, uint32_t size);
// "the listed block(s) at 0x..., 0x... and 0x...".
std::string OverwrittenText(const std::vector<BlockExtent>& blocks);
// The formats a block can be written in, in the table's order (formats/block_format.h):
// their names ("LZ77") and the keys the command line takes ("lz77").
std::vector<const BlockFormat*> WriteFormats();
// The format of that key; nullptr when none.
const BlockFormat* WriteFormatByKey(const std::string& key);

// How a written part was coded: "LZ77 by the gbagfx encoder, the block's own", "LZ77 by
// the greedy encoder"; empty for raw bytes.
std::string CodingText(const PartOutcome& part);
// The one report after a write where a part was refused while another was written, or a
// stream other than the one asked for was written; nothing when all went as asked.
std::optional<std::string> WriteReportText(const std::vector<PartOutcome>& parts);

}  // namespace tovane
