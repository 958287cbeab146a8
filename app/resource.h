// Control, command, menu and resource IDs of the main window, the About box and the
// export options dialog.
#pragma once

namespace tovane::id {

// Main window (dialog 102)
constexpr int kOpenFile = 1000;
constexpr int kNext = 1002;
constexpr int k16ColorMode = 1003;
constexpr int k256ColorMode = 1004;
constexpr int kPrevious = 1005;
constexpr int kPlus = 1006;
constexpr int kMinus = 1007;
constexpr int kPaletteLabel = 1008;
constexpr int kImageLabel = 1009;
constexpr int kUseBlackWhite = 1010;
constexpr int kSaveAs = 1011;
constexpr int kImport = 1012;
constexpr int kNextPal = 1014;
constexpr int kPreviousPal = 1015;
constexpr int kRawDump = 1016;
constexpr int kWriteToRom = 1017;
constexpr int kImageIndex = 1024;
constexpr int kGoto = 1025;
constexpr int kPaletteIndex = 1026;
constexpr int kSelectPal = 1027;
// Ours, in the template's free space: the bank of a 256-colour palette that 16-colour mode
// shows, and its label.
constexpr int kBank = 1028;
constexpr int kBankLabel = 1033;

// Menu 133
constexpr int kMenuOpenFile = 32771;
constexpr int kMenuQuit = 32773;
constexpr int kMenuAbout = 32774;
constexpr int kMenuDeepScan = 32775;
constexpr int kMenuLoadRaw = 32776;
constexpr int kMenuUndoLastWrite = 32777;
// The workspace's commands, apart from the menu's own numbers.
constexpr int kMenuGotoOffset = 32782;
// View: ROM bytes that are not compressed, as tiles or as colour words.
constexpr int kMenuRawTiles = 32778;
constexpr int kMenuRawPalette = 32779;
constexpr int kMenuNextRawPage = 32780;
constexpr int kMenuPreviousRawPage = 32781;
// Palette files and remapping (File menu).
constexpr int kMenuLoadPalette = 32790;
constexpr int kMenuSavePalette = 32791;
constexpr int kMenuImportByColour = 32792;

// System menu item "&About Tovane..." (string 101)
constexpr int kSysAbout = 16;

// Standard buttons
constexpr int kOk = 1;
constexpr int kCancel = 2;

// Export options dialog (dialog 132)
constexpr int kExportPaletteOffset = 1008;
constexpr int kExportImageOffset = 1018;
constexpr int kExportPalette = 1020;
constexpr int kExportImage = 1021;
constexpr int kAutoAbort = 1022;
constexpr int kFixPointers = 1023;
constexpr int kModeNote = 1029;
// Our addition in the dialog's free space: use the optimal encoder.
constexpr int kBestCompression = 1030;
constexpr int kFindFreeImage = 1031;
constexpr int kFindFreePalette = 1032;
// The format the blocks are written in: "as found" or one of the table's.
constexpr int kExportFormat = 1034;

// Resources
constexpr int kDialogAbout = 100;
constexpr int kStringAboutItem = 101;
constexpr int kDialogMain = 102;
constexpr int kIconMain = 128;
constexpr int kDialogRomExport = 132;
constexpr int kMenuMain = 133;

}  // namespace tovane::id
