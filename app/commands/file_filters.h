// The filters of the window's file dialogs, as the dialogs show them.
#pragma once

namespace tovane {

// Each filter is a run of label and pattern pairs split by single bars and closed by a double bar,
// so a new entry needs both halves before that end.
inline constexpr const char* kRomFilter = "Gameboy Advance Roms (*.gba)|*.gba|All Files (*.*)|*.*||";
inline constexpr const char* kSaveAsFilter = "PNG Files (*.png)|*.png|Gif Files (*.gif)|*.gif||";
// The semicolon joins two patterns under one label, listing both picture types together.
inline constexpr const char* kImportFilter = "Pictures (*.png *.gif)|*.png;*.gif|All Files (*.*)|*.*||";
inline constexpr const char* kPaletteFileFilter =
    "JASC Palette (*.pal)|*.pal|GIMP Palette (*.gpl)|*.gpl|Adobe Color Table (*.act)|*.act|GBA Palette "
    "(*.gbapal)|*.gbapal|All Files (*.*)|*.*||";
inline constexpr const char* kImportByColourFilter =
    "PNG and GIF Pictures|*.png;*.gif|All Files (*.*)|*.*||";
inline constexpr const char* kRawDumpFilter = "Raw GBA Gfx (*.raw)|*.raw|All Files (*.*)|*.*||";
inline constexpr const char* kLoadRawFilter = "Gameboy Advance RAW (*.raw)|*.raw|All Files (*.*)|*.*||";

}  // namespace tovane
