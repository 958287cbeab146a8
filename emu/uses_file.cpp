/*
 * Converts a trace between TraceFile and its JSON text, merges traces, and loads and stores them
 * at a path made from the ROM's. Reading takes two passes: JsonReader builds a tree of Json values
 * from the bytes, then TraceReader walks the tree and fills a TraceFile, which Normalize puts in
 * order before ParseTrace hands it out. Both readers keep their first error and answer false, and
 * their callers pass that false straight up. Writing needs one pass, TraceJson, whose text goes to
 * an atomic file write. The name tables serve both directions, so a name that is written can be
 * read back.
 */
#include "emu/uses_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/side_files.h"
#include "platform/user_error.h"

namespace tovane::emu {

namespace {

// Indexed by the value of SourceFormat, so the order has to follow the enum. The names are stored
// in trace files: after a rename the reader refuses traces that hold the old name.
constexpr const char* kFormatNames[] = {"lz77", "huffman", "rl", "diff8", "diff16", "raw"};
// Indexed by UseKind in the same way. A name missing here fails the whole trace, unlike an unknown
// "loaded_by" name.
constexpr const char* kUseNames[] = {"bg_tiles", "obj_tiles", "bg_screen", "bg_bitmap", "bg_palette", "obj_palette"};
// Looked up by bit and not by position, because one block can carry several bits at once. The
// order of the rows is the order in which TraceJson lists the names.
constexpr struct {
    uint8_t bit;
    const char* name;
} kLoadedByNames[] = {{kLoadedByBios, "bios"},
                      {kLoadedByDma, "dma"},
                      {kLoadedByCpuSet, "cpuset"},
                      {kLoadedByCpuFastSet, "cpufastset"},
                      {kLoadedByContent, "content"}};

// 32 MiB. An offset may be at most one less, while a length may equal it, so that a block can span
// the whole range.
constexpr uint32_t kMaxRomBytes = 0x2000000;
// The largest uint32_t. Sums of frames and runs stop here, and the reader accepts it, so a count
// that reached the limit survives writing and reading.
constexpr uint32_t kMaxFrame = 0xFFFFFFFFu;

// ---- a small JSON reader: values as a tree, depth and size bounded ----

struct Json {
    // Tells which of the fields below carry the value; the others keep their defaults.
    enum class Type { null, boolean, number, string, array, object } type = Type::null;
    bool boolean = false;
    double number = 0;
    // Set for plain digits that fit 64 bits. TraceReader::Integer takes nothing else, so 1.0, 1e3
    // and -0 are all refused as counts.
    bool integral = false;
    uint64_t integer = 0;  // when integral and not negative
    std::string text;
    std::vector<Json> items;  // an array's, or an object's values
    std::vector<std::string> keys;  // an object's, one per value

