// Which encoder made each listed block (formats/encoder_match.h), for `list --json`: the
// one a write keeps, so that an unedited block goes back byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "scan/listing.h"

namespace tovane {

// Fills in every row's encoder from the ROM's bytes and sets encodersMarked. A row whose
// block starts past the end, or does not decode clean, has none.
void MarkEncoders(std::span<const uint8_t> rom, IndexListing& listing);
// The same from the ROM file, reading only the bytes each row's block can take; file
// errors as CFileException.
void MarkEncodersInFile(const std::string& romPath, IndexListing& listing);

}  // namespace tovane
