// tovane-cli undo: the newest write of the ROM's undo journal taken back.
#include <iostream>

#include "cli/args.h"
#include "cli/commands.h"
#include "writeback/rom_transaction.h"

namespace tovane::cli {

// Hands the ROM path to UndoLastWrite, which does the work on the ROM and its journal, and turns
// the outcome into a message and an exit code.
int RunUndo(const Args& args) {
    ArgParser parser("undo ROM",
                     "Puts back the bytes (and the length) the last write recorded in the ROM's undo journal,\n"
                     "ROM.undo, had replaced. The journal keeps the last 32 writes; each undo takes back one.\n"
                     "A ROM changed by another program since that write is left alone.");
    parser.Positional("ROM", "the ROM image whose last write to undo");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const UndoOutcome outcome = UndoLastWrite(parser.Arg(0));
    const std::string message = UndoMessage(outcome, parser.Arg(0));
    // The message is built beforehand because both ways print it; any result other than undone
    // counts as a failure.
    if (outcome.result != UndoResult::undone) {
        PrintError(message);
        return kExitFailure;
    }
    std::cout << message << "\n";
    return kExitOk;
}

}  // namespace tovane::cli