    // When a key occurs twice the first one wins. The pointer leads into items and holds as long
    // as the tree is not changed. A value that is no object has no keys and gives nullptr.
    const Json* Member(std::string_view key) const {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// Recursive descent with one cursor, m_at. Value, Object, Array, String and Number start on the
// first byte of their construct and, when they succeed, leave the cursor just behind its last one.
// After a failure the cursor stays where the error was found.
class JsonReader {
public:
    // The bytes are not copied and must outlive the reader. The tree copies its strings, so it
    // does not depend on them.
    explicit JsonReader(std::span<const uint8_t> bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    bool Document(Json& out) {
        Space();
        if (!Value(out, 0)) return false;
        Space();
        // A document is exactly one value: "{} {}" is refused here.
        if (m_at != m_end) return Fail("text after the end of the trace");
        return true;
    }
    const std::string& Error() const { return m_error; }

private:
    // The root has depth 0, so a value at depth 32 is still read and one at 33 is refused. Every
    // level costs stack through Value, and without a bound a long run of '[' would exhaust it.
    static constexpr int kMaxDepth = 32;

    bool Fail(const std::string& why) {
        // The first message stays, as it comes from the place where parsing stopped; m_line is the
        // line the cursor had reached.
        if (m_error.empty()) m_error = "line " + std::to_string(m_line) + ": " + why;
        return false;
    }
    void Space() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) {
            // Counting here is enough: a raw line break inside a string is an error, and no other
            // method steps over one.
            if (*m_at == '\n') ++m_line;
            ++m_at;
        }
    }
    bool Literal(const char* word) {
        // The end is tested before the byte is read, so "tru" at the end of the input fails
        // cleanly. What follows the word is left to the caller: "truex" passes here and fails
        // where a comma, a bracket or the end is expected.
        for (const char* c = word; *c; ++c, ++m_at)
            if (m_at == m_end || *m_at != static_cast<uint8_t>(*c)) return Fail("not JSON");
        return true;
    }
    bool Value(Json& out, int depth) {
        if (depth > kMaxDepth) return Fail("nested too deeply");
        if (m_at == m_end) return Fail("the trace ends too early");
        switch (*m_at) {
        case '{': return Object(out, depth);
        case '[': return Array(out, depth);
        case '"': out.type = Json::Type::string; return String(out.text);
        case 't': out.type = Json::Type::boolean; out.boolean = true; return Literal("true");
        case 'f': out.type = Json::Type::boolean; return Literal("false");
        case 'n': out.type = Json::Type::null; return Literal("null");
        // Any other byte is tried as a number, and Number answers "not JSON" unless it finds a
        // digit or a '-' followed by one.
        default: return Number(out);
        }
    }
    bool Object(Json& out, int depth) {
        out.type = Json::Type::object;
        ++m_at;
        Space();
        // The empty object has to be taken before the loop, which insists on a key. For the same
        // reason {"a": 1,} is refused.
        if (m_at != m_end && *m_at == '}') return ++m_at, true;
        for (;;) {
            Space();
            std::string key;
            if (m_at == m_end || *m_at != '"') return Fail("an object's key is not a string");
            if (!String(key)) return false;
            Space();
            if (m_at == m_end || *m_at != ':') return Fail("':' expected after a key");
            ++m_at;
            Space();
            // The value is parsed straight into its place in the tree. The reference from back()
            // stays valid because nested values grow vectors of their own. items and keys must
            // grow together, since Member pairs them by index.
            out.items.emplace_back();
            out.keys.push_back(std::move(key));
            if (!Value(out.items.back(), depth + 1)) return false;
            Space();
            if (m_at == m_end) return Fail("the trace ends inside an object");
            if (*m_at == '}') return ++m_at, true;
            if (*m_at != ',') return Fail("',' or '}' expected in an object");
            ++m_at;
        }
    }
    bool Array(Json& out, int depth) {
        out.type = Json::Type::array;
        ++m_at;
        Space();
        // In the loop a ']' would reach Value and be refused, as happens with [1,], so the empty
        // list is taken here.
        if (m_at != m_end && *m_at == ']') return ++m_at, true;
        for (;;) {
            Space();
            out.items.emplace_back();
            if (!Value(out.items.back(), depth + 1)) return false;
            Space();
            if (m_at == m_end) return Fail("the trace ends inside a list");
            if (*m_at == ']') return ++m_at, true;
            if (*m_at != ',') return Fail("',' or ']' expected in a list");
            ++m_at;
        }
    }
    // Appends the decoded text to out, without the quotes. Bytes from 0x80 up are copied as they
    // stand, with no check that they form UTF-8.
    bool String(std::string& out) {
        ++m_at;
        while (m_at != m_end && *m_at != '"') {
            const uint8_t c = *m_at++;
            if (c < 0x20) return Fail("a control character in a string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            // A backslash as the last byte leaves the loop with the cursor at the end, which is
            // then reported as a string that does not end.
            if (m_at == m_end) break;
            const uint8_t e = *m_at++;
            switch (e) {
            case '"': case '\\': case '/': out.push_back(static_cast<char>(e)); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                // Checked once for all four digits, because the loop below reads them without
                // looking at m_end.
                if (m_end - m_at < 4) return Fail("a broken \\u escape");
                uint32_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    const uint8_t h = *m_at++;
                    const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                    : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    if (digit < 0) return Fail("a broken \\u escape");
                    code = code * 16 + static_cast<uint32_t>(digit);
                }
                // Names in a trace are ASCII; anything else only has to survive as UTF-8.
                if (code < 0x80) {
                    out.push_back(static_cast<char>(code));
                } else if (code < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
                    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                } else {
                    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                }
                break;
            }
            default: return Fail("an unknown escape in a string");
            }
        }
        if (m_at == m_end) return Fail("a string does not end");
        ++m_at;
        return true;
    }
    bool Number(Json& out) {
        out.type = Json::Type::number;
        const uint8_t* start = m_at;
        bool negative = false;
        if (m_at != m_end && *m_at == '-') negative = true, ++m_at;
        if (m_at == m_end || *m_at < '0' || *m_at > '9') return Fail("not JSON");
        uint64_t value = 0;
        bool overflow = false;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
            const uint64_t digit = *m_at++ - '0';
            // Asks before multiplying whether value * 10 + digit would pass UINT64_MAX. After
            // 1844674407370955161 a 5 still fits, giving exactly the maximum, and a 6 does not.
            // The remaining digits are consumed either way, so the cursor ends behind the number.
            if (value > (UINT64_MAX - digit) / 10) overflow = true;
            else value = value * 10 + digit;
        }
        bool fraction = false;
        if (m_at != m_end && *m_at == '.') {
            fraction = true;
            ++m_at;
            if (m_at == m_end || *m_at < '0' || *m_at > '9') return Fail("a broken number");
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            fraction = true;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
            if (m_at == m_end || *m_at < '0' || *m_at > '9') return Fail("a broken number");
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
        }
        out.integral = !fraction && !negative && !overflow;
        out.integer = value;
        out.number = negative ? -static_cast<double>(value) : static_cast<double>(value);
        (void)start;
        return true;
    }

