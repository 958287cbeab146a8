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
    IControls& Controls() override { return m_controls; }

    // Reports go to stdout; file errors, refusals and questions (the size check of a
    // block that does not fit, a move over blocks) go to stderr and mark the run failed.
    // Questions are answered Cancel, every other box OK.
    int MessageBox(const Message& message) override;
    void SetCaption(const std::string&) override {}
    void Invalidate() override {}
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    // The command line types nothing into questions: offsets are its arguments.
    std::optional<std::string> AskText(const TextRequest&) override { return std::nullopt; }
    // Fills the export dialog, lets exportEdit change its controls (and press its buttons),
    // then presses OK once.
    int RunRomExport(CRomExport& dialog) override;
    // The command line names raw ranges by options, never by a dialog.
    std::optional<RawRange> AskRawRange(const RawRangeRequest&) override { return std::nullopt; }
    void ShowAbout() override {}
    void EndDialog(int) override {}

    // Answers of the next file dialogs; an empty queue cancels.
    std::deque<std::string> fileAnswers;
    std::function<void(IControls&, CRomExport&)> exportEdit;
    // Set when a file error, a refusal or a refused offset was reported.
    bool failed = false;
    // Narration (the scan's "This might take a while") is not printed.
    bool quiet = true;
    // Reports go to stderr instead (what Import says of the picture, beside the command's
    // own summary on stdout).
    bool reportsToStderr = false;

private:
    ValueControls m_controls;
};

}  // namespace tovane::cli
