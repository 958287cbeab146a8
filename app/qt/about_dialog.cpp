/*
 * Builds the box from one dialog template: framing the window yields the units its controls are
 * then built with, so that comes first.
 */
#include "app/qt/about_dialog.h"

#include "app/qt/app_icon.h"
#include "app/qt/dialog_layouts.h"
#include "app/resource.h"

namespace tovane::qt {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const DialogTemplate& dialogTemplate = AboutDialogTemplate();
    m_units = FrameModalDialog(*this, dialogTemplate);
    m_controls.Build(dialogTemplate, this, m_units, AppIcon(), [this](int id) {
        if (id == id::kOk) accept();
    });
}

}  // namespace tovane::qt
