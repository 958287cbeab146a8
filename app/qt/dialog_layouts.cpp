/*
 * Holds three dialogs as constant tables, one row per control, and wraps each table with its
 * client size and caption in a DialogTemplate. Nothing is built or measured here: the rows stay in
 * dialog units until the templates' user converts them. Id 0 may repeat, as it marks rows that
 * nobody looks up, and the order of the rows is the tab order whatever their positions.
 */
#include "app/qt/dialog_layouts.h"

#include "app/resource.h"
#include "tovane/version.h"

namespace tovane::qt {

namespace {

using K = ControlKind;

// The numbers are x, y, width and height; the trailing true opens the radio group that holds both
// mode buttons. Rectangles have to stay inside the 387 by 259 client area: the bank field, which
// reaches furthest right, ends at 360 + 22 = 382.
constexpr ControlTemplate kMainControls[] = {
    {id::kOpenFile, K::pushButton, "OpenFile", 7, 7, 61, 17},
    {id::kMinus, K::pushButton, "-", 94, 7, 18, 14},
    {id::kPlus, K::pushButton, "+", 117, 7, 18, 14},
    {id::kImageLabel, K::staticText, "", 147, 7, 94, 8},
    {id::kPaletteLabel, K::staticText, "", 147, 15, 94, 8},
    {id::k16ColorMode, K::radioButton, "16 Color Mode", 267, 7, 62, 10, true},
    {id::k256ColorMode, K::radioButton, "256 Color Mode", 267, 16, 66, 10},
    {id::kUseBlackWhite, K::checkBox, "Use Black/White", 267, 33, 67, 10},
    {id::kNext, K::pushButton, "Next", 265, 51, 50, 14},
    {id::kPrevious, K::pushButton, "Previous", 265, 66, 50, 14},
    {id::kSaveAs, K::pushButton, "Save as...", 265, 81, 50, 14},
    {id::kImport, K::pushButton, "Import", 265, 96, 50, 14},
    {id::kNextPal, K::pushButton, "Next Pal", 317, 51, 50, 14},
    {id::kPreviousPal, K::pushButton, "Previous Pal", 317, 66, 50, 14},
    {id::kRawDump, K::pushButton, "RawDump", 317, 81, 50, 14},
    {id::kWriteToRom, K::pushButton, "Write to Rom", 317, 96, 50, 14},
    {id::kImageIndex, K::edit, "", 267, 115, 27, 14},
    {id::kGoto, K::pushButton, "Goto", 315, 114, 50, 14},
    {id::kPaletteIndex, K::edit, "", 267, 129, 27, 14},
    {id::kSelectPal, K::pushButton, "SelectPal", 315, 129, 50, 14},
    // Ours, in free space right of "Use Black/White" and above "Next Pal": the bank of a
    // 256-colour palette that 16-colour mode shows.
    {id::kBankLabel, K::staticText, "Bank", 339, 36, 19, 8},
    {id::kBank, K::edit, "", 360, 33, 22, 14},
};

// The version macro has to be a string literal, since it is joined to the text before it at
// compile time.
constexpr ControlTemplate kAboutControls[] = {
    {0, K::icon, "", 11, 17, 0, 0},
    {0, K::staticText, "Tovane Version " TOVANE_VERSION_STRING, 40, 10, 119, 8},
    {0, K::staticText, "A graphics editor for GBA ROMs", 40, 25, 134, 8},
    {id::kOk, K::defaultPushButton, "OK", 178, 7, 50, 16},
};

// Some labels come long after their fields, so position alone pairs them: the image offset label
// at y 40 belongs to the field at y 36. The free space buttons end at 157 + 54 = 211, just short
// of the column at 213.
constexpr ControlTemplate kRomExportControls[] = {
    {id::kOk, K::defaultPushButton, "OK", 213, 7, 50, 14},
    // "Abbrechen" and "Automaticly": kept on purpose, docs/compatibility.md.
    {id::kCancel, K::pushButton, "Abbrechen", 213, 24, 50, 14},
    {id::kExportImageOffset, K::edit, "", 95, 36, 58, 14},
    {id::kExportPaletteOffset, K::edit, "", 95, 53, 58, 14},
    {id::kExportPalette, K::checkBox, "Export Palette", 7, 18, 62, 10},
    {id::kExportImage, K::checkBox, "Export Image", 7, 7, 59, 10},
    {id::kAutoAbort, K::checkBox, "Auto abort if new data is bigger", 77, 8, 117, 10},
    {id::kFixPointers, K::checkBox, "Automaticly fix pointers", 77, 19, 91, 10},
    // Ours: a free place beside each offset field, and the encoder below the labels.
    {id::kFindFreeImage, K::pushButton, "Find free space", 157, 36, 54, 14},
    {id::kFindFreePalette, K::pushButton, "Find free space", 157, 53, 54, 14},
    {id::kBestCompression, K::checkBox, "Best compression", 7, 66, 80, 10},
    {0, K::staticText, "Image Offset:", 40, 40, 46, 8},
    {0, K::staticText, "Palette Offset:", 38, 54, 49, 8},
    {id::kModeNote, K::staticText, "", 17, 77, 199, 8},
    {0, K::staticText, "Format:", 213, 44, 50, 8},
    {id::kExportFormat, K::comboBox, "", 213, 54, 50, 14},
};

}  // namespace

// Built on the first call and kept until the program ends, so a caller may hold the reference. The
// span takes its length from the array: an added row needs no count changed.
const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate dialogTemplate{387, 259, "Tovane BETA1", kMainControls};
    return dialogTemplate;
}

const DialogTemplate& AboutDialogTemplate() {
    static const DialogTemplate dialogTemplate{235, 55, "About Tovane", kAboutControls};
    return dialogTemplate;
}

const DialogTemplate& RomExportDialogTemplate() {
    static const DialogTemplate dialogTemplate{270, 92, "Rom export options...", kRomExportControls};
    return dialogTemplate;
}

}  // namespace tovane::qt
