#pragma once
// A camera slot's watch for motion: small grey pictures of the camera (a
// JPEG decoded at 1/8 in the DCT domain, or a video picture's brightness
// scaled down) looked at by the slot's detector five to ten times a
// second. What it sees is published through atomics, for the slot's
// recording steps, the window's live bar and the pane's border.
//
// Threads: refresh and the looks run on one thread at a time (a JPEG
// camera's connection, an RTSP camera's decoding thread); everything
// published is read from any thread without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "GreyPicture.h"
#include "MotionDetector.h"
#include "MotionReading.h"
#include "MotionSettings.h"
#include "MotionThumbnail.h"

namespace cx {

class AppState;

// Looks closer together than this add cost, not safety: a person crossing
// a picture takes seconds. A quiet picture is looked at five times a
// second; once a look finds change, ten times, so that motion is confirmed
// (MotionDetector::motionLooks) within half a second of its onset. Even a
// look at 1/8 scale pays for the JPEG's whole entropy decoding, most of a
// full decode's cost: how often it looks is what sets the cost.
inline constexpr int64_t motionQuietLookIntervalMs = 200;
inline constexpr int64_t motionBusyLookIntervalMs = 100;

class MotionWatch {
public:
    // Takes the slot's settings again when they changed. True while the
    // camera is watched (detection on, or it records on motion).
    bool refresh(const AppState& state, int slot);
    bool watching() const { return watching_.load(std::memory_order_relaxed); }
    const MotionSettings& settings() const { return settings_; }  // the looking thread's copy

    bool lookDue(int64_t nowMs) const;
    void lookAtJpeg(std::span<const uint8_t> jpeg, int64_t nowMs);
    void lookAtLuma(const uint8_t* luma, int stride, int width, int height, int64_t nowMs);
    // A new connection: the background starts afresh and motion ends.
    void reset();

    // After a look, on the looking thread: motion and the changed cells
    // into the state, for the pane.
    void publish(AppState& state, int slot) const;

    // --- Published: any thread ---
    MotionReading reading() const;
    bool motion() const { return motion_.load(); }
    // When the motion under way started (its first changed look) and when
    // it was last seen, ms since 1970; the largest share seen in it.
    int64_t onsetMs() const { return onsetMs_.load(); }
    int64_t lastMotionMs() const { return lastMotionMs_.load(); }
    double peakShare() const { return peak_.load(); }

private:
    void take(const MotionDetector::Look& look, int64_t nowMs);

    uint32_t version_ = UINT32_MAX;  // the settings version copied
    MotionSettings settings_;
    JpegThumbnail jpeg_;
    GreyPicture picture_;
    MotionDetector detector_;
    int64_t lastLookMs_ = INT64_MIN / 2;
    int64_t runStartMs_ = 0;  // the first changed look of the run under way
    bool running_ = false;    // looks changed one after another

    std::atomic<bool> watching_{false};
    std::atomic<bool> motion_{false};
    std::atomic<bool> looked_{false};
    std::atomic<float> share_{0};
    std::atomic<float> trigger_{0};
    std::atomic<int64_t> onsetMs_{0};
    std::atomic<int64_t> lastMotionMs_{0};
    std::atomic<double> peak_{0};
    MotionZoneWords cells_{};
};

}  // namespace cx
