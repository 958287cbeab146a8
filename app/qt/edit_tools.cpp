/*
 * Adds editing to the main window: undo and redo, drawing tools, colour changes and a round trip
 * through another program. The actions sit in one menu and one tool bar, and what they do goes to
 * the panel's Document, whose change notice brings Follow back to set which actions are enabled.
 * For the round trip EditExternally saves the picture to a temporary folder and watches it, and
 * ExternalSaved imports later saves as long as the document still shows the same picture. m_file,
 * m_lastBytes and m_generation describe that one watched picture, and StopFollowing ends the
 * watch.
 */
#include "app/qt/edit_tools.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "app/document/document.h"
#include "app/qt/color_word_dialog.h"
#include "app/qt/main_dialog.h"
#include "app/qt/palette_view.h"
#include "app/tovane_dlg.h"
#include "gfx/palette.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"

namespace tovane::qt {

namespace {

// Opens the user's INI settings afresh at each call, so ChooseProgram and EditExternally share a
// value through the store and not through a member.
QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane"));
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ToolItem {
    const char* name;
    const char* text;
    PictureView::Tool tool;
    const char* tip;
};
// The name is both the action's object name and its key in m_actions; the tool travels as the
// action's integer data and is cast back when the group is triggered.
constexpr ToolItem kTools[] = {
    {"pencil", "&Pencil", PictureView::Tool::pencil, "Draw pixels in the chosen colour (drag for a stroke)"},
    {"line", "&Line", PictureView::Tool::line, "Drag a line of pixels in the chosen colour"},
    {"rectangle", "&Rectangle", PictureView::Tool::rectangle, "Drag a rectangle's outline in the chosen colour"},
    {"fill", "Flood &Fill", PictureView::Tool::fill,
     "Fill the area of one colour around the pixel clicked (left, right, up and down)"},
    {"picker", "Colour Pic&ker", PictureView::Tool::picker, "Choose the colour of the pixel clicked"},
};

}  // namespace

EditTools::EditTools(QMainWindow& window, MainDialog& panel, PictureView& view, PaletteView& colors)
    : QObject(&window), m_window(window), m_panel(panel), m_view(view), m_colors(colors) {
    // Makes an action owned by the window and files it in m_actions, where the menu, the tool bar
    // and Follow look it up by the same name. A name used twice would replace the earlier entry.
    const auto add = [this](const QString& name, const QString& text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(text, &m_window);
        action->setObjectName(name);
        action->setShortcuts(keys);
        m_actions[name] = action;
        return action;
    };
    connect(add(QStringLiteral("undo"), QStringLiteral("&Undo"), {QKeySequence(QStringLiteral("Ctrl+Z"))}),
            &QAction::triggered, this, [this] {
                if (Doc().Undo()) m_panel.ClientArea()->update();
            });
    connect(add(QStringLiteral("redo"), QStringLiteral("&Redo"),
                {QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))}),
            &QAction::triggered, this, [this] {
                if (Doc().Redo()) m_panel.ClientArea()->update();
            });
    m_tools = new QActionGroup(this);
    // None chosen is the view as it always was: the cursor only tells what it is over.
    m_tools->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const ToolItem& item : kTools) {
        QAction* action = add(QString::fromUtf8(item.name), QString::fromUtf8(item.text), {});
        action->setCheckable(true);
        action->setToolTip(QString::fromUtf8(item.tip));
        action->setData(static_cast<int>(item.tool));
        m_tools->addAction(action);
    }
    // Clicking the checked tool again unchecks it, which leaves checkedAction null and puts the
    // view back to no tool.
    connect(m_tools, &QActionGroup::triggered, this, [this] {
        QAction* checked = m_tools->checkedAction();
        m_view.SetTool(checked ? static_cast<PictureView::Tool>(checked->data().toInt()) : PictureView::Tool::none);
    });
    QAction* external = add(QStringLiteral("editExternally"), QStringLiteral("Edit E&xternally"),
                            {QKeySequence(QStringLiteral("Ctrl+E"))});
    external->setToolTip(QStringLiteral("Open the picture in another program; every save there is imported (Ctrl+E)"));
    connect(external, &QAction::triggered, this, &EditTools::EditExternally);
    connect(add(QStringLiteral("externalProgram"), QStringLiteral("External &Program..."), {}), &QAction::triggered,
            this, &EditTools::ChooseProgram);

    // The Edit menu right after File.
    auto* menu = new QMenu(QStringLiteral("&Edit"), m_window.menuBar());
    menu->addAction(m_actions[QStringLiteral("undo")]);
    menu->addAction(m_actions[QStringLiteral("redo")]);
    menu->addSeparator();
    menu->addActions(m_tools->actions());
    menu->addSeparator();
    menu->addAction(external);
    menu->addAction(m_actions[QStringLiteral("externalProgram")]);
    const QList<QAction*> menus = m_window.menuBar()->actions();
    // The new menu goes before the second one on the bar. With fewer than two menus the null
    // pointer makes insertMenu append it.
    QAction* before = menus.size() > 1 ? menus[1] : nullptr;
    m_window.menuBar()->insertMenu(before, menu);

    m_toolBar = new QToolBar(QStringLiteral("Tools"), &m_window);
    m_toolBar->setObjectName(QStringLiteral("toolsBar"));
    m_toolBar->addAction(m_actions[QStringLiteral("undo")]);
    m_toolBar->addAction(m_actions[QStringLiteral("redo")]);
    m_toolBar->addSeparator();
    m_toolBar->addActions(m_tools->actions());
    m_toolBar->addSeparator();
    m_toolBar->addAction(external);
    m_window.addToolBar(Qt::TopToolBarArea, m_toolBar);

    connect(&m_view, &PictureView::toolUsed, this, &EditTools::UseTool);
    connect(&m_colors, &PaletteView::chosen, this, [this](int entry) { m_view.SetInk(entry); });
    connect(&m_colors, &PaletteView::editRequested, this, &EditTools::ChangeColour);

    m_watcher = new QFileSystemWatcher(this);
    // One save can raise several file and folder notices. Each one restarts this single-shot
    // timer, so ExternalSaved runs once, 150 ms after the last of them.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(150);
    connect(m_settle, &QTimer::timeout, this, &EditTools::ExternalSaved);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));

    // The callback only reports later changes, so Follow is also called directly to set the first
    // state of the actions.
    m_token = Doc().Subscribe([this] { Follow(); });
    Follow();
}

