#include "cli/cli_host.h"

#include <iostream>

#include "app/commands/export_options.h"

namespace tovane::cli {

namespace {
bool Narration(const std::string& text) {
    return text.rfind("Looking for LZ77 Compressed data", 0) == 0 || text.rfind("Stating VaduZode", 0) == 0;
}
}  // namespace

int CliHost::MessageBox(const std::string& text, const std::string& caption, MessageButtons, MessageIcon icon) {
    if (icon == MessageIcon::stop || icon == MessageIcon::warning || caption == "Question") {
        failed = true;
        std::cerr << "tovane-cli: " << text << "\n";
    } else if (!quiet || !Narration(text)) {
        std::cout << text << "\n";
    }
    return kIdOk;
}

std::optional<std::string> CliHost::FileDialog(const FileDialogRequest&) {
    if (fileAnswers.empty()) return std::nullopt;
    std::string answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

int CliHost::RunRomExport(CRomExport& dialog) {
    ValueControls controls;
    dialog.DoDataExchange(controls, false);
    if (exportEdit) exportEdit(controls);
    if (dialog.OnClickedOk(controls, *this, "tovane")) return kIdOk;
    failed = true;  // an offset was refused; the message says which
    return kIdCancel;
}

}  // namespace tovane::cli
