// A dialog host for command tests: controls are plain values, modal dialogs answer from
// scripts, and everything the handlers show is recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/value_controls.h"

namespace tovane::test {

// Controls as values: texts, check states and enabled states by ID.
using ScriptedControls = ValueControls;

struct ShownMessage {
    std::string text, caption;
    MessageButtons buttons;
    MessageIcon icon;
};

class ScriptedHost : public IDialogHost {
public:
    // IControls of the main window
    std::string GetText(int id) const override { return main.GetText(id); }
    void SetText(int id, const std::string& text) override { main.SetText(id, text); }
    bool GetCheck(int id) const override { return main.GetCheck(id); }
    void SetCheck(int id, bool checked) override { main.SetCheck(id, checked); }
    void Enable(int id, bool enabled) override { main.Enable(id, enabled); }
    void Focus(int id) override { main.Focus(id); }

    int MessageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                   MessageIcon icon) override;
    void SetCaption(const std::string& text) override { caption = text; }
    void Invalidate() override { ++invalidations; }
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    int RunRomExport(CRomExport& dialog) override;
    void ShowAbout() override { ++aboutShown; }
    void EndDialog(int result) override { ended = result; }

    // Answers of the next file dialogs (nothing = Cancel); an empty queue cancels.
    std::deque<std::optional<std::string>> fileAnswers;
    // Answers of the next message boxes; an empty queue answers OK.
    std::deque<int> messageAnswers;
    // The export dialog: called with the dialog's controls after they were filled; it
    // edits them and returns true for OK, false for Cancel. Called again after a refused
    // OK with the next attempt number. Without a script the dialog is cancelled.
    std::function<bool(ScriptedControls& controls, int attempt)> exportScript;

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
