// A dialog host for command tests: controls are plain values, modal dialogs answer from
// scripts, and everything the handlers show is recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "platform/value_controls.h"

namespace tovane::test {

// Controls as values: texts, check states and enabled states by ID.
using ScriptedControls = ValueControls;

using ShownMessage = Message;

class ScriptedHost : public IDialogHost {
public:
    IControls& Controls() override { return main; }
    int MessageBox(const Message& message) override;
    void SetCaption(const std::string& text) override { caption = text; }
    void Invalidate() override { ++invalidations; }
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> AskText(const TextRequest& request) override;
    std::optional<int> AskChoice(const Message& question, const std::vector<std::string>& answers) override;
    int RunRomExport(CRomExport& dialog) override;
    std::optional<RawRange> AskRawRange(const RawRangeRequest& request) override;
    void ShowAbout() override { ++aboutShown; }
    void EndDialog(int result) override { ended = result; }

    // Answers of the next file dialogs (nothing = Cancel); an empty queue cancels.
    std::deque<std::optional<std::string>> fileAnswers;
    // Answers of the next text questions (nothing = Cancel); an empty queue cancels.
    std::deque<std::optional<std::string>> textAnswers;
    std::vector<TextRequest> textRequests;
    // Answers of the next message boxes; an empty queue answers OK.
    std::deque<int> messageAnswers;
    // Answers of the next questions with answers of their own (nothing = Cancel); an
    // empty queue cancels. Each question is recorded in messages too, its answers here.
    std::deque<std::optional<int>> choiceAnswers;
    std::vector<std::vector<std::string>> choiceRequests;
    // The export dialog: called with the dialog's controls after they were filled; it
    // edits them and returns true for OK, false for Cancel. Called again after a refused
    // OK with the next attempt number. Without a script the dialog is cancelled.
    std::function<bool(ScriptedControls& controls, int attempt)> exportScript;
    // Answers of the next raw-range dialogs (nothing = Cancel); an empty queue cancels.
    std::deque<std::optional<RawRange>> rawAnswers;
    std::vector<RawRangeRequest> rawRequests;

    ScriptedControls main;
    ScriptedControls exportControls;
    std::vector<ShownMessage> messages;
    std::vector<FileDialogRequest> fileRequests;
    std::string caption;
    int invalidations = 0;
    int aboutShown = 0;
    int exportShown = 0;
    std::optional<int> ended;
    std::string appTitle = "tovane";
};

}  // namespace tovane::test