// The callback holds this object's pointer and has to go before the object does. Doc() is reached
// through the panel, which must therefore still exist here.
EditTools::~EditTools() { Doc().Unsubscribe(m_token); }

Document& EditTools::Doc() const { return m_panel.Core().Doc(); }

QString EditTools::ExternalFolder() const { return m_folder ? m_folder->path() : QString(); }

// m_say, when set, takes the message in place of the status bar.
void EditTools::Say(const QString& text) {
    if (m_say)
        m_say(text);
    else
        m_window.statusBar()->showMessage(text);
}

// Runs after each notice from the document. The view's ink is taken from the palette view again,
// so the two agree after a change of picture.
void EditTools::Follow() {
    const Document& doc = Doc();
    const bool picture = doc.Picture().HasBitmap();
    m_actions[QStringLiteral("undo")]->setEnabled(doc.CanUndo());
    m_actions[QStringLiteral("redo")]->setEnabled(doc.CanRedo());
    m_actions[QStringLiteral("editExternally")]->setEnabled(picture);
    m_tools->setEnabled(picture);
    m_view.SetInk(m_colors.Current());
}

// Turns one gesture of the view into a document call. Only the pencil uses extend, which continues
// the stroke already begun so that a drag is not split into separate ones. A UserError from the
// document ends as a message, and the panel is repainted either way.
void EditTools::UseTool(PictureView::Tool tool, QPoint from, QPoint to, bool extend) {
    Document& doc = Doc();
    const int current = m_colors.Current();
    const auto ink = static_cast<uint8_t>(current);
    const PixelPoint a{from.x(), from.y()}, b{to.x(), to.y()};
    try {
        switch (tool) {
        case PictureView::Tool::pencil:
            doc.DrawPixels(LinePixels(a, b), ink, extend ? Document::Stroke::extend : Document::Stroke::begin);
            break;
        case PictureView::Tool::line: doc.DrawLine(a, b, ink); break;
        case PictureView::Tool::rectangle: doc.DrawRectangle(a, b, ink); break;
        case PictureView::Tool::fill: doc.FloodFill(a, ink); break;
        case PictureView::Tool::picker:
            if (const std::optional<uint8_t> picked = doc.PickColour(a)) {
                // The picture may hold indices beyond the colours offered for editing. With 16
                // editable colours a picked 20 is only reported, and the drawing colour stays as
                // it was.
                if (*picked >= doc.EditableColours()) {
                    Say(QStringLiteral("Colour %1 is not one of the %2 colours shown.").arg(*picked).arg(doc.EditableColours()));
                    break;
                }
                m_colors.SetCurrent(*picked);
                m_view.SetInk(*picked);
                Say(QStringLiteral("Drawing with colour %1.").arg(*picked));
            }
            break;
        case PictureView::Tool::none: break;
        }
    } catch (const UserError& e) {
        Say(QString::fromStdString(e.what()));
    }
    // The classic panel shows the picture too.
    m_panel.ClientArea()->update();
}

