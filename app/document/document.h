// The document: the one model every view and the command line read and change. It owns
// the ROM's bytes (read once per open, and again only when the file on disk is another
// one), the image and palette indices as values with the walk's positions, the selection
// (block, colour mode, width, palette and bank, the picture shown and where it came
// from), and the operations on them. It knows no window: questions come back as data,
// refusals as UserError, file errors as CFileException, and every change is announced
// through one notification.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/document/index_list.h"
#include "app/document/rom_snapshot.h"
#include "app/document/write_plan.h"
#include "app/document/display_buffers.h"
#include "app/document/edit_history.h"
#include "gfx/bitmap.h"
#include "gfx/pixel_tools.h"
#include "platform/gba.h"

namespace tovane::emu {
class TraceUses;
}  // namespace tovane::emu

namespace tovane {

struct BlockCoding;  // writeback/block_coding.h
class ListedBlockSet;  // writeback/block_write.h

// How a block is shown: which way the width is searched for a divisor of the tile count,
// whether the palette is chosen before or after the decode, and how the image index moves.
enum class WidthSearch { down, up };
enum class PaletteStep { beforeDecode, afterDecode };
struct ShowSteps {
    WidthSearch search;
    PaletteStep palette;
    int32_t indexStep = 0;  // added to the image index after the decode
};
inline constexpr ShowSteps kGotoSteps{.search = WidthSearch::up, .palette = PaletteStep::beforeDecode};
inline constexpr ShowSteps kNextSteps{.search = WidthSearch::down, .palette = PaletteStep::afterDecode, .indexStep = +1};
inline constexpr ShowSteps kPreviousSteps{.search = WidthSearch::down, .palette = PaletteStep::afterDecode,
                                          .indexStep = -1};

// Where the picture on screen came from.
enum class PictureSource {
    none,        // nothing shown yet, or a ROM whose image index is empty
    indexEntry,  // an entry of the image index (Open File, Next, Previous, Goto)
    offset,      // a block named by its offset (Go to Offset, the command line)
    rawView,     // ROM bytes as they lie (View > Raw Tiles at Offset...)
    loaded,      // a raw file (Load RAW)
    imported,    // Import
};

// A block shorter than this leaves the picture on screen as it was.
inline constexpr int32_t kSmallestPicture = 64;
// A raw page is at least one 16-colour tile and fits the display buffer.
inline constexpr int32_t kRawMinLength = 32;
inline constexpr int32_t kRawMaxLength = DisplayBuffers::kDisplaySize;
inline constexpr int32_t kRawDefaultLength = 8192;

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // --- the change notification: every view subscribes once ---
    using Listener = std::function<void()>;
    int Subscribe(Listener listener);
    void Unsubscribe(int token);
    // Announces a change to every subscriber; the operations call it themselves.
    void Changed();
    // Counts the times the picture was drawn anew or cleared: a view repaints once for each.
    unsigned Renders() const { return m_renders; }

    // --- the ROM and its indices ---
    // Takes a ROM whose index files were opened (or just built): its path, both indices,
    // everything of the previous ROM forgotten. Nothing is shown yet. `rom`, when given,
    // is its bytes read already (Rom() still reads them again once the file changed).
    void AdoptRom(const std::string& fullPath, IndexList images, IndexList palettes,
                  std::shared_ptr<const RomSnapshot> rom = nullptr);
    // Opens a ROM as Open File does without a window: its index files (built by the
    // pointer scan when either is missing) and its first image. Throws the ROM's file
    // errors and refusals; the document is as it was then.
    void Open(const std::string& path);
    // Both indices read again from the ROM's index files (after a scan). Throws their
    // file errors; the old ones stay then.
    void ReloadIndices();
    bool RomOpened() const { return m_romOpened; }
    // The user may not write the ROM (a read-only file or medium): it is shown, and
    // every write is refused.
    bool ReadOnly() const { return m_readOnly; }
    const std::string& RomPath() const { return m_romPath; }
    const std::string& RomName() const { return m_romName; }
    // The ROM's bytes as they are on disk now: the same snapshot until the file changes.
    // Throws the file error of opening the ROM when it cannot be read.
    std::shared_ptr<const RomSnapshot> Rom();
    const IndexList& Images() const { return m_images; }
    // Moves on whenever the indices are read anew (an open, a scan, a moved block).
    unsigned IndicesGeneration() const { return m_indicesGeneration; }
    const IndexList& Palettes() const { return m_palettes; }
    // The walk's positions moved by hand (the command line and tests name them).
    IndexList& ImagesForWalk() { return m_images; }
    IndexList& PalettesForWalk() { return m_palettes; }

