// The run-length codec and its row. The encoder finds the shortest token sequence in one
// pass: the cheapest way to end a literal or a run at each position comes from a sliding
// minimum over the positions it may start at.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "formats/bios_codecs.h"

namespace tovane::bios::rle {

namespace {

template <bool kWrite>
BlockDecode Run(std::span<const uint8_t> stream, std::span<uint8_t> out) {
    static constexpr uint8_t kTypes[] = {kType};
    BlockDecode result;
    uint32_t size = 0;
    if (!StartDecode<kWrite>(stream, out, kTypes, result, size)) return result;
    const uint8_t* const in = stream.data();
    const size_t inSize = stream.size();
    uint8_t* const dst = out.data();
    size_t cursor = kBlockHeaderSize;
    size_t pos = 0;
    // While the longest token (a flag and 128 literals) lies inside the stream, no read
    // needs a check of its own; only the last tokens pay for them.
    constexpr size_t kLongestToken = 1 + kMaxLiteral;
    while (pos < size && inSize - cursor >= kLongestToken) {
        const uint8_t flag = in[cursor++];
        if (flag & 0x80) {
            const size_t n = std::min<size_t>((flag & 0x7F) + kMinRun, size - pos);
            if (kWrite) {
                // A short token inside the block is written as 16 bytes at once: the
                // tokens after it write the bytes past it again (a stream cut short
                // leaves them past its length, inside the block's size).
                if (n <= 16 && size - pos >= 16) {
                    std::memset(dst + pos, in[cursor], 16);
                } else {
                    std::memset(dst + pos, in[cursor], n);
                }
            }
            ++cursor;
            pos += n;
        } else {
            const size_t n = std::min<size_t>((flag & 0x7F) + 1, size - pos);
            if (kWrite) {
                if (n <= 16 && size - pos >= 16) {
                    std::memcpy(dst + pos, in + cursor, 16);
                } else {
                    std::memcpy(dst + pos, in + cursor, n);
                }
            }
            cursor += n;
            pos += n;
        }
    }
    while (pos < size) {
        if (cursor >= inSize) {
            result.status = BlockStatus::truncated;
            break;
        }
        const uint8_t flag = in[cursor++];
        if (flag & 0x80) {
            if (cursor >= inSize) {
                result.status = BlockStatus::truncated;
                break;
            }
            const size_t n = std::min<size_t>((flag & 0x7F) + kMinRun, size - pos);
            if (kWrite) {
                // Most tokens are short: for them a plain loop beats the call.
                const uint8_t value = in[cursor];
                if (n >= 16) {
                    std::memset(dst + pos, value, n);
                } else {
                    for (size_t k = 0; k < n; ++k) dst[pos + k] = value;
                }
            }
            ++cursor;
            pos += n;
        } else {
            // The BIOS stops reading a literal once the block is complete.
            const size_t want = std::min<size_t>((flag & 0x7F) + 1, size - pos);
            const size_t n = std::min(want, inSize - cursor);
            if (kWrite) {
                if (n >= 16) {
                    std::memcpy(dst + pos, in + cursor, n);
                } else {
                    for (size_t k = 0; k < n; ++k) dst[pos + k] = in[cursor + k];
                }
            }
            cursor += n;
            pos += n;
            if (n < want) {
                result.status = BlockStatus::truncated;
                break;
            }
        }
    }
    result.length = static_cast<int32_t>(pos);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
}

}  // namespace

BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) { return Run<true>(stream, out); }
BlockDecode Walk(std::span<const uint8_t> stream) { return Run<false>(stream, {}); }

