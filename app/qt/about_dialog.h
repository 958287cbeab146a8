// The About box: the program's name, release and icon; it closes with OK, Escape or its
// close box and changes nothing.
#pragma once

#include <QDialog>

#include "app/qt/dialog_units.h"
#include "app/qt/widget_controls.h"

namespace tovane::qt {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QWidget* Control(int id) const { return m_controls.Widget(id); }
    const BaseUnits& Units() const { return m_units; }

private:
    BaseUnits m_units;
    WidgetControls m_controls;
};

}  // namespace tovane::qt
