/*
 * Turns a ROM path into a TraceUses, handing it back even when Problem() has text to print.
 */
#include "cli/traced.h"

#include <iostream>

namespace tovane::cli {

emu::TraceUses ReadTraceFor(const std::string& romPath) {
    emu::TraceUses uses;
    uses.Load(romPath);
    if (!uses.Problem().empty()) std::cerr << "tovane-cli: " << uses.Problem() << " The trace is left out.\n";
    return uses;
}

}  // namespace tovane::cli
