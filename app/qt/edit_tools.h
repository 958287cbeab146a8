// Pixel editing in the workspace: the Edit menu and the Tools bar (Undo, Redo, the
// pencil, line, rectangle, flood fill and colour picker, Edit Externally), the colour
// the tools draw with from the Palette dock, the colour dialog of a swatch, and the
// outside editor's file followed save by save. Every edit is the document's operation;
// this only routes the view's mouse and the actions to it.
#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

#include "app/qt/picture_view.h"

class QAction;
class QActionGroup;
class QFileSystemWatcher;
class QMainWindow;
class QTemporaryDir;
class QTimer;
class QToolBar;

namespace tovane {
class Document;
}

namespace tovane::qt {

class MainDialog;
class PaletteView;

class EditTools : public QObject {
    Q_OBJECT

public:
    // The settings key of the program Edit Externally opens the picture with (empty: the
    // desktop's program for PNG files). The picture's path is its last argument.
    static constexpr const char* kExternalProgramKey = "edit/externalProgram";

    EditTools(QMainWindow& window, MainDialog& panel, PictureView& view, PaletteView& colors);
    ~EditTools() override;
    // Where the tools' messages go (the window's status bar by default).
    void SetStatusSink(std::function<void(const QString&)> say) { m_say = std::move(say); }

    // The actions by name: undo, redo, pencil, line, rectangle, fill, picker,
    // editExternally, externalProgram.
    const std::map<QString, QAction*>& Actions() const { return m_actions; }
    QToolBar* ToolBar() const { return m_toolBar; }
    // The file of Edit Externally while its saves are followed, else empty.
    QString ExternalFile() const { return m_file; }
    QString ExternalFolder() const;

    // The colour dialog of an entry of the picture's table.
    void ChangeColour(int entry);
    void EditExternally();

private:
    Document& Doc() const;
    void UseTool(PictureView::Tool tool, QPoint from, QPoint to, bool extend);
    // Enabled actions and the ink, after every change of the document.
    void Follow();
    void ExternalSaved();
    void StopFollowing();
    void ChooseProgram();
    void Say(const QString& text);

    QMainWindow& m_window;
    std::function<void(const QString&)> m_say;
    MainDialog& m_panel;
    PictureView& m_view;
    PaletteView& m_colors;
    std::map<QString, QAction*> m_actions;
    QActionGroup* m_tools = nullptr;
    QToolBar* m_toolBar = nullptr;
    int m_token = 0;

    std::unique_ptr<QTemporaryDir> m_folder;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;  // an editor's save is several events: import once they stop
    QString m_file;
    QByteArray m_lastBytes;  // the file as last written or imported
    unsigned m_generation = 0;  // the document's picture the file belongs to
};

}  // namespace tovane::qt
