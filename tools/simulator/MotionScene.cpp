/*
 * Renders a synthetic street camera view: a fixed street background, one bright box that walks
 * through a configured area during up to two enter/leave windows, and frame-wide brightness
 * changes plus Gaussian grey noise. The constructor turns the fractional area into pixels, sizes
 * the object, draws the background once and, when noise is asked for, builds a table of
 * fixed-point Gaussian values. draw(n) copies the background, paints objectBox(n), then maps every
 * pixel through a per-frame level table plus one noise draw. Everything depends only on the scene
 * frame (n wrapped by loopFrames), so a given frame number always yields the same picture.
 */
#include "MotionScene.h"
#include "MixBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace cx::sim {

namespace {

// Light clothing: brighter than anything in the street (whose levels stay
// within 50 ... 170), so the object stands out wherever it walks.
constexpr uint8_t objectColour[3] = {240, 235, 220};
// The noise table holds 2^12 = 4096 entries, indexed by the top 12 bits of the per-pixel random
// state.
constexpr int noiseTableBits = 12;
// Levels are worked in 256ths until the last rounding, fine enough that
// exact halves (rounded up) bias the noise by no more than 1/512 level.
constexpr int fixedBits = 8, fixedOne = 1 << fixedBits;


// Clips the rectangle to the picture before painting; colour values are cast straight to bytes.
void fill(std::vector<uint8_t>& rgb, int width, int height, int x, int y, int w, int h, int r, int g, int b)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            uint8_t* p = &rgb[(static_cast<size_t>(yy) * width + xx) * 3];
            p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
        }
}

// Sky, a row of houses with windows, pavement with joints, kerb and road:
// edges and gradients for a detector to ignore, in fractions of the size.
std::vector<uint8_t> streetBackground(int width, int height)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const int horizon = height / 2;
    // The sky brightens toward the horizon: red from 100 to 150, green from 120 to 165, blue from
    // 150 to 180.
    for (int y = 0; y < horizon; ++y)
        fill(rgb, width, height, 0, y, width, 1, 100 + 50 * y / horizon, 120 + 45 * y / horizon, 150 + 30 * y / horizon);
    const int cell = std::max(2, width / 64);
    int x = 0;
    for (uint32_t i = 0; x < width; ++i) {
        // Fixed seeds (house index + 17) give every scene of the same size the same street.
        const uint32_t r = mixBits(i + 17);
        const int w = width / 8 + static_cast<int>(r % static_cast<uint32_t>(width / 6 + 1));
        const int top = height * 15 / 100 + static_cast<int>((r >> 8) % static_cast<uint32_t>(height / 5 + 1));
        const int shade = 75 + static_cast<int>((r >> 16) % 51);
        // Each house leaves a gap of half a window cell, at least 1 pixel, before its right
        // neighbour.
        fill(rgb, width, height, x, top, w - std::max(1, cell / 2), horizon - top, shade, shade * 95 / 100, shade * 9 / 10);
        for (int wy = top + cell; wy + 2 * cell < horizon; wy += 2 * cell)
            for (int wx = x + cell; wx + 2 * cell < x + w; wx += 2 * cell) {
                const bool lit = mixBits(static_cast<uint32_t>(wx * 31 + wy)) % 3 == 0;
                fill(rgb, width, height, wx, wy, cell, cell, lit ? 165 : 55, lit ? 155 : 60, lit ? 120 : 70);
            }
        x += w;
    }
    // The pavement runs from the horizon to 68%, the kerb from 68% to 70%, and the road lies
    // below, darkening from 76 toward 62 at the bottom.
    const int kerb = height * 68 / 100, road = height * 70 / 100;
    fill(rgb, width, height, 0, horizon, width, kerb - horizon, 118, 118, 112);
    // Vertical joints come every tenth of the width (at least every 4 pixels), with one horizontal
    // joint halfway down the pavement.
    for (int j = 0; j < width; j += std::max(4, width / 10)) fill(rgb, width, height, j, horizon, 1, kerb - horizon, 96, 96, 92);
    fill(rgb, width, height, 0, (horizon + kerb) / 2, width, 1, 96, 96, 92);
    fill(rgb, width, height, 0, kerb, width, road - kerb, 160, 160, 155);
    for (int y = road; y < height; ++y) {
        const int level = 76 - 14 * (y - road) / std::max(1, height - road);
        fill(rgb, width, height, 0, y, width, 1, level, level, level + 3);
    }
    const int dash = std::max(6, width / 16);
    for (int d = 0; d < width; d += 2 * dash) fill(rgb, width, height, d, height * 85 / 100, dash, std::max(1, height / 60), 160, 160, 150);
    // Grain on the ground, as asphalt and paving have.
    for (int y = horizon; y < height; ++y)
        for (int xx = 0; xx < width; ++xx) {
            // The grain is -5 to +5, set by the pixel's position and added to all three channels.
            const int grain = static_cast<int>(mixBits(static_cast<uint32_t>(y * 7919 + xx * 104729)) % 11) - 5;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + xx) * 3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + grain);
        }
    return rgb;
}

