/*
 * Keeps an output from replacing a ROM or a file kept beside one. The output is compared with the
 * given ROM first, then, for each suffix in turn, with that ROM's side file; its own name is also
 * tested for being a side file of another ROM in its folder. The first match throws, before the
 * caller has written anything.
 */
#include "platform/side_files.h"

#include <filesystem>

#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/user_error.h"

namespace tovane {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Strictly longer, so a file named just ".spr" does not match: cutting the suffix would leave no
// ROM name.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

[[noreturn]] void Refuse(const std::string& output, const SideFileKind& kind, const std::string& rom) {
    throw UserError("The output " + FullPath(output) + " is the " + kind.name + " of the ROM " + rom +
                    "; nothing was written. Choose another name for the output.");
}

}  // namespace

std::string SideFilePath(const std::string& romPath, const char* suffix) { return FullPath(romPath) + suffix; }

void RefuseOutputOverRomFiles(const std::string& output, const std::string& rom) {
    if (output.empty() || output == "-") return;
    if (!rom.empty()) RefuseOutputOverInput(output, rom);
    const std::string named = FullPath(output);
    const std::string target = OutputTargetPath(output);
    for (const SideFileKind& kind : kSideFileKinds) {
        if (!rom.empty()) {
            const std::string side = SideFilePath(rom, kind.suffix);
            if (named == side || target == side || IsSameFile(output, side)) Refuse(output, kind, FullPath(rom));
        }
        for (const std::string& path : {named, target}) {
            if (!EndsWith(std::filesystem::path(path).filename().string(), kind.suffix)) continue;
            // /r/game.gba.undo gives /r/game.gba; unless that is a regular file, the name alone is
            // no reason to refuse.
            const std::string owner = path.substr(0, path.size() - std::char_traits<char>::length(kind.suffix));
            if (IsRegularFile(owner)) Refuse(output, kind, owner);
        }
    }
}

}  // namespace tovane
