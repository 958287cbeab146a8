/*
 * Runs the message, choice and file dialogs with Qt widgets, translating between the program's
 * std::string requests and Qt's types. Each Run function blocks in exec until the user answers,
 * then turns the answer into a plain value. RunFileDialog has NameFilters rewrite the filter list
 * for Qt and keeps the last folder used in the caller's FileDialogMemory.
 */
#include "app/qt/standard_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace tovane::qt {

int RunMessageBox(QWidget* parent, const Message& message) {
    const MessageButtons buttons = message.buttons;
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(message.caption));
    // Messages carry file names: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message.text));
    switch (message.icon) {
        case MessageIcon::none:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::stop:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::warning:
            box.setIcon(QMessageBox::Warning);
            break;
    }
    if (buttons == MessageButtons::okCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        // Esc and closing the window count as the escape button: Cancel here, but OK in the box
        // below that has only that one button.
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    // With two buttons only a click on OK gives kIdOk; a box with one button returns kIdOk however
    // it was closed.
    if (buttons == MessageButtons::okCancel && box.clickedButton() != box.button(QMessageBox::Ok)) return kIdCancel;
    return kIdOk;
}

// Returns the index of the chosen answer, or nullopt for Cancel or Esc. The button pointers are
// kept in the order of the answers because Qt arranges the buttons by platform, so their place on
// screen says nothing about the index.
std::optional<int> RunChoiceBox(QWidget* parent, const Message& question, const std::vector<std::string>& answers) {
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(question.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(question.text));
    box.setIcon(QMessageBox::Question);
    std::vector<QPushButton*> buttons;
    for (const std::string& answer : answers)
        buttons.push_back(box.addButton(QString::fromStdString(answer), QMessageBox::AcceptRole));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    box.setEscapeButton(cancel);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return std::nullopt;
}

// Splits "PNG Files (*.png)|*.png|GIF Files (*.gif)|*.gif||" into six parts, the last two empty,
// and takes them in pairs: two filters come out, and the empty name at index 4 ends the loop. A
// last name without patterns is dropped.
QStringList NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        if (name.isEmpty()) break;
        // Qt expects the patterns in parentheses and parted by spaces, so "*.png;*.gif" becomes
        // "(*.png *.gif)".
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) pattern = pattern.trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        // Names that already show their patterns ("Roms (*.gba)") are kept as they are.
        const QString shown = QStringLiteral("(") + joined + QStringLiteral(")");
        filters << (name.endsWith(shown) ? name : name + QStringLiteral(" ") + shown);
    }
    return filters;
}

std::optional<std::string> RunFileDialog(QWidget* parent, const FileDialogRequest& request, FileDialogMemory& memory,
                                         bool nativeDialog) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    const QStringList filters = NameFilters(request.filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    QString extension = QString::fromStdString(request.defaultExtension);
    // The form without a dot is also what the filter handler below falls back on, so ".png"
    // becomes "png" once for both.
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    dialog.setDefaultSuffix(extension);
    if (request.save) {
        // A bare name takes the extension of the filter chosen with it, so choosing "Gif
        // Files" and typing "title" saves title.gif, not title.png.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, extension](const QString& filter) {
            // Takes the first pattern inside the last parentheses, as a name may hold parentheses
            // of its own: "GIF Files (*.gif)" gives "*.gif".
            const qsizetype open = filter.lastIndexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
            const QString first = open >= 0 && close > open
                                      ? filter.mid(open + 1, close - open - 1).section(QLatin1Char(' '), 0, 0)
                                      : QString();
            // A second star means the pattern names no single extension: "*.gif" sets "gif", while
            // "*.*" goes back to the request's default.
            const bool plain = first.startsWith(QStringLiteral("*.")) && first.count(QLatin1Char('*')) == 1;
            dialog.setDefaultSuffix(plain ? first.mid(2) : extension);
        });
    }

    const QString proposed = QFile::decodeName(QByteArray::fromStdString(request.proposedName));
    // A proposal with a slash opens in its own folder. A bare name uses the remembered folder, or
    // the current directory while none is remembered.
    if (proposed.contains(QLatin1Char('/'))) {
        const QFileInfo info(proposed);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    } else {
        dialog.setDirectory(memory.folder.isEmpty() ? QDir::currentPath() : memory.folder);
        if (!proposed.isEmpty()) dialog.selectFile(proposed);
    }

    // Cancelling returns before memory is touched, so the next dialog still opens in the folder of
    // the last accepted file.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    const QString path = QFileInfo(chosen.first()).absoluteFilePath();
    memory.folder = QFileInfo(path).absolutePath();
    // The counterpart of decodeName above: the path leaves in the file system's own encoding, as
    // the proposed name came in.
    return QFile::encodeName(path).toStdString();
}

}  // namespace tovane::qt
