// What opening a ROM reads before the window lets go of the ROM it has open: its title,
// both index files and its bytes. It touches nothing but those files, so it may run on
// any thread; the panel adopts it on its own (CTovaneDlg::AdoptOpening).
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/document/index_list.h"
#include "app/document/rom_snapshot.h"

namespace tovane {

struct RomOpening {
    std::string fullPath;
    std::string title;
    // Nothing when either index file cannot be read: the pointer scan builds them.
    std::optional<std::pair<IndexList, IndexList>> indices;
    // Nothing when the bytes could not be read: the document reads them again when it
    // first needs them and reports that file error then, as an open always has.
    std::shared_ptr<const RomSnapshot> rom;
    // The refusal or file error of opening the ROM or reading its title, raised again
    // where the opening is adopted, so that it is told as it always was.
    std::exception_ptr error;
};

// Reads everything an open needs from the ROM at fullPath (an absolute path). Never
// throws: what it met is kept in the result.
RomOpening ReadRomOpening(const std::string& fullPath);

}  // namespace tovane
