/*
 * Creates a uniquely named folder under TMPDIR, or /tmp when that is unset or empty.
 */
#include "bench/support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>

namespace tovane::bench {

ScratchFolder::ScratchFolder(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovane-bench-" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With ec, a failed removal is ignored instead of thrown.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace tovane::bench
