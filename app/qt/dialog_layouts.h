// The dialog templates: every control of the main window, the About box and the export
// options dialog with its ID, kind, caption and rectangle in dialog units, in tab order.
#pragma once

#include <span>

namespace tovane::qt {

enum class ControlKind {
    pushButton,
    defaultPushButton,
    radioButton,  // automatic; groupStart begins a new group
    checkBox,     // automatic
    edit,         // bordered, scrolling horizontally
    staticText,   // left-aligned
    icon,         // the application icon at its own size
    comboBox,     // a list to choose from, not editable
};

struct ControlTemplate {
    int id;  // 0 for a static text nobody addresses
    ControlKind kind;
    const char* caption;
    int x, y, width, height;
    bool groupStart = false;
};

struct DialogTemplate {
    int width, height;  // client area, dialog units
    const char* caption;
    std::span<const ControlTemplate> controls;
};

// Dialog 102, the main window.
const DialogTemplate& MainDialogTemplate();
// Dialog 100, the About box.
const DialogTemplate& AboutDialogTemplate();
// Dialog 132, the export options dialog.
const DialogTemplate& RomExportDialogTemplate();

// The system menu's About item, which the window offers as its context menu.
inline constexpr const char* kAboutItemText = "&About Tovane...";

}  // namespace tovane::qt
