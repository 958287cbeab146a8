// A game played by the user: the console, its keys, and the trace recorded while it
// runs, kept merged into ROM.uses.json beside the ROM whenever the caller saves it (a
// pause, a stop, a reset). The trace already there is read once when the session starts
// and each save writes it together with everything this session saw, so saving twice
// counts no frame twice. A trace file that does not read is never replaced: the game
// then runs without recording, and TraceProblem() says why.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "emu/emulator.h"
#include "emu/pixel_origin.h"
#include "emu/tracer.h"
#include "emu/uses_file.h"

namespace tovane::emu {

class PlaySession {
public:
    // Loads the ROM as it is on disk now (errors as the Emulator's); index: the blocks the
    // content match looks for.
    PlaySession(std::string romPath, TraceIndex index, bool record = true);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    void SetKeys(KeySet keys);
    KeySet Keys() const { return m_keys; }
    // One frame with the keys held now.
    void RunFrame();
    // Frames run since the session started (a reset and a loaded state do not restart it).
    uint64_t Frames() const { return m_frames; }

    // The blocks the content match looks for from the next reset or loaded state on (after
    // a write the index may have moved).
    void SetIndex(TraceIndex index) { m_index = std::move(index); }
    // The game started again from the ROM as it is on disk now (after a write: the edit
    // in the game). The trace so far is kept for the next save.
    void Reset();
    // mGBA save states (.ss). Loading continues the game from there; the trace recorded
    // so far is kept and a new run of it starts (what the state's memory holds came from
    // nowhere this session saw).
    void SaveState(const std::string& path) const;
    void LoadState(const std::string& path);

    // Writes the earlier trace merged with this session's (atomic; file errors as
    // CFileException). Nothing when not recording or nothing was run since the last save.
    void SaveTrace();
    bool Recording() const { return m_recording; }
    const std::string& TraceProblem() const { return m_traceProblem; }
    // What this session has recorded so far, all runs (without the earlier trace).
    TraceFile Recorded() const;

    const Emulator& Console() const { return *m_console; }
    const Tracer* Trace() const { return m_tracer.get(); }
    const std::string& RomPath() const { return m_romPath; }

    // What drew the pixel at (x, y) of the last frame, and the blocks behind it.
    struct Pixel {
        PixelOrigin origin;
        PixelBlocks blocks;
        std::string text;
    };
    std::optional<Pixel> Inspect(unsigned x, unsigned y) const;

private:
    void StartTracer();
    void EndRun();

    std::string m_romPath;
    TraceIndex m_index;
    bool m_recording = false;
    std::string m_traceProblem;
    TraceFile m_earlier;       // the file as it was when the session started
    TraceFile m_runs;          // this session's finished runs
    bool m_unsaved = false;
    KeySet m_keys = 0;
    uint64_t m_frames = 0;
    std::unique_ptr<Emulator> m_console;
    std::unique_ptr<Tracer> m_tracer;
};

}  // namespace tovane::emu
