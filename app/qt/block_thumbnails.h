// The small pictures of the blocks dock and the worker threads that draw them: the ROM's
// bytes and both index lists are held once in a snapshot that the jobs share, so a
// worker decodes and renders from memory without touching the window's state.
#pragma once

#include <QImage>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/document/rom_snapshot.h"
#include "exchange/extract.h"
#include "platform/gba.h"

namespace tovane::qt {

// What one SetRom read: never changed afterwards, so any thread may read it.
struct BlockSnapshot {
    // The document's snapshot of the ROM, shared: the dock copies no ROM bytes.
    std::shared_ptr<const RomSnapshot> rom;
    std::span<const uint8_t> Rom() const { return rom ? rom->Bytes() : std::span<const uint8_t>(); }
    std::vector<uint32_t> images, palettes;  // index file entries, in file order
    // How a run of the game drew each image entry (empty, or one per image): copied from
    // the trace on the window's thread, so the workers never read the document's trace.
    std::vector<std::optional<TracedShow>> traced;
    const TracedShow* Traced(size_t row) const {
        return row < traced.size() && traced[row] ? &*traced[row] : nullptr;
    }
};

// The block at the offset as Goto would first show it (width of the start rule searched
// upward to a divisor of the tile count, the mode's tiles), coloured with the palette the
// window chooses from the palette index (the grey ramp when that index is empty, black
// when no block decodes at the chosen offset), scaled down to fit maxSide x maxSide when
// larger. A traced block takes the game's colour mode, width, palette and bank instead, as
// the window shows it. Null when the block gives no picture.
QImage RenderImageThumbnail(std::span<const uint8_t> rom, uint32_t offset, const std::vector<uint32_t>& palettes,
                            ColorMode mode, int maxSide, const TracedShow* traced = nullptr);
// The colours of the palette entry's block in one row of cells (16 cells of cellWidth for
// a 16-colour entry, 256 of cellWidth / 8 rounded up to 1 for a 256-colour one), height
// pixels high. Null when no block decodes there.
QImage RenderPaletteStrip(std::span<const uint8_t> rom, uint32_t entry, int cellWidth, int height);

struct ThumbnailKey {
    bool palette = false;
    int row = 0;             // the entry's place in its index
    uint64_t generation = 0;  // of the snapshot and mode the job was asked for
    friend bool operator==(const ThumbnailKey&, const ThumbnailKey&) = default;
};

// A few threads that take the newest request first (the rows just scrolled to) and hand
// each picture back on the thread that owns the worker, through a queued call.
class ThumbnailWorker : public QObject {
public:
    struct Job {
        ThumbnailKey key;
        std::shared_ptr<const BlockSnapshot> snapshot;
        ColorMode mode = ColorMode::bpp4;
    };
    using Deliver = std::function<void(const ThumbnailKey&, const QImage&)>;

    using Dropped = std::function<void(const ThumbnailKey&)>;

    // At most `queued` requests wait; older ones are dropped so that fast scrolling never
    // builds a backlog, and `dropped` hears of each (on the thread that asked), so that
    // its row is asked for again when it is shown again.
    ThumbnailWorker(Deliver deliver, Dropped dropped, int threads, int queued);
    // Stops the threads after the jobs they are on; nothing is delivered afterwards.
    ~ThumbnailWorker() override;

    // Queues a job.
    void Request(Job job);
    // Forgets every waiting job (a new ROM, colour mode or Clear); pictures of jobs under
    // way still arrive and are told apart by their generation.
    void Reset();

private:
    void Run();

    Deliver m_deliver;
    Dropped m_dropped;
    size_t m_maxQueued;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::vector<QThread*> m_threads;
};

}  // namespace tovane::qt
