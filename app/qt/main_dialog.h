// The main window: a fixed-size dialog with the menu bar, the controls of the main
// window at their rectangles and a client area that the paint handler draws on. It is
// the dialog host of CTovaneDlg: every click and menu choice goes to OnCommand.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/qt/dialog_units.h"
#include "app/qt/standard_dialogs.h"
#include "app/qt/widget_controls.h"
#include "app/dialog_host.h"

class QAction;
class QMenuBar;

namespace tovane {
class CTovaneDlg;
}

namespace tovane::qt {

class MainDialog : public QDialog, public IDialogHost {
    Q_OBJECT

public:
    // Builds the window and runs the dialog's initialisation: only OpenFile and the menu
    // can be used until a ROM is opened.
    explicit MainDialog(std::string appTitle, QWidget* parent = nullptr);
    ~MainDialog() override;

    CTovaneDlg& Core() { return *m_core; }
    // Opens a ROM named on the command line; the next file dialog starts in its folder.
    void OpenRom(const QString& path);
    QWidget* Control(int id) const { return m_controls.Widget(id); }
    // Runs a command as its button or menu item does, then tells the watchers.
    void RunCommand(int command);
    // The area the controls sit on and the picture and swatches are painted in.
    QWidget* ClientArea() const;
    QMenuBar* MenuBar() const { return m_menuBar; }
    // The menu item of a menu command, or the About item of the context menu (16).
    QAction* MenuAction(int command) const;
    const BaseUnits& Units() const { return m_units; }
    // Where the next file dialog starts (remembered across sessions by the workspace).
    FileDialogMemory& DialogMemory() { return m_fileDialogMemory; }
    // Makes the dialog a panel of another window: a plain child widget whose menu bar the
    // caller takes (every item and ID stays); EndDialog then only emits finished().
    QMenuBar* TakeMenuBar(QWidget* newParent);

    // The desktop's own file dialogs where it has them (the default), or Qt's.
    void SetNativeDialogs(bool native) { m_nativeDialogs = native; }
    // For unattended runs: messages go to stderr and are answered with OK.
    void SetUnattended(bool unattended) { m_unattended = unattended; }
    bool Unattended() const { return m_unattended; }
    // A window that keeps a log of its messages: every message and question is handed to
    // it first; a message it returns false for was said there and gets no box.
    void SetMessageLog(std::function<bool(const Message&)> log) { m_log = std::move(log); }
    // The panel's own 1:1 picture and colour grid are not painted while another view
    // shows them (the workspace folds that area away).
    void SetPicturePainted(bool painted);
    bool PicturePainted() const { return m_picturePainted; }
    // Unattended runs: how many file errors were reported.
    int FileErrorsReported() const { return m_fileErrors; }

    // IDialogHost
    IControls& Controls() override { return m_controls; }
    int MessageBox(const Message& message) override;
    void SetCaption(const std::string& caption) override;
    void Invalidate() override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> AskText(const TextRequest& request) override;
    std::optional<int> AskChoice(const Message& question, const std::vector<std::string>& answers) override;
    int RunRomExport(CRomExport& dialog) override;
    std::optional<RawRange> AskRawRange(const RawRangeRequest& request) override;
    void ShowAbout() override;
    void EndDialog(int result) override;

signals:
    // After every command, and whenever the core invalidates the picture.
    void changed();

protected:
    // Enter runs the focused push button, applies the Bank field when it has the focus,
    // runs Goto in the image index field and SelectPal in the palette index field, or
    // else runs the dialog's OK action. As a panel of another window (TakeMenuBar) it
    // never runs OK, and Escape does nothing.
    void keyPressEvent(QKeyEvent* event) override;
    // Escape and the close box.
    void reject() override;

private:
    class Client;

    void BuildMenu();

    std::string m_appTitle;
    QIcon m_icon;
    BaseUnits m_units;
    QMenuBar* m_menuBar = nullptr;
    Client* m_client = nullptr;
    WidgetControls m_controls;
    std::map<int, QAction*> m_actions;
    FileDialogMemory m_fileDialogMemory;
    bool m_nativeDialogs = true;
    bool m_embedded = false;
    bool m_unattended = false;
    bool m_picturePainted = true;
    std::function<bool(const Message&)> m_log;
    int m_fileErrors = 0;
    std::unique_ptr<CTovaneDlg> m_core;
};

}  // namespace tovane::qt
