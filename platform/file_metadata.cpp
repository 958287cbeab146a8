/*
 * Carries a replaced file's owner, group and extended attributes over to its successor. Ownership
 * goes first, because Linux drops a file's capabilities, themselves an attribute, when its owner
 * changes. The attribute names are then listed, and each value is read and set in turn; a failure
 * stops the copy only for an ACL.
 */
#include "platform/file_metadata.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/file.h"

namespace tovane {

namespace {

// The whole value of a listing or an attribute, however it grows between the two calls.
template <typename Call>
bool ReadSized(std::vector<char>& out, Call call) {
    // A value that grows after its size was asked makes the second call fail with ERANGE, and the
    // size is asked again. The eight attempts bound the loop when it keeps growing.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        out.resize(static_cast<size_t>(size));
        const ssize_t got = call(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

bool IsAcl(const std::string& name) { return name.rfind("system.posix_acl_", 0) == 0; }

}  // namespace

void CopyOwnerAndAttributes(const std::string& from, const std::string& to, const std::string& nameForErrors) {
    struct stat old {};
    if (::stat(from.c_str(), &old) != 0) return;  // nothing to keep: a new file
    if (::lchown(to.c_str(), old.st_uid, old.st_gid) != 0) {
        const int kept = ::lchown(to.c_str(), static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(kept);
    }
    std::vector<char> names;
    if (!ReadSized(names, [&](char* buffer, size_t size) { return ::listxattr(from.c_str(), buffer, size); })) return;
    for (size_t at = 0; at < names.size();) {
        // The list holds names each ended by a zero byte: with "user.a" and "user.b", at goes 0,
        // 7, 14 and stops.
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        std::vector<char> value;
        const bool read = ReadSized(
            value, [&](char* buffer, size_t size) { return ::getxattr(from.c_str(), name.c_str(), buffer, size); });
        if (read && ::lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) continue;
        if (IsAcl(name)) {
            // Whichever call failed, the read or the set, left its reason here.
            const int err = errno;
            throw CFileException(CFileException::CauseFromErrno(err), nameForErrors, err);
        }
    }
}

}  // namespace tovane
