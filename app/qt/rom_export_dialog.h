// The export options dialog "Rom export options...": shows the options of one
// CRomExport and hands OK to it, which validates the offsets before the dialog may end.
#pragma once

#include <QDialog>
#include <string>

#include "app/qt/dialog_units.h"
#include "app/qt/widget_controls.h"
#include "platform/dialog_host.h"

namespace tovane {
class CRomExport;
}

namespace tovane::qt {

class RomExportDialog : public QDialog, public IMessageSink {
    Q_OBJECT

public:
    // Fills the controls from the options.
    RomExportDialog(CRomExport& options, std::string appTitle, QWidget* parent = nullptr);

    QWidget* Control(int id) const { return m_controls.Widget(id); }
    IControls& Controls() { return m_controls; }
    const BaseUnits& Units() const { return m_units; }

    int MessageBox(const Message& message) override;

private:
    // OK and Enter: the dialog ends with OK only when both offsets are valid. Cancel,
    // Escape and the close box end it without reading the controls.
    void OnOk();

    CRomExport& m_options;
    std::string m_appTitle;
    BaseUnits m_units;
    WidgetControls m_controls;
};

// Runs the dialog modally: kIdOk or kIdCancel.
int RunRomExportDialog(CRomExport& options, const std::string& appTitle, QWidget* parent);

}  // namespace tovane::qt
