/*
 * Builds PNG and GIF files byte by byte from a layout and reads a PNG back into plain facts, with
 * zlib supplying the compression and the CRC. MakePng goes from samples through passes and packed
 * rows to compressed chunks; ReadPngFacts goes the other way for grey and palette pictures that
 * are not interlaced. MakeGif writes its pixels as 9-bit LZW literals. RunPngcheck hands a file to
 * an outside checker.
 */
#include "tests/picture_fixtures.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include "tests/child_process.h"

namespace tovane::test {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length, which is why those two are joined
    // in body first.
    Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Samples per pixel: grey 1, RGB 3, grey with alpha 2, RGBA 4. The default also serves palette
// pictures, which have one index per pixel.
int Channels(int colorType) {
    switch (colorType) {
        case 0: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Packs one row of samples (filter byte 0 first).
void PackRow(std::vector<uint8_t>& raw, const PngLayout& layout, const std::vector<uint16_t>& row, int width) {
    raw.push_back(0);
    const int channels = Channels(layout.colorType);
    if (layout.bitDepth < 8) {
        int bits = 0, acc = 0;
        for (int i = 0; i < width * channels; ++i) {
            // Samples enter from the right, so the first ends up in the high bits: 3 then 10 at
            // depth 4 give 0x3A. Depths 1, 2 and 4 divide 8, so the count meets 8 exactly.
            acc = acc << layout.bitDepth | (row[static_cast<size_t>(i)] & ((1 << layout.bitDepth) - 1));
            bits += layout.bitDepth;
            if (bits == 8) {
                raw.push_back(static_cast<uint8_t>(acc));
                bits = acc = 0;
            }
        }
        // A row ends on a byte boundary: the 2-bit samples 1, 2, 3 leave 0x1B in 6 bits, which
        // moves up to 0x6C.
        if (bits) raw.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    } else {
        for (int i = 0; i < width * channels; ++i) {
            const uint16_t s = row[static_cast<size_t>(i)];
            if (layout.bitDepth == 16) raw.push_back(static_cast<uint8_t>(s >> 8));
            raw.push_back(static_cast<uint8_t>(s));
        }
    }
}

}  // namespace

std::vector<uint8_t> MakePng(const PngLayout& layout) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, static_cast<uint32_t>(layout.width));
    Put32(ihdr, static_cast<uint32_t>(layout.height));
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(layout.bitDepth), static_cast<uint8_t>(layout.colorType), 0, 0,
                             static_cast<uint8_t>(layout.interlaced ? 1 : 0)});
    Chunk(file, "IHDR", ihdr);
    if (!layout.palette.empty()) {
        std::vector<uint8_t> plte;
        for (const Rgb& c : layout.palette) plte.insert(plte.end(), {c.r, c.g, c.b});
        Chunk(file, "PLTE", plte);
    }
    if (!layout.trns.empty()) Chunk(file, "tRNS", layout.trns);

    const int channels = Channels(layout.colorType);
    const auto sample = [&](int x, int y, int c) {
        return layout.samples[static_cast<size_t>((y * layout.width + x) * channels + c)];
    };
    std::vector<uint8_t> raw;
    struct Pass {
        int x0, y0, dx, dy;
    };
    // Adam7: each pass is a smaller picture made of every dx-th column and dy-th row from x0, y0,
    // and the rows of all passes share one compressed stream.
    const std::vector<Pass> passes =
        layout.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                        : std::vector<Pass>{{0, 0, 1, 1}};
    for (const Pass& p : passes) {
        for (int y = p.y0; y < layout.height; y += p.dy) {
            std::vector<uint16_t> row;
            int width = 0;
            for (int x = p.x0; x < layout.width; x += p.dx, ++width)
                for (int c = 0; c < channels; ++c) row.push_back(sample(x, y, c));
            // A pass without columns must add nothing, not even a filter byte: a picture 4 pixels
            // wide has no part in the second pass, which starts at x 4.
            if (width > 0) PackRow(raw, layout, row, width);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> idat(size);
    if (compress(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    idat.resize(size);
    Chunk(file, "IDAT", idat);
    Chunk(file, "IEND", {});
    return file;
}

// Walks the chunks and fills in the facts as they come, without checking CRCs. Only the last step
// sets valid, so an early return still hands back what was read until then, such as the header of
// an interlaced or RGB file whose samples are not decoded.
PngFacts ReadPngFacts(const std::vector<uint8_t>& file) {
    PngFacts facts;
    if (file.size() < 8) return facts;
    std::vector<uint8_t> idat;
    size_t pos = 8;
    const auto get32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
    };
    while (pos + 12 <= file.size()) {
        const uint32_t length = get32(pos);
        const std::string type(file.begin() + static_cast<long>(pos) + 4, file.begin() + static_cast<long>(pos) + 8);
        const size_t data = pos + 8;
        if (data + length + 4 > file.size()) return facts;
        if (type == "IHDR") {
            facts.width = static_cast<int>(get32(data));
            facts.height = static_cast<int>(get32(data + 4));
            facts.bitDepth = file[data + 8];
            facts.colorType = file[data + 9];
            facts.interlace = file[data + 12];
        } else if (type == "PLTE") {
            facts.paletteEntries = static_cast<int>(length / 3);
            for (uint32_t i = 0; i + 2 < length; i += 3)
                facts.palette.push_back({file[data + i], file[data + i + 1], file[data + i + 2]});
        } else if (type == "IDAT") {
            // The compressed data may be split over several IDAT chunks and is one zlib stream
            // only when joined.
            idat.insert(idat.end(), file.begin() + static_cast<long>(data), file.begin() + static_cast<long>(data + length));
        }
        pos = data + length + 4;
    }
    if (facts.interlace != 0 || (facts.colorType != 0 && facts.colorType != 3)) return facts;
    const size_t rowBytes = (static_cast<size_t>(facts.width) * static_cast<size_t>(facts.bitDepth) + 7) / 8;
    std::vector<uint8_t> raw((rowBytes + 1) * static_cast<size_t>(facts.height));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // The size must match exactly; after a shorter result the zeros left in raw would pass for
    // pixels.
    if (uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())) != Z_OK || rawSize != raw.size())
        return facts;
    // Undo the filters (one byte per pixel or less, so the left neighbour is 1 byte back).
    std::vector<uint8_t> previous(rowBytes, 0), current(rowBytes);
    for (int y = 0; y < facts.height; ++y) {
        const uint8_t* line = raw.data() + static_cast<size_t>(y) * (rowBytes + 1);
        const uint8_t filter = line[0];
        for (size_t i = 0; i < rowBytes; ++i) {
            // a is the byte to the left, b the one above and c the one above left; outside the
            // picture they count as 0, as the filters require.
            const int a = i ? current[i - 1] : 0, b = previous[i], c = i ? previous[i - 1] : 0;
            int predictor = 0;
            switch (filter) {
                case 0: predictor = 0; break;
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                case 3: predictor = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    // Ties go to a, then to b. With a 10, b 20 and c 15, p is 15 and c wins with
                    // distance 0.
                    predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return facts;
            }
            current[i] = static_cast<uint8_t>(line[1 + i] + predictor);
        }
        for (int x = 0; x < facts.width; ++x) {
            const int bit = x * facts.bitDepth;
            // The leftmost pixel sits in the high bits: at depth 2, x 5 starts at bit 10, so byte
            // 1 is shifted right by 4.
            const int shift = 8 - facts.bitDepth - bit % 8;
            facts.samples.push_back(
                static_cast<uint8_t>(current[static_cast<size_t>(bit / 8)] >> shift & ((1 << facts.bitDepth) - 1)));
        }
        previous = current;
    }
    facts.valid = true;
    return facts;
}

