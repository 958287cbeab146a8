/*
 * Stands in for the user in command tests. Each request is recorded before its answer queue is
 * looked at, so a test sees it even when no answer was scripted; otherwise the front answer is
 * used up. The export dialog has no queue: a script edits its controls, and the dialog's own
 * handlers run on them.
 */
#include "tests/scripted_host.h"

#include "app/commands/export_options.h"

namespace tovane::test {

int ScriptedHost::MessageBox(const Message& message) {
    messages.push_back(message);
    if (messageAnswers.empty()) return kIdOk;
    const int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

std::optional<int> ScriptedHost::AskChoice(const Message& question, const std::vector<std::string>& answers) {
    messages.push_back(question);
    choiceRequests.push_back(answers);
    if (choiceAnswers.empty()) return std::nullopt;
    // Copied out first, because pop_front destroys the element.
    const std::optional<int> answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedHost::FileDialog(const FileDialogRequest& request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedHost::AskText(const TextRequest& request) {
    textRequests.push_back(request);
    if (textAnswers.empty()) return std::nullopt;
    auto answer = textAnswers.front();
    textAnswers.pop_front();
    return answer;
}

std::optional<RawRange> ScriptedHost::AskRawRange(const RawRangeRequest& request) {
    rawRequests.push_back(request);
    if (rawAnswers.empty()) return std::nullopt;
    auto answer = rawAnswers.front();
    rawAnswers.pop_front();
    return answer;
}

int ScriptedHost::RunRomExport(CRomExport& dialog) {
    ++exportShown;
    // Fresh controls keep values of an earlier export from leaking into this one.
    exportControls = ScriptedControls();
    dialog.DoDataExchange(exportControls, false);
    for (int attempt = 0;; ++attempt) {
        if (!exportScript || !exportScript(exportControls, attempt)) return kIdCancel;
        // The dialog gets this host, so what it asks while handling OK can use the same queues and
        // records.
        if (dialog.OnClickedOk(exportControls, *this, appTitle)) return kIdOk;
        // Ends a script whose OK is refused every time: attempts run from 0 to 21, then count as
        // Cancel.
        if (attempt > 20) return kIdCancel;
    }
}

}  // namespace tovane::test
