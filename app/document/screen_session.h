// A whole background open in the window: where its tileset, map and palette lie, the
// screen they compose, what the pointer is over, a picture imported over it and the
// write of the blocks it makes. It knows no window: the Screen dock and its tests drive it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/gba.h"
#include "scan/listing.h"
#include "screen/screen.h"
#include "writeback/screen_write.h"

namespace tovane {

// Where a tileset or a map lies: the block that decodes at offset, or rawLength bytes
// there as they are.
struct ScreenPart {
    uint32_t offset = 0;
    std::optional<uint32_t> rawLength{};
    friend bool operator==(const ScreenPart&, const ScreenPart&) = default;
};

// The colours: the palette the trace or the index offers for the tileset, a palette block,
// colour words as they lie, or the grey ramp.
enum class ScreenColourSource { automatic, block, raw, grey };

struct ScreenSettings {
    ScreenPart map;
    ScreenPart tiles;
    ScreenColourSource colours = ScreenColourSource::automatic;
    uint32_t paletteOffset = 0;  // block and raw
    // The colour slot (0 to 255) the palette's first colour fills: where the game loads it.
    int32_t firstColour = 0;
    int32_t width = 0;  // entries a row; 0: the size the map's length gives
    ColorMode mode = ColorMode::bpp4;
    bool affine = false;
    friend bool operator==(const ScreenSettings&, const ScreenSettings&) = default;
};

// What the ROM tells of a map: the trace beside it first (ROM.uses.json names the map
// block with its tileset and palette), the listing's guess second (scan/map_guess.h).
struct ScreenGuess {
    ScreenSettings settings{};
    bool traced = false;
};
// Nothing when neither names a tileset for the block at mapOffset. The guess reads the
// ROM's index files as they are; a trace file that cannot be read is passed over.
std::optional<ScreenGuess> GuessScreen(const std::string& romPath, uint32_t mapOffset);

// Where the trace saw the map's background in video memory, when it drew the map there
// from the tileset at tilesOffset and recorded one character base: the room the tileset
// has before its screen block. Nothing without such a trace (or a readable one).
std::optional<VramPlacement> TracedPlacement(const std::string& romPath, uint32_t mapOffset, uint32_t tilesOffset);

// Marks the rows of the map blocks the trace beside the ROM names with their tileset
// (over what MarkMaps guessed); a listing without a readable trace stays as it is.
void MarkTracedMaps(const std::string& romPath, IndexListing& listing);

// The entry under a pixel of the screen and where it sits in the map.
struct ScreenCell {
    int32_t x = 0, y = 0;  // in entries
    int32_t index = 0;     // the entry's number in the map
    uint32_t byte = 0;     // its first byte in the map's bytes
    ScreenEntry entry{};
};

class ScreenSession {
public:
    // Reads the ROM and draws the screen. UserError when the settings make no screen (no
    // block at an offset, a map of no size the shape takes); file errors as CFileException.
    void Open(const std::string& romPath, const ScreenSettings& settings);
    void Close();
    bool IsOpen() const { return m_open; }

    const std::string& RomPath() const { return m_rom; }
    const ScreenSettings& Settings() const { return m_settings; }
    const ScreenShape& Shape() const { return m_shape; }
    // The screen as drawn: the ROM's, or the one an import makes.
    const CIndexedBitmap& Picture() const { return m_picture; }
    int32_t TileCount() const;
    // The palette shown (block or raw), when there is one: its offset.
    std::optional<uint32_t> PaletteOffset() const;
    // "32 x 32 entries, 16 colours, screen blocks; map 0x…, tileset 0x… (38 tiles), palette 0x…".
    std::string Description() const;

    std::optional<ScreenCell> CellAt(int32_t px, int32_t py) const;
    // "Entry 37 (5, 1): tile 12, h-flip, bank 2; map byte 0x4A" (and its ROM offset when raw).
    std::string HoverText(int32_t px, int32_t py) const;

    // Writes the picture (bank x 16 + colour for 16 colours) to path (.png or .gif).
    void SaveAs(const std::string& path) const;

    // Cuts the picture at path into the tileset and map it makes and shows them; UserError
    // with the importer's reason when it refuses (a tileset past the room the trace saw
    // before the screen block too), the screen left as it was.
    const ScreenImport& Import(const std::string& path);
    // The same from a picture in memory (a test, an edit).
    const ScreenImport& Import(const CIndexedBitmap& picture);
    bool ImportPending() const { return m_import.has_value(); }
    // Whether the ROM on disk no longer holds the tileset and map the screen was read from
    // (another program wrote it): an import made over them would undo that write.
    bool ChangedOnDisk() const;

    // The blocks the import writes: tileset and map, and the palette when asked (its
    // colours the picture's where they changed). UserError when nothing is imported or
    // no palette is shown to write over.
    struct WriteChoice {
        bool palette = false;
        bool tilesToFree = false;
        bool mapToFree = false;
        ScreenWriteOptions options{};
    };
    ScreenWritePlan PlanWrite(const WriteChoice& choice) const;
    // Commits a plan of PlanWrite and shows the ROM as it now is (moved blocks followed).
    CommitOutcome Commit(ScreenWritePlan& plan);

private:
    void Render();

    bool m_open = false;
    std::string m_rom;
    ScreenSettings m_settings;
    ScreenShape m_shape;
    std::vector<uint8_t> m_romTiles, m_romMap;  // as the ROM holds them
    std::vector<uint8_t> m_tiles, m_map;        // shown: the ROM's or the import's
    std::vector<uint8_t> m_paletteWords;        // the palette block's or raw words, as they are
    std::optional<uint32_t> m_paletteOffset;
    std::optional<VramPlacement> m_placement;  // the trace's, for the import's room
    std::array<ColorEntry, 256> m_colours{};
    std::optional<ScreenImport> m_import;
    std::array<ColorEntry, 256> m_importColours{};
    int32_t m_importColourCount = 0;
    CIndexedBitmap m_picture;
};

}  // namespace tovane
