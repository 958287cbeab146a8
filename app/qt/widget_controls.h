// The controls of a dialog as widgets, addressed by their IDs: what the command handlers
// read and set through IControls.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "app/qt/dialog_layouts.h"
#include "app/qt/dialog_units.h"
#include "platform/dialog_host.h"

class QButtonGroup;
class QDialog;
class QIcon;

namespace tovane::qt {

// Frames a modal dialog from its template: title bar with system menu and close box only,
// its caption, the dialog font and a fixed size; gives the base units of that font.
BaseUnits FrameModalDialog(QDialog& dialog, const DialogTemplate& dialogTemplate);

// A left-aligned static text on one line. Tabs advance to the next stop of eight
// average characters, so "Image Offset:\t000000A0" and "Palette Offset:\t..." line up
// their numbers; Text() gives the text as it was set, tabs included.
class StaticText : public QWidget {
    Q_OBJECT

public:
    explicit StaticText(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The width the text takes when drawn, tabs expanded.
    int TextWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class WidgetControls : public IControls {
public:
    // Creates the dialog's controls on parent at their rectangles, in tab order. Every
    // click of a push button, radio button or check box goes to onClick with its ID.
    void Build(const DialogTemplate& dialogTemplate, QWidget* parent, const BaseUnits& units, const QIcon& icon,
               std::function<void(int)> onClick);

    // nullptr for an ID the dialog does not have.
    QWidget* Widget(int id) const;

    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    void SetChoices(int id, const std::vector<std::string>& choices) override;
    bool GetCheck(int id) const override;
    void SetCheck(int id, bool checked) override;
    void Enable(int id, bool enabled) override;
    void Focus(int id) override;

private:
    std::map<int, QWidget*> m_widgets;
};

}  // namespace tovane::qt
