/*
 * Finds which tiles, map and colours make up a screen in a ROM, draws it, and carries an edited
 * picture back to the ROM. Open reads the parts and Render draws them; Import replaces the working
 * tiles and map, PlanWrite turns the import into block requests, and Commit writes the plan and
 * opens the screen again at its new offsets. That order is required: Import needs an open screen
 * and PlanWrite needs an import. Where a trace file beside the ROM knows the map, it is asked
 * before the index files.
 */
#include "app/document/screen_session.h"

#include <algorithm>
#include <filesystem>

#include "emu/screen_uses.h"
#include "emu/uses_file.h"
#include "exchange/extract.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/side_files.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/map_guess.h"
#include "scan/scanner.h"

namespace tovane {
namespace {

// The trace's screen of this map, when the file beside the ROM can be read and names one.
std::optional<emu::TracedScreen> TracedScreenAt(const std::string& romPath, uint32_t mapOffset) {
    try {
        if (const std::optional<emu::TraceFile> trace = emu::ReadTraceFile(romPath))
            return emu::TracedScreenOf(*trace, mapOffset);
    } catch (const UserError&) {
        // A damaged trace names no screen; the listing's guess still may.
    } catch (const CFileException&) {
    }
    return std::nullopt;
}

// The overload with an error code makes a failed lookup count as absent instead of throwing.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Only a raw source gets a length; ReadPart takes a part without one as a block to decode.
ScreenPart PartOf(const emu::SourceRef& source) {
    ScreenPart part{.offset = source.offset};
    if (source.format == emu::SourceFormat::raw) part.rawLength = source.length;
    return part;
}

// Gives a part's plain bytes, copied when it is raw and decoded when it is a block, or throws a
// message in which `what` names the part.
std::vector<uint8_t> ReadPart(std::span<const uint8_t> rom, const ScreenPart& part, const char* what) {
    std::vector<uint8_t> bytes;
    if (part.rawLength) {
        // Subtracts only once the offset is known to be inside, so no sum can overflow. In a ROM
        // of 0x1000 bytes, offset 0xFF0 leaves 0x10 bytes, and a length of 0x20 is refused.
        if (*part.rawLength == 0 || part.offset >= rom.size() || rom.size() - part.offset < *part.rawLength)
            throw UserError(std::string("The raw ") + what + " at " + Hex0x8(part.offset) + " (" + HexSize(*part.rawLength) +
                            " bytes) is not inside the ROM.");
        bytes.assign(rom.begin() + part.offset, rom.begin() + part.offset + *part.rawLength);
        return bytes;
    }
    if (const BlockResult result = DecodeBlock(rom, part.offset, bytes); result != BlockResult::decoded)
        throw UserError(std::string("No ") + what + " at " + Hex0x8(part.offset) + ": " + BlockMessage(result, rom, part.offset));
    return bytes;
}

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

// A traced screen with a known tileset settles the parts and the mode, and the colours too when
// the trace has them. Otherwise the listing's map row gives just the two offsets, and mode and
// colours stay as ScreenSettings starts them. Nothing comes back when the image index is missing
// or no row marked as a map starts at mapOffset.
std::optional<ScreenGuess> GuessScreen(const std::string& romPath, uint32_t mapOffset) {
    if (const auto traced = TracedScreenAt(romPath, mapOffset); traced && traced->tiles) {
        ScreenGuess guess{.traced = true};
        ScreenSettings& s = guess.settings;
        s.map = PartOf(traced->map);
        s.tiles = PartOf(*traced->tiles);
        s.mode = traced->colors == 256 ? ColorMode::bpp8 : ColorMode::bpp4;
        // Without its first colour a palette cannot be put in the right slots, so the colour
        // settings are then left alone.
        if (traced->palette && traced->firstColour) {
            s.colours = traced->palette->source.format == emu::SourceFormat::raw ? ScreenColourSource::raw
                                                                                 : ScreenColourSource::block;
            s.paletteOffset = traced->palette->source.offset;
            s.firstColour = *traced->firstColour;
        }
        return guess;
    }
    if (!Exists(ImageIndexPath(romPath))) return std::nullopt;
    IndexListing listing = ListIndexFiles(romPath);
    // Has to run before the loop, which relies on the map marks and tilesets in the rows.
    MarkMapsInFile(romPath, listing);
    for (const ListedImage& row : listing.images) {
        if (!row.map || EntryOffset(row.entry) != mapOffset) continue;
        ScreenGuess guess;
        guess.settings.map.offset = mapOffset;
        guess.settings.tiles.offset = row.tileset;
        return guess;
    }
    return std::nullopt;
}

// The placement belongs to one map with one tileset: a tileset other than the trace's gets none,
// nor does a trace lacking either base.
std::optional<VramPlacement> TracedPlacement(const std::string& romPath, uint32_t mapOffset, uint32_t tilesOffset) {
    const auto traced = TracedScreenAt(romPath, mapOffset);
    if (!traced || !traced->tiles || traced->tiles->offset != tilesOffset || !traced->charBase || !traced->screenBlock)
        return std::nullopt;
    return VramPlacement{.charBase = *traced->charBase, .screenBlock = *traced->screenBlock};
}

// Puts what the trace saw over the listing's own guesses. A missing or damaged trace leaves the
// listing unchanged.
void MarkTracedMaps(const std::string& romPath, IndexListing& listing) {
    std::optional<emu::TraceFile> trace;
    try {
        trace = emu::ReadTraceFile(romPath);
    } catch (const UserError&) {
    } catch (const CFileException&) {
    }
    if (!trace) return;
    for (const emu::TracedScreen& screen : emu::TracedScreens(*trace)) {
        if (!screen.tiles || screen.map.format == emu::SourceFormat::raw) continue;
        // Runs through all rows without stopping, so duplicates of an offset are marked alike; a
        // later screen of the same map replaces the tileset set by an earlier one.
        for (ListedImage& row : listing.images) {
            if (EntryOffset(row.entry) != screen.map.offset) continue;
            row.map = true;
            row.tileset = screen.tiles->offset;
        }
    }
}

// Reads, checks and colours everything in locals and sets the members only afterwards, so a part,
// shape or palette that is refused leaves the screen shown before as it was.
void ScreenSession::Open(const std::string& romPath, const ScreenSettings& settings) {
    const std::vector<uint8_t> rom = ReadRomForScan(romPath);
    std::vector<uint8_t> map = ReadPart(rom, settings.map, "map");
    std::vector<uint8_t> tiles = ReadPart(rom, settings.tiles, "tileset");
    const ScreenKind kind = settings.affine ? ScreenKind::affine : ScreenKind::text;
    // An affine screen is taken as 256-colour whatever mode the settings name.
    const ShapeResult shape =
        ScreenShapeFor(kind, settings.affine ? ColorMode::bpp8 : settings.mode, static_cast<int32_t>(map.size()), settings.width);
    if (!shape.shape) throw UserError("The map at " + Hex0x8(settings.map.offset) + ": " + shape.why);

    // The colours: what the settings name, else the trace's palette, else the index's.
    ScreenSettings resolved = settings;
    // Ends as grey, block or raw, so the settings kept below name a concrete source. Grey stays
    // when neither the trace nor the palette index has an answer.
    if (resolved.colours == ScreenColourSource::automatic) {
        resolved.colours = ScreenColourSource::grey;
        const auto traced = TracedScreenAt(romPath, settings.map.offset);
        if (traced && traced->palette && traced->firstColour) {
            resolved.colours = traced->palette->source.format == emu::SourceFormat::raw ? ScreenColourSource::raw
                                                                                        : ScreenColourSource::block;
            resolved.paletteOffset = traced->palette->source.offset;
            resolved.firstColour = *traced->firstColour;
        } else if (Exists(PaletteIndexPath(romPath))) {
            const std::vector<uint32_t> entries = ReadIndexEntries(PaletteIndexPath(romPath));
            // A 16-colour screen's banks are in a 256-colour palette.
            const ColorMode paletteKind = ColorMode::bpp8;
            // An offset of 0 stands for no palette found.
            if (const PaletteChoice choice = ChoosePalette(entries, settings.tiles.offset, paletteKind); choice.offset != 0) {
                resolved.colours = ScreenColourSource::block;
                resolved.paletteOffset = choice.offset;
                resolved.firstColour = 0;
            }
        }
    }
    std::vector<uint8_t> words;
    if (resolved.colours == ScreenColourSource::block) {
        if (const BlockResult result = DecodeBlock(rom, resolved.paletteOffset, words); result != BlockResult::decoded)
            throw UserError("No palette at " + Hex0x8(resolved.paletteOffset) + ": " +
                            BlockMessage(result, rom, resolved.paletteOffset));
    } else if (resolved.colours == ScreenColourSource::raw) {
        if (resolved.paletteOffset >= rom.size())
            throw UserError("The ROM ends before " + Hex0x8(resolved.paletteOffset) + ": no colour words there.");
        // Only raw.length bytes of the area are colour words; PlanWrite later gives the size kept
        // here as the palette's raw length.
        const RawPalette raw = RawPaletteFrom(std::span<const uint8_t>(rom).subspan(resolved.paletteOffset));
        words.assign(raw.area.begin(), raw.area.begin() + raw.length);
    }
    std::array<ColorEntry, 256> colours{};
    // Fewer than two bytes hold no colour word, so the ramp stands in for such a palette too.
    if (resolved.colours == ScreenColourSource::grey || words.size() < 2) {
        const auto& ramp = GreyRamp(shape.shape->mode);
        colours = ScreenColours(std::span<const ColorEntry>(ramp.data(), static_cast<size_t>(ColorCount(shape.shape->mode))));
    } else if (resolved.firstColour == 0) {
        std::vector<ColorEntry> table;
        // Two bytes a colour, at most 256 colours, and an odd last byte is dropped: 33 bytes give
        // 16 colours.
        for (size_t i = 0; i + 1 < words.size() && table.size() < 256; i += 2)
            table.push_back(PaletteWordToEntry(PaletteWordAt(words.data() + i)));
        colours = ScreenColours(table);
    } else {
        // The palette's first word goes to slot firstColour, the shift PlanWrite undoes when it
        // looks for a slot's word.
        const std::array<uint16_t, 256> placed = emu::PlacedPaletteWords(words, resolved.firstColour);
        for (size_t i = 0; i < placed.size(); ++i) colours[i] = PaletteWordToEntry(placed[i]);
    }

    m_rom = romPath;
    m_settings = resolved;
    m_shape = *shape.shape;
    // The ROM's parts are kept apart from the working copies: each import is converted against
    // them, and ChangedOnDisk compares the file with them.
    m_romTiles = std::move(tiles);
    m_romMap = std::move(map);
    m_tiles = m_romTiles;
    m_map = m_romMap;
    m_paletteWords = std::move(words);
    m_paletteOffset = resolved.colours == ScreenColourSource::block || resolved.colours == ScreenColourSource::raw
                          ? std::optional<uint32_t>(resolved.paletteOffset)
                          : std::nullopt;
    m_colours = colours;
    m_placement = TracedPlacement(romPath, settings.map.offset, settings.tiles.offset);
    // An import was made for the parts just replaced and must not be written over the new ones.
    m_import.reset();
    m_open = true;
    Render();
}

// The parts and settings stay in memory; the methods that need a screen test m_open first.
void ScreenSession::Close() {
    m_open = false;
    m_import.reset();
    m_picture = CIndexedBitmap();
}

// Draws into a local and moves it in only on success, so a screen that is too large leaves the
// earlier picture in place.
void ScreenSession::Render() {
    CIndexedBitmap picture;
    if (!RenderScreen(m_shape, m_tiles, m_map, m_colours, picture))
        throw UserError("The screen of " + std::to_string(m_shape.width) + " x " + std::to_string(m_shape.height) +
                        " entries is larger than a picture can be.");
    m_picture = std::move(picture);
}

// Counts whole tiles: 100 bytes at 32 bytes a tile are 3.
int32_t ScreenSession::TileCount() const {
    return static_cast<int32_t>(m_tiles.size() / static_cast<size_t>(TileBytes(m_shape.mode)));
}

std::optional<uint32_t> ScreenSession::PaletteOffset() const { return m_paletteOffset; }

// Built from the resolved settings, so it names the palette Open chose and not the request for an
// automatic one.
std::string ScreenSession::Description() const {
    if (!m_open) return {};
    const auto where = [](const char* name, const ScreenPart& part) {
        return std::string(name) + (part.rawLength ? " raw " : " ") + Hex0x8(part.offset);
    };
    std::string text = std::to_string(m_shape.width) + " x " + std::to_string(m_shape.height) + " entries, ";
    text += m_shape.kind == ScreenKind::affine ? std::string("affine")
                                               : std::to_string(ColorCount(m_shape.mode)) + " colours" +
                                                     (m_shape.layout == ScreenLayout::screenBlocks ? ", screen blocks" : ", rows");
    text += "; " + where("map", m_settings.map) + ", " + where("tileset", m_settings.tiles) + " (" +
            std::to_string(TileCount()) + " tiles), ";
    if (m_paletteOffset)
        text += (m_settings.colours == ScreenColourSource::raw ? "raw palette " : "palette ") + Hex0x8(*m_paletteOffset) +
                (m_settings.firstColour != 0 ? " from colour " + std::to_string(m_settings.firstColour) : "");
    else
        text += "grey ramp";
    if (m_import) text += "; imported, not written";
    return text;
}

// A cell is 8 x 8 pixels, so pixel (17, 9) is in cell (2, 1). Negative pixels are refused before
// the division, which rounds towards zero and would put -3 in cell 0.
std::optional<ScreenCell> ScreenSession::CellAt(int32_t px, int32_t py) const {
    if (!m_open || px < 0 || py < 0) return std::nullopt;
    const int32_t x = px / 8, y = py / 8;
    if (x >= m_shape.width || y >= m_shape.height) return std::nullopt;
    ScreenCell cell{.x = x, .y = y, .index = EntryIndex(m_shape, x, y)};
    // Text entries take two bytes and affine ones a single byte: index 33 is at byte 66 or at byte
    // 33.
    cell.byte = static_cast<uint32_t>(cell.index) * (m_shape.kind == ScreenKind::text ? 2u : 1u);
    cell.entry = EntryAt(m_shape, m_map, x, y);
    return cell;
}

std::string ScreenSession::HoverText(int32_t px, int32_t py) const {
    const std::optional<ScreenCell> cell = CellAt(px, py);
    if (!cell) return {};
    std::string text = "Entry " + std::to_string(cell->index) + " (" + std::to_string(cell->x) + ", " +
                       std::to_string(cell->y) + "): tile " + std::to_string(cell->entry.tile);
    if (m_shape.kind == ScreenKind::text) {
        if (cell->entry.hflip) text += ", h-flip";
        if (cell->entry.vflip) text += ", v-flip";
        text += ", bank " + std::to_string(cell->entry.bank);
    }
    text += "; map byte " + HexSize(cell->byte);
    // Only a raw map lies in the ROM byte for byte; a position in a decoded block has no ROM
    // offset of its own.
    if (m_settings.map.rawLength) text += " (ROM " + Hex0x8(m_settings.map.offset + cell->byte) + ")";
    // The shape can cover more entries than the map has bytes for; such a cell is still described,
    // with this note.
    if (cell->byte >= m_map.size()) text += ", past the map's end";
    return text;
}

// After an import this saves the screen as redrawn from the converted tiles and map in the ROM's
// colours, not the imported picture itself.
void ScreenSession::SaveAs(const std::string& path) const {
    if (!m_open) throw UserError("No screen is shown.");
    RefuseOutputOverRomFiles(path, m_rom);
    if (SavePicture(m_picture, path) == SaveResult::noEncoder)
        throw UserError("A screen is saved as .png or .gif, not as " + path + ".");
}

const ScreenImport& ScreenSession::Import(const std::string& path) {
    CIndexedBitmap picture;
    std::string why;
    switch (LoadPicture(path, picture, &why)) {
    case LoadResult::loaded: break;
    case LoadResult::notIndexed: throw UserError("Error: Image is not Indexed: " + path + " (" + why + ")");
    case LoadResult::unreadable: throw UserError(path + " cannot be read: " + why);
    }
    // The other overload knows no file name, so its refusals get the path put in front here.
    try {
        return Import(picture);
    } catch (const UserError& refusal) {
        throw UserError(path + ": " + refusal.what());
    }
}

// Converts the picture to tiles and a map and redraws from those, so the view shows what a write
// would store. The colours on screen stay those of Open; the picture's own are set aside for
// PlanWrite.
const ScreenImport& ScreenSession::Import(const CIndexedBitmap& picture) {
    if (!m_open) throw UserError("No screen is shown.");
    // Starts from the ROM's parts and not from m_tiles and m_map, so a second import does not
    // build on the first.
    ScreenImportResult result = ImportScreen(m_shape, picture, m_romTiles, m_romMap, 0, m_placement);
    if (!result.import) throw UserError(Capitalised(result.why));
    m_import = std::move(result.import);
    // Slots from this count on may hold colours of an earlier import, so PlanWrite must not read
    // past it.
    m_importColourCount = std::min<int32_t>(picture.GetMaxColorTableEntries(), 256);
    for (int32_t i = 0; i < m_importColourCount; ++i) m_importColours[static_cast<size_t>(i)] = picture.ColorTable()[i];
    m_tiles = m_import->tiles;
    m_map = m_import->map;
    Render();
    return *m_import;
}

// Compares the tiles and map themselves instead of a file stamp, so a change elsewhere in the ROM
// does not count, while a part that can no longer be read does.
bool ScreenSession::ChangedOnDisk() const {
    if (!m_open) return false;
    try {
        const std::vector<uint8_t> rom = ReadRomForScan(m_rom);
        return ReadPart(rom, m_settings.tiles, "tileset") != m_romTiles || ReadPart(rom, m_settings.map, "map") != m_romMap;
    } catch (const UserError&) {
        return true;
    } catch (const CFileException&) {
        return true;
    }
}

// Asks for the tiles and the map each time and for the palette only when chosen. A request carries
// the block's present offset, its new bytes and, for raw data, its length; the writing itself is
// left to Commit.
ScreenWritePlan ScreenSession::PlanWrite(const WriteChoice& choice) const {
    if (!m_import) throw UserError("Import a screen picture first: nothing to write.");
    std::vector<ScreenBlockRequest> requests;
    requests.push_back({.block = ScreenBlock::tiles, .current = m_settings.tiles.offset, .decoded = m_import->tiles,
                        .toFree = choice.tilesToFree, .rawLength = m_settings.tiles.rawLength});
    requests.push_back({.block = ScreenBlock::map, .current = m_settings.map.offset, .decoded = m_import->map,
                        .toFree = choice.mapToFree, .rawLength = m_settings.map.rawLength});
    if (choice.palette) {
        if (!m_paletteOffset) throw UserError("The screen shows the grey ramp: there is no palette to write.");
        // A colour the picture left as it was keeps its word (bit 15 too).
        std::vector<uint8_t> bytes = m_paletteWords;
        for (int32_t slot = 0; slot < m_importColourCount; ++slot) {
            // With firstColour 16, slot 18 is at byte (18 - 16) * 2 = 4. Slots before the
            // palette's first colour or past its last word have no place in it and are skipped.
            const int64_t at = static_cast<int64_t>(slot - m_settings.firstColour) * 2;
            if (at < 0 || at + 1 >= static_cast<int64_t>(bytes.size())) continue;
            const ColorEntry was = PaletteWordToEntry(PaletteWordAt(bytes.data() + at));
            const ColorEntry now = m_importColours[static_cast<size_t>(slot)];
            if (was.red != now.red || was.green != now.green || was.blue != now.blue)
                PutPaletteWord(bytes.data() + at, EntryToPaletteWord(now));
        }
        ScreenBlockRequest palette{.block = ScreenBlock::palette, .current = *m_paletteOffset, .decoded = std::move(bytes)};
        if (m_settings.colours == ScreenColourSource::raw) palette.rawLength = static_cast<uint32_t>(m_paletteWords.size());
        requests.push_back(std::move(palette));
    }
    return PlanScreenWrite(m_rom, std::move(requests), choice.options);
}

// Writes the plan, then opens the screen again from the file, so the parts in memory are those now
// in the ROM. Opening also drops the import, so another PlanWrite needs a new one.
CommitOutcome ScreenSession::Commit(ScreenWritePlan& plan) {
    const CommitOutcome outcome = CommitScreenWrite(plan);
    // Starts from the settings in use, so blocks that stayed keep their offsets, and the colour
    // source already resolved is used again instead of being chosen anew.
    ScreenSettings next = m_settings;
    for (const PlannedScreenBlock& block : plan.blocks) {
        if (!block.moved) continue;
        if (block.block == ScreenBlock::tiles) next.tiles.offset = block.offset;
        if (block.block == ScreenBlock::map) next.map.offset = block.offset;
        if (block.block == ScreenBlock::palette) next.paletteOffset = block.offset;
    }
    Open(m_rom, next);
    return outcome;
}

}  // namespace tovane
