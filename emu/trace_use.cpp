/*
 * Keeps the trace found beside a ROM and answers from it how a viewer should draw the block at an
 * offset. Load reads the trace and remembers a stamp of the file, and Refresh loads again only
 * when that stamp has changed. Picture finds the block, takes its main use and works out colour
 * mode, width and palette from it; the two forms that are given the ROM then drop whatever the ROM
 * does not hold. Blocks and uses are handed out as pointers into the loaded trace, so they must
 * not be kept past the next Load, Clear or Refresh that reads.
 */
#include "emu/trace_use.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "formats/block_format.h"
#include "platform/file.h"
#include "platform/user_error.h"

namespace tovane::emu {

namespace {

// A bitmap counts only with 256 colours, since one of direct colours has no palette to show.
// Screens and palettes are data about pictures and are left out.
bool IsPictureUse(const BlockUse& use) {
    return use.kind == UseKind::bgTiles || use.kind == UseKind::objTiles ||
           (use.kind == UseKind::bgBitmap && use.colors == 256);
}

// The most frames first, then the earliest seen.
bool Before(const BlockUse& a, const BlockUse& b) {
    // The first frame is negated so that one comparison serves both fields. It is widened first:
    // negating an unsigned 1 would give a huge number and rank it above a first frame of 0. Two
    // equal uses are not before each other, so the one listed first stays.
    return std::tuple(a.frames, -int64_t{a.firstFrame}) > std::tuple(b.frames, -int64_t{b.firstFrame});
}

std::optional<int32_t> WidthOf(const BlockUse& use) {
    if (use.kind != UseKind::objTiles || use.objSizes.empty()) return std::nullopt;
    // The largest object the tiles were drawn as lays one frame of it out per row of tiles.
    const auto largest = std::max_element(use.objSizes.begin(), use.objSizes.end(), [](const auto& a, const auto& b) {
        // Area first, then width: 32x16 and 16x32 both have 512 pixels, and the wider one wins.
        return std::tuple(a.first * a.second, a.first) < std::tuple(b.first * b.second, b.first);
    });
    // In tiles of 8 pixels, and at least 1 even for a recorded width below 8.
    return std::max<int32_t>(largest->first / 8, 1);
}

// The ROM holds the block the trace saw there: raw bytes within it, or a block of the
// length the trace gave. Only the header at the block's offset is looked at.
template <class HeaderAt>
bool InRom(uint64_t romSize, const HeaderAt& headerAt, const SourceRef& source) {
    // Comes first because the steps below rely on it: the subtraction cannot wrap, and a header is
    // asked for only inside the ROM.
    if (source.offset >= romSize) return false;
    // Compares with the room that is left instead of adding offset and length, a sum that could
    // overflow 32 bits. A block ending exactly at the ROM's end fits.
    if (source.format == SourceFormat::raw) return source.length <= romSize - source.offset;
    // Kept in a variable because headerAt may return a vector, which has to live as long as the
    // span over it.
    const auto header = headerAt(source.offset);
    const std::span<const uint8_t> bytes(header);
    return FormatOf(bytes) != nullptr && DeclaredBlockSize(bytes) == source.length;
}

}  // namespace

// Null when the block has no uses or only bitmaps of direct colours. The pointer leads into
// block.uses and is good only as long as that list is unchanged.
const BlockUse* MainUse(const TracedBlock& block) {
    const BlockUse* main = nullptr;
    for (const BlockUse& use : block.uses) {
        if (use.kind == UseKind::bgBitmap && use.colors == 0) continue;
        if (main == nullptr || Before(use, *main)) main = &use;
    }
    return main;
}

// Finds the palette by its place in the ROM, as a viewer picks it: a block or raw words, and a
// bank counted inside them. The console's own bank number plays no part.
std::optional<ShownPalette> ShownPaletteOf(const BlockUse& use) {
    if (!use.palette || !IsPictureUse(use)) return std::nullopt;
    const PaletteUse& p = *use.palette;
    const bool sixteen = use.colors == 16;
    // start is the byte at colour 0 of the bank (or of the whole palette); it lies before
    // the block when the block filled a bank from a later colour on.
    const auto start = static_cast<int64_t>(static_cast<int32_t>(p.start));
    if (p.source.format == SourceFormat::raw) {
        // Within the first 512 bytes a whole bank keeps the offset and gets a number: start 64 is
        // bank 2.
        if (sixteen && start >= 0 && start % 32 == 0 && start < 512)
            return ShownPalette{.raw = true, .offset = p.source.offset, .bank = static_cast<int32_t>(start / 32)};
        // Any other start is folded into the offset, with bank 0: words at 0x800 with start -2 are
        // shown from 0x7FE. The sum is made in 64 bits so that a place before the ROM comes out
        // negative and is refused.
        const int64_t from = int64_t{p.source.offset} + start;
        if (from < 0 || from > int64_t{0xFFFFFFFF}) return std::nullopt;
        return ShownPalette{.raw = true, .offset = static_cast<uint32_t>(from), .bank = 0};
    }
    if (start == 0) return ShownPalette{.raw = false, .offset = p.source.offset, .bank = 0};
    // A bank of a 256-colour block; a viewer shows no bank of a smaller one.
    if (sixteen && p.source.length >= 512 && start > 0 && start % 32 == 0 && start < 512)
        return ShownPalette{.raw = false, .offset = p.source.offset, .bank = static_cast<int32_t>(start / 32)};
    // What is left has no view: a later bank of a small block, or 256 colours that do not begin at
    // the block's first byte.
    return std::nullopt;
}

std::optional<std::string> LayerName(const BlockUse& use) {
    switch (use.kind) {
    case UseKind::objTiles:
    case UseKind::objPalette: return "obj";
    case UseKind::bgTiles:
    case UseKind::bgScreen:
    case UseKind::bgBitmap:
        if (use.layer) return "bg" + std::to_string(*use.layer);
        return std::nullopt;
    case UseKind::bgPalette: return std::nullopt;
    }
    // An enum class can hold a value that has no enumerator, so the end of the function needs a
    // return as well.
    return std::nullopt;
}

// A compressed palette is given by its offset alone and raw words as an offset and length pair;
// the key that does not apply is null.
std::string UseJson(const TracedBlock* block) {
    const BlockUse* use = block != nullptr ? MainUse(*block) : nullptr;
    if (use == nullptr) return "null";
    std::string out = "{\"palette\": ";
    const bool raw = use->palette && use->palette->source.format == SourceFormat::raw;
    out += use->palette && !raw ? std::to_string(use->palette->source.offset) : "null";
    out += ", \"palette_raw\": ";
    out += raw ? "[" + std::to_string(use->palette->source.offset) + ", " + std::to_string(use->palette->source.length) + "]"
               : "null";
    // The bank the console used, which can differ from the one ShownPaletteOf finds inside the
    // palette's block.
    out += ", \"bank\": " + (use->bank ? std::to_string(*use->bank) : std::string("null"));
    // A palette's colours: the 16 of one bank or the 256 of a whole side.
    const int colors = IsPaletteUse(use->kind) ? (use->colors <= 16 ? 16 : 256) : use->colors;
    // A palette use of 48 colours is written as 256 and one of 16 as 16; other uses give their
    // count unchanged.
    out += ", \"colors\": " + std::to_string(colors);
    const std::optional<int32_t> width = WidthOf(*use);
    out += ", \"width\": " + (width ? std::to_string(*width) : std::string("null"));
    const std::optional<std::string> layer = LayerName(*use);
    out += ", \"layer\": " + (layer ? "\"" + *layer + "\"" : std::string("null"));
    out += ", \"first_frame\": " + std::to_string(use->firstFrame) + "}";
    return out;
}

std::optional<TraceUses::Stamp> TraceUses::StampOf(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself and not its target, in keeping with ReadTraceFile, which does
    // not follow one.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{.device = static_cast<uint64_t>(st.st_dev),
                 .inode = static_cast<uint64_t>(st.st_ino),
                 .size = static_cast<uint64_t>(st.st_size),
                 .modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

void TraceUses::Load(std::string romPath) {
    Clear();  // romPath is a copy: Refresh passes m_romPath itself
    m_romPath = std::move(romPath);
    // Set even when no trace turns up, so that Refresh can notice one that appears later.
    m_loaded = true;
    ++m_reads;
    // Taken before the reading: if the file is replaced in between, the old stamp no longer
    // matches and the next Refresh reads again. Taken afterwards, it would hide that change.
    m_stamp = StampOf(TracePath(m_romPath));
    if (!m_stamp) return;
    try {
        m_trace = ReadTraceFile(m_romPath);
    } catch (const UserError& e) {
        // A trace that fails to read leaves m_trace empty and its reason here. The stamp stays, so
        // the same broken file is not read again on each Refresh.
        m_problem = e.what();
    } catch (const CFileException& e) {
        m_problem = e.GetMessage();
    }
}

bool TraceUses::Refresh() {
    if (!m_loaded) return false;
    // An empty stamp stands for no file, so appearing and vanishing count as changes too.
    if (StampOf(TracePath(m_romPath)) == m_stamp) return false;
    Load(m_romPath);
    return true;
}

void TraceUses::Clear() {
    m_romPath.clear();
    m_trace.reset();
    m_stamp.reset();
    m_problem.clear();
    // Refresh does nothing from here until the next Load. The count in m_reads is left as it is.
    m_loaded = false;
}

const TracedBlock* TraceUses::Block(uint32_t offset, bool raw) const {
    if (!m_trace) return nullptr;
    const std::vector<TracedBlock>& blocks = m_trace->blocks;
    // Blocks are in offset order, then format: raw is the last format.
    auto at = std::lower_bound(blocks.begin(), blocks.end(), offset,
                               [](const TracedBlock& b, uint32_t o) { return b.source.offset < o; });
    for (; at != blocks.end() && at->source.offset == offset; ++at)
        if ((at->source.format == SourceFormat::raw) == raw) return &*at;
    return nullptr;
}

std::optional<TracedPicture> TraceUses::Picture(uint32_t offset, bool raw) const {
    const TracedBlock* block = Block(offset, raw);
    if (block == nullptr) return std::nullopt;
    const BlockUse* use = MainUse(*block);
    // Only the main use is asked: a block seen mostly as a palette or a screen gives no picture,
    // even if a lesser use drew tiles from it.
    if (use == nullptr || !IsPictureUse(*use)) return std::nullopt;
    TracedPicture picture;
    picture.block = block;
    picture.use = use;
    picture.mode = use->colors == 256 ? ColorMode::bpp8 : ColorMode::bpp4;
    picture.width = WidthOf(*use);
    // May be empty; the picture is still given, without a palette.
    picture.palette = ShownPaletteOf(*use);
    return picture;
}

std::optional<TracedPicture> TraceUses::Picture(std::span<const uint8_t> rom, uint32_t offset, bool raw) const {
    // Cut at the ROM's end, so a header there can be shorter than usual. InRom has checked the
    // offset before this is called.
    const auto headerAt = [&](uint32_t at) { return rom.subspan(at, std::min(kBlockHeaderSize, rom.size() - at)); };
    std::optional<TracedPicture> picture = Picture(offset, raw);
    if (!picture || !InRom(rom.size(), headerAt, picture->block->source)) return std::nullopt;
    // The use has a palette whenever the picture does, so it can be followed here. The check is on
    // the block the palette came from, not on the offset shown, which may lie a little before it.
    if (picture->palette && !InRom(rom.size(), headerAt, picture->use->palette->source)) picture->palette.reset();
    return picture;
}

// For a ROM that is not in memory. headerAt is called at most twice, with an offset below romSize
// and never for raw sources, and has to stop at the ROM's end by itself.
std::optional<TracedPicture> TraceUses::Picture(uint64_t romSize,
                                                const std::function<std::vector<uint8_t>(uint32_t)>& headerAt,
                                                uint32_t offset, bool raw) const {
    std::optional<TracedPicture> picture = Picture(offset, raw);
    if (!picture || !InRom(romSize, headerAt, picture->block->source)) return std::nullopt;
    if (picture->palette && !InRom(romSize, headerAt, picture->use->palette->source)) picture->palette.reset();
    return picture;
}

}  // namespace tovane::emu
