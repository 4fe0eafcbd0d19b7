#pragma once
// Opening and closing recordings off the engine's thread: each slot has a
// queue of its own, run in order on a thread of its own (made at the
// slot's first job), because an open or close waits for the slot's
// recording lock, which the slot's camera holds while it writes. A hung
// disk then holds that slot's jobs only, never the window.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "CameraTable.h"

namespace cx {

class Notifier;

// Told when a slot's recording thread could not be started.
inline constexpr const char* recordingThreadFailedText =
    "A recording could not be opened or closed: the system could not start a thread for it";

class RecordingJobs {
public:
    // Starts a slot's thread running `run`; tests put one here that fails.
    using ThreadStart = std::function<std::thread(std::function<void()> run)>;
    // `notifier` hears of a thread that could not be started, once until one starts again.
    explicit RecordingJobs(Notifier& notifier, ThreadStart start = {});
    ~RecordingJobs();  // runs what is queued, then joins
    RecordingJobs(const RecordingJobs&) = delete;
    RecordingJobs& operator=(const RecordingJobs&) = delete;

    // Queues `job` for `slot`; never waits. False when the slot has no
    // thread and none could be started: the job is dropped (and told), so
    // the caller counts an open as failed.
    bool post(int slot, std::function<void()> job);
    // Waits until every queue has run dry, at most until `deadline`; false
    // when a job still runs (a hung disk).
    bool drain(std::chrono::steady_clock::time_point deadline);

private:
    struct Queue {
        std::mutex lock;  // a leaf; guards jobs, busy and quit
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool busy = false;
        bool quit = false;
        std::thread thread;
    };
    void run(Queue& q);

    Notifier& notifier_;
    ThreadStart start_;
    std::atomic<bool> failureTold_{false};  // a start failed and was told; cleared by the next start
    std::array<Queue, maxCameras> queues_;
};

}  // namespace cx
