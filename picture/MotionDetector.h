#pragma once
// Watches one camera's small grey pictures (JpegThumbnail, thumbnailFromLuma)
// for motion inside its zone.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "GreyPicture.h"
#include "MotionSettings.h"

namespace cx {

class MotionDetector {
public:
    struct Look {
        double share = 0;          // share of the zone's pixels changed, 0..1
        bool changed = false;      // share reached the trigger share of the sensitivity
        bool motion = false;       // changed held for motionLooks looks; ends after as many without
        bool lightChange = false;  // the whole picture changed at once: it is the background from now on
        MotionZone cells;          // the cells, watched or not, with a few percent of their pixels changed
    };

    // Consecutive looks with `changed` that start motion, and without it
    // that end it: one odd picture neither starts nor cuts a recording.
    static constexpr int motionLooks = 3;

    MotionDetector();
    MotionDetector(const MotionDetector&) = delete;
    MotionDetector& operator=(const MotionDetector&) = delete;

    // Any thread, any time: used from the next look on. The sensitivity is
    // kept within minMotionSensitivity .. maxMotionSensitivity.
    void configure(int sensitivity, const MotionZone& zone);

    // One picture, from the detector's one looking thread. The first
    // picture, and the first after reset() or a change of size, becomes the
    // background and shows nothing. A picture without pixels is skipped.
    // Allocates only when the picture size changes.
    Look look(const GreyPicture& picture);

    // Any thread: the next picture starts a new background (a new
    // connection), and any motion ends. What was learned of the noise of
    // each part of the picture stays while the size does.
    void reset();

private:
    struct Fit {
        float gain = 1;
        float offset = 0;
        float step = 0;  // the mean brightness change of the steady part of the picture
    };

    void takeSettings();
    void resize(int width, int height);
    void smooth(const GreyPicture& picture);
    void start();
    Fit fitBrightness() const;
    void startNoise(const Fit& fit);
    void compare(const Fit& fit);
    void countCells();

    std::mutex settingsLock_;
    int pendingSensitivity_ = defaultMotionSensitivity;
    MotionZone pendingZone_ = MotionZone().set();
    std::atomic<bool> settingsChanged_{true};
    std::atomic<bool> resetWanted_{false};

    double trigger_ = 0;
    MotionZone zone_;

    int width_ = 0;
    int height_ = 0;
    std::vector<uint16_t> rowSums_;    // three pixels across
    std::vector<float> smooth_;        // the picture, 3 x 3 averaged
    std::vector<uint8_t> rowClips_;    // clipped pixels of three across: white in the low four bits, black in the high
    std::vector<uint8_t> clips_;       // the same of the 3 x 3 pixels each smoothed one averages
    std::vector<uint8_t> backgroundClips_;  // clips_ at each pixel's last steady look
    std::vector<float> room_;          // what the background's clipped pixels may still hide, in grey levels
    std::vector<float> background_;    // in grey levels
    std::vector<float> noise_;         // mean absolute difference of the steady picture from the background
    std::vector<uint8_t> changed_;     // 1 for a pixel changed at the last look
    std::vector<uint8_t> changedLooks_;  // looks in a row each pixel has been changed, up to standingLooks
    std::vector<uint8_t> cellColumn_;  // each pixel column's zone column
    std::vector<uint16_t> columnCounts_;  // changed pixels down each column of a row of cells
    std::array<int, motionZoneCells> cellPixels_{};
    std::array<int, motionZoneCells> cellChanged_{};
    std::array<int, 256> histogram_{};

    bool started_ = false;
    bool noiseKnown_ = false;  // noise_ holds estimates from earlier pictures of this size
    int age_ = 0;  // looks since the background was taken afresh
    float meanNoise_ = 0;
    int changedRun_ = 0;
    int quietRun_ = 0;
    bool motion_ = false;
};

}  // namespace cx
