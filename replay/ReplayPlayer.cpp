/*
 * Plays a recording on a worker thread that the public calls only steer: each one records its
 * request under the mutex and wakes the thread, which runs `loop()` until the destructor sets
 * `quit_`. The loop opens the reader, turns seeks, time seeks and steps into one frame, or paces
 * playback by the recorded time between frames divided by the speed. Decoding happens on the
 * worker with the lock released, and every result reaches the object's own thread through queued
 * calls that emit `opened`, `frameShown` or `failed`.
 */
#include "ReplayPlayer.h"

#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "Clock.h"
#include "RecordingKinds.h"
#include "RecordingTimeline.h"
#include "ReplayReader.h"

namespace cx {

ReplayPlayer::ReplayPlayer(QObject* parent) : ReplayPlayer(SystemClock::instance(), parent) {}

ReplayPlayer::ReplayPlayer(const Clock& clock, QObject* parent) : ReplayPlayer(clock, makeReplayReader, parent) {}

// When the thread cannot be made, the player still exists, and each later `open()` reports the
// reason kept in `noThread_`.
ReplayPlayer::ReplayPlayer(const Clock& clock, ReaderMaker makeReader, QObject* parent)
    : QObject(parent), clock_(clock), makeReader_(std::move(makeReader))
{
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // No thread (the process is at its limit): every open fails, told.
        noThread_ = QString::fromLocal8Bit(e.what());
    }
}

ReplayPlayer::~ReplayPlayer()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    // `quit_` is set under the lock so the wait predicate sees it, and the wake comes after the
    // lock is released.
    command();
    if (thread_.joinable()) thread_.join();
}

void ReplayPlayer::command()
{
    // `changed_` also ends the clock wait in `loop()`, which runs with the lock released, so a
    // command cuts a pending frame hold short.
    changed_ = true;
    wake_.notify_all();
}

void ReplayPlayer::open(const std::filesystem::path& file)
{
    if (!thread_.joinable()) {
        // The reply is queued, so these signals come after `open()` returns, as they would from
        // the worker.
        QMetaObject::invokeMethod(
            this,
            [this, message = QStringLiteral("The recording could not be read: no thread to read it (%1)").arg(noThread_)] {
                emit opened(0, 0, false);
                emit failed(message);
            },
            Qt::QueuedConnection);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        openRequest_ = file;
        seekRequest_.reset();
        seekTimeRequest_.reset();
        stepRequest_.reset();
        playing_ = false;
    }
    command();
}

void ReplayPlayer::play(int direction, double speed)
{
    {
        std::lock_guard lock(mutex_);
        playing_ = true;
        direction_ = direction < 0 ? -1 : 1;
        speed_ = speed > 0 ? speed : 1.0;
        // With `restartFromEnd_` set, a player already at the end wraps to the other end. It is
        // cleared once a frame has been shown, so playback that later reaches the end stops there.
        restartFromEnd_ = true;
        paceFromNow_ = true;
    }
    command();
}

void ReplayPlayer::pause()
{
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
    }
    command();
}

void ReplayPlayer::stop()
{
    // Stopping pauses the player and shows frame 0.
    seek(0);
}

void ReplayPlayer::seek(int k)
{
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
        seekRequest_ = k;
        seekTimeRequest_.reset();
        stepRequest_.reset();
    }
    command();
}

void ReplayPlayer::seekTime(qint64 offsetMs)
{
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
        seekTimeRequest_ = offsetMs;
        seekRequest_.reset();
        stepRequest_.reset();
    }
    command();
}

void ReplayPlayer::step(int frames)
{
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
        // Steps add up until the worker takes them, and count from the frame shown at that point.
        // For example, step(1) twice gives a move of two frames.
        stepRequest_ = stepRequest_.value_or(0) + frames;
    }
    command();
}

void ReplayPlayer::setMaxPictureSize(QSize size)
{
    {
        std::lock_guard lock(mutex_);
        maxPictureSize_ = size;
    }
    command();
}

// `loop()` returns only on quit. Any exception restarts it with no reader.
void ReplayPlayer::run()
{
    // An error leaves loop() with its reader, its state and the lock gone:
    // told, and the player starts afresh instead of ending the program.
    for (;;) {
        QString message;
        try {
            loop();
            return;
        } catch (const std::exception& e) {
            message = QString::fromLocal8Bit(e.what());
        } catch (...) {
            message = QStringLiteral("unknown error");
        }
        message = QStringLiteral("The recording could not be read: %1").arg(message);
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                emit opened(0, 0, false);
                emit failed(message);
            },
            Qt::QueuedConnection);
    }
}

