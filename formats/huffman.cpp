// The Huffman codec and its two rows (4-bit and 8-bit symbols). The decoder checks the
// whole tree before it reads the first word, so a bad tree writes nothing; then each bit
// follows a table of children built from it.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "formats/bios_codecs.h"

namespace tovane::bios {

uint32_t DeclaredSize(std::span<const uint8_t> stream) {
    if (stream.size() < kBlockHeaderSize) return 0;
    return uint32_t{stream[1]} | uint32_t{stream[2]} << 8 | uint32_t{stream[3]} << 16;
}

namespace huffman {

namespace {

constexpr size_t kTreeStart = 5;  // the root; the tree size byte is at 4
constexpr size_t kLargestTable = 4 + 2 * 256;
constexpr uint16_t kLeaf = 0x8000;

BlockDecode Status(BlockStatus status, size_t consumed) {
    BlockDecode result;
    result.status = status;
    result.consumed = static_cast<int32_t>(consumed);
    return result;
}

// The children of every inner node reached from the root: kLeaf | symbol, or the index
// of the inner node. False when a child lies outside the tree.
bool ReadTree(std::span<const uint8_t> stream, size_t tableEnd, std::array<std::array<uint16_t, 2>, kLargestTable>& children) {
    std::array<bool, kLargestTable> inner{};
    inner[kTreeStart] = true;
    for (size_t at = kTreeStart; at < tableEnd; ++at) {
        if (!inner[at]) continue;
        const uint8_t node = stream[at];
        // Children always lie after their parent, so one pass in order sees every inner node.
        const size_t next = (at & ~size_t{1}) + (node & 0x3F) * size_t{2} + 2;
        if (next + 1 >= tableEnd) return false;
        for (int side = 0; side < 2; ++side) {
            const size_t child = next + static_cast<size_t>(side);
            if (node & (0x80 >> side)) {
                children[at][static_cast<size_t>(side)] = static_cast<uint16_t>(kLeaf | stream[child]);
            } else {
                children[at][static_cast<size_t>(side)] = static_cast<uint16_t>(child);
                inner[child] = true;
            }
        }
    }
    return true;
}

template <bool kWrite>
BlockDecode Run(std::span<const uint8_t> stream, std::span<uint8_t> out) {
    if (stream.size() < kBlockHeaderSize) return Status(BlockStatus::truncated, stream.size());
    const uint32_t size = DeclaredSize(stream);
    if ((stream[0] != kType4 && stream[0] != kType8) || size > static_cast<uint32_t>(kMaxDecodedSize))
        return Status(BlockStatus::badHeader, kBlockHeaderSize);
    if (stream.size() <= 4) return Status(BlockStatus::truncated, stream.size());
    const size_t treeSize = stream[4];
    if ((treeSize & 1) == 0) return Status(BlockStatus::badHeader, kBlockHeaderSize);
    const size_t tableEnd = 4 + 2 * (treeSize + 1);
    if (stream.size() < tableEnd) return Status(BlockStatus::truncated, stream.size());
    std::array<std::array<uint16_t, 2>, kLargestTable> children;
    if (!ReadTree(stream, tableEnd, children)) return Status(BlockStatus::badHeader, kBlockHeaderSize);
    if (kWrite && size > out.size()) return Status(BlockStatus::outputTooSmall, kBlockHeaderSize);

    const bool nibbles = stream[0] == kType4;
    // The BIOS writes whole words, so it reads the symbols of a whole last word.
    const size_t wordBytes = (size_t{size} + 3) & ~size_t{3};
    const size_t symbols = nibbles ? 2 * wordBytes : wordBytes;
    const uint8_t* const in = stream.data();
    uint8_t* const dst = out.data();
    size_t cursor = tableEnd;
    size_t done = 0;  // symbols decoded
    size_t node = kTreeStart;
    uint8_t low = 0;
    while (done < symbols) {
        if (stream.size() - cursor < 4) {
            BlockDecode result = Status(BlockStatus::truncated, stream.size());
            result.length = static_cast<int32_t>(std::min<size_t>(nibbles ? done / 2 : done, size));
            return result;
        }
        uint32_t word = uint32_t{in[cursor]} | uint32_t{in[cursor + 1]} << 8 | uint32_t{in[cursor + 2]} << 16 |
                        uint32_t{in[cursor + 3]} << 24;
        cursor += 4;
        for (int bit = 0; bit < 32 && done < symbols; ++bit, word <<= 1) {
            const uint16_t child = children[node][word >> 31];
            if ((child & kLeaf) == 0) {
                node = child;
                continue;
            }
            node = kTreeStart;
            if (nibbles) {
                const auto symbol = static_cast<uint8_t>(child & 0x0F);
                if ((done & 1) == 0) {
                    low = symbol;
                } else if (kWrite && done / 2 < size) {
                    dst[done / 2] = static_cast<uint8_t>(low | symbol << 4);
                }
            } else if (kWrite && done < size) {
                dst[done] = static_cast<uint8_t>(child);
            }
            ++done;
        }
    }
    BlockDecode result;
    result.length = static_cast<int32_t>(size);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
}

// ---- the encoder ----

struct TreeNode {
    int32_t child[2] = {-1, -1};  // inner nodes
    int32_t symbol = -1;          // leaves
    int32_t inner = 0;            // inner nodes in the subtree, itself included
};

// An optimal code's tree over the symbols' counts (at least two symbols counted). Ties
// go to the lower symbol and the older node, so the tree is the same on every run.
int32_t BuildTree(const uint32_t* counts, int alphabet, std::vector<TreeNode>& nodes) {
    struct Weighted {
        uint64_t weight;
        int32_t node;
    };
    std::vector<Weighted> leaves;
    for (int s = 0; s < alphabet; ++s) {
        if (counts[s] == 0) continue;
        TreeNode leaf;
        leaf.symbol = s;
        nodes.push_back(leaf);
        leaves.push_back({counts[s], static_cast<int32_t>(nodes.size() - 1)});
    }
    std::stable_sort(leaves.begin(), leaves.end(), [](const Weighted& a, const Weighted& b) { return a.weight < b.weight; });
    // Two queues: the leaves in weight order and the merged nodes, which come out in order.
    std::vector<Weighted> merged;
    size_t nextLeaf = 0, nextMerged = 0;
    const auto take = [&]() {
        if (nextMerged >= merged.size() ||
            (nextLeaf < leaves.size() && leaves[nextLeaf].weight <= merged[nextMerged].weight))
            return leaves[nextLeaf++];
        return merged[nextMerged++];
    };
    while ((leaves.size() - nextLeaf) + (merged.size() - nextMerged) > 1) {
        const Weighted a = take();
        const Weighted b = take();
        TreeNode inner;
        inner.child[0] = a.node;
        inner.child[1] = b.node;
        inner.inner = 1 + nodes[static_cast<size_t>(a.node)].inner + nodes[static_cast<size_t>(b.node)].inner;
        nodes.push_back(inner);
        merged.push_back({a.weight + b.weight, static_cast<int32_t>(nodes.size() - 1)});
    }
    return merged.back().node;
}

// The order in which the inner nodes get their children's pair (pair 0 holds the root),
// such that every node's children lie at most kMaxNodeOffset + 1 pairs after its own.
// Depth first, the smaller subtree first, keeps few nodes waiting; a node whose latest
// pair has come (or whose wait would make a later one miss its own) goes first. Gives
// false when some node cannot be placed in time.
bool LayOut(const std::vector<TreeNode>& nodes, int32_t root, bool smallestFirst, std::vector<int32_t>& order,
            std::vector<int32_t>& pairOf) {
    struct Waiting {
        int32_t node;
        int32_t deadline;
    };
    std::vector<Waiting> waiting{{root, kMaxNodeOffset + 1}};
    pairOf.assign(nodes.size(), -1);
    pairOf[static_cast<size_t>(root)] = 0;
    order.clear();
    // Deadlines are handed out in slot order, so `waiting` is always in deadline order.
    for (int32_t slot = 1; !waiting.empty(); ++slot) {
        bool forced = false;
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].deadline < slot + static_cast<int32_t>(k)) return false;
            if (waiting[k].deadline == slot + static_cast<int32_t>(k)) forced = true;
        }
        size_t pick = waiting.size() - 1;
        if (forced) {
            pick = 0;
        } else if (smallestFirst) {
            for (size_t i = 0; i < waiting.size(); ++i)
                if (nodes[static_cast<size_t>(waiting[i].node)].inner < nodes[static_cast<size_t>(waiting[pick].node)].inner)
                    pick = i;
        }
        const int32_t node = waiting[pick].node;
        waiting.erase(waiting.begin() + static_cast<ptrdiff_t>(pick));
        order.push_back(node);
        int32_t kids[2] = {nodes[static_cast<size_t>(node)].child[0], nodes[static_cast<size_t>(node)].child[1]};
        // The larger subtree waits below the smaller one, which is taken next.
        if (nodes[static_cast<size_t>(kids[0])].inner < nodes[static_cast<size_t>(kids[1])].inner) std::swap(kids[0], kids[1]);
        for (const int32_t kid : kids) {
            pairOf[static_cast<size_t>(kid)] = slot;
            if (nodes[static_cast<size_t>(kid)].symbol < 0) waiting.push_back({kid, slot + kMaxNodeOffset + 1});
        }
    }
    return true;
}

