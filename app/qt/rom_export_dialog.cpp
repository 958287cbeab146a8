/*
 * Shows the export options in controls built from a dialog template and routes its buttons by
 * their ids. The work is left to CRomExport, which fills the controls, looks for free space and
 * decides whether OK may close the dialog; this class lends it the controls and, as its message
 * sink, a parent for message boxes.
 */
#include "app/qt/rom_export_dialog.h"

#include "app/qt/app_icon.h"
#include "app/qt/dialog_layouts.h"
#include "app/qt/standard_dialogs.h"
#include "app/resource.h"
#include "app/commands/export_options.h"

namespace tovane::qt {

RomExportDialog::RomExportDialog(CRomExport& options, std::string appTitle, QWidget* parent)
    : QDialog(parent), m_options(options), m_appTitle(std::move(appTitle)) {
    const DialogTemplate& dialogTemplate = RomExportDialogTemplate();
    m_units = FrameModalDialog(*this, dialogTemplate);
    m_controls.Build(dialogTemplate, this, m_units, AppIcon(), [this](int id) {
        if (id == id::kOk) {
            OnOk();
        } else if (id == id::kCancel) {
            reject();
        } else if (id == id::kFindFreeImage || id == id::kFindFreePalette) {
            m_options.OnFindFreeSpace(m_controls, *this, m_appTitle, id == id::kFindFreeImage);
        }
    });
    // Must follow Build, which creates the controls that are filled here.
    m_options.DoDataExchange(m_controls, false);
}

int RomExportDialog::MessageBox(const Message& message) { return RunMessageBox(this, message); }

void RomExportDialog::OnOk() {
    if (m_options.OnClickedOk(m_controls, *this, m_appTitle)) accept();
}

int RunRomExportDialog(CRomExport& options, const std::string& appTitle, QWidget* parent) {
    RomExportDialog dialog(options, appTitle, parent);
    // Every ending other than accept counts as Cancel.
    return dialog.exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

}  // namespace tovane::qt