void ReplayPlayer::loop()
{
    std::unique_ptr<ReplayReader> reader;
    RecordingTimeline timeline;
    int current = -1;
    // When the frame on screen was due, in the clock's steady ticks: the
    // next one is due after its hold, however long the decode took.
    int64_t shownAt = clock_.steadyTicks();
    // For example, 40 ms at a frequency of 1,000,000 ticks per second gives 40,000 ticks.
    const auto ticksOf = [this](double ms) {
        return static_cast<int64_t>(ms * static_cast<double>(clock_.steadyFrequency()) / 1000.0);
    };

    // Callers release the lock around this call, so a decode never blocks the commands.
    auto show = [this, &reader, &timeline, &current](int k) {
        const QImage picture = reader->frame(k);
        current = k;
        const ShownFrame frame{k, timeline.wallMs(k), timeline.offsetMs(k), timeline.estimated(k),
                               timeline.timeOfDayKnown()};
        QMetaObject::invokeMethod(
            this, [this, frame, picture] { emit frameShown(frame, picture); }, Qt::QueuedConnection);
    };

    std::unique_lock lock(mutex_);
    for (;;) {
        // While playing, there is no wait here. Pacing is done by the clock wait further down.
        if (!playing_)
            wake_.wait(lock, [this] {
                return quit_ || openRequest_ || seekRequest_ || seekTimeRequest_ || stepRequest_ || playing_;
            });
        // It is cleared before requests are read, so a command that arrives later still ends the
        // next clock wait.
        changed_ = false;
        if (quit_) return;
        if (reader) reader->setMaxPictureSize(maxPictureSize_);

        if (openRequest_) {
            const std::filesystem::path file = *openRequest_;
            openRequest_.reset();
            const QSize maxSize = maxPictureSize_;
            // New commands arriving during a slow open are handled on the next pass.
            lock.unlock();
            reader = makeReader_(file);
            reader->setMaxPictureSize(maxSize);
            const bool ok = reader->open(file);
            timeline = ok ? reader->timeline() : RecordingTimeline();
            const int frames = ok ? reader->frameCount() : 0;
            const qint64 duration = timeline.durationMs();
            const bool recorded = timeline.hasFrameTimes();
            current = -1;
            QMetaObject::invokeMethod(
                this, [this, frames, duration, recorded] { emit opened(frames, duration, recorded); },
                Qt::QueuedConnection);
            if (ok) show(0);
            lock.lock();
            continue;
        }
        // Without an open reader, requests are dropped and playback stops.
        if (!reader || !reader->isOpen()) {
            seekRequest_.reset();
            seekTimeRequest_.reset();
            stepRequest_.reset();
            playing_ = false;
            continue;
        }
        const int last = reader->frameCount() - 1;
        if (seekRequest_ || seekTimeRequest_ || stepRequest_) {
            int target = 0;
            // A frame seek wins over a time seek, and both win over a step. Each setter already
            // clears the others, except that a step leaves a pending seek in place.
            if (seekRequest_)
                target = *seekRequest_;
            else if (seekTimeRequest_)
                target = timeline.frameAt(*seekTimeRequest_);
            else
                target = std::max(current, 0) + *stepRequest_;
            // For example, stepping 5 frames from frame 98 of 100 shows frame 99.
            target = std::clamp(target, 0, last);
            seekRequest_.reset();
            seekTimeRequest_.reset();
            stepRequest_.reset();
            lock.unlock();
            show(target);
            lock.lock();
            continue;
        }
        if (!playing_) continue;

        const int64_t now = clock_.steadyTicks();
        if (paceFromNow_) shownAt = now;  // Play pressed: the frame on screen holds from now
        paceFromNow_ = false;
        int next = current + direction_;
        bool wrapped = false;
        // Running past either end wraps only on the first frame after Play. Otherwise playback
        // stops.
        if (next < 0 || next > last) {
            if (!restartFromEnd_) {
                playing_ = false;  // the end of the recording in this direction
                continue;
            }
            next = direction_ > 0 ? 0 : last;
            wrapped = true;
        }
        int64_t due = now;
        if (!wrapped && current >= 0) {
            // The time the two frames were received apart, at the chosen speed.
            due = shownAt + ticksOf(static_cast<double>(timeline.holdMs(current, next)) / speed_);
            if (now < due) {
                // Sliced by the clock; a command ends the wait early.
                lock.unlock();
                // After the wait the loop starts over, so a command that arrived meanwhile is
                // handled first.
                clock_.waitUntil(due, [this] { return changed_.load(); });
                lock.lock();
                continue;
            }
        }
        restartFromEnd_ = false;
        // Far behind (a slow decode): the pace counts from now.
        shownAt = now - due > ticksOf(250) ? now : due;
        lock.unlock();
        show(next);
        lock.lock();
    }
}

}  // namespace cx
