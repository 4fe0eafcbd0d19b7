#pragma once
// A still street with one object that comes and goes on a timetable of its
// own, for testing motion detection against a known truth: where the object
// is in frame n, and whether it is there at all. Sensor noise, a light
// switched on, a slow gain drift and an exposure that clips the bright
// parts to white can be laid over it, to see that they are not taken for
// motion.
//
// Frame n is always drawn the same (the noise is seeded by n), by any
// scene of equal configuration and size. Sizes scale the whole scene: the
// area and the object's path are fractions of the picture.

#include <cstdint>
#include <string>
#include <vector>

namespace cx::sim {

struct MotionSceneConfig {
    // The object's visits: it shows from enterFrame and is gone from
    // leaveFrame on (-1: never comes, or never leaves). Each visit starts
    // at the same place.
    int64_t enterFrame = -1, leaveFrame = -1;
    int64_t enterFrame2 = -1, leaveFrame2 = -1;
    // Where the object moves, fractions of the picture (left, top, right, bottom).
    double areaX0 = 0, areaY0 = 0, areaX1 = 1, areaY1 = 1;
    double speed = 0.02;  // picture widths a frame across, half that up and down
    double noise = 0;     // Gaussian sensor noise, sigma in grey levels
    int64_t lightFrame = -1;  // from this frame on every level is lightStep higher
    int lightStep = 0;
    double driftPercent = 0;  // the gain swings by this much, sinusoidally
    int driftPeriodFrames = 0;
    // Every level of the street times this, before light and gain: at 2.2
    // the lower sky and the kerb, a third of the picture, are white (an
    // over-exposed camera), and a gain drift moves the clipping's edges.
    double exposure = 1;
    // > 0: the scene repeats every loopFrames frames (frame n shows frame
    // n % loopFrames), so that a camera can encode it once and loop it.
    int loopFrames = 0;
};

// Every field as text: equal scenes have equal keys (to share their encoded loops).
std::string sceneKey(const MotionSceneConfig& config);

// A rectangle in pixels; empty when the object is not in the picture.
struct SceneBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class MotionScene {
public:
    MotionScene(const MotionSceneConfig& config, int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const MotionSceneConfig& config() const { return config_; }

    // Frame n as RGB (3 bytes a pixel, width x height) into `rgb`, its storage reused.
    void draw(uint64_t n, std::vector<uint8_t>& rgb) const;
    // Whether the object is in frame n, and where (before light and gain, which it shares).
    bool objectVisible(uint64_t n) const;
    SceneBox objectBox(uint64_t n) const;

private:
    uint64_t sceneFrame(uint64_t n) const;
    // The visit frame n is in: frames since it began, or -1.
    int64_t sinceEntry(uint64_t n) const;

    MotionSceneConfig config_;
    int width_, height_;
    SceneBox area_;
    int objectWidth_, objectHeight_;
    std::vector<uint8_t> background_;
    std::vector<int32_t> noiseTable_;  // Gaussian samples of sigma `noise`, picked per pixel
};

}  // namespace cx::sim