namespace {

// The first k >= from with in[k] == in[k + 1] == in[k + 2], or n: eight starts compared at
// once while three words fit.
size_t NextTriple(const uint8_t* in, size_t from, size_t n) {
    static_assert(std::endian::native == std::endian::little, "the lowest byte of a word is the first");
    size_t k = from;
    for (; k + 10 <= n; k += 8) {
        uint64_t a, b, c;
        std::memcpy(&a, in + k, 8);
        std::memcpy(&b, in + k + 1, 8);
        std::memcpy(&c, in + k + 2, 8);
        const uint64_t differ = (a ^ b) | (b ^ c);
        // A zero byte of `differ` is a triple; the lowest flagged byte is always a true one.
        const uint64_t zero = (differ - 0x0101010101010101ull) & ~differ & 0x8080808080808080ull;
        if (zero) return k + static_cast<size_t>(std::countr_zero(zero) / 8);
    }
    for (; k + 2 < n; ++k)
        if (in[k] == in[k + 1] && in[k + 1] == in[k + 2]) return k;
    return n;
}

// The first k >= from with in[k] != value, or n.
size_t RunEnd(const uint8_t* in, size_t from, size_t n, uint8_t value) {
    const uint64_t all = 0x0101010101010101ull * value;
    size_t k = from;
    for (; k + 8 <= n; k += 8) {
        uint64_t word;
        std::memcpy(&word, in + k, 8);
        if (const uint64_t differ = word ^ all) return k + static_cast<size_t>(std::countr_zero(differ) / 8);
    }
    while (k < n && in[k] == value) ++k;
    return k;
}

}  // namespace

