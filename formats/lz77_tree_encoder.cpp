// The tree encoder (Encoder::grit): every position goes into a binary search tree of the
// 18-byte strings that start at the last 4078 positions, one tree per first byte. The
// match of a position is the longest one met on the path that inserts it, the first met
// of equal ones; a string equal to one already in the tree takes that node's place. This
// is the order in which the homebrew converter meets its candidates, so its streams come
// back byte for byte. Unlike the greedy encoders it may pick any of equally long matches.
#include <algorithm>
#include <vector>

#include "formats/lz77.h"
#include "formats/lz77_group_writer.h"
#include "formats/lz77_stream_match.h"

namespace tovane::lz77 {

namespace {

// The converter keeps its 18 bytes of look-ahead in a ring of 4096: a node is dropped
// when the position 4079 past it comes in, and the strings of the last positions read
// past the end of the data into what the ring held 4096 positions before (zeros at first).
constexpr int32_t kRing = 4096;
constexpr int32_t kTreeWindow = kRing - kMaxCount + 1;
constexpr int32_t kNil = -1;

class MatchTree {
public:
    MatchTree(const uint8_t* src, int32_t n)
        : m_n(n), m_key(static_cast<size_t>(n) + kMaxCount), m_parent(static_cast<size_t>(n) + 256, kNil),
          m_left(static_cast<size_t>(n) + 256, kNil), m_right(static_cast<size_t>(n) + 256, kNil) {
        std::copy(src, src + n, m_key.begin());
        for (int32_t j = n; j < n + kMaxCount; ++j)
            m_key[static_cast<size_t>(j)] = j >= kRing ? src[j - kRing] : 0;
    }

    // Inserts x and gives the longest match met on the way (0 when none) from a node at
    // least minDistance before it.
    int32_t Insert(int32_t x, int32_t minDistance, int32_t* matchPos) {
        if (x >= kTreeWindow) Delete(x - kTreeWindow);
        Left(x) = Right(x) = kNil;
        int32_t p = m_n + m_key[static_cast<size_t>(x)];  // the sentinel of the first byte
        int cmp = 1;
        int32_t best = 0;
        for (;;) {
            int32_t& next = cmp >= 0 ? Right(p) : Left(p);
            if (next == kNil) {
                next = x;
                Parent(x) = p;
                return best;
            }
            p = next;
            int32_t i = 1;
            cmp = 0;
            for (; i < kMaxCount; ++i) {
                cmp = int{m_key[static_cast<size_t>(x + i)]} - int{m_key[static_cast<size_t>(p + i)]};
                if (cmp != 0) break;
            }
            if (i > best && x - p >= minDistance) {
                best = i;
                *matchPos = p;
                if (best >= kMaxCount) break;
            }
        }
        // x's string equals p's: x takes p's place in the tree.
        Parent(x) = Parent(p);
        Left(x) = Left(p);
        Right(x) = Right(p);
        if (Left(p) != kNil) Parent(Left(p)) = x;
        if (Right(p) != kNil) Parent(Right(p)) = x;
        Replace(Parent(p), p, x);
        Parent(p) = kNil;
        return best;
    }

private:
    int32_t& Parent(int32_t i) { return m_parent[static_cast<size_t>(i)]; }
    int32_t& Left(int32_t i) { return m_left[static_cast<size_t>(i)]; }
    int32_t& Right(int32_t i) { return m_right[static_cast<size_t>(i)]; }

    void Replace(int32_t parent, int32_t old, int32_t with) {
        if (Right(parent) == old)
            Right(parent) = with;
        else
            Left(parent) = with;
    }

    void Delete(int32_t p) {
        if (Parent(p) == kNil) return;  // replaced by an equal string already
        int32_t q;
        if (Right(p) == kNil) {
            q = Left(p);
        } else if (Left(p) == kNil) {
            q = Right(p);
        } else {
            // The greatest node below p's left child takes p's place.
            q = Left(p);
            if (Right(q) != kNil) {
                do q = Right(q);
                while (Right(q) != kNil);
                Right(Parent(q)) = Left(q);
                if (Left(q) != kNil) Parent(Left(q)) = Parent(q);
                Left(q) = Left(p);
                Parent(Left(p)) = q;
            }
            Right(q) = Right(p);
            Parent(Right(p)) = q;
        }
        if (q != kNil) Parent(q) = Parent(p);
        Replace(Parent(p), p, q);
        Parent(p) = kNil;
    }

    int32_t m_n;
    std::vector<uint8_t> m_key;  // the data and the bytes the strings of the last positions read
    // Nodes 0..n-1 are positions, n + b the sentinel whose right child is the tree of first byte b.
    std::vector<int32_t> m_parent, m_left, m_right;
};

template <class Writer>
void EncodeTreeWith(std::span<const uint8_t> data, int32_t minDisp, Writer& writer) {
    const auto n = static_cast<int32_t>(data.size());
    writer.Header(n);
    MatchTree tree(data.data(), n);
    int32_t next = 0;
    for (int32_t x = 0; x < n && !writer.Differs(); ++x) {
        int32_t at = 0;
        const int32_t found = tree.Insert(x, minDisp + 1, &at);
        if (x < next) continue;  // inside the last reference: only inserted
        const int32_t length = std::min({found, n - x, kMaxCount});
        if (length >= kMinCount) {
            writer.Reference(length, x - at);
            next = x + length;
        } else {
            writer.Literal(data[static_cast<size_t>(x)]);
            next = x + 1;
        }
    }
}

bool Refused(std::span<const uint8_t> data, int32_t minDisp) {
    return data.size() > static_cast<size_t>(kMaxEncodeSize) || minDisp < 0 || minDisp > kMaxDistance;
}

}  // namespace

size_t EncodeTree(std::span<const uint8_t> data, int32_t minDisp, std::span<uint8_t> out) {
    if (Refused(data, minDisp) || out.size() < EncodedCapacity(data.size())) return 0;
    GroupWriter writer(out.data());
    EncodeTreeWith(data, minDisp, writer);
    return static_cast<size_t>(writer.Finish());
}

bool TreeEncodesTo(std::span<const uint8_t> data, int32_t minDisp, std::span<const uint8_t> stream) {
    if (Refused(data, minDisp)) return false;
    StreamMatcher matcher(stream);
    EncodeTreeWith(data, minDisp, matcher);
    return matcher.Finish();
}

}  // namespace tovane::lz77
