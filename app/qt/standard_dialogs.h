// The platform's standard dialogs for the command handlers: message boxes and the open
// and save file dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_host.h"

class QWidget;

namespace tovane::qt {

// A modal message box; kIdCancel only when an OK/Cancel box was not confirmed.
int RunMessageBox(QWidget* parent, const Message& message);

// A modal question with a button for each answer (the first the default) and Cancel
// (Escape): the index of the answer clicked, nothing for Cancel.
std::optional<int> RunChoiceBox(QWidget* parent, const Message& question, const std::vector<std::string>& answers);

// "Name (*.x)|*.x|All Files (*.*)|*.*||" as Qt's name filters: one "Name (patterns)" per
// pair, patterns separated by blanks. The list ends at the first empty name.
QStringList NameFilters(const std::string& filter);

// Where the next file dialog starts when it is given a bare file name or no name.
struct FileDialogMemory {
    QString folder;  // empty: the working folder
};

// A modal open or save dialog. A full path as the proposed name opens its folder with
// its name selected; a bare name is proposed in the folder of the last dialog. A
// chosen name without an extension gets the default extension, or in a save dialog the
// extension of the filter chosen instead (when that filter names one), and a save dialog asks
// before replacing a file only when the request says so. Returns the full path.
std::optional<std::string> RunFileDialog(QWidget* parent, const FileDialogRequest& request, FileDialogMemory& memory,
                                         bool nativeDialog);

}  // namespace tovane::qt