struct Code {
    uint32_t bits = 0;
    int32_t length = 0;
};

}  // namespace

BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) { return Run<true>(stream, out); }
BlockDecode Walk(std::span<const uint8_t> stream) { return Run<false>(stream, {}); }

size_t Encode(std::span<const uint8_t> data, int bits, std::span<uint8_t> out) {
    if ((bits != 4 && bits != 8) || data.size() > static_cast<size_t>(kMaxEncodeSize) ||
        out.size() < EncodedCapacity(data.size()))
        return 0;
    const int alphabet = 1 << bits;
    const size_t wordBytes = (data.size() + 3) & ~size_t{3};
    // Four tables, so that equal bytes in a row do not wait on each other's count.
    uint32_t byteCounts[4][256] = {};
    const uint8_t* in = data.data();
    size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        ++byteCounts[0][in[i]];
        ++byteCounts[1][in[i + 1]];
        ++byteCounts[2][in[i + 2]];
        ++byteCounts[3][in[i + 3]];
    }
    for (; i < data.size(); ++i) ++byteCounts[0][in[i]];
    uint32_t counts[256] = {};
    for (int b = 0; b < 256; ++b) {
        const uint32_t count = byteCounts[0][b] + byteCounts[1][b] + byteCounts[2][b] + byteCounts[3][b];
        if (bits == 8) {
            counts[b] = count;
        } else {
            counts[b & 0x0F] += count;
            counts[b >> 4] += count;
        }
    }
    int distinct = 0;
    int firstSymbol = -1;
    for (int s = 0; s < alphabet; ++s) {
        if (counts[s] == 0) continue;
        ++distinct;
        if (firstSymbol < 0) firstSymbol = s;
    }

    Code codes[256];
    std::vector<uint8_t> table;  // from the tree size byte on
    if (distinct <= 1) {
        // One symbol (or none): a root with two leaves, the symbol taking code 0.
        const auto symbol = static_cast<uint8_t>(std::max(firstSymbol, 0));
        table = {1, 0xC0, symbol, symbol};
        codes[symbol] = {0, 1};
    } else {
        std::vector<TreeNode> nodes;
        nodes.reserve(2 * static_cast<size_t>(distinct));
        std::vector<int32_t> order, pairOf;
        // No tree of a wide enough spread of counts has been seen to defeat both layouts;
        // should one, the counts are evened out step by step, which shortens the longest
        // codes and leads to a balanced tree, until one lays out. Only then is it refused.
        uint32_t weights[256];
        std::copy(counts, counts + alphabet, weights);
        int32_t root = -1;
        for (int round = 0; round < 40 && root < 0; ++round) {
            nodes.clear();
            const int32_t tried = BuildTree(weights, alphabet, nodes);
            if (LayOut(nodes, tried, true, order, pairOf) || LayOut(nodes, tried, false, order, pairOf)) root = tried;
            for (int symbol = 0; symbol < alphabet; ++symbol)
                if (weights[symbol] != 0) weights[symbol] = weights[symbol] / 2 + 1;
        }
        if (root < 0) return 0;
        // Pair p holds the bytes 2p and 2p + 1 of the table (pair 0: the size byte and the root).
        const size_t pairs = (order.size() + 1 + 1) & ~size_t{1};  // an even count: the words start aligned
        table.assign(2 * pairs, 0);
        table[0] = static_cast<uint8_t>(pairs - 1);
        std::vector<int32_t> sideOf(nodes.size(), 1);  // the root sits in the right half of pair 0
        std::vector<Code> path(nodes.size());
        for (const int32_t node : order) {
            const TreeNode& n = nodes[static_cast<size_t>(node)];
            const int32_t own = pairOf[static_cast<size_t>(node)];
            const int32_t kids = pairOf[static_cast<size_t>(n.child[0])];
            uint8_t byte = static_cast<uint8_t>(kids - own - 1);
            for (int side = 0; side < 2; ++side) {
                const int32_t kid = n.child[side];
                const TreeNode& k = nodes[static_cast<size_t>(kid)];
                Code& code = path[static_cast<size_t>(kid)];
                code.bits = path[static_cast<size_t>(node)].bits << 1 | static_cast<uint32_t>(side);
                code.length = path[static_cast<size_t>(node)].length + 1;
                sideOf[static_cast<size_t>(kid)] = side;
                if (k.symbol >= 0) {
                    byte |= static_cast<uint8_t>(0x80 >> side);
                    table[2 * static_cast<size_t>(kids) + static_cast<size_t>(side)] = static_cast<uint8_t>(k.symbol);
                    // Counts of at most 65536 symbols keep every code far below 32 bits.
                    if (code.length > 32) return 0;
                    codes[k.symbol] = code;
                }
            }
            table[2 * static_cast<size_t>(own) + static_cast<size_t>(sideOf[static_cast<size_t>(node)])] = byte;
        }
    }

    // The header, the tree, then the codes: whole words, the padding symbols of the last
    // word taking the shortest code.
    int pad = -1;
    for (int s = 0; s < alphabet; ++s)
        if (codes[s].length > 0 && (pad < 0 || codes[s].length < codes[pad].length)) pad = s;
    uint8_t* dst = out.data();
    const auto size = static_cast<uint32_t>(data.size());
    PutHeader(dst, bits == 4 ? kType4 : kType8, size);
    std::memcpy(dst + 4, table.data(), table.size());
    size_t at = 4 + table.size();
    uint64_t pending = 0;  // bits above `held` are left over and never written
    int held = 0;
    const auto put = [&](uint32_t code, int length) {
        pending = pending << length | code;
        held += length;
        if (held >= 32) {
            held -= 32;
            const auto word = static_cast<uint32_t>(pending >> held);
            dst[at] = static_cast<uint8_t>(word);
            dst[at + 1] = static_cast<uint8_t>(word >> 8);
            dst[at + 2] = static_cast<uint8_t>(word >> 16);
            dst[at + 3] = static_cast<uint8_t>(word >> 24);
            at += 4;
        }
    };
    // A code per byte: for 4-bit symbols that of its low nibble then its high one (at most
    // 15 bits each with 16 leaves).
    Code byteCodes[256];
    for (int b = 0; b < 256; ++b) {
        if (bits == 8) {
            byteCodes[b] = codes[b];
        } else {
            const Code& low = codes[b & 0x0F];
            const Code& high = codes[b >> 4];
            byteCodes[b] = {low.bits << high.length | high.bits, low.length + high.length};
        }
    }
    for (const uint8_t byte : data) put(byteCodes[byte].bits, byteCodes[byte].length);
    const size_t padSymbols = (wordBytes - data.size()) * (bits == 8 ? 1 : 2);
    for (size_t p = 0; p < padSymbols; ++p) put(codes[pad].bits, codes[pad].length);
    if (held > 0) put(0, 32 - held);
    return at;
}

}  // namespace huffman

}  // namespace tovane::bios

