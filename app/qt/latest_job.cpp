/*
 * A worker thread sleeps until its one-job slot is filled or a stop is asked for; the mutex guards
 * the slot and the stop flag.
 */
#include "app/qt/latest_job.h"

#include <utility>

namespace tovane::qt {

LatestJob::LatestJob() : m_thread([this] { Work(); }) {}

LatestJob::~LatestJob() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending = nullptr;
    }
    m_wake.notify_all();
    m_thread.join();
}

void LatestJob::Post(std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        m_pending = std::move(job);
    }
    m_wake.notify_one();
}

void LatestJob::Drop() {
    const std::lock_guard lock(m_mutex);
    m_pending = nullptr;
}

void LatestJob::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pending != nullptr; });
            if (m_stop) return;
            job = std::exchange(m_pending, nullptr);
        }
        // Runs with the mutex released, so Post and Drop need not wait for a long job.
        job();
    }
}

}  // namespace tovane::qt