    // --- the files on disk changed by another program ---
    // Reads the ROM and its index files again when the files on disk are no longer the
    // ones read: the walk's positions are kept, a block that moved is followed, and the
    // picture is shown again from the new bytes, except an imported picture not yet
    // written, which is kept (the next write asks first, naming the change). Returns
    // what changed as a sentence for the status bar; nothing when nothing did. Files
    // that cannot be read are said in the sentence; the old values stay then.
    std::optional<std::string> RefreshFromDisk();
    // While an imported picture waits and the ROM or its index files changed under it:
    // the sentence that says so.
    const std::string& ChangedUnderImport() const { return m_changedUnderImport; }

    // --- the trace beside the ROM, ROM.uses.json (traced.cpp) ---
    // While on (the workspace sets it), a block the trace saw drawn is shown as the game
    // drew it: Open, Goto, Next, Previous and Go to Offset take its colour mode, palette
    // (block or raw words), bank and object width; every other block as always. Off (the
    // default: the classic window, the command line's write) the trace is never read.
    void SetUseTrace(bool on);
    bool UseTrace() const { return m_useTrace; }
    // The trace as read (read again when the file changes); nothing while off.
    const emu::TraceUses* Trace() const;
    // Why the trace beside the ROM is left out, naming the file; empty when it reads or is absent.
    const std::string& TraceProblem() const;
    // The palette and bank shown are the ones the trace gave the picture.
    bool PaletteFromTrace() const;
    // The block at offset (compressed, or raw bytes a copy took) as the game drew it, for
    // the views that name blocks the game showed: Go to Offset with the trace, or the raw
    // tiles a traced copy took. False when there is no whole picture there.
    bool ShowTracedBlock(uint32_t offset);

