// A file of the fuzzing process's own, in a folder removed when the process ends, that
// each input is written to before the code that reads files runs on it.
#pragma once

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace tovane::fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& name) {
        char folder[] = "/tmp/tovane-fuzz-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        m_folder = folder;
        m_path = m_folder + "/" + name;
    }
    ~ScratchFile() {
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_folder, m_path;
};

}  // namespace tovane::fuzz
