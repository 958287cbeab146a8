// A command that refuses its input for a reason the user must read (a ROM too large to
// index, a picture with too many tiles). Unlike CFileException it is not a file error:
// the window shows its text in a plain message box, the command line on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace tovane {

class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tovane
