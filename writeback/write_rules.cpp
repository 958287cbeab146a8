/*
 * Each function runs its tests in a fixed order and stops at the first refusal. In place, the old
 * block's stream length is the limit, and the write length is worked out last, from whichever
 * stream was kept. No state lasts between calls, so a verdict holds only for the ROM bytes and
 * size passed in.
 */
#include "writeback/write_rules.h"

#include <utility>

#include "platform/gba.h"

namespace tovane {

InPlaceDecision DecideInPlace(std::span<const uint8_t> rom, uint32_t offset, std::vector<uint8_t> stream,
                              const std::function<std::vector<uint8_t>()>& optimal, const InPlaceOptions& options) {
    InPlaceDecision decision;
    // Measured before the move below, which takes the stream's contents away.
    decision.greedyLength = StreamLength(stream);
    decision.length = decision.greedyLength;
    decision.stream = std::move(stream);
    const std::optional<OldBlock> old = OldBlockAt(rom, offset, &decision.status);
    if (!old) return decision;  // noBlock
    decision.old = *old;
    decision.verdict = InPlaceVerdict::fits;
    // An equal length still fits: against an old stream of 100 bytes, 100 passes and 101 does not.
    if (decision.greedyLength > old->streamLength) {
        if (!options.autoAbort) {
            decision.verdict = InPlaceVerdict::larger;
        } else {
            decision.verdict = InPlaceVerdict::tooBig;
            if (!options.bestCompression && optimal) {
                std::vector<uint8_t> substitute = optimal();
                const uint32_t substituteLength = StreamLength(substitute);
                // A substitute that is still too long is dropped, so stream and length keep
                // describing the one given.
                if (substituteLength <= old->streamLength) {
                    decision.verdict = InPlaceVerdict::fitsOptimal;
                    decision.stream = std::move(substitute);
                    decision.length = substituteLength;
                }
            }
        }
    }
    if (decision.Writes()) decision.writeLength = static_cast<uint32_t>(InPlaceLength(decision.stream, offset, *old));
    return decision;
}

TargetDecision DecideNewOffset(std::span<const uint8_t> rom, uint32_t target, uint32_t size,
                               std::span<const BlockExtent> listed) {
    if (target % 4 != 0) return {TargetVerdict::misaligned};
    // The sum is 64-bit because 0xFFFFFFFC + 8 would wrap to 4 in 32 bits and pass. Ending exactly
    // at the limit is allowed.
    if (uint64_t{target} + size > kMaxRomSize) return {TargetVerdict::beyondLimit};
    TargetCheck check = CheckTarget(rom, target, size, listed);
    if (check.Free()) return {TargetVerdict::free};
    return {TargetVerdict::overwrites, std::move(check)};
}

RawVerdict DecideRawTarget(uint32_t current, uint32_t target) {
    return target == current ? RawVerdict::fits : RawVerdict::notInPlace;
}

RawVerdict DecideRawPart(size_t romSize, uint32_t current, uint32_t target, uint32_t offset, size_t length) {
    if (DecideRawTarget(current, target) != RawVerdict::fits) return RawVerdict::notInPlace;
    // With romSize 0x1000 and offset 0xFF0, 0x10 bytes fit and 0x11 are pastEnd.
    if (uint64_t{offset} + length > romSize) return RawVerdict::pastEnd;
    return RawVerdict::fits;
}

}  // namespace tovane
