// A folder of the benchmark run's own for the ROMs and files it makes, removed at exit.
#pragma once

#include <string>

namespace tovane::bench {

class ScratchFolder {
public:
    // name: a word for the folder's name, e.g. "window".
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace tovane::bench
