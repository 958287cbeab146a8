/*
 * Draws small pictures of a ROM's image and palette blocks on background threads. A request puts a
 * job at the back of a shared queue; a thread takes the newest job, renders it from the job's own
 * snapshot and posts the result to the thread the worker object lives in, where the deliver
 * callback runs. One mutex guards the queue and the stop flag, and rendering happens outside it. A
 * block that can't be read gives a null image, which is delivered like any other.
 */
#include "app/qt/block_thumbnails.h"

#include <algorithm>
#include <array>

#include "app/qt/qt_painter.h"
#include "exchange/extract.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "scan/index_files.h"
#include "scan/sizing.h"

namespace tovane::qt {

namespace {

// The colours of a traced palette as the window shows them: a 16-colour picture over 256
// colours (or raw words) through the traced bank, else the block's area as it is.
void ApplyTracedPalette(std::span<const uint8_t> rom, const TracedShow::Palette& p, ColorMode mode,
                        CIndexedBitmap& picture) {
    // Starts as zeros, so a compressed palette that fails to decode or holds fewer than 512 bytes
    // leaves the missing colours zero.
    std::array<uint8_t, 512> area{};
    int32_t length = 0;
    if (p.raw) {
        // Taking a subspan past the end is undefined, so an offset outside the ROM gives an empty
        // span instead.
        const RawPalette raw =
            RawPaletteFrom(p.offset < rom.size() ? rom.subspan(p.offset) : std::span<const uint8_t>());
        area = raw.area;
        length = raw.length;
    } else {
        std::vector<uint8_t> decoded;
        if (DecodeBlock(rom, p.offset, decoded) == BlockResult::decoded) {
            length = static_cast<int32_t>(decoded.size());
            std::copy_n(decoded.begin(), std::min(decoded.size(), area.size()), area.begin());
        }
    }
    if (mode == ColorMode::bpp4 && (p.raw || IsPalette256Length(length))) {
        const auto entries = BankEntries(area.data(), p.bank);
        picture.SetColorTable(0, 256, entries.data());
    } else {
        ApplyPaletteArea(picture, area.data());
    }
}

}  // namespace

QImage RenderImageThumbnail(std::span<const uint8_t> rom, uint32_t offset, const std::vector<uint32_t>& palettes,
                            ColorMode mode, int maxSide, const TracedShow* traced) {
    std::vector<uint8_t> decoded;
    if (DecodeBlock(rom, offset, decoded) != BlockResult::decoded) return QImage();
    if (traced && traced->mode) mode = *traced->mode;
    const auto length = static_cast<int32_t>(decoded.size());
    const int32_t start = traced && traced->width ? *traced->width : StartTilesPerRow(length);
    const int32_t tilesPerRow = SearchUp(start, TileCount(length, mode));
    CIndexedBitmap picture;
    RenderTiles(decoded.data(), picture, tilesPerRow, length, mode);
    if (!picture.HasBitmap()) return QImage();
    if (traced && traced->palette) {
        ApplyTracedPalette(rom, *traced->palette, mode, picture);
    } else if (!palettes.empty()) {
        const PaletteChoice choice = ChoosePalette(palettes, offset, mode);
        // An unreadable palette counts as all zeros; the picture is still returned.
        const auto area = ReadPaletteArea(rom, choice.offset).value_or(std::array<uint8_t, 512>{});
        ApplyPaletteArea(picture, area.data());
    }
    QImage image = ToImage(picture).convertToFormat(QImage::Format_RGB32);
    // Only shrinks: with maxSide 64, a 128x32 picture becomes 64x16 and a 32x32 one keeps its
    // size.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage RenderPaletteStrip(std::span<const uint8_t> rom, uint32_t entry, int cellWidth, int height) {
    const auto area = ReadPaletteArea(rom, EntryOffset(entry));
    if (!area) return QImage();
    const int colors = IsPalette256(entry) ? 256 : 16;
    // Cells of a 256-colour strip are an eighth as wide, rounded up: a cellWidth of 8 gives strips
    // of 16 * 8 = 128 or 256 * 1 = 256 pixels.
    const int cell = colors == 16 ? cellWidth : std::max(1, (cellWidth + 7) / 8);
    QImage strip(colors * cell, height, QImage::Format_RGB32);
    const std::array<ColorEntry, 256> entries = PaletteAreaToEntries(area->data());
    for (int i = 0; i < colors; ++i) {
        const QRgb rgb = qRgb(entries[i].red, entries[i].green, entries[i].blue);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
            for (int x = 0; x < cell; ++x) line[i * cell + x] = rgb;
        }
    }
    return strip;
}

// Both counts are raised to at least 1; for queued this happens before the cast, which would turn
// a negative number into a huge limit.
ThumbnailWorker::ThumbnailWorker(Deliver deliver, Dropped dropped, int threads, int queued)
    : m_deliver(std::move(deliver)), m_dropped(std::move(dropped)), m_maxQueued(static_cast<size_t>(std::max(1, queued))) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        QThread* thread = QThread::create([this] { Run(); });
        thread->setObjectName(QStringLiteral("thumbnails"));
        m_threads.push_back(thread);
        thread->start(QThread::LowPriority);
    }
}

// Waiting jobs are discarded without a call to m_dropped, but a job being rendered is finished,
// since wait() blocks until Run returns. The flag is set under the lock so that no thread misses
// it between its test and its sleep.
ThumbnailWorker::~ThumbnailWorker() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (QThread* thread : m_threads) {
        thread->wait();
        delete thread;
    }
}

void ThumbnailWorker::Request(Job job) {
    std::vector<ThumbnailKey> dropped;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.push_back(std::move(job));
        // The oldest jobs go: with a limit of 2 and A and B waiting, adding C drops A.
        while (m_jobs.size() > m_maxQueued) {
            dropped.push_back(m_jobs.front().key);
            m_jobs.pop_front();
        }
    }
    m_wake.notify_one();
    for (const ThumbnailKey& key : dropped) m_dropped(key);  // outside the lock: it may ask again
}

// The discarded jobs are not reported through m_dropped, and a job a thread has already taken is
// still delivered afterwards.
void ThumbnailWorker::Reset() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_jobs.clear();
}

void ThumbnailWorker::Run() {
    constexpr int kStripCell = 8, kStripHeight = 12, kThumbnailSide = 64;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) return;
            job = std::move(m_jobs.back());
            m_jobs.pop_back();
        }
        QImage image;
        // An exception leaving the thread's function would end the whole program.
        try {
            const BlockSnapshot& snapshot = *job.snapshot;
            const auto row = static_cast<size_t>(job.key.row);
            if (job.key.palette) {
                if (row < snapshot.palettes.size())
                    image = RenderPaletteStrip(snapshot.Rom(), snapshot.palettes[row], kStripCell, kStripHeight);
            } else if (row < snapshot.images.size()) {
                image = RenderImageThumbnail(snapshot.Rom(), EntryOffset(snapshot.images[row]), snapshot.palettes,
                                             job.mode, kThumbnailSide, snapshot.Traced(row));
            }
        } catch (const std::exception&) {
            image = QImage();  // out of memory, say: the row shows no picture
        }
        // The snapshot goes with the job here, on this thread, not in the queued call.
        job.snapshot.reset();
        // Queued on this object, so Qt discards a result still pending when the worker is
        // destroyed.
        QMetaObject::invokeMethod(
            this, [this, key = job.key, image = std::move(image)] { m_deliver(key, image); }, Qt::QueuedConnection);
    }
}

}  // namespace tovane::qt
