// Controls held as plain values: what a window without widgets shows (the command line's
// host, and the hosts of the tests).
#pragma once

#include <map>
#include <string>

#include "platform/dialog_host.h"

namespace tovane {

class ValueControls : public IControls {
public:
    std::string GetText(int id) const override {
        const auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void SetText(int id, const std::string& text) override { texts[id] = text; }
    bool GetCheck(int id) const override {
        const auto it = checks.find(id);
        return it != checks.end() && it->second;
    }
    void SetCheck(int id, bool checked) override { checks[id] = checked; }
    void Enable(int id, bool enabled) override { enabledStates[id] = enabled; }
    void Focus(int id) override { focused = id; }
    // Controls start enabled.
    bool IsEnabled(int id) const {
        const auto it = enabledStates.find(id);
        return it == enabledStates.end() || it->second;
    }

    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    std::map<int, bool> enabledStates;
    int focused = 0;
};

}  // namespace tovane
