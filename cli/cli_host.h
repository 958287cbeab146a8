// The main window without a window: the command line drives the same handlers the
// window runs, and this host prints what they would show.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/dialog_host.h"
#include "platform/value_controls.h"

namespace tovane::cli {

class CliHost : public IDialogHost {
public:
    std::string GetText(int id) const override { return m_controls.GetText(id); }
    void SetText(int id, const std::string& text) override { m_controls.SetText(id, text); }
    bool GetCheck(int id) const override { return m_controls.GetCheck(id); }
    void SetCheck(int id, bool checked) override { m_controls.SetCheck(id, checked); }
    void Enable(int id, bool enabled) override { m_controls.Enable(id, enabled); }
    void Focus(int id) override { m_controls.Focus(id); }

    // Messages go to stdout; file errors and refusals (a stop or warning icon, the
    // "Question" of a block that does not fit) go to stderr and mark the run failed.
    // Every box is answered with OK.
    int MessageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                   MessageIcon icon) override;
    void SetCaption(const std::string&) override {}
    void Invalidate() override {}
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    // Fills the export dialog, lets exportEdit change its controls, then presses OK once.
    int RunRomExport(CRomExport& dialog) override;
    void ShowAbout() override {}
    void EndDialog(int) override {}

    // Answers of the next file dialogs; an empty queue cancels.
    std::deque<std::string> fileAnswers;
    std::function<void(IControls&)> exportEdit;
    // Set when a file error, a refusal or a refused offset was reported.
    bool failed = false;
    // Messages that only narrate (the scan's "This might take a while") are not printed.
    bool quiet = true;

private:
    ValueControls m_controls;
};

}  // namespace tovane::cli
