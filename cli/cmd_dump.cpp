// tovane-cli dump: the decoded bytes of one block as a raw file, as RawDump writes it.
#include <iostream>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "exchange/extract.h"
#include "exchange/rom_reader.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/stream_io.h"

namespace tovane::cli {
// Checks the arguments and the output first, decodes the block into memory, and writes OUT last,
// so a block that does not decode leaves OUT unwritten.
int RunDump(const std::vector<std::string>& args) {
    ArgParser parser("dump ROM OFFSET OUT",
                     "Writes the decoded bytes of the LZ77 block at OFFSET of ROM to OUT, without header:\n"
                     "the raw file that RawDump writes and Load RAW reads. OFFSET is a file offset or a ROM\n"
                     "address (08000000-09FFFFFF) in hexadecimal. Nothing is written when no block of 1 to\n"
                     "65536 bytes decodes there. OUT - writes to standard output.");
    parser.Positional("ROM", "the ROM image")
        .Positional("OFFSET", "the block's offset in hexadecimal")
        .Positional("OUT", "the raw file to write (replaced)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const auto offset = OffsetArgument("OFFSET", parser.Arg(1));
    // OffsetArgument has already printed the reason, so a second message here would repeat it.
    if (!offset) return kExitUsage;

    const std::string rom = FullPath(parser.Arg(0));
    // The ROM is named twice: as an input that OUT must not replace, and as the ROM whose side
    // files are refused as outputs too.
    RefuseOutput(parser.Arg(2), {rom}, rom);
    std::vector<uint8_t> decoded;
    RomReader reader(rom);
    // Any result other than decoded counts as failure, and the reader's reason in why goes into
    // the message.
    if (std::string why; reader.Decode(*offset, decoded, &why) != BlockResult::decoded) {
        PrintError(rom + ": " + why + "; nothing written");
        return kExitFailure;
    }
    WriteWholeOutput(parser.Arg(2), decoded);
    (IsStandardStream(parser.Arg(2)) ? std::cerr : std::cout) << decoded.size() << " bytes -> "
                                                                << OutputName(parser.Arg(2)) << "\n";
    return kExitOk;
}

}  // namespace tovane::cli
