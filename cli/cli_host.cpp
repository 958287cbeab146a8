/*
 * Answers the dialogs that the window's handlers open, using streams and prepared answers in place
 * of a user. Problems are printed and recorded in the failed flag, which RunRomExport also reads
 * to decide whether OK may still be pressed.
 */
#include "cli/cli_host.h"

#include <iostream>

#include "app/commands/export_options.h"

namespace tovane::cli {

int CliHost::MessageBox(const Message& message) {
    switch (message.kind) {
    case MessageKind::fileError:
    case MessageKind::refusal:
        failed = true;
        std::cerr << "tovane-cli: " << message.text << "\n";
        break;
    case MessageKind::question:
        // The command line confirms nothing: options decide up front (--force, --overwrite).
        failed = true;
        std::cerr << "tovane-cli: " << message.text << "\n";
        return kIdCancel;
    case MessageKind::narration:
        if (!quiet) std::cout << message.text << "\n";
        break;
    case MessageKind::report:
        if (reportsToStderr) {
            std::cerr << "tovane-cli: " << message.text << "\n";
        } else {
            std::cout << message.text << "\n";
        }
        break;
    }
    return kIdOk;
}

// Each answer is used once, in queue order, so the caller must queue them in the order the dialogs
// open.
std::optional<std::string> CliHost::FileDialog(const FileDialogRequest&) {
    if (fileAnswers.empty()) return std::nullopt;
    std::string answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

int CliHost::RunRomExport(CRomExport& dialog) {
    ValueControls controls;
    // The controls are filled before exportEdit runs; in the other order its changes would be
    // overwritten.
    dialog.DoDataExchange(controls, false);
    if (exportEdit) exportEdit(controls, dialog);
    if (failed) return kIdCancel;  // a button refused (no free space)
    if (dialog.OnClickedOk(controls, *this, "tovane")) return kIdOk;
    failed = true;  // an offset was refused; the message says which
    return kIdCancel;
}

}  // namespace tovane::cli
