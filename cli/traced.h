// The trace beside a command's ROM, for the commands that show blocks: read once; a file
// that is no trace is said on stderr and left out, as if there were none.
#pragma once

#include <string>

#include "emu/trace_use.h"

namespace tovane::cli {

emu::TraceUses ReadTraceFor(const std::string& romPath);

}  // namespace tovane::cli