void EditTools::ChangeColour(int entry) {
    Document& doc = Doc();
    if (!doc.Picture().HasBitmap() || entry < 0 || entry >= doc.EditableColours()) return;
    const uint16_t old = EntryToPaletteWord(doc.Picture().ColorTable()[entry]);
    // The count before the dialog tells Cancel whether there is anything to take back. If it is 4
    // and the first change makes it 5, Cancel undoes once; a dialog closed untouched leaves it at
    // 4, and the user's earlier step is kept.
    const size_t steps = doc.UndoSteps();
    ColorWordDialog dialog(entry, old, &m_window);
    bool begun = false;
    // Capturing locals by reference holds because exec() blocks until the dialog closes, and the
    // dialog that sends the signal is itself a local.
    connect(&dialog, &ColorWordDialog::wordChanged, this, [&](uint16_t word) {
        // Every move shows at once; all of them are one step.
        doc.SetPaletteColour(entry, word, begun ? Document::Stroke::extend : Document::Stroke::begin);
        begun = true;
        m_panel.ClientArea()->update();
    });
    if (dialog.exec() == QDialog::Accepted) return;
    // Cancel: the colour as it was, and no step for it.
    if (doc.UndoSteps() > steps) doc.Undo();
    m_panel.ClientArea()->update();
}