namespace {

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The smallest number of bits that can index the entries, at least 1: 16 entries give 4, and 5
// give 3.
int MapBits(size_t entries) {
    int bits = 1;
    while ((size_t{1} << bits) < entries) ++bits;
    return bits;
}

}  // namespace

std::vector<uint8_t> MakeGif(const GifLayout& layout) {
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(file, layout.screenWidth);
    Put16(file, layout.screenHeight);
    const bool global = !layout.globalMap.empty();
    // The map's size is stored as its bits minus 1: a 256-colour map gives 0x80 | 0x70 | 7 = 0xF7.
    file.push_back(static_cast<uint8_t>(global ? 0x80 | 0x70 | (MapBits(layout.globalMap.size()) - 1) : 0x70));
    file.push_back(static_cast<uint8_t>(layout.background));
    file.push_back(0);
    for (const Rgb& c : layout.globalMap) file.insert(file.end(), {c.r, c.g, c.b});
    if (layout.withExtensions) {
        file.insert(file.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});              // comment
        file.insert(file.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 3, 0});                        // transparent index 3
    }
    file.push_back(0x2C);
    Put16(file, layout.left);
    Put16(file, layout.top);
    Put16(file, layout.width);
    Put16(file, layout.height);
    const bool local = !layout.localMap.empty();
    // A 16-colour local map on an interlaced image gives 0x80 | 3 | 0x40 = 0xC3.
    file.push_back(static_cast<uint8_t>((local ? 0x80 | (MapBits(layout.localMap.size()) - 1) : 0) |
                                        (layout.interlaced ? 0x40 : 0)));
    for (const Rgb& c : layout.localMap) file.insert(file.end(), {c.r, c.g, c.b});

    // Rows in the order the file stores them.
    std::vector<int> order;
    if (layout.interlaced) {
        // For 5 rows the order is 0, 4, 2, 1, 3.
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < layout.height; y += step) order.push_back(y);
    } else {
        for (int y = 0; y < layout.height; ++y) order.push_back(y);
    }
    // LZW with minimum code size 8 and literal codes only: a clear code every 250
    // pixels keeps every code 9 bits wide.
    constexpr int kClear = 256, kEnd = 257;
    std::vector<uint8_t> stream;
    uint32_t acc = 0;
    int bits = 0;
    // Codes fill bytes from the low bit up: the clear code 256 puts out 0x00 and leaves one set
    // bit, which becomes the lowest bit of the next byte.
    const auto emit = [&](int code) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += 9;
        while (bits >= 8) {
            stream.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    emit(kClear);
    int run = 0;
    // No pixels at all makes an image whose data ends at once.
    if (layout.pixels.empty()) order.clear();
    for (const int y : order) {
        for (int x = 0; x < layout.width; ++x) {
            // A decoder's table starts at 258 and gains one entry per code after the first, so 250
            // literals fill it up to 506, below the 512 at which codes need 10 bits.
            if (run == 250) {
                emit(kClear);
                run = 0;
            }
            emit(layout.pixels[static_cast<size_t>(y * layout.width + x)]);
            ++run;
        }
    }
    emit(kEnd);
    if (bits) stream.push_back(static_cast<uint8_t>(acc));
    file.push_back(8);
    // The data goes out in sub-blocks of at most 255 bytes, each after its length: 600 bytes
    // become 255, 255 and 90. The zero length after the loop ends them.
    for (size_t i = 0; i < stream.size(); i += 255) {
        const size_t n = std::min<size_t>(255, stream.size() - i);
        file.push_back(static_cast<uint8_t>(n));
        file.insert(file.end(), stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(i + n));
    }
    file.push_back(0);
    file.push_back(0x3B);
    return file;
}

std::string RunPngcheck(const std::string& path) {
    // Run directly, no shell between the path and the program.
    const std::string program = "/usr/bin/pngcheck";
    // An empty string means that the tool is not installed, so a caller must tell that apart from
    // a report. The exit status is not passed on, only the text of both streams.
    if (::access(program.c_str(), X_OK) != 0) return "";
    const CliResult run = RunProgram(program, {"-v", path});
    return run.out + run.err;
}

}  // namespace tovane::test
