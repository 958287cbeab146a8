/*
 * Turns the user's input into command numbers for the core, and the core's requests into Qt
 * dialogs. Buttons, the menu bar, the Bank field and Enter go through RunCommand, which hands the
 * number to m_core and then emits changed(); the core calls back through the host methods to show
 * messages, ask questions, repaint or end. Two flags alter those answers: m_unattended keeps
 * message, choice and raw range boxes from opening, and m_embedded keeps the panel on screen when
 * it ends.
 */
#include "app/qt/main_dialog.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "app/qt/about_dialog.h"
#include "app/qt/app_icon.h"
#include "app/qt/dialog_layouts.h"
#include "app/qt/qt_painter.h"
#include "app/qt/raw_range_dialog.h"
#include "app/qt/rom_export_dialog.h"
#include "app/resource.h"
#include "app/tovane_dlg.h"

namespace tovane::qt {

// The surface under the controls. It holds no picture state: each paint event wraps a QPainter for
// the core, which does the drawing. Being nested, it can read the dialog's private members.
class MainDialog::Client : public QWidget {
public:
    explicit Client(MainDialog& dialog) : QWidget(&dialog), m_dialog(dialog) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_dialog.m_picturePainted) return;
        QPainter painter(this);
        const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
        // The picture's area ends where the column of buttons beside it begins.
        int right = width();
        // The leftmost of these controls sets the limit, and one that does not exist is skipped.
        // In a client 600 wide whose leftmost control is at x 420, right becomes 420 and the area
        // passed on is 419 wide, one pixel short of the control; the max keeps the width from
        // going negative.
        for (const int control : {id::kNext, id::k16ColorMode, id::kUseBlackWhite, id::kImageIndex})
            if (const QWidget* widget = m_dialog.m_controls.Widget(control)) right = std::min(right, widget->x());
        QtPainter target(painter, m_dialog.m_icon, iconSize, QRect(0, 0, std::max(right - 1, 0), height()));
        m_dialog.m_core->OnPaint(target, m_dialog.isMinimized(), width(), height(), iconSize, iconSize);
    }

private:
    MainDialog& m_dialog;
};

MainDialog::MainDialog(std::string appTitle, QWidget* parent)
    : QDialog(parent), m_appTitle(std::move(appTitle)), m_icon(AppIcon()) {
    const DialogTemplate& dialogTemplate = MainDialogTemplate();
    // Caption, system menu, minimise box and close box; no maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(m_icon);
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));

    m_client = new Client(*this);
    m_client->setFont(DialogFont());
    m_units = BaseUnitsOf(m_client->font());
    // The template's size is in dialog units, so the pixel size follows from the font set above;
    // the font has to be set before the units are measured.
    m_client->setFixedSize(DialogRect(m_units, 0, 0, dialogTemplate.width, dialogTemplate.height).size());
    // The system menu's About item: window managers keep their window menus to
    // themselves, so the window offers it as its context menu.
    auto* about = new QAction(QString::fromUtf8(kAboutItemText), m_client);
    connect(about, &QAction::triggered, this, [this] {
        // This goes to OnSysCommand, not OnCommand, so it cannot use RunCommand and has to emit
        // changed() itself.
        m_core->OnSysCommand(id::kSysAbout);
        emit changed();
    });
    m_client->addAction(about);
    m_client->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_actions[id::kSysAbout] = about;

    m_controls.Build(dialogTemplate, m_client, m_units, m_icon, [this](int id) { RunCommand(id); });
    // A new bank applies once it is typed: Enter or leaving the field (Qt sends this only
    // when the text changed).
    if (auto* bank = qobject_cast<QLineEdit*>(m_controls.Widget(id::kBank)))
        connect(bank, &QLineEdit::editingFinished, this, [this] { RunCommand(id::kBank); });

    BuildMenu();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_client);
    // The dialog keeps to its layout's size hint, so it follows the fixed client area plus the
    // menu bar, and shrinks by itself once TakeMenuBar removes the bar.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Comes after the controls and the menu because the core gets this object as its host and may
    // reach for them during OnInitDialog. Until this line m_core is null, so nothing above may run
    // a command directly.
    m_core = std::make_unique<CTovaneDlg>(*this, m_appTitle);
    m_core->OnInitDialog();
    if (QWidget* first = m_controls.Widget(id::kOpenFile)) first->setFocus(Qt::OtherFocusReason);
}

