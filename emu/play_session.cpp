#include "emu/play_session.h"

#include <exception>
#include <utility>

#include "platform/file.h"
#include "platform/user_error.h"

namespace tovane::emu {

PlaySession::PlaySession(std::string romPath, TraceIndex index, bool record)
    : m_romPath(std::move(romPath)), m_index(std::move(index)), m_recording(record) {
    if (m_recording) {
        // A trace that does not read stays as it is: the game runs, nothing is recorded.
        try {
            if (std::optional<TraceFile> earlier = ReadTraceFile(m_romPath)) m_earlier = std::move(*earlier);
        } catch (const UserError& e) {
            m_recording = false;
            m_traceProblem = e.what();
        } catch (const CFileException& e) {
            m_recording = false;
            m_traceProblem = e.GetMessage();
        }
    }
    m_console = std::make_unique<Emulator>(m_romPath);
    StartTracer();
}

PlaySession::~PlaySession() {
    m_tracer.reset();  // it follows the console: gone first
}

void PlaySession::StartTracer() {
    if (m_recording) m_tracer = std::make_unique<Tracer>(*m_console, m_index);
}

void PlaySession::EndRun() {
    if (!m_tracer) return;
    const TraceFile run = m_tracer->Result();
    m_tracer.reset();
    if (run.frames > 0) MergeTrace(m_runs, run);
}

void PlaySession::SetKeys(KeySet keys) {
    m_keys = keys;
    m_console->SetKeys(keys);
}

void PlaySession::RunFrame() {
    if (m_tracer)
        m_tracer->RunFrame();
    else
        m_console->RunFrame();
    ++m_frames;
    m_unsaved = m_unsaved || m_recording;
}

void PlaySession::Reset() {
    // The new console is made first: a ROM that no longer loads leaves the game as it was.
    auto console = std::make_unique<Emulator>(m_romPath);
    EndRun();
    m_console = std::move(console);
    m_console->SetKeys(m_keys);
    StartTracer();
}

void PlaySession::SaveState(const std::string& path) const { m_console->SaveState(path); }

void PlaySession::LoadState(const std::string& path) {
    // Loaded into a console of its own first: a file that is no state changes nothing.
    auto console = std::make_unique<Emulator>(m_romPath);
    console->LoadState(path);
    EndRun();
    m_console = std::move(console);
    m_console->SetKeys(m_keys);
    StartTracer();
}

TraceFile PlaySession::Recorded() const {
    TraceFile all = m_runs;
    if (m_tracer) {
        const TraceFile run = m_tracer->Result();
        if (run.frames > 0) MergeTrace(all, run);
    }
    return all;
}

void PlaySession::SaveTrace() {
    if (!m_recording || !m_unsaved) return;
    TraceFile merged = m_earlier;
    MergeTrace(merged, Recorded());
    WriteTraceFile(m_romPath, merged);
    m_unsaved = false;
}

std::optional<PlaySession::Pixel> PlaySession::Inspect(unsigned x, unsigned y) const {
    const std::optional<PixelOrigin> origin = PixelAt(*m_console, x, y);
    if (!origin) return std::nullopt;
    Pixel pixel{*origin, {}, {}};
    if (m_tracer) pixel.blocks = BlocksOf(*origin, *m_tracer);
    pixel.text = DescribePixel(pixel.origin, pixel.blocks);
    return pixel;
}

}  // namespace tovane::emu