// Position along a back-and-forth path of `range` pixels after `distance`.
int bounce(double distance, int range)
{
    if (range <= 0) return 0;
    const double p = std::fmod(distance, 2.0 * range);
    return static_cast<int>(std::lround(p <= range ? p : 2.0 * range - p));
}

}  // namespace

// Writes every config field separated by spaces, with doubles at 17 significant digits so that
// distinct values print differently. Equal keys mean the configs agree in all these fields.
std::string sceneKey(const MotionSceneConfig& c)
{
    std::ostringstream out;
    out.precision(17);
    out << c.enterFrame << ' ' << c.leaveFrame << ' ' << c.enterFrame2 << ' ' << c.leaveFrame2 << ' ' << c.areaX0 << ' '
        << c.areaY0 << ' ' << c.areaX1 << ' ' << c.areaY1 << ' ' << c.speed << ' ' << c.noise << ' ' << c.lightFrame << ' '
        << c.lightStep << ' ' << c.driftPercent << ' ' << c.driftPeriodFrames << ' ' << c.loopFrames << ' ' << c.exposure;
    return out.str();
}

MotionScene::MotionScene(const MotionSceneConfig& config, int width, int height)
    : config_(config), width_(std::max(1, width)), height_(std::max(1, height))
{
    // Maps a fraction of the size to a pixel edge, clamped to 0..1 and rounded: 0.25 of 640 is
    // 160.
    const auto edge = [](double fraction, int size) {
        return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * size));
    };
    const int x0 = edge(config.areaX0, width_), y0 = edge(config.areaY0, height_);
    // Each far edge stays at least one pixel past its near edge, and the near edge is pulled
    // inside the picture, so the area is at least one pixel each way.
    const int x1 = std::max(x0 + 1, edge(config.areaX1, width_)), y1 = std::max(y0 + 1, edge(config.areaY1, height_));
    area_ = {std::min(x0, width_ - 1), std::min(y0, height_ - 1), 0, 0};
    area_.width = std::min(x1, width_) - area_.x;
    area_.height = std::min(y1, height_) - area_.y;
    // A person a quarter of the picture tall, shrunk only where the area is smaller.
    objectHeight_ = std::clamp(height_ / 4, 1, area_.height);
    objectWidth_ = std::clamp(height_ / 10, 1, area_.width);
    background_ = streetBackground(width_, height_);

    if (config.noise > 0) {
        // Box-Muller on fixed draws, then scaled to the exact sigma asked.
        const size_t count = size_t{1} << noiseTableBits;
        std::vector<double> z(count);
        double sum = 0, squares = 0;
        for (size_t i = 0; i < count; i += 2) {
            // u1 lies in (0, 1), so log never sees zero; u2 lies in [0, 1).
            const double u1 = (mixBits(static_cast<uint32_t>(i) * 2 + 1) + 1.0) / 4294967297.0;
            const double u2 = mixBits(static_cast<uint32_t>(i) * 2 + 2) / 4294967296.0;
            const double radius = std::sqrt(-2.0 * std::log(u1));
            z[i] = radius * std::cos(2 * M_PI * u2);
            z[i + 1] = radius * std::sin(2 * M_PI * u2);
        }
        for (double v : z) sum += v;
        const double mean = sum / count;
        for (double v : z) squares += (v - mean) * (v - mean);
        // Subtracting the sample mean and dividing by the sample deviation gives the table the
        // requested sigma in grey levels, stored in 256ths: a noise of 2 means a sigma of 512
        // table units.
        const double scale = config.noise * fixedOne / std::sqrt(squares / count);
        noiseTable_.resize(count);
        for (size_t i = 0; i < count; ++i)
            noiseTable_[i] = static_cast<int32_t>(std::lround((z[i] - mean) * scale));
    }
}