size_t Encode(std::span<const uint8_t> data, std::span<uint8_t> out) {
    const size_t n = data.size();
    if (n > static_cast<size_t>(kMaxEncodeSize) || out.size() < EncodedCapacity(n)) return 0;
    // cost[i]: the fewest bytes that encode the first i bytes; from[i]: where the last token
    // starts, with the top bit set for a run. Both fit 16 bits at kMaxEncodeSize (at most
    // n + n / 128 + 1 bytes, starts below 32768), which halves what the parse touches. The
    // fills below write whole groups of kGroup past their end (positions not yet reached,
    // written again before anything reads them). Fixed, so that encoding allocates nothing.
    static_assert(kMaxEncodeSize + kMaxEncodeSize / kMaxLiteral + 2 < 0x10000 && kMaxEncodeSize <= 0x8000);
    constexpr int32_t kGroup = 8;
    struct Parse {
        uint16_t cost[kMaxEncodeSize + 1 + kGroup], from[kMaxEncodeSize + 1 + kGroup];
    };
    // Made once for each thread that encodes, so that no other thread carries it.
    thread_local const std::unique_ptr<Parse> parse(new Parse);
    uint16_t* const cost = parse->cost;
    uint16_t* const from = parse->from;
    constexpr uint16_t kRunBit = 0x8000;
    cost[0] = 0;
    // A literal ending at i starts at j in [i - 128, i - 1] and costs cost[j] + 1 + (i - j):
    // the best j has the smallest cost[j] - j. A run ending at i starts at j in
    // [i - 130, i - 3] inside the run of equal bytes that ends at i, and costs cost[j] + 2.
    // Each best start is kept with its value, the latest on ties, and looked for again only
    // when it falls out of its window; a run wins only when strictly cheaper.
    const auto size = static_cast<int32_t>(n);
    const uint8_t* const in = data.data();
    int32_t lit = 0, litValue = 0;  // litValue = cost[lit] - lit
    int32_t run = 0, runValue = 0;
    const auto rescanLiteral = [&](int32_t i) {
        lit = i - kMaxLiteral;
        litValue = static_cast<int32_t>(cost[lit]) - lit;
        for (int32_t j = lit + 1; j < i; ++j) {
            const int32_t value = static_cast<int32_t>(cost[j]) - j;
            if (value <= litValue) {
                lit = j;
                litValue = value;
            }
        }
    };
    // The step of the literal's best start to position i, given cost[i - 1] (kept in a
    // register by the callers: reading it back from a store just made would wait for it).
    const auto literalStep = [&](int32_t i, int32_t previous) {
        const int32_t newest = previous - (i - 1);
        if (newest <= litValue) {
            lit = i - 1;
            litValue = newest;
        } else if (lit < i - kMaxLiteral) {
            rescanLiteral(i);
        }
    };
    // cost[k] = base + k (or base alone) and from[k] = start for k in [i, stop), a group of
    // eight 16-bit values at a time.
    using Group = uint16_t __attribute__((vector_size(16)));
    static_assert(sizeof(Group) == kGroup * sizeof(uint16_t));
    constexpr Group kSteps = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto splat = [](int32_t value) {
        const auto v = static_cast<uint16_t>(value);
        return Group{v, v, v, v, v, v, v, v};
    };
    const auto fill = [&](int32_t i, int32_t stop, int32_t base, bool climbing, uint16_t start) {
        const Group starts = splat(start);
        Group costs = splat(base + (climbing ? i : 0));
        if (climbing) costs += kSteps;
        const Group step = splat(climbing ? kGroup : 0);
        uint16_t* const costEnd = cost + stop;
        for (uint16_t *c = cost + i, *f = from + i; c < costEnd; c += kGroup, f += kGroup) {
            std::memcpy(c, &costs, sizeof costs);
            std::memcpy(f, &starts, sizeof starts);
            costs += step;
        }
    };
    int32_t i = 1;
    int32_t previous = 0;  // cost[i - 1]
    while (i <= size) {
        // Positions i..firstRun - 1 end no run of three equal bytes: literals only. Past the
        // first of them, cost[i - 1] - (i - 1) is litValue + 1, so the best start stays until
        // it falls out of its window and the costs climb by one a byte. Then every start in
        // the window is worth litValue + 1 or more (it came after the best), the newest one
        // among them: a literal of 128 bytes, and the same again. A run always follows at
        // least two literal positions (or the first two bytes).
        const size_t triple = NextTriple(in, static_cast<size_t>(std::max(i - kMinRun, 0)), n);
        const int32_t firstRun = triple >= n ? size + 1 : static_cast<int32_t>(triple) + kMinRun;
        const int32_t stretch = i;  // cost[stretch - 1] is `previous`
        literalStep(i, previous);
        int32_t filled = i;  // cost[k] = litValue + 1 + k from here to firstRun - 1
        for (;;) {
            const int32_t stop = std::min(firstRun, lit + kMaxLiteral + 1);
            fill(i, stop, litValue + 1, true, static_cast<uint16_t>(lit));
            i = stop;
            if (i == firstRun) break;
            lit = i - 1;
            ++litValue;
            filled = i;
        }
        if (i > size) break;
        // Positions s + 3 .. end end a run of equal bytes that starts at s (in[s - 1] differs).
        // No prefix ending inside it costs less than cost[s] + 1, so up to s + 130 the run
        // from s (cost[s] + 2) is the one best run and beats every literal; from s + 4 on,
        // each newest literal start is also the best one, its value falling by one a byte.
        const int32_t s = i - kMinRun;
        const auto end = static_cast<int32_t>(RunEnd(in, static_cast<size_t>(i), n, in[s]));
        run = s;
        runValue = s >= filled ? litValue + 1 + s : s == stretch - 1 ? previous : cost[s];
        // cost[i - 1] is litValue + 1 + (i - 1): no new best literal start, only the old one
        // may fall out of its window.
        if (lit < i - kMaxLiteral) rescanLiteral(i);
        const int32_t last = std::min(end, s + kMaxRun);
        fill(i, last + 1, runValue + 2, false, static_cast<uint16_t>(s | kRunBit));
        if (last > i) {
            lit = last - 1;
            litValue = runValue + 2 - lit;
        }
        previous = runValue + 2;
        for (i = last + 1; i <= end; ++i) {
            // Deep in a run every choice depends only on the last 130 costs, relative to each
            // other: once they repeat those of one run length back, so does the rest of the run,
            // 2 bytes dearer each time.
            if (i - s > 3 * kMaxRun && (i - s) % kMaxRun == 1) {
                const int32_t rise = cost[i - 1] - cost[i - 1 - kMaxRun];
                bool repeats = true;
                for (int32_t j = i - kMaxRun; j < i; ++j) repeats &= cost[j] - cost[j - kMaxRun] == rise;
                if (repeats) {
                    for (; i <= end; ++i) {
                        cost[i] = static_cast<uint16_t>(cost[i - kMaxRun] + rise);
                        from[i] = static_cast<uint16_t>(from[i - kMaxRun] + kMaxRun);
                    }
                    // The best literal start for the window that ends with the run.
                    lit = end - kMaxLiteral;
                    litValue = static_cast<int32_t>(cost[lit]) - lit;
                    for (int32_t j = lit + 1; j < end; ++j) {
                        const int32_t value = static_cast<int32_t>(cost[j]) - j;
                        if (value <= litValue) {
                            lit = j;
                            litValue = value;
                        }
                    }
                    break;
                }
            }
            literalStep(i, cost[i - 1]);
            const int32_t start = i - kMinRun;
            if (static_cast<int32_t>(cost[start]) <= runValue) {
                run = start;
                runValue = cost[start];
            } else if (run < i - kMaxRun) {
                run = i - kMaxRun;
                runValue = cost[run];
                for (int32_t j = run + 1; j <= start; ++j) {
                    if (static_cast<int32_t>(cost[j]) <= runValue) {
                        run = j;
                        runValue = cost[j];
                    }
                }
            }
            if (runValue + 2 < litValue + i + 1) {
                cost[i] = static_cast<uint16_t>(runValue + 2);
                from[i] = static_cast<uint16_t>(run | kRunBit);
            } else {
                cost[i] = static_cast<uint16_t>(litValue + i + 1);
                from[i] = static_cast<uint16_t>(lit);
            }
        }
        if (end > last) previous = cost[end];
    }
    uint8_t* const dst = out.data();
    const size_t length = kBlockHeaderSize + cost[n];
    // Tokens from the last back to the first, each written at its place. A literal is
    // copied in words from its end: a word that reaches below its start lands on bytes of
    // the tokens before it, not written yet (the header is written last).
    size_t end = length;
    for (size_t k = n; k > 0;) {
        const bool isRun = (from[k] & kRunBit) != 0;
        const size_t j = from[k] & (kRunBit - 1u);
        const size_t count = k - j;
        if (isRun) {
            end -= 2;
            dst[end] = static_cast<uint8_t>(0x80 | (count - kMinRun));
            dst[end + 1] = in[j];
        } else {
            end -= 1 + count;
            if (j >= 8 && end >= 8) {
                for (auto q = static_cast<ptrdiff_t>(count); q > 0; q -= 8)
                    std::memcpy(dst + end + 1 + q - 8, in + j + q - 8, 8);
            } else {
                std::memcpy(dst + end + 1, in + j, count);
            }
            dst[end] = static_cast<uint8_t>(count - 1);
        }
        k = j;
    }
    PutHeader(dst, kType, n);
    return PadToWord(dst, length);
}

}  // namespace tovane::bios::rle

namespace tovane {

namespace {

constexpr uint8_t kRleTypes[] = {bios::rle::kType};

size_t RleEncode(std::span<const uint8_t> data, const BlockEncodeOptions&, std::span<uint8_t> out) {
    return bios::rle::Encode(data, out);
}

// A literal of one byte per output byte (two stream bytes) is the longest.
size_t RleMaxStreamLength(uint32_t n) { return kBlockHeaderSize + 2 * size_t{n}; }

}  // namespace

constinit const BlockFormat kRleFormat = BiosRow<bios::rle::Decode, bios::rle::Walk>(
    "run-length", "rle", kRleTypes, bios::AnyHeader, bios::rle::EncodedCapacity, RleEncode, RleMaxStreamLength);

}  // namespace tovane
