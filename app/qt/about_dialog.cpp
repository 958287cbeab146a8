#include "app/qt/about_dialog.h"

#include "app/qt/app_icon.h"
#include "app/qt/dialog_layouts.h"
#include "app/resource.h"

namespace tovane::qt {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const DialogSpec& spec = AboutDialogSpec();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(spec.caption));
    setFont(DialogFont());
    m_units = BaseUnitsOf(font());
    m_controls.Build(spec, this, m_units, AppIcon(), [this](int id) {
        if (id == id::kOk) accept();
    });
    setFixedSize(DialogRect(m_units, 0, 0, spec.width, spec.height).size());
}

}  // namespace tovane::qt
