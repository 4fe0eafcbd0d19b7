/*
 * Turns pictures into motion state for one camera slot. refresh copies the slot's settings when
 * their version moves, lookDue paces the looks, and each look shrinks a JPEG or a brightness plane
 * to a grey picture for the detector. take folds each verdict into the run, onset, last-motion and
 * peak figures. Refresh and the looks run on one thread; the atomics they store are what other
 * threads read.
 */
#include "MotionWatch.h"

#include "AppState.h"

namespace cx {

bool MotionWatch::refresh(const AppState& state, int slot)
{
    const uint32_t version = state.motionVersion[static_cast<size_t>(slot)].load();
    if (version != version_) {
        version_ = version;
        const MotionSettings before = settings_;
        settings_ = state.motionSettings(slot).value_or(MotionSettings{});
        const bool on = settings_.detect || settings_.recordOnMotion;
        // Only switching on or off, or a new zone, starts the background afresh; a sensitivity
        // change only reconfigures the detector and keeps what it learned.
        if (on != watching_.load() || settings_.zone != before.zone) reset();
        detector_.configure(settings_.sensitivity, settings_.zone);
        trigger_ = static_cast<float>(motionTriggerShare(settings_.sensitivity));
        watching_ = on;
    }
    return watching_.load(std::memory_order_relaxed);
}

bool MotionWatch::lookDue(int64_t nowMs) const
{
    // Busy while a run of changed looks is under way or motion holds: 100 ms, so 90 ms with the
    // tenth off. Quiet: 200 ms, so 180 ms.
    const int64_t interval = running_ || motion_.load(std::memory_order_relaxed) ? motionBusyLookIntervalMs
                                                                                 : motionQuietLookIntervalMs;
    // A tenth early counts: frames arrive with jitter, and a frame a few ms
    // short of the interval would otherwise put the look off by a whole frame.
    // A clock set back counts as due.
    return nowMs - lastLookMs_ >= interval - interval / 10 || nowMs < lastLookMs_;
}

void MotionWatch::lookAtJpeg(std::span<const uint8_t> jpeg, int64_t nowMs)
{
    // Stamped before decoding, so a JPEG that fails to decode still waits out the interval.
    lastLookMs_ = nowMs;
    if (!jpeg_.decode(jpeg.data(), jpeg.size(), picture_)) return;
    take(detector_.look(picture_), nowMs);
}

void MotionWatch::lookAtLuma(const uint8_t* luma, int stride, int width, int height, int64_t nowMs)
{
    lastLookMs_ = nowMs;
    thumbnailFromLuma(luma, stride, width, height, picture_);
    take(detector_.look(picture_), nowMs);
}

void MotionWatch::take(const MotionDetector::Look& look, int64_t nowMs)
{
    // A run goes on while looks change or motion holds. Motion confirmed later in a run takes the
    // run's first changed look as its onset, so the onset can lie before the confirming look.
    if (look.changed && !running_) {
        running_ = true;
        runStartMs_ = nowMs;
    } else if (!look.changed && !look.motion) {
        running_ = false;
    }
    if (look.motion && !motion_.load()) {
        onsetMs_ = running_ ? runStartMs_ : nowMs;
        peak_ = 0;
    }
    if (look.motion) {
        if (look.changed) lastMotionMs_ = nowMs;
        if (look.share > peak_.load()) peak_ = look.share;
    }
    motion_ = look.motion;
    share_ = static_cast<float>(look.share);
    storeMotionZone(cells_, look.cells);
    looked_ = true;
}

void MotionWatch::publish(AppState& state, int slot) const
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    for (size_t w = 0; w < cells_.size(); ++w) state.motionCells[i][w] = cells_[w].load();
    state.motionNow[i] = motion_.load() ? 1 : 0;
}

void MotionWatch::reset()
{
    detector_.reset();
    running_ = false;
    // Far enough back that the next look is due, yet nowMs minus it cannot overflow for any real
    // time. Onset, last motion and peak are left as they were.
    lastLookMs_ = INT64_MIN / 2;
    motion_ = false;
    looked_ = false;
    share_ = 0;
    storeMotionZone(cells_, MotionZone());
}

MotionReading MotionWatch::reading() const
{
    MotionReading r;
    // A watch with no look since its last reset reads as not watching.
    r.watching = watching_.load() && looked_.load();
    r.share = share_.load();
    r.trigger = trigger_.load();
    r.motion = motion_.load();
    r.changed = loadMotionZone(cells_);
    return r;
}

}  // namespace cx