void EditTools::EditExternally() {
    Document& doc = Doc();
    if (!doc.Picture().HasBitmap()) {
        Say(QStringLiteral("There is no picture to edit: open a ROM or import a picture first."));
        return;
    }
    // Made at the first use and shared by later edits. QTemporaryDir deletes the folder with its
    // contents when m_folder is destroyed.
    if (!m_folder) {
        // Private to the user: the picture may be unreleased work.
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovane-edit-XXXXXX"));
        if (!m_folder->isValid()) {
            QMessageBox::warning(&m_window, m_window.windowTitle(),
                                 QStringLiteral("Cannot make a private folder for the picture: %1").arg(m_folder->errorString()));
            // Dropped so that the next attempt makes a new folder and does not take this failed
            // one for usable.
            m_folder.reset();
            return;
        }
        QFile::setPermissions(m_folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The old watch ends before the save below; otherwise writing over a file still watched would
    // raise a notice for the program's own output. If the save then fails, m_file is already empty
    // and nothing is followed.
    StopFollowing();
    const QString file =
        m_folder->filePath(QStringLiteral("picture-%1.png").arg(QString::fromStdString(HexDigits(doc.ImageOffset(), 8))));
    try {
        doc.SavePictureFile(QFile::encodeName(file).toStdString());
    } catch (const CFileException& e) {
        QMessageBox::critical(&m_window, m_window.windowTitle(), QString::fromStdString(e.GetMessage()));
        return;
    }
    // The starting point for ExternalSaved: the bytes tell a real save from a mere notice, and the
    // generation tells whether the document still shows this picture.
    m_file = file;
    m_lastBytes = Contents(file);
    m_generation = doc.PictureGeneration();
    // The folder too: an editor that saves through a new file and a rename replaces the
    // file the watcher had.
    m_watcher->addPath(file);
    m_watcher->addPath(m_folder->path());

    const QString program = Settings().value(QString::fromUtf8(kExternalProgramKey)).toString().trimmed();
    bool started = false;
    if (program.isEmpty()) {
        started = QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    } else {
        // The setting may carry arguments: "editor --new" runs editor with --new and then the
        // picture's path. If splitting yields nothing, the whole text is tried as the program.
        QStringList arguments = QProcess::splitCommand(program);
        const QString executable = arguments.isEmpty() ? program : arguments.takeFirst();
        arguments << file;
        started = QProcess::startDetached(executable, arguments);
    }
    // The watch stays on after this message, so a picture the user then opens by hand is still
    // imported when saved.
    if (!started) {
        Say(QStringLiteral("No program opened %1: choose one with Edit > External Program...").arg(file));
        return;
    }
    Say(QStringLiteral("Editing %1 in %2: every save there is imported.")
            .arg(file, program.isEmpty() ? QStringLiteral("the desktop's program for PNG files") : program));
}

// The lists are checked first because removePaths warns when given an empty one. Stopping the
// timer drops a notice still waiting, and the cleared m_file makes ExternalSaved return at once.
// The folder is kept for the next edit.
void EditTools::StopFollowing() {
    if (!m_watcher->files().isEmpty()) m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
    m_settle->stop();
    m_file.clear();
    m_lastBytes.clear();
}

void EditTools::ExternalSaved() {
    if (m_file.isEmpty() || !QFileInfo::exists(m_file)) return;  // between an editor's delete and rename
    // A file deleted or renamed away drops out of the watcher, so its replacement is added again;
    // without this, later writes into it would go unnoticed.
    if (!m_watcher->files().contains(m_file)) m_watcher->addPath(m_file);
    const QByteArray bytes = Contents(m_file);
    // Notices also come without new content, for instance when something else in the folder
    // changes.
    if (bytes == m_lastBytes) return;
    Document& doc = Doc();
    // Importing now would put the old picture's pixels over the one shown, so the watch ends
    // instead.
    if (doc.PictureGeneration() != m_generation) {
        Say(QStringLiteral("Another picture is shown now: the saves of %1 are no longer imported.").arg(m_file));
        StopFollowing();
        return;
    }
    // m_lastBytes is updated only after a successful import, so bytes that failed are not taken
    // for known ones at the next notice.
    const Document::ImportResult read = doc.ImportExternalEdit(QFile::encodeName(m_file).toStdString());
    if (!read.loaded) {
        // Half a save, or a picture without a palette: the next save is tried again.
        Say(read.notIndexed ? QStringLiteral("%1 was saved without a palette: save it as an indexed picture to import it.").arg(m_file)
                            : QStringLiteral("%1 cannot be read: %2").arg(m_file, QString::fromStdString(read.why)));
        return;
    }
    m_lastBytes = bytes;
    // Read again because the import may itself have changed the number; the next save would then
    // be refused as belonging to another picture.
    m_generation = doc.PictureGeneration();
    m_panel.ClientArea()->update();
    QString text = QStringLiteral("Imported %1 as saved").arg(m_file);
    if (doc.PaletteEdited()) text += QStringLiteral(", with its own colours: Write to Rom proposes the palette");
    if (!read.highIndexReport.empty()) text += QStringLiteral("; ") + QString::fromStdString(read.highIndexReport);
    Say(text + QStringLiteral("."));
}

void EditTools::ChooseProgram() {
    QSettings settings = Settings();
    bool ok = false;
    const QString program = QInputDialog::getText(
        &m_window, QStringLiteral("External Program"),
        QStringLiteral("The program Edit Externally opens the picture with (empty: the desktop's program for PNG files):"),
        QLineEdit::Normal, settings.value(QString::fromUtf8(kExternalProgramKey)).toString(), &ok);
    // Cancel leaves the stored program alone, while OK on an empty field stores an empty text,
    // which EditExternally takes as the desktop's choice. It reads the setting at each call, so a
    // new program counts from the next edit on.
    if (ok) settings.setValue(QString::fromUtf8(kExternalProgramKey), program.trimmed());
}

}  // namespace tovane::qt
