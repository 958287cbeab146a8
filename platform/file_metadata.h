// What a file keeps when it is replaced by a new one under its name: the new file (a
// temporary about to be renamed over it) is given the old one's extended attributes, its
// POSIX ACLs among them, and its owner and group where the user may set them. The
// permission bits are AtomicFile's own (atomic_file.h).
#pragma once

#include <string>

namespace tovane {

// Copies them from the file `from` to the file `to` (never through a link at `to`).
// Throws CFileException naming nameForErrors when an ACL cannot be copied: the new file
// would grant other rights than the old. Other attributes (security labels, trusted
// ones) and the owner are kept where the user may set them, and silently not elsewhere;
// where the owner cannot be kept the group still is, when the user belongs to it.
void CopyOwnerAndAttributes(const std::string& from, const std::string& to, const std::string& nameForErrors);

}  // namespace tovane