    const uint8_t* m_at;
    const uint8_t* m_end;
    int m_line = 1;
    std::string m_error;
};

// ---- the trace from the tree ----

class TraceReader {
public:
    // Fills out as it goes, so after a failure out holds the blocks read so far; ParseTrace then
    // drops it.
    bool Read(const Json& root, TraceFile& out) {
        if (root.type != Json::Type::object) return Fail("the trace is not a JSON object");
        const Json* version = root.Member("version");
        uint64_t v = 0;
        if (!version || !Integer(*version, 1000, v)) return Fail("\"version\" is missing or not a number");
        if (v != 1) return Fail("version " + std::to_string(v) + " of the trace is not one this program reads");
        if (!OptionalCount(root, "frames", out.frames) || !OptionalCount(root, "runs", out.runs)) return false;
        const Json* blocks = root.Member("blocks");
        if (!blocks || blocks->type != Json::Type::array) return Fail("\"blocks\" is missing or not a list");
        for (size_t i = 0; i < blocks->items.size(); ++i) {
            // Put before every later message, counted from 1: an error in the first entry reads
            // "block 1: ...", also when it lies in one of that block's uses. Errors in the
            // top-level fields come earlier and have no prefix.
            m_where = "block " + std::to_string(i + 1) + ": ";
            TracedBlock block;
            if (!Block(blocks->items[i], block)) return false;
            out.blocks.push_back(std::move(block));
        }
        return true;
    }
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& why) {
        if (m_error.empty()) m_error = m_where + why;
        return false;
    }
    // max itself is allowed. When the value is refused, out keeps what it held.
    static bool Integer(const Json& value, uint64_t max, uint64_t& out) {
        if (value.type != Json::Type::number || !value.integral || value.integer > max) return false;
        out = value.integer;
        return true;
    }
    // A missing optional key succeeds and leaves out at its default. A key that is present must
    // hold a valid number even when optional, so null is refused here. max has to fit T, because
    // the cast narrows without a check.
    template <typename T>
    bool Field(const Json& object, const char* key, uint64_t max, T& out, bool required) {
        const Json* value = object.Member(key);
        if (!value) return !required || Fail("\"" + std::string(key) + "\" is missing");
        uint64_t n = 0;
        if (!Integer(*value, max, n)) return Fail("\"" + std::string(key) + "\" is not a whole number up to " + std::to_string(max));
        out = static_cast<T>(n);
        return true;
    }
    bool OptionalCount(const Json& object, const char* key, uint32_t& out) {
        return Field(object, key, kMaxFrame, out, false);
    }
    // A missing key and null both leave out empty, and null is what UseJson writes for an empty
    // optional. Layer 0 and no layer therefore stay different after a round trip. The key is known
    // to be there when Field is called, hence required.
    template <typename T>
    bool Nullable(const Json& object, const char* key, uint64_t max, std::optional<T>& out) {
        const Json* value = object.Member(key);
        if (!value || value->type == Json::Type::null) return true;
        T n{};
        if (!Field(object, key, max, n, true)) return false;
        out = n;
        return true;
    }
    // Shared by blocks and by the palette of a use. Block calls it first, so its type check also
    // covers the rest of Block. A missing length is accepted and stays at its default.
    bool Source(const Json& object, SourceRef& out) {
        if (object.type != Json::Type::object) return Fail("not an object");
        const Json* format = object.Member("format");
        if (!format || format->type != Json::Type::string) return Fail("\"format\" is missing or not a string");
        const auto named = SourceFormatNamed(format->text);
        if (!named) return Fail("\"" + format->text + "\" is no block format");
        out.format = *named;
        return Field(object, "offset", kMaxRomBytes - 1, out.offset, true) &&
               Field(object, "length", kMaxRomBytes, out.length, false);
    }
    bool Block(const Json& object, TracedBlock& out) {
        if (!Source(object, out.source)) return false;
        if (const Json* loaded = object.Member("loaded_by")) {
            if (loaded->type != Json::Type::array) return Fail("\"loaded_by\" is not a list");
            for (const Json& item : loaded->items) {
                if (item.type != Json::Type::string) return Fail("\"loaded_by\" holds something else than names");
                // A way this program does not know is skipped: a later program's trace still reads.
                for (const auto& way : kLoadedByNames)
                    if (item.text == way.name) out.loadedBy |= way.bit;
            }
        }
        if (!OptionalCount(object, "first_frame", out.firstFrame) || !OptionalCount(object, "last_frame", out.lastFrame))
            return false;
        const Json* uses = object.Member("uses");
        if (!uses) return true;
        if (uses->type != Json::Type::array) return Fail("\"uses\" is not a list");
        for (const Json& item : uses->items) {
            BlockUse use;
            if (!Use(item, use)) return false;
            out.uses.push_back(std::move(use));
        }
        return true;
    }
    bool Use(const Json& object, BlockUse& out) {
        if (object.type != Json::Type::object) return Fail("a use is not an object");
        const Json* as = object.Member("as");
        if (!as || as->type != Json::Type::string) return Fail("a use has no \"as\"");
        const auto kind = UseKindNamed(as->text);
        if (!kind) return Fail("\"" + as->text + "\" is no use of a block");
        out.kind = *kind;
        if (!Nullable(object, "layer", 3, out.layer) || !Field(object, "colors", 256, out.colors, false) ||
            !Nullable(object, "bank", 15, out.bank) || !OptionalCount(object, "first_frame", out.firstFrame) ||
            !OptionalCount(object, "last_frame", out.lastFrame) || !OptionalCount(object, "frames", out.frames))
            return false;
        // The object counterpart of Nullable: missing or null means no palette. When there is one,
        // its offset and format are required and its start is not.
        if (const Json* palette = object.Member("palette"); palette && palette->type != Json::Type::null) {
            PaletteUse p;
            if (!Source(*palette, p.source) || !Field(*palette, "start", kMaxRomBytes, p.start, false)) return false;
            out.palette = p;
        }
        if (const Json* sizes = object.Member("obj_sizes")) {
            if (sizes->type != Json::Type::array) return Fail("\"obj_sizes\" is not a list");
            // [16, 32] is 16 wide and 32 high. The count of items is tested before either is
            // touched, and sizes listed twice fall together in the set.
            for (const Json& size : sizes->items) {
                uint64_t w = 0, h = 0;
                if (size.type != Json::Type::array || size.items.size() != 2 || !Integer(size.items[0], 64, w) ||
                    !Integer(size.items[1], 64, h))
                    return Fail("an object size is not [WIDTH, HEIGHT] in pixels up to 64");
                out.objSizes.emplace(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            }
        }
        if (!Numbers(object, "screens", 31, out.screens) || !Numbers(object, "char_bases", 3, out.charBases) ||
            !Numbers(object, "maps", kMaxRomBytes - 1, out.maps))
            return false;
        return true;
    }
    // A missing list leaves the set empty, which is needed for "char_bases", as UseJson leaves
    // that key out when it has no values. The set sorts and drops repeats: [3, 1, 3] becomes 1, 3.
    template <typename T>
    bool Numbers(const Json& object, const char* key, uint64_t max, std::set<T>& out) {
        const Json* list = object.Member(key);
        if (!list) return true;
        if (list->type != Json::Type::array) return Fail("\"" + std::string(key) + "\" is not a list");
        for (const Json& item : list->items) {
            uint64_t n = 0;
            if (!Integer(item, max, n)) return Fail("\"" + std::string(key) + "\" holds something else than numbers up to " + std::to_string(max));
            out.insert(static_cast<T>(n));
        }
        return true;
    }

    std::string m_where;
    std::string m_error;
};

// ---- the text ----

std::string Source(const SourceRef& s) {
    // Gives the members without braces so that callers can add their own: TraceJson goes on with
    // "loaded_by", UseJson with "start". Nothing is escaped, as the names in kFormatNames need no
    // escaping.
    return "\"offset\": " + std::to_string(s.offset) + ", \"format\": \"" + SourceFormatName(s.format) +
           "\", \"length\": " + std::to_string(s.length);
}

// std::to_string prints small integer types as digits, where a stream would print an 8-bit value
// as a character.
template <typename T>
std::string NullOr(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

template <typename Set>
std::string List(const Set& values) {
    std::string out = "[";
    // A size above 1 means something follows the '[', so a comma is due: 3 and 7 give "[3, 7]".
    for (const auto& v : values) out += (out.size() > 1 ? ", " : "") + std::to_string(v);
    return out + "]";
}

std::string UseJson(const BlockUse& u) {
    std::string out = "{\"as\": \"" + std::string(UseKindName(u.kind)) + "\", \"layer\": " + NullOr(u.layer) +
                      ", \"colors\": " + std::to_string(u.colors) + ", \"bank\": " + NullOr(u.bank) + ", \"palette\": ";
    out += u.palette ? "{" + Source(u.palette->source) + ", \"start\": " + std::to_string(u.palette->start) + "}" : "null";
    out += ", \"obj_sizes\": [";
    bool first = true;
    for (const auto& [w, h] : u.objSizes) {
        out += (first ? "[" : ", [") + std::to_string(w) + ", " + std::to_string(h) + "]";
        first = false;
    }
    out += "], \"screens\": " + List(u.screens);
    // Only where the tracer saw one: uses of other kinds read as they always did.
    if (!u.charBases.empty()) out += ", \"char_bases\": " + List(u.charBases);
    out += ", \"maps\": " + List(u.maps) +
           ", \"first_frame\": " + std::to_string(u.firstFrame) + ", \"last_frame\": " + std::to_string(u.lastFrame) +
           ", \"frames\": " + std::to_string(u.frames) + "}";
    return out;
}

// Expects two uses with the same Key(). Kind, layer, colours, bank and palette are left as into
// has them.
void MergeUse(BlockUse& into, const BlockUse& later) {
    into.objSizes.insert(later.objSizes.begin(), later.objSizes.end());
    into.screens.insert(later.screens.begin(), later.screens.end());
    into.charBases.insert(later.charBases.begin(), later.charBases.end());
    into.maps.insert(later.maps.begin(), later.maps.end());
    // The range grows to cover both: frames 10 to 20 and 5 to 12 give 5 to 20.
    into.firstFrame = std::min(into.firstFrame, later.firstFrame);
    into.lastFrame = std::max(into.lastFrame, later.lastFrame);
    // An unsigned sum that wraps is smaller than either operand: 0xFFFFFFF0 + 0x20 gives 0x10, so
    // kMaxFrame is stored instead.
    into.frames = into.frames + later.frames < into.frames ? kMaxFrame : into.frames + later.frames;
}

// The caller has to pair blocks of the same offset and format; nothing here checks it. The larger
// length wins, so a block read without a length takes it from one that has it.
void MergeBlock(TracedBlock& into, const TracedBlock& later) {
    into.source.length = std::max(into.source.length, later.source.length);
    into.loadedBy |= later.loadedBy;
    into.firstFrame = std::min(into.firstFrame, later.firstFrame);
    into.lastFrame = std::max(into.lastFrame, later.lastFrame);
    for (const BlockUse& use : later.uses) {
        // Uses with equal keys are merged into one entry, and one without a partner is copied over
        // with its frames.
        auto same = std::find_if(into.uses.begin(), into.uses.end(), [&](const BlockUse& u) { return u.Key() == use.Key(); });
        if (same == into.uses.end())
            into.uses.push_back(use);
        else
            MergeUse(*same, use);
    }
}

}  // namespace

// The table is indexed without a range check, so format must be one of the values it has a name
// for.
const char* SourceFormatName(SourceFormat format) { return kFormatNames[static_cast<size_t>(format)]; }

// The match is exact, with upper and lower case distinct: "LZ77" is no format. TraceReader turns
// the empty answer into an error.
std::optional<SourceFormat> SourceFormatNamed(std::string_view name) {
    for (size_t i = 0; i < std::size(kFormatNames); ++i)
        if (name == kFormatNames[i]) return static_cast<SourceFormat>(i);
    return std::nullopt;
}

const char* UseKindName(UseKind kind) { return kUseNames[static_cast<size_t>(kind)]; }

std::optional<UseKind> UseKindNamed(std::string_view name) {
    for (size_t i = 0; i < std::size(kUseNames); ++i)
        if (name == kUseNames[i]) return static_cast<UseKind>(i);
    return std::nullopt;
}

// Leaves one block for each pair of offset and format, sorted by that pair, with its uses sorted
// by Key(). Two lz77 blocks at offset 4096 with lengths 0 and 512 become one of length 512 that
// holds the uses of both.
void Normalize(TraceFile& trace) {
    std::map<std::pair<uint32_t, SourceFormat>, TracedBlock> blocks;
    for (TracedBlock& block : trace.blocks) {
        const auto key = std::make_pair(block.source.offset, block.source.format);
        auto [at, fresh] = blocks.try_emplace(key);
        // A new entry takes its source and frame range from the block first, so that the minimum
        // below does not start from a default value. MergeBlock then changes nothing in these
        // fields and brings in loadedBy and the uses.
        if (fresh) {
            at->second.source = block.source;
            at->second.firstFrame = block.firstFrame;
            at->second.lastFrame = block.lastFrame;
        }
        MergeBlock(at->second, block);
    }
    trace.blocks.clear();
    for (auto& [key, block] : blocks) {
        std::sort(block.uses.begin(), block.uses.end(), [](const BlockUse& a, const BlockUse& b) { return a.Key() < b.Key(); });
        trace.blocks.push_back(std::move(block));
    }
}

// Counts are added, stopping at kMaxFrame, and the blocks are joined end to end for Normalize to
// fold. later has to be another object than into, because a vector cannot insert a range of
// itself.
void MergeTrace(TraceFile& into, const TraceFile& later) {
    into.frames = into.frames + later.frames < into.frames ? kMaxFrame : into.frames + later.frames;
    into.runs = into.runs + later.runs < into.runs ? kMaxFrame : into.runs + later.runs;
    into.blocks.insert(into.blocks.end(), later.blocks.begin(), later.blocks.end());
    Normalize(into);
}

// Writes blocks and uses in the order they have, without sorting or merging. A bit of loadedBy
// that has no row in kLoadedByNames is not written.
std::string TraceJson(const TraceFile& trace) {
    std::string out = "{\"version\": 1, \"frames\": " + std::to_string(trace.frames) +
                      ", \"runs\": " + std::to_string(trace.runs) + ", \"blocks\": [";
    for (size_t i = 0; i < trace.blocks.size(); ++i) {
        const TracedBlock& b = trace.blocks[i];
        out += i ? ",\n  {" : "\n  {";
        out += Source(b.source) + ", \"loaded_by\": [";
        bool first = true;
        for (const auto& way : kLoadedByNames) {
            if (!(b.loadedBy & way.bit)) continue;
            out += (first ? "\"" : ", \"") + std::string(way.name) + "\"";
            first = false;
        }
        out += "], \"first_frame\": " + std::to_string(b.firstFrame) + ", \"last_frame\": " + std::to_string(b.lastFrame) +
               ", \"uses\": [";
        for (size_t u = 0; u < b.uses.size(); ++u) out += (u ? ",\n    " : "\n    ") + UseJson(b.uses[u]);
        // Without uses the list closes on the same line, directly behind its '['.
        out += b.uses.empty() ? "]}" : "\n  ]}";
    }
    out += trace.blocks.empty() ? "]}\n" : "\n]}\n";
    return out;
}

// Gives either a trace or an error text. The size is tested before anything is parsed, which also
// bounds the tree, since that grows with the text.
TraceParse ParseTrace(std::span<const uint8_t> bytes) {
    TraceParse result;
    if (bytes.size() > kMaxTraceBytes) {
        result.error = "the trace is larger than " + std::to_string(kMaxTraceBytes >> 20) + " MiB";
        return result;
    }
    Json root;
    JsonReader json(bytes);
    if (!json.Document(root)) {
        result.error = json.Error();
        return result;
    }
    // Filled apart from the result and moved there at the end, so a half-read trace never reaches
    // the caller.
    TraceFile trace;
    TraceReader reader;
    if (!reader.Read(root, trace)) {
        result.error = reader.Error();
        return result;
    }
    Normalize(trace);
    result.trace = std::move(trace);
    return result;
}

std::string TracePath(const std::string& romPath) { return SideFilePath(romPath, kTraceSuffix); }

// An empty answer means there is no trace file. One that is too large or does not parse throws
// UserError with its path.
std::optional<TraceFile> ReadTraceFile(const std::string& romPath) {
    const std::string path = TracePath(romPath);
    struct stat st {};
    // lstat looks at a link itself, so a link to nowhere does not count as a missing file. Errors
    // other than ENOENT go on to the open below and are not taken for "no trace".
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    CFile file(path, CFile::Mode::read, Links::notFollowed);
    const uint64_t length = file.GetLength();
    // Has to come before the buffer is made and before the size is cast to uint32_t for the read.
    if (length > kMaxTraceBytes)
        throw UserError(path + " is not a trace Tovane can read: it is larger than " +
                        std::to_string(kMaxTraceBytes >> 20) + " MiB.");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // Cuts the buffer to what was really read; otherwise zero bytes would follow the text and be
    // refused. An empty file skips the read and fails in ParseTrace as ending too early.
    if (!bytes.empty()) bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    file.Close();
    TraceParse parse = ParseTrace(bytes);
    if (!parse.trace) throw UserError(path + " is not a trace Tovane can read (" + parse.error + ").");
    // The move is spelled out because a member of a local is not moved implicitly on return.
    return std::move(parse.trace);
}

void WriteTraceFile(const std::string& romPath, const TraceFile& trace) {
    // Kept in a local because the write below gets a view of these bytes and not a copy.
    const std::string text = TraceJson(trace);
    WriteFileAtomically(TracePath(romPath), {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                        Durability::flushed, Links::notFollowed);
}

}  // namespace tovane::emu
