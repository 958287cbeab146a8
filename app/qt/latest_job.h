// One thread that runs the newest job handed to it, for work the window's thread must
// not wait for: a job posted while another waits replaces it (it was for a state that is
// gone), one under way runs to its end. A job hands its result back itself, through a
// call queued to an object that outlives this one (its owner).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tovane::qt {

class LatestJob {
public:
    LatestJob();
    // Drops the job that waits and joins the thread after the one under way.
    ~LatestJob();
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;

    void Post(std::function<void()> job);
    // Forgets the job that waits, if any.
    void Drop();

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_pending;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace tovane::qt
