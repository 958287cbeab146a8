// Helpers of the window's Qt tests: answering modal dialogs from a script, and a ROM
// whose picture and palette the tests know pixel for pixel.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

class QFileDialog;
class QMessageBox;

namespace tovane::qt::test {

// Answers the modal dialogs that a command opens, one step per dialog, in order. A
// command runs its dialogs in nested event loops, so the script polls for the next
// modal window and acts on it from the event loop. A dialog of another kind than the
// next step expects, a dialog when none is expected, or a step that waits longer than
// the timeout is an error; the dialog is then rejected so that the test goes on.
class ModalScript {
public:
    explicit ModalScript(int timeoutMs = 10000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    template <typename T>
    ModalScript& Then(std::function<void(T*)> action) {
        m_steps.push_back(Step{typeid(T).name(), [](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; },
                               [action](QWidget* w) { action(dynamic_cast<T*>(w)); }});
        return *this;
    }

    // Stops watching; true when every step ran and nothing unexpected showed up.
    bool Done();
    QString Report() const;

private:
    struct Step {
        const char* type;
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> action;
    };
    void Poll();

    std::deque<Step> m_steps;
    QStringList m_errors;
    bool Handled(QWidget* modal) const;

    QTimer m_timer;
    // Every dialog a step acted on: one that is still closing (a file dialog after the
    // overwrite question it asked was answered) is not a new dialog.
    std::vector<QPointer<QWidget>> m_handled;
    int m_timeoutMs;
    qint64 m_waitingSince = 0;
};

// Clicks a message box's button.
void Press(QMessageBox* box, int standardButton);
// Types a name (or a full path) into a file dialog's name field and confirms it as its
// Open or Save button does.
void Choose(QFileDialog* dialog, const QString& name);
// The text of the name field.
QString TypedName(QFileDialog* dialog);

// The fixture ROM: title "QTTEST"; an image block of 512 bytes at 0x200 (16 tiles of
// 16 colours, tile t filled with colour index t, so the picture opens 4 tiles wide:
// 32 x 32 pixels with colour (y / 8) * 4 + x / 8 at (x, y)) and its 16-colour palette
// block at 0x600, each reached by a pointer.
constexpr uint32_t kFixtureImageOffset = 0x200;
constexpr uint32_t kFixturePaletteOffset = 0x600;
std::string WriteFixtureRom(const std::string& path);
// Colour i of the fixture palette as the colour table holds it.
QColor FixtureColor(int index);

}  // namespace tovane::qt::test
