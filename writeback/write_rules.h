// The rules that decide one part of Write to Rom before anything is written: over the
// old block in place, at a new offset, or (raw views) the raw bytes back in place. Each
// returns what it decided; the caller shows the messages, asks the questions and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "writeback/block_write.h"
#include "writeback/free_space.h"

namespace tovane {

// The export options that change the in-place rule.
struct InPlaceOptions {
    bool autoAbort = true;         // refuse a stream longer than the old one
    bool bestCompression = false;  // the stream given is the optimal one already: nothing to substitute
};

enum class InPlaceVerdict {
    noBlock,      // no LZ77 block decodes at the offset now (status says why): nothing written
    fits,         // the stream given fits over the old one
    fitsOptimal,  // only the optimal stream fits: it is written instead of the one given
    tooBig,       // longer than the old stream, and no substitute fits: nothing written
    larger,       // longer than the old stream, written whole anyway (auto abort off)
};

struct InPlaceDecision {
    InPlaceVerdict verdict = InPlaceVerdict::noBlock;
    BlockStatus status = BlockStatus::clean;  // of the old block (noBlock: why none)
    OldBlock old{};                // the block at the offset now (all zero for noBlock)
    std::vector<uint8_t> stream;   // the padded stream decided on: the one given, or the optimal one
    uint32_t writeLength = 0;      // bytes of stream that go at the offset (InPlaceLength); 0 unless Writes()
    uint32_t length = 0;           // StreamLength(stream)
    uint32_t greedyLength = 0;     // StreamLength of the stream given (differs from length only for fitsOptimal)
    bool Writes() const {
        return verdict == InPlaceVerdict::fits || verdict == InPlaceVerdict::fitsOptimal ||
               verdict == InPlaceVerdict::larger;
    }
};

// Writing a new padded stream over the block at offset in the ROM as it is now. stream is
// packed as the options ask (the optimal encoder when best compression is on). optimal
// makes the optimal stream; it is called at most once, and only when auto abort is on,
// best compression is off and the stream given is longer than the old one. The stream
// lengths compared are the streams' own, without padding.
InPlaceDecision DecideInPlace(std::span<const uint8_t> rom, uint32_t offset, std::vector<uint8_t> stream,
                              const std::function<std::vector<uint8_t>()>& optimal, const InPlaceOptions& options);

enum class TargetVerdict {
    misaligned,   // not a multiple of 4: the BIOS reads aligned sources
    beyondLimit,  // target + size would pass 32 MiB
    overwrites,   // would cover listed blocks or non-empty bytes (check says which): ask first
    free,         // one filler value (0xFF or 0x00) or bytes past the end, and no listed block
};

struct TargetDecision {
    TargetVerdict verdict = TargetVerdict::free;
    TargetCheck check{};  // filled for overwrites (DescribeOverwrite gives the text)
};

// Writing size bytes (the padded stream) at a new offset: decided in that order, so a
// misaligned target is refused before its size is looked at.
TargetDecision DecideNewOffset(std::span<const uint8_t> rom, uint32_t target, uint32_t size,
                               std::span<const BlockExtent> listed);

enum class RawVerdict {
    fits,        // the bytes go at the offset
    notInPlace,  // the target is not the current offset: raw bytes are only written back in place
    pastEnd,     // the ROM now ends before the bytes do: raw bytes never make it longer
};

// The target alone, decided before the bytes are made.
RawVerdict DecideRawTarget(uint32_t current, uint32_t target);
// The whole raw part: the target, then length bytes at offset (the current offset, or a
// palette bank inside the raw words) against the ROM's size now.
RawVerdict DecideRawPart(size_t romSize, uint32_t current, uint32_t target, uint32_t offset, size_t length);

}  // namespace tovane