    // --- the selection, as the classic panel's fields hold it ---
    ColorMode Mode() const { return m_mode; }
    void SetMode(ColorMode mode) { m_mode = mode; }
    bool BlackWhite() const { return m_blackWhite; }
    void SetBlackWhite(bool on) { m_blackWhite = on; }
    int32_t ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int32_t index) { m_imageIndex = index; }
    int32_t PaletteIndex() const { return m_paletteIndex; }
    void SetPaletteIndex(int32_t index) { m_paletteIndex = index; }
    // Which 16 colours of a 256-colour palette 16-colour mode shows (0-15).
    int32_t Bank() const { return m_bank; }
    void SetBank(int32_t bank) { m_bank = bank; }
    uint32_t ImageOffset() const { return m_imageOffset; }
    uint32_t PaletteOffset() const { return m_paletteOffset; }
    // "Image Offset:\t%08X" and the like, as the panel's labels show them.
    const std::string& ImageLabel() const { return m_imageLabel; }
    const std::string& PaletteLabel() const { return m_paletteLabel; }
    // The raw views: the picture is ROM bytes from ImageOffset (DataLength of them, pages
    // of RawLength), the colours raw words from PaletteOffset.
    bool RawTiles() const { return m_rawTiles; }
    bool RawPalette() const { return m_rawPalette; }
    int32_t RawLength() const { return m_rawLength; }

    // --- the picture ---
    // The decoded (or raw, or loaded) bytes the picture is drawn from.
    const uint8_t* TileData() const { return m_buffers.Display(); }
    int32_t DataLength() const { return m_dataLength; }
    int32_t TilesPerRow() const { return m_tilesPerRow; }
    void SetTilesPerRow(int32_t tiles) { m_tilesPerRow = tiles; }
    int32_t TileCount() const { return m_tileCount; }
    // The stream's length of the block shown (0 for raw pages).
    int32_t CompressedSize() const { return m_compressedSize; }
    const CIndexedBitmap& Picture() const { return m_picture; }
    // The picture to change in place (a pixel tool, a colour edit); call Changed() after.
    CIndexedBitmap& PictureForEdit() { return m_picture; }
    PictureSource Source() const { return m_source; }
    // A picture that no write has put into the ROM yet: imported, or edited (its pixels
    // or its colours) since it was shown or written.
    bool ImportUnwritten() const { return m_importUnwritten || EditsUnwritten(); }
    // Edits with the tools (the history) that no write has put into the ROM.
    bool EditsUnwritten() const { return !m_history.PixelsAsWritten() || !m_history.ColoursAsWritten(); }
    // What made the picture other than the bytes drawn: kept until a command draws the
    // picture anew from the bytes (a write leaves it: the picture is then written).
    enum class PictureChange { none, imported, remapped, edited };
    PictureChange Change() const {
        return m_change == PictureChange::none && EditsUnwritten() ? PictureChange::edited : m_change;
    }
    // Any such picture (imported, imported by colour, edited with the tools or in place)
    // that no write has put into the ROM yet.
    bool PictureUnwritten() const { return m_pictureUnwritten || EditsUnwritten(); }
    // A pixel or colour of the picture was changed in place (PictureForEdit): the picture
    // is an edit not yet written; with colours, its colour table is its own from then on
    // (ShownWithOwnColours, the colour question of a write). Call Changed() after.
    void MarkEdited(bool colours = false);
    // What the palette step took: the palette's bytes (decoded or raw, at most 512), and
    // whether the picture shows a bank of it, with all 256 colours for the swatch grid.
    int32_t PaletteLength() const { return m_paletteLength; }
    bool BankShown() const { return m_bankShown; }
    const std::array<ColorEntry, 256>& PaletteColors() const { return m_paletteColors; }
    // True while the picture's colour table is its own (an import, a palette file) and a
    // pixel shows another colour through it than through the ROM palette that shows the
    // picture in the game: its indices written alone would show other colours there.
    // False when the ROM cannot be read or holds no palette there.
    bool ShownWithOwnColours();

    // --- showing blocks ---
    // Forgets the picture, its offsets and the labels (a ROM with nothing to show).
    void ClearPicture();
    // The first entry of the image index, shown as Open File shows it; false when the
    // index is empty.
    bool ShowFirstImage();
    // The block at offset: decode, palette, width, render. A block shorter than a whole
    // picture leaves the picture, width and tile count as they were (DataLength tells).
    void ShowImage(uint32_t offset, const ShowSteps& steps);
    // The walk: the next, previous or typed (ImageIndex) entry of the image index. False
    // when there is no such entry (nothing changed then). Previous from the first entry
    // throws the index file's seek error, as the walk always has.
    bool Next();
    bool Previous();
    bool Goto();
    // A block by offset, listed or not; false when it holds no whole picture. The picture
    // counts as shown by offset from then on when it is whole, or always when a caller
    // names the block it will write over (the command line).
    enum class ByOffset { whenWhole, always };
    bool ShowOffset(uint32_t offset, ByOffset mark = ByOffset::whenWhole);
    // Go to Offset: the entry of the image index that names the block at offset (the first
    // one) is shown as Goto shows it, the walk's position and ImageIndex with it; a block
    // no entry names is shown by ShowOffset. False when there is no whole picture there.
    bool GotoOffset(uint32_t offset);
    // The entries Goto can show: those before the first end mark (0xFFFFFFFF).
    int32_t ImageEntryCount() const;
    // Renders the picture anew from the bytes (an imported picture is gone), choosing the
    // palette anew first when asked, then applies the palette.
    enum class Palette { keep, choose };
    void Redraw(Palette palette = Palette::keep);
    void WiderPicture();    // the + button
    void NarrowerPicture(); // the - button
    // The colour mode radio buttons: the width and tile count follow, the palette is chosen anew.
    void SwitchMode(ColorMode mode);

    // --- palettes ---
    // The palette of the index that the image offset calls for, in the current mode.
    void FindPaletteForImage();
    // The colours of the palette offset (a block, or raw words) into the picture.
    void ApplyPalette();
    bool NextPalette();
    bool PreviousPalette();
    // The typed PaletteIndex; false when the index has no such entry.
    bool SelectPaletteEntry();
    // A palette block named by its offset (the command line).
    void SelectPaletteOffset(uint32_t offset);

    // --- raw views ---
    // length bytes of the ROM from offset as tiles (fewer at the ROM's end); bad ranges
    // are refused with a UserError.
    void ShowRawTiles(uint32_t offset, int32_t length);
    void SelectRawPalette(uint32_t offset);
    // False when there is no such page (outside a raw view, at either end).
    bool NextRawPage();
    bool PreviousRawPage();

    // --- files ---
    // Load RAW: the file's bytes shown as tiles; false when it is too big (nothing read).
    bool LoadRaw(const std::string& path);
    // RawDump: the image block's decoded bytes, read from the ROM afresh, into a file.
    void DumpBlock(const std::string& outPath);
    // Import: an indexed picture replaces the one shown. Returns the load result and,
    // when it was not read, why.
    struct ImportResult {
        bool loaded = false;
        bool notIndexed = false;
        std::string why;
        std::string highIndexReport;  // what a 16-colour write makes of indices of 16 and up
    };
    ImportResult Import(const std::string& path);
    // Import by Colour: any picture mapped onto the colours shown now.
    struct RemapResult {
        size_t unmatched = 0;
        size_t distinctColours = 0;
        int count = 0;  // the colours mapped onto
    };
    RemapResult ImportByColour(const std::string& path);
    // A palette file's colours become the picture's table.
    void LoadPaletteFile(const std::string& path);
    void SavePaletteFile(const std::string& path) const;
    void SavePictureFile(const std::string& path) const;

    // --- editing the picture (editing.cpp) ---
    // Each edit is one step: Undo and Redo go back and forth without limit until another
    // picture replaces this one (a render anew, an import, a ROM opened). Taking another
    // palette drops the colour steps only. An edit that changes nothing is no step.
    // Refusals: no picture, a colour past the picture's table.
    enum class Stroke { begin, extend };
    // The pencil: these pixels take the colour; `extend` adds them to the step the
    // previous call made, so one drag is one step. Pixels outside the picture are skipped.
    void DrawPixels(std::span<const PixelPoint> pixels, uint8_t colour, Stroke stroke = Stroke::begin);
    void DrawLine(PixelPoint from, PixelPoint to, uint8_t colour);
    void DrawRectangle(PixelPoint a, PixelPoint b, uint8_t colour);
    // The 4-connected region of the pixel's index takes the colour.
    void FloodFill(PixelPoint at, uint8_t colour);
    // The colour picker: the pixel's index; nothing outside the picture.
    std::optional<uint8_t> PickColour(PixelPoint at) const;
    // Entry `entry` of the picture's colour table becomes the BGR555 word; `extend`
    // changes the step the previous call made (a colour dialog's moves are one step, and
    // moving back to the old colour leaves no step).
    void SetPaletteColour(int entry, uint16_t word, Stroke stroke = Stroke::begin);
    // How many colours an edit may use: the mode's, as far as the picture's table goes.
    int EditableColours() const;
    bool CanUndo() const { return m_history.UndoSteps() > 0; }
    bool CanRedo() const { return m_history.RedoSteps() > 0; }
    size_t UndoSteps() const { return m_history.UndoSteps(); }
    size_t RedoSteps() const { return m_history.RedoSteps(); }
    // False when there is nothing to undo (redo).
    bool Undo();
    bool Redo();
    // The picture's colours differ from the palette's in the ROM: edited, or taken from
    // an outside edit's file, and not written since. Write to Rom then proposes the palette.
    bool PaletteEdited() const { return !m_history.ColoursAsWritten(); }
    // Moves on whenever another picture replaces the one shown (its history goes).
    unsigned PictureGeneration() const { return m_pictureGeneration; }
    // Edit Externally's file saved again: read as Import reads it, but a file that cannot
    // be read (an editor half way through its save) leaves the picture as it was. Colours
    // other than the ones shown are kept as the picture's and count as a palette edit.
    ImportResult ImportExternalEdit(const std::string& path);

    // --- writing ---
    // Refuses (UserError) a write while nothing is shown.
    void CheckPictureShown() const;
    // A new write begins: LastWrite() is emptied and WriteSerial() moves on. Refuses
    // (UserError) a part without the picture it needs; false when nothing is asked for.
    bool StartWrite(const WriteRequest& request);
    // Decides every part of a write against the ROM as it is now: nothing is written.
    WritePlan PlanWrite(const WriteRequest& request);
    // The temporary of the next write, copied from the ROM ahead of it by a command that
    // knows it is going to write (it may start before Open): the commit takes it when it
    // is a copy of the file the write read.
    void CopyRomAhead(std::shared_ptr<RomCopyAhead> ahead) { m_copyAhead = std::move(ahead); }
    // Writes the decided parts as one transaction with an undo record, moves the index
    // entries of moved blocks and follows them. The outcomes are also LastWrite().
    const std::vector<PartOutcome>& Commit(WritePlan& plan);
    const std::vector<PartOutcome>& LastWrite() const { return m_lastWrite; }
    // Counts the writes that went past the export dialog: a new value means LastWrite() is new.
    unsigned WriteSerial() const { return m_writeSerial; }
    // A place of free space for the picture's image (or palette) block as a write without
    // best compression packs it (in `format`, or the current block's own), and its size.
    struct FreePlace {
        std::optional<uint32_t> offset;
        uint32_t size = 0;
    };
    FreePlace FindFreePlace(bool image, const BlockFormat* format = nullptr);
    // Undo Last Write: the journal's newest record taken back, the indices with it, and
    // the block shown again. Returns the message to show and whether it was undone.
    struct UndoReport {
        bool undone = false;
        std::string message;
    };
    UndoReport UndoLastWrite();

