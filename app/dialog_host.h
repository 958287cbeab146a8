// What the classic panel's command handlers ask of a window toolkit beyond controls and
// message boxes: file dialogs, questions, painting, the export options dialog. The
// handlers never see a widget: the Qt window implements these interfaces, and tests
// script them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace tovane {

class CIndexedBitmap;
class CRomExport;

// A common file dialog. The filter has the "Name (*.x)|*.x|All Files (*.*)|*.*||" form.
struct FileDialogRequest {
    bool save = false;
    std::string filter{};
    std::string defaultExtension{};  // with its dot, e.g. ".gba"
    std::string proposedName{};      // a file name or a full path
    bool overwritePrompt = false;  // save dialogs: ask before replacing a file
    // Save dialogs: a name chosen without an extension gets the extension of the filter
    // chosen with it (the default extension while the first filter is chosen), so the
    // handler reads the format from the name alone.
    bool hideReadOnly = true;
};

// A one-line question: a caption, a prompt above the field and the field's first text.
struct TextRequest {
    std::string caption{};
    std::string prompt{};
    std::string initial{};
};

// Receives what the paint handler draws, in client-area pixels.
class IPainter {
public:
    virtual ~IPainter() = default;
    // Draws the bitmap unscaled with its colour table.
    virtual void DrawBitmap(int x, int y, const CIndexedBitmap& bitmap) = 0;
    // A square filled with (r, g, b) and outlined with a one-pixel pen of the same colour.
    virtual void FillSwatch(int x, int y, int size, uint8_t r, uint8_t g, uint8_t b) = 0;
    // The application icon, centred as a minimised window shows it.
    virtual void DrawIcon(int x, int y) = 0;
    // A one-pixel frame in (r, g, b) whose outer edge is the rectangle.
    virtual void DrawFrame(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b) = 0;
};

// The small input dialog of the raw views: a start offset and, for tiles, a length, as
// texts the handler parses (hexadecimal offset or ROM address; length in decimal, or
// hexadecimal after "0x").
struct RawRangeRequest {
    std::string title{};   // the dialog's caption, e.g. "Raw Tiles at Offset"
    std::string offset{};  // proposed texts
    std::string length{};
    bool askLength = true;  // false: only the offset (a raw palette)
};
struct RawRange {
    std::string offset{};
    std::string length{};  // empty when the length was not asked
};

// The main window as the handlers see it.
class IDialogHost : public IMessageSink {
public:
    // The main window's controls.
    virtual IControls& Controls() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Invalidates the whole client area with its background erased.
    virtual void Invalidate() = 0;
    // The chosen full path, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
    // The typed text, or nothing when the question was cancelled.
    virtual std::optional<std::string> AskText(const TextRequest& request) = 0;
    // A question with answers of its own (buttons in this order) and Cancel: the index of
    // the answer chosen, nothing for Cancel.
    virtual std::optional<int> AskChoice(const Message& question, const std::vector<std::string>& answers) = 0;
    // Runs the export options dialog modally; kIdOk or kIdCancel.
    virtual int RunRomExport(CRomExport& dialog) = 0;
    // Asks for a raw range; nothing when the dialog was cancelled (or a host cannot ask).
    virtual std::optional<RawRange> AskRawRange(const RawRangeRequest& request) = 0;
    virtual void ShowAbout() = 0;
    virtual void EndDialog(int result) = 0;
};

}  // namespace tovane