// Defined here, where CTovaneDlg is a complete type, as the unique_ptr needs. m_core is the last
// member declared and so is destroyed first, while the controls and the log it can reach through
// the host still exist.
MainDialog::~MainDialog() = default;

QWidget* MainDialog::ClientArea() const { return m_client; }

void MainDialog::OpenRom(const QString& path) {
    m_fileDialogMemory.folder = QFileInfo(path).absolutePath();
    m_core->OpenFromCommandLine(QFile::encodeName(path).toStdString());
    emit changed();
}

void MainDialog::RunCommand(int command) {
    m_core->OnCommand(command);
    // A command that also invalidates the picture emits changed() more than once, so its receivers
    // must bear repeats.
    emit changed();
}

QMenuBar* MainDialog::TakeMenuBar(QWidget* newParent) {
    m_embedded = true;
    // Changing the parent hides a widget, so the caller has to show the panel again. The
    // Qt::Widget flag drops the dialog's own window frame.
    setParent(newParent, Qt::Widget);
    // The layout must let go of the bar before it moves, or it would go on reserving height for
    // it. The actions stay connected to this dialog, so their commands still arrive in RunCommand.
    layout()->setMenuBar(nullptr);
    m_menuBar->setParent(newParent);
    return m_menuBar;
}

void MainDialog::BuildMenu() {
    m_menuBar = new QMenuBar(this);
    // The menu stays in the window, also on desktops with a global menu bar.
    m_menuBar->setNativeMenuBar(false);
    struct Item {
        const char* text;
        int command;  // 0: separator
        QKeySequence shortcut = {};
    };
    const auto addMenu = [this](const char* title, std::initializer_list<Item> items) {
        QMenu* menu = m_menuBar->addMenu(QString::fromUtf8(title));
        for (const Item& item : items) {
            if (item.command == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            if (!item.shortcut.isEmpty()) action->setShortcut(item.shortcut);
            // Copied because the lambda outlives the item, which lasts only as long as the addMenu
            // call.
            const int command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
            m_actions[command] = action;
        }
    };
    addMenu("&File", {{"&Open File", id::kMenuOpenFile},
                      {"Run &Deep Scan...", id::kMenuDeepScan},
                      {"&Load RAW...", id::kMenuLoadRaw},
                      {"", 0},
                      {"Load &Palette...", id::kMenuLoadPalette},
                      {"&Save Palette...", id::kMenuSavePalette},
                      {"Import by &Colour...", id::kMenuImportByColour},
                      {"", 0},
                      {"&Undo Last Write", id::kMenuUndoLastWrite, QKeySequence::Undo},
                      {"", 0},
                      {"&Quit", id::kMenuQuit}});
    addMenu("&View", {{"&Raw Tiles at Offset...", id::kMenuRawTiles},
                      {"Raw &Palette at Offset...", id::kMenuRawPalette},
                      {"", 0},
                      {"&Next Raw Page", id::kMenuNextRawPage, QKeySequence(Qt::Key_PageDown)},
                      {"Pre&vious Raw Page", id::kMenuPreviousRawPage, QKeySequence(Qt::Key_PageUp)}});
    addMenu("&Help", {{"&About", id::kMenuAbout}});
}

QAction* MainDialog::MenuAction(int command) const {
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

void MainDialog::SetPicturePainted(bool painted) {
    m_picturePainted = painted;
    m_client->update();
}

int MainDialog::MessageBox(const Message& message) {
    // The log comes first: a message it answers false for ends here as OK, and neither reaches
    // stderr nor adds to the file error count.
    if (m_log && !m_log(message)) return kIdOk;
    if (m_unattended) {
        std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
        if (message.kind == MessageKind::fileError) ++m_fileErrors;
        return kIdOk;
    }
    return RunMessageBox(this, message);
}

void MainDialog::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void MainDialog::Invalidate() {
    m_client->update();
    emit changed();
}

std::optional<std::string> MainDialog::FileDialog(const FileDialogRequest& request) {
    return RunFileDialog(this, request, m_fileDialogMemory, m_nativeDialogs);
}

std::optional<std::string> MainDialog::AskText(const TextRequest& request) {
    QInputDialog dialog(this);
    dialog.setWindowTitle(QString::fromStdString(request.caption));
    dialog.setLabelText(QString::fromStdString(request.prompt));
    dialog.setTextValue(QString::fromStdString(request.initial));
    dialog.setInputMode(QInputDialog::TextInput);
    // Cancel gives nullopt, while OK on an empty field gives an empty string, so the caller can
    // tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<int> MainDialog::AskChoice(const Message& question, const std::vector<std::string>& answers) {
    if (m_log) m_log(question);  // listed; a question is always asked
    if (m_unattended) {
        std::fprintf(stderr, "%s: %s\n", question.caption.c_str(), question.text.c_str());
        // No answer is picked on the user's behalf: callers get nullopt and must handle it.
        return std::nullopt;
    }
    return RunChoiceBox(this, question, answers);
}

int MainDialog::RunRomExport(CRomExport& dialog) { return RunRomExportDialog(dialog, m_appTitle, this); }

std::optional<RawRange> MainDialog::AskRawRange(const RawRangeRequest& request) {
    // A modal dialog would wait for someone who is not there.
    if (m_unattended) return std::nullopt;
    return RunRawRangeDialog(request, this);
}

void MainDialog::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainDialog::EndDialog(int result) {
    if (!m_embedded) {
        // done() hides the dialog, stores the result and emits finished() itself; the panel's
        // branch below does the last two by hand and leaves out the hiding.
        done(result);
        return;
    }
    // A panel stays on screen until its window has closed.
    setResult(result);
    emit finished(result);
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad arrives with KeypadModifier set, so it counts as plain too. With Ctrl or
    // Shift held, Enter skips this block and goes on to QDialog.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (enter && plain) {
        QWidget* focused = focusWidget();
        // The field has applied its bank (editingFinished); Enter there does not quit.
        if (focused != nullptr && focused == m_controls.Widget(id::kBank)) return;
        auto* button = qobject_cast<QPushButton*>(focused);
        if (button != nullptr && button->isEnabled() && button->isVisible()) {
            button->click();
        } else if (focused != nullptr && focused == Control(id::kImageIndex)) {
            // The number just typed is what the user wants to see, not a reason to quit.
            RunCommand(id::kGoto);
        } else if (focused != nullptr && focused == Control(id::kPaletteIndex)) {
            RunCommand(id::kSelectPal);
        } else if (!m_embedded) {
            RunCommand(id::kOk);
        }
        // Enter ends here even when no branch ran anything, as in a panel with the focus
        // elsewhere; otherwise QDialog would go on to click its default button.
        return;
    }
    // A panel of the workspace quits only by the window's Quit and close box: a stray
    // Enter or Escape loses nothing.
    if (m_embedded && event->key() == Qt::Key_Escape) {
        // Passed on to the parent widget instead of QDialog, whose handling of Escape would call
        // reject() and so run the cancel command.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog calls this for Escape and the close box. The base version is not called, so the dialog
// stays open unless the core answers the command with EndDialog. That uses done(), since reject()
// would lead back here.
void MainDialog::reject() { RunCommand(id::kCancel); }

}  // namespace tovane::qt
