/*
 * Takes one stat of a path and turns it into the values that tell one file state from another;
 * symbolic links are followed, and anything but a regular file counts as absent.
 */
#include "app/document/file_stamp.h"

#include <sys/stat.h>

namespace tovane {

std::optional<FileStamp> StampOf(const std::string& path, int64_t* changed) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Written only on success, so the caller's value survives a missing file.
    if (changed) *changed = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return FileStamp{.device = static_cast<uint64_t>(st.st_dev),
                     .inode = static_cast<uint64_t>(st.st_ino),
                     .size = static_cast<uint64_t>(st.st_size),
                     .modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace tovane
