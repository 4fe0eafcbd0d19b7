#pragma once
// The camera database's writes off the engine's thread: one thread of its
// own, with its own connection, runs them in the order queued, so a
// database stalled on its disk holds neither the window nor the timetable.
//
// The queue is bounded (writeQueueLimit). A write beyond the bound makes
// room first by dropping an event's intermediate update (the oldest one),
// when none waits the oldest write that is no camera row, and only when
// nothing but camera rows waits the oldest of them (its `done` hears false:
// the dialog that asked says it was not stored); the loss is told once per
// episode (until the queue has run dry again).
//
// An event's start and its later writes are matched by a token the caller
// makes: the writer keeps token -> stored id itself, so an end queued
// before the start's result came back still finds its row.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "MotionEvent.h"

namespace cx {

class CameraDatabase;

inline constexpr size_t writeQueueLimit = 10000;

// Told once when writes were dropped because the queue was full.
inline constexpr const char* databaseWritesLostText =
    "The camera database (Database/Corvanex.mdb) is not keeping up: some motion events or settings were not stored";

class DatabaseWriter {
public:
    enum class Kind { EventStart, EventUpdate, EventEnd, Settings, Prune, CameraRow };
    // Runs a function on the owner's thread later (the engine's post).
    using Post = std::function<void(std::function<void()>)>;
    // The connection the writer's thread opens at its first write.
    using OpenDatabase = std::function<std::unique_ptr<CameraDatabase>()>;

    DatabaseWriter(OpenDatabase open, Post post, std::function<void()> writesLost, size_t limit = writeQueueLimit);
    // Drops what still waits and joins (a write under way finishes first).
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    // Never wait. `done` (optional) is posted back with whether the write was stored.
    void startEvent(uint64_t token, MotionEvent event, std::function<void(bool)> done = {});
    // An event under way: its end and peak so far (may be dropped when the queue is full).
    void updateEvent(uint64_t token, int64_t endMs, double peakShare);
    void endEvent(uint64_t token, int64_t endMs, double peakShare, std::function<void(bool)> done = {});
    // Any other write, `kind` saying what it is for the loss policy.
    void write(Kind kind, std::function<bool(CameraDatabase&)> run, std::function<void(bool)> done = {});

    // Waits until nothing waits or runs, at most until `deadline`; false
    // when writes are left (a hung disk).
    bool drain(std::chrono::steady_clock::time_point deadline);
    // Writes waiting now (tests).
    size_t waiting() const;
    // Runs on the writer's thread before every write (tests hang it here).
    void setBeforeWrite(std::function<void()> hook);

private:
    struct Item {
        Kind kind;
        std::function<bool(CameraDatabase&)> run;
        std::function<void(bool)> done;
    };
    void push(Item item);
    void runThread();

    OpenDatabase open_;
    Post post_;
    std::function<void()> writesLost_;
    const size_t limit_;
    mutable std::mutex lock_;  // a leaf; guards everything below but ids_ and database_
    std::condition_variable wake_;
    std::deque<Item> queue_;
    bool busy_ = false;
    bool quit_ = false;
    bool lossTold_ = false;
    std::function<void()> beforeWrite_;
    std::unique_ptr<CameraDatabase> database_;        // the writer's thread
    std::unordered_map<uint64_t, int64_t> ids_;       // the writer's thread: token -> stored id
    std::thread thread_;
};

}  // namespace cx
