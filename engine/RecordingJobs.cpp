#include "RecordingJobs.h"

#include <system_error>
#include <thread>

#include "Notifier.h"

namespace cx {

RecordingJobs::RecordingJobs(Notifier& notifier, ThreadStart start) : notifier_(notifier), start_(std::move(start))
{
    if (!start_) start_ = [](std::function<void()> run) { return std::thread(std::move(run)); };
}

RecordingJobs::~RecordingJobs()
{
    for (Queue& q : queues_) {
        {
            std::lock_guard lock(q.lock);
            q.quit = true;
        }
        q.wake.notify_all();
        if (q.thread.joinable()) q.thread.join();
    }
}

bool RecordingJobs::post(int slot, std::function<void()> job)
{
    if (slot < 0 || slot >= maxCameras) return false;
    Queue& q = queues_[static_cast<size_t>(slot)];
    bool started = true;
    bool made = false;
    {
        std::lock_guard lock(q.lock);
        if (!q.thread.joinable()) {
            // Out of threads or memory: the job fails like an open on a full
            // disk instead of ending the program; the next post tries again.
            try {
                q.thread = start_([this, &q] { run(q); });
            } catch (const std::system_error&) {
            }
            started = made = q.thread.joinable();
        }
        if (started) q.jobs.push_back(std::move(job));
    }
    if (!started) {
        // Told off the queue's lock, once until a thread starts again.
        if (!failureTold_.exchange(true)) notifier_.notify(recordingThreadFailedText, "Corvanex", NotifyIcon::Stop);
        return false;
    }
    if (made) failureTold_ = false;
    q.wake.notify_all();
    return true;
}

bool RecordingJobs::drain(std::chrono::steady_clock::time_point deadline)
{
    for (Queue& q : queues_) {
        std::unique_lock lock(q.lock);
        if (!q.wake.wait_until(lock, deadline, [&q] { return q.jobs.empty() && !q.busy; })) return false;
    }
    return true;
}

void RecordingJobs::run(Queue& q)
{
    std::unique_lock lock(q.lock);
    for (;;) {
        q.wake.wait(lock, [&q] { return q.quit || !q.jobs.empty(); });
        if (q.jobs.empty()) return;  // quit, and nothing left to run
        std::function<void()> job = std::move(q.jobs.front());
        q.jobs.pop_front();
        q.busy = true;
        lock.unlock();
        job();
        lock.lock();
        q.busy = false;
        q.wake.notify_all();
    }
}

}  // namespace cx