namespace tovane {

namespace {

constexpr uint8_t kHuffman4Types[] = {bios::huffman::kType4};
constexpr uint8_t kHuffman8Types[] = {bios::huffman::kType8};

// An odd tree size byte: the bit stream starts on a word.
bool HuffmanScanHeader(const uint8_t* header) { return (header[4] & 1) != 0; }
size_t Huffman4Encode(std::span<const uint8_t> data, const BlockEncodeOptions&, std::span<uint8_t> out) {
    return bios::huffman::Encode(data, 4, out);
}
size_t Huffman8Encode(std::span<const uint8_t> data, const BlockEncodeOptions&, std::span<uint8_t> out) {
    return bios::huffman::Encode(data, 8, out);
}

// The whole tree table and, for every symbol of the whole words the BIOS writes, a code
// as long as the deepest path: children lie after their parent, so no path is longer
// than the table. Loose, but blocks of these formats are few.
size_t HuffmanMaxStreamLength(size_t symbols) {
    const size_t table = 2 * 256;
    return kBlockHeaderSize + table + (symbols * table + 31) / 32 * 4;
}
size_t Huffman4MaxStreamLength(uint32_t n) { return HuffmanMaxStreamLength(2 * ((size_t{n} + 3) & ~size_t{3})); }
size_t Huffman8MaxStreamLength(uint32_t n) { return HuffmanMaxStreamLength((size_t{n} + 3) & ~size_t{3}); }

}  // namespace

constinit const BlockFormat kHuffman4Format = BiosRow<bios::huffman::Decode, bios::huffman::Walk>(
    "Huffman 4-bit", "huffman4", kHuffman4Types, HuffmanScanHeader, bios::huffman::EncodedCapacity, Huffman4Encode,
    Huffman4MaxStreamLength);
constinit const BlockFormat kHuffman8Format = BiosRow<bios::huffman::Decode, bios::huffman::Walk>(
    "Huffman 8-bit", "huffman8", kHuffman8Types, HuffmanScanHeader, bios::huffman::EncodedCapacity, Huffman8Encode,
    Huffman8MaxStreamLength);

}  // namespace tovane
