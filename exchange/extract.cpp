#include "exchange/extract.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "exchange/codecs.h"
#include "exchange/picture.h"
#include "formats/block_format.h"
#include "formats/workspace.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/scanner.h"
#include "scan/sizing.h"

namespace tovane {

BlockResult DecodeBlockFrom(std::span<const uint8_t> rest, std::vector<uint8_t>& out) {
    const size_t available = rest.size();
    out.resize(static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    const BlockDecode result = DecodeAsWindow(rest, out);
    out.resize(static_cast<size_t>(result.length));
    const BlockFormat* format = available < kBlockHeaderSize ? nullptr : FormatOf(rest);
    if (format == nullptr) return BlockResult::noBlock;
    const uint32_t size = format->declaredSize(rest);
    if (size == 0 || size > static_cast<uint32_t>(format->maxDecodedSize)) return BlockResult::sizeNotDecoded;
    if (static_cast<size_t>(result.consumed) > available) return BlockResult::pastTheEnd;
    return BlockResult::decoded;
}

BlockResult DecodeBlock(std::span<const uint8_t> rom, uint32_t offset, std::vector<uint8_t>& out) {
    const size_t available = offset < rom.size() ? rom.size() - offset : 0;
    return DecodeBlockFrom(rom.last(available), out);
}

std::string BlockMessage(BlockResult result, std::span<const uint8_t> rom, uint32_t offset) {
    return BlockMessageFrom(result, offset < rom.size() ? rom.subspan(offset) : std::span<const uint8_t>(), offset);
}

std::string BlockMessageFrom(BlockResult result, std::span<const uint8_t> rest, uint32_t offset) {
    const std::string block = "the LZ77 block at " + Hex8(offset);
    switch (result) {
    case BlockResult::decoded: return block + " decoded";
    case BlockResult::noBlock: return "no LZ77 block at " + Hex8(offset);
    case BlockResult::sizeNotDecoded: {
        const uint32_t declared = rest.empty() ? 0 : DeclaredBlockSize(rest);
        return block + " is " + std::to_string(declared) + " bytes; only blocks of 1 to 65536 bytes decode";
    }
    case BlockResult::pastTheEnd: return block + " runs past the end of the ROM";
    }
    return {};
}

std::optional<std::array<uint8_t, 512>> ReadPaletteArea(std::span<const uint8_t> rom, uint32_t offset) {
    std::vector<uint8_t> decoded;
    if (DecodeBlock(rom, offset, decoded) != BlockResult::decoded) return std::nullopt;
    std::array<uint8_t, 512> area{};
    std::memcpy(area.data(), decoded.data(), std::min(decoded.size(), area.size()));
    return area;
}

namespace {

std::string PictureName(uint32_t offset) { return Hex8(offset) + ".png"; }

// One worker's decoded bytes, picture, palettes already decoded, and its PNG writer
// with the file's bytes: all kept from one picture to the next.
struct Worker {
    std::vector<uint8_t> decoded;
    CIndexedBitmap picture;
    std::map<uint32_t, std::array<ColorEntry, 256>> palettes;
    codec::PngWriter writer;
    std::vector<uint8_t> file;
};

void ExtractOne(Worker& worker, const std::vector<uint8_t>& rom, const std::vector<uint32_t>& paletteEntries,
                const std::string& dir, const ExtractOptions& options, ExtractedImage& image) {
    image.clean = IsCleanFind(rom, image.offset);
    image.format = image.offset < rom.size() ? FormatOf(rom[image.offset]) : nullptr;
    if (options.cleanOnly && !image.clean) return;
    const std::optional<TracedShow> traced = options.traced ? options.traced(image.offset, rom) : std::nullopt;
    const ColorMode colorMode = traced && traced->mode ? *traced->mode : options.colorMode;
    if (const BlockResult result = DecodeBlock(rom, image.offset, worker.decoded); result != BlockResult::decoded) {
        image.problem = BlockMessage(result, rom, image.offset);
        return;
    }
    image.size = static_cast<int32_t>(worker.decoded.size());
    const int32_t tiles = TileCount(image.size, colorMode);
    const int32_t start = traced && traced->width ? *traced->width : StartTilesPerRow(image.size);
    image.tilesPerRow = MetatileRowWidth(SearchUp(start, tiles), options.metatile);
    RenderInMetatileOrder(worker.decoded.data(), worker.picture, image.tilesPerRow, image.size, colorMode,
                          options.metatile);
    if (!worker.picture.HasBitmap()) {
        image.problem = std::to_string(image.size) + " bytes hold no whole row of tiles";
        return;
    }
    if (traced) {
        image.traced = true;
        image.mode = colorMode;
    }
    if (traced && traced->palette) {
        // As the window shows it: 16-colour mode over 256 colours, or raw words, takes one bank.
        const TracedShow::Palette& p = *traced->palette;
        std::array<uint8_t, 512> area{};
        int32_t length = 0;
        if (p.raw) {
            const RawPalette raw = RawPaletteFrom(p.offset < rom.size() ? std::span<const uint8_t>(rom).subspan(p.offset)
                                                                        : std::span<const uint8_t>());
            area = raw.area;
            length = raw.length;
        } else {
            std::vector<uint8_t> decoded;
            if (DecodeBlock(rom, p.offset, decoded) == BlockResult::decoded) {
                length = static_cast<int32_t>(decoded.size());
                std::memcpy(area.data(), decoded.data(), std::min(decoded.size(), area.size()));
            }
        }
        image.paletteOffset = p.offset;
        image.rawPalette = p.raw;
        if (colorMode == ColorMode::bpp4 && (p.raw || IsPalette256Length(length))) {
            const auto entries = BankEntries(area.data(), p.bank);
            worker.picture.SetColorTable(0, 256, entries.data());
            image.bank = p.bank;
        } else {
            ApplyPaletteArea(worker.picture, area.data());
        }
    } else if (options.rawPalette) {
        const uint32_t at = *options.rawPalette;
        auto cached = worker.palettes.find(at);
        if (cached == worker.palettes.end()) {
            const RawPalette raw = RawPaletteFrom(at < rom.size() ? std::span<const uint8_t>(rom).subspan(at)
                                                                  : std::span<const uint8_t>());
            cached = worker.palettes.emplace(at, PaletteAreaToEntries(raw.area.data())).first;
        }
        image.paletteOffset = at;
        worker.picture.SetColorTable(0, 256, cached->second.data());
    } else if (!paletteEntries.empty()) {
        const PaletteChoice choice = ChoosePalette(paletteEntries, image.offset, colorMode);
        image.paletteOffset = choice.offset;
        auto cached = worker.palettes.find(choice.offset);
        if (cached == worker.palettes.end()) {
            // A palette offset that holds no block gives black, as in the window.
            const auto area = ReadPaletteArea(rom, choice.offset).value_or(std::array<uint8_t, 512>{});
            cached = worker.palettes.emplace(choice.offset, PaletteAreaToEntries(area.data())).first;
        }
        worker.picture.SetColorTable(0, 256, cached->second.data());
    }
    if (options.colours) {
        std::array<ColorEntry, 256> table{};
        std::copy_n(options.colours->begin(), std::min<size_t>(options.colours->size(), 256), table.begin());
        worker.picture.SetColorTable(0, 256, table.data());
    }
    const std::string name = PictureName(image.offset);
    const std::string path = dir + "/" + name;
    // A name not yet taken gets the picture without a temporary beside it (one entry added
    // to the folder instead of three changes, which the workers would queue for); the
    // folder's names are ours: a link planted under one is replaced, never written through.
    if (options.flushEach) {
        SavePicture(worker.picture, path, Durability::flushed, Links::notFollowed);
    } else {
        worker.writer.Encode(worker.picture, worker.file);
        if (!WriteNewFile(path, worker.file))
            WriteFileAtomically(path, worker.file, Durability::deferred, Links::notFollowed);
    }
    image.file = name;
}

}  // namespace

std::vector<ExtractedImage> ExtractImages(const std::string& romPath, const std::string& dir,
                                          const ExtractOptions& options) {
    CFile(romPath, CFile::Mode::read).Close();  // an unreadable ROM stops here, before any index is built
    EnsureIndexFiles(romPath);
    const std::vector<uint32_t> imageEntries = ReadIndexEntries(ImageIndexPath(romPath));
    const std::vector<uint32_t> paletteEntries = ReadIndexEntries(PaletteIndexPath(romPath));
    const std::vector<uint8_t> rom = ReadRomForScan(romPath);
    if (options.rawPalette && *options.rawPalette >= rom.size())
        throw UserError("The ROM ends before " + Hex8(*options.rawPalette) + ": there are no colour words there.");

    std::error_code error;
    const bool madeFolder = std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir))
        throw CFileException(CFileException::Cause::badPath, FullPath(dir), error.value());

