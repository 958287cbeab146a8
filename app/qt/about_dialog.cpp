#include "app/qt/about_dialog.h"

#include "app/qt/app_icon.h"
#include "app/qt/dialog_layouts.h"
#include "app/resource.h"

namespace tovane::qt {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const DialogTemplate& dialogTemplate = AboutDialogTemplate();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    setFont(DialogFont());
    m_units = BaseUnitsOf(font());
    m_controls.Build(dialogTemplate, this, m_units, AppIcon(), [this](int id) {
        if (id == id::kOk) accept();
    });
    setFixedSize(DialogRect(m_units, 0, 0, dialogTemplate.width, dialogTemplate.height).size());
}

}  // namespace tovane::qt