uint64_t MotionScene::sceneFrame(uint64_t n) const
{
    // With loopFrames 100, frame 250 shows scene frame 50; a loopFrames of 0 or less means no
    // wrapping.
    return config_.loopFrames > 0 ? n % static_cast<uint64_t>(config_.loopFrames) : n;
}

int64_t MotionScene::sinceEntry(uint64_t n) const
{
    const auto s = static_cast<int64_t>(sceneFrame(n));
    // The first window is checked first. An enter below 0 disables a window, and a leave below 0
    // keeps the object in for good. With enter 10 and leave 50, scene frame 30 gives 20, and frame
    // 50 is already out.
    for (const auto& [enter, leave] : {std::pair{config_.enterFrame, config_.leaveFrame},
                                       std::pair{config_.enterFrame2, config_.leaveFrame2}})
        if (enter >= 0 && s >= enter && (leave < 0 || s < leave)) return s - enter;
    return -1;
}

bool MotionScene::objectVisible(uint64_t n) const
{
    return sinceEntry(n) >= 0;
}

SceneBox MotionScene::objectBox(uint64_t n) const
{
    const int64_t t = sinceEntry(n);
    if (t < 0) return {};
    // It comes in at the area's bottom left and crosses at a steady pace,
    // turning at the area's edges.
    const double across = static_cast<double>(t) * config_.speed * width_;
    const int rangeY = area_.height - objectHeight_;
    // The box bounces horizontally across the area minus the object's width. Vertically it moves
    // at half pace, starting at the area's bottom (y + rangeY) and rising, so at t = 0 it sits in
    // the bottom-left corner.
    return {area_.x + bounce(across, area_.width - objectWidth_), area_.y + rangeY - bounce(across / 2, rangeY),
            objectWidth_, objectHeight_};
}

void MotionScene::draw(uint64_t n, std::vector<uint8_t>& rgb) const
{
    rgb.resize(background_.size());
    std::memcpy(rgb.data(), background_.data(), background_.size());
    const SceneBox box = objectBox(n);
    fill(rgb, width_, height_, box.x, box.y, box.width, box.height, objectColour[0], objectColour[1], objectColour[2]);

    const uint64_t s = sceneFrame(n);
    // A step of lightStep levels applies from lightFrame on, counted in scene frames, so a looped
    // scene drops back to the old level at each wrap.
    const int offset = config_.lightFrame >= 0 && s >= static_cast<uint64_t>(config_.lightFrame) ? config_.lightStep : 0;
    // A slow gain swing: a sine over driftPeriodFrames scene frames with an amplitude of
    // driftPercent percent. A period of 0 or less turns it off.
    const double gain = config_.driftPeriodFrames > 0
                            ? 1 + config_.driftPercent / 100 *
                                      std::sin(2 * M_PI * static_cast<double>(s % static_cast<uint64_t>(config_.driftPeriodFrames)) /
                                               config_.driftPeriodFrames)
                            : 1.0;
    const double scale = gain * config_.exposure;
    // With nothing to apply, the picture stays exactly the background plus the object.
    if (noiseTable_.empty() && offset == 0 && scale == 1.0) return;

    int32_t levels[256];
    // A per-frame lookup from input level to fixed-point output keeps floating point out of the
    // pixel loop: with scale 1 and offset 10, level 100 maps to 110 * 256 = 28160.
    for (int v = 0; v < 256; ++v) levels[v] = static_cast<int32_t>(std::lround((v * scale + offset) * fixedOne));
    // One draw per pixel, the same on its three channels: noise in grey levels.
    uint32_t state = mixBits(static_cast<uint32_t>(s) ^ mixBits(static_cast<uint32_t>(s >> 32) + 0x9e3779b9U)) | 1u;
    uint8_t* p = rgb.data();
    uint8_t* const end = p + rgb.size();
    for (; p != end; p += 3) {
        int32_t e = 0;
        if (!noiseTable_.empty()) {
            // One xorshift32 step; the top 12 bits then pick a table entry.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            e = noiseTable_[state >> (32 - noiseTableBits)];
        }
        // Adding half of fixedOne before the shift rounds to the nearest level, halves up, and the
        // result is clamped to 0..255. The same e goes to all three channels, so the noise is
        // grey.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp((levels[p[c]] + e + fixedOne / 2) >> fixedBits, 0, 255));
    }
}

}  // namespace cx::sim