    std::vector<ExtractedImage> images(imageEntries.size());
    for (size_t i = 0; i < images.size(); ++i) images[i].offset = EntryOffset(imageEntries[i]);
    // Before any picture is written: none may land on the ROM (a link planted in the folder,
    // or the ROM itself kept there under a picture's name). A folder made just now holds neither.
    if (!madeFolder)
        for (const ExtractedImage& image : images) RefuseOutputOverInput(dir + "/" + PictureName(image.offset), romPath);

    // Four workers unless asked for more: eight finish sooner only by keeping six or seven
    // cores busy (bench_extract_folder), the machine's other work waiting meanwhile.
    unsigned threads = options.threads ? options.threads : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(images.size(), 1)));
    std::atomic<size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorLock;
    // Once three quarters of the pictures are written, a sync of the folder's file system
    // starts beside the workers, so that the one at the end waits only for the rest
    // (the file system's journal commits and the data already written meanwhile). Its
    // failure is the final sync's to report.
    const bool syncBeside = !options.flushEach && images.size() >= 4;
    const size_t syncFrom = images.size() * 3 / 4;
    std::thread earlySync;
    const auto work = [&] {
        try {
            Worker worker;
            for (size_t i; !failed && (i = next++) < images.size(); ++done) {
                ExtractOne(worker, rom, paletteEntries, dir, options, images[i]);
                if (syncBeside && i == syncFrom) {
                    try {
                        earlySync = std::thread([&dir] {
                            try {
                                SyncFileSystem(dir);
                            } catch (const CFileException&) {
                            }
                        });
                    } catch (const std::system_error&) {
                        // no thread to be had: the sync at the end does it all
                    }
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(errorLock);
            if (!firstError) firstError = std::current_exception();
            failed = true;
        }
    };
    // With a progress report the calling thread only watches; without, it works too.
    std::vector<std::thread> pool;
    const unsigned helpers = options.progress ? threads : threads - 1;
    for (unsigned t = 0; t < helpers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had (a memory limit, say): fewer do the work
        }
    }
    if (options.progress && !pool.empty()) {
        while (done < images.size() && !failed) {
            options.progress(done, images.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        work();
    }
    for (std::thread& t : pool) t.join();
    if (earlySync.joinable()) earlySync.join();
    if (firstError) std::rethrow_exception(firstError);
    if (!options.flushEach && !images.empty()) SyncFileSystem(dir);
    if (options.progress) options.progress(images.size(), images.size());
    return images;
}


std::string ExtractIndexJson(const std::string& romPath, ColorMode colorMode, const std::vector<ExtractedImage>& images) {
    std::string out = "{\n  \"rom\": " + JsonString(FullPath(romPath)) + ",\n  \"mode\": " +
                      (colorMode == ColorMode::bpp4 ? "16" : "256") + ",\n  \"images\": [";
    for (size_t i = 0; i < images.size(); ++i) {
        const ExtractedImage& image = images[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"offset\": " + std::to_string(image.offset) + ", \"size\": " + std::to_string(image.size) +
               ", \"palette\": " + (image.paletteOffset ? std::to_string(*image.paletteOffset) : "null") +
               ", \"tilesPerRow\": " + std::to_string(image.tilesPerRow) +
               ", \"file\": " + (image.file.empty() ? "null" : JsonString(image.file));
        if (!image.problem.empty()) out += ", \"problem\": " + JsonString(image.problem);
        out += image.clean ? ", \"clean\": true" : ", \"clean\": false";
        out += ", \"format\": ";
        if (image.format) {
            out += '"';
            out += image.format->key;
            out += '"';
        } else {
            out += "null";
        }
        if (image.traced)
            out += std::string(", \"traced\": {\"colors\": ") + (image.mode == ColorMode::bpp4 ? "16" : "256") +
                   ", \"bank\": " + (image.bank ? std::to_string(*image.bank) : "null") +
                   ", \"raw\": " + (image.rawPalette ? "true" : "false") + "}";
        out += "}";
    }
    out += images.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace tovane