private:
    // The trace's picture of the block at offset while the trace is on (re-read when its
    // file changed), with its mode set; then its palette and bank taken (traced.cpp).
    bool TakeTracedMode(uint32_t offset, bool raw = false);
    void TakeTracedPalette();
    int32_t StartWidth(int32_t length) const;
    // A block too short to show took no mode from the trace: the picture stays in its own.
    void KeepModeOfPictureShown();
    std::optional<std::string> FollowTraceChange();
    void SetImageOffset(uint32_t offset);
    void SetPaletteOffset(uint32_t offset);
    void SetRawTilesOffset(uint32_t offset);
    void SetRawPaletteOffset(uint32_t offset);
    // The parts of a write (write_plan.cpp).
    std::vector<uint8_t> PackPart(bool image, bool optimal, std::span<const uint8_t> rom) const;
    std::vector<uint8_t> PackPart(bool image, const BlockCoding& coding, std::span<const uint8_t> rom,
                                  int32_t numTiles = 0) const;
    std::vector<uint8_t> PalettePartBytes(std::span<const uint8_t> rom) const;
    PlannedPart PlanRawPart(const RomTransaction& rom, bool image, uint32_t current, uint32_t target) const;
    PlannedPart PlanPart(const RomTransaction& rom, const WriteRequest& request, bool image, uint32_t current,
                         uint32_t target, ListedBlockSet& listed, std::vector<BlockExtent>& written,
                         std::optional<bool> answer) const;
    void FollowMovedBlocks(std::span<const BlockMove> moves, bool back);
    // The edits (editing.cpp): the history forgotten when another picture replaces this
    // one, the colour steps when the colours are taken anew, what a write leaves.
    void ForgetEdits();
    // The picture is the bytes' again: no import, remap or edit, nothing unwritten.
    void ForgetPictureChange();
    void ForgetColourEdits();
    void EditsWritten(bool image, bool palette);
    void CheckEditable() const;
    void CheckColour(int colour) const;
    void Apply(const EditStep& step, bool forward);
    void PushPixels(PixelChange change, Stroke stroke);
    // The colours the ROM palette at the palette offset gives the mode (16 or 256 entries,
    // the bank in 16-colour mode over 256 colours); nothing without a palette there.
    std::optional<std::vector<ColorEntry>> RomPaletteColours();
    // The picture a plan encodes: a remapped one while PlanWrite decides with it.
    const CIndexedBitmap& WrittenPicture() const { return m_writing != nullptr ? *m_writing : m_picture; }

    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextToken = 1;
    unsigned m_renders = 0;

    bool m_romOpened = false;
    bool m_readOnly = false;
    std::string m_romPath;
    std::string m_romName;
    std::shared_ptr<const RomSnapshot> m_rom;
    std::shared_ptr<RomCopyAhead> m_copyAhead;
    IndexList m_images;
    IndexList m_palettes;
    unsigned m_indicesGeneration = 0;

    ColorMode m_mode = ColorMode::bpp4;
    bool m_blackWhite = false;
    int32_t m_imageIndex = 0;
    int32_t m_paletteIndex = 0;
    int32_t m_bank = 0;
    uint32_t m_imageOffset = 0;
    uint32_t m_paletteOffset = 0;
    std::string m_imageLabel;
    std::string m_paletteLabel;
    bool m_rawTiles = false;
    bool m_rawPalette = false;
    int32_t m_rawLength = 0;

    DisplayBuffers m_buffers;
    int32_t m_dataLength = 0;
    int32_t m_tilesPerRow = 1;
    int32_t m_tileCount = 0;
    int32_t m_compressedSize = 0;
    CIndexedBitmap m_picture;
    PictureSource m_source = PictureSource::none;
    bool m_importUnwritten = false;
    PictureChange m_change = PictureChange::none;
    bool m_pictureUnwritten = false;
    // The colour table came with the picture (Import) or from a palette file, not from
    // the ROM palette: until a ROM palette is applied again.
    bool m_ownColours = false;
    const CIndexedBitmap* m_writing = nullptr;
    int32_t m_paletteLength = 0;
    bool m_bankShown = false;
    std::array<ColorEntry, 256> m_paletteColors{};

    std::vector<PartOutcome> m_lastWrite;
    unsigned m_writeSerial = 0;
    std::string m_changedUnderImport;
    // The ROM file the views last agreed with: the document's own writes move it on,
    // another program's write is news until RefreshFromDisk.
    std::optional<FileStamp> m_seenRom;
    PictureSource m_sourceBeforeImport = PictureSource::none;
    EditHistory m_history;
    unsigned m_pictureGeneration = 0;

    bool m_useTrace = false;
    std::unique_ptr<emu::TraceUses> m_trace;
    // What the trace gives the block being shown: its width and palette.
    std::optional<int32_t> m_tracedWidth;
    std::optional<ColorMode> m_modeBeforeTrace;
    struct TracedPalette {
        uint32_t image = 0;  // the block it is for, compressed or raw tiles
        bool rawTiles = false;
        bool raw = false;  // raw colour words from offset, else the block there
        uint32_t offset = 0;
        int32_t bank = 0;
    };
    std::optional<TracedPalette> m_tracedPalette;
};

}  // namespace tovane
