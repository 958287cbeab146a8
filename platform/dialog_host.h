// The controls and message boxes of a window, as code below the window sees them: the
// Qt window implements these interfaces, ValueControls holds values without one, and
// tests script them. What the classic panel asks beyond them is app/dialog_host.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovane {

// Results of modal dialogs and message boxes.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

enum class MessageButtons { ok, okCancel };
enum class MessageIcon { none, stop, warning };

// What a message is for, so that a host decides how to show it without reading its text:
// narration tells what is about to happen (a scan starting), a report what a command did,
// a question waits for OK or Cancel, a refusal says why a command did nothing (more), a
// file error carries the file object's sentence.
enum class MessageKind { narration, report, question, refusal, fileError };

struct Message {
    std::string text{};
    std::string caption{};
    MessageKind kind = MessageKind::report;
    MessageButtons buttons = MessageButtons::ok;
    MessageIcon icon = MessageIcon::none;
};

// The controls of one dialog, addressed by their IDs.
class IControls {
public:
    virtual ~IControls() = default;
    virtual std::string GetText(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual bool GetCheck(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void Focus(int id) = 0;
    // The items of a choice list (its text is the item chosen); nothing for other controls.
    virtual void SetChoices(int id, const std::vector<std::string>& choices) {
        (void)id;
        (void)choices;
    }
};

// Modal message boxes, shared by every dialog.
class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    // kIdOk or kIdCancel.
    virtual int MessageBox(const Message& message) = 0;
};

}  // namespace tovane
