#include "MotionDetector.h"

#include <algorithm>
#include <cmath>

// How the pictures are looked at, and why:
// - Each picture is first averaged over 3 x 3 pixels. Sensor noise is
//   independent from pixel to pixel and falls to a third; anything worth
//   calling motion covers many pixels and keeps its contrast. A person with
//   30 levels of contrast thus stands well clear of noise of 8 levels.
// - The background is a running average per pixel. Before each comparison
//   it is brought to the picture's brightness by a gain and offset fitted
//   over the pixels that were steady at the last look (least squares, four
//   sums): exposure drift, clouds and small gain steps, which scale the
//   whole picture, cancel at once whatever the rate of looks, instead of
//   lagging behind the running average.
// - Clipped pixels do not follow a gain: white at 255 stays white when the
//   gain goes down a little, and the edge of a white sky brightens less
//   than the gain when it goes up. Slow drift is followed by the background
//   look by look; a step (auto-exposure moves in steps) is not. So each
//   clipped pixel among a smoothed pixel's 3 x 3, in the picture or in the
//   background, widens its threshold by a ninth of how far the fit moves
//   white (or black), and the background keeps that room while it learns
//   its way to the new level. A pixel with clipping about it neither learns
//   its noise (at 255 it would learn none, and flicker as soon as a lower
//   gain brought it out of saturation) nor enters the brightness fit.
// - A pixel changed when it differs from the background by more than a
//   multiple of its own noise: a running mean absolute difference kept per
//   pixel (edges and foliage flicker more than walls), at least half the
//   picture's mean and never below a floor that compression flicker in a
//   clean picture stays under.
// - Steady pixels learn quickly; changed ones slowly, so a person standing
//   still stays seen while a parked car becomes background within tens of
//   seconds.
// - When most of the picture changed, or its mean brightness jumped, a
//   light was switched or the camera's exposure stepped: the picture becomes
//   the background. For a while after that everything learns faster, so
//   what moved away from where it stood at the switch leaves no lasting
//   ghost.
// No clock: rates are per look (five to ten a second).

namespace cx {

namespace {

constexpr float thresholdFactor = 5.5f;  // x mean absolute difference: about 4.4 sigma of Gaussian noise
constexpr float minThreshold = 6.0f;     // grey levels
constexpr float minNoise = minThreshold / thresholdFactor;
constexpr float noiseFloorShare = 0.5f;  // of the picture's mean noise

constexpr float steadyLearning = 1.0f / 16;    // about 1.6 s at ten looks a second, 3.2 s at five
constexpr float changedLearning = 1.0f / 128;  // about 13 s at ten looks: 85 % of a contrast left after 2 s
constexpr float settleLearning = 1.0f / 32;    // for changed pixels just after a new background
constexpr int settleLooks = 64;
// Only what has stood changed this many looks learns at the settle rate: a
// ghost stands for ever, while someone walking past leaves no trail.
constexpr uint8_t standingLooks = 5;
constexpr float noiseLearning = 1.0f / 64;
constexpr int noisePriorLooks = 8;  // the first estimate counts as this many looks

constexpr float lightStepLevels = 12;  // mean brightness jump of the steady part
constexpr double lightShare = 0.6;     // of all pixels changed at once
// Raw levels at or beyond these count as clipped: JPEG ringing and
// rounding keep a white sky a few levels under 255.
constexpr uint8_t whiteLevel = 250;
constexpr uint8_t blackLevel = 5;
constexpr uint8_t blackShift = 4;          // the black count's place in a clip byte
constexpr float roomForgotten = 0.5f;      // grey levels: less room than this is none
constexpr float gainRidge = 16;        // keeps the gain near 1 on a flat picture
constexpr double cellShare = 0.1;      // of a cell's pixels, for the cell to show as changed

}  // namespace

MotionDetector::MotionDetector() { takeSettings(); }

void MotionDetector::configure(int sensitivity, const MotionZone& zone)
{
    std::lock_guard lock(settingsLock_);
    pendingSensitivity_ = std::clamp(sensitivity, minMotionSensitivity, maxMotionSensitivity);
    pendingZone_ = zone;
    settingsChanged_.store(true, std::memory_order_release);
}

void MotionDetector::reset() { resetWanted_.store(true, std::memory_order_release); }

void MotionDetector::takeSettings()
{
    if (!settingsChanged_.exchange(false, std::memory_order_acquire)) return;
    std::lock_guard lock(settingsLock_);
    trigger_ = motionTriggerShare(pendingSensitivity_);
    zone_ = pendingZone_;
}

void MotionDetector::resize(int width, int height)
{
    width_ = width;
    height_ = height;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    rowSums_.assign(n, 0);
    smooth_.assign(n, 0);
    rowClips_.assign(n, 0);
    clips_.assign(n, 0);
    backgroundClips_.assign(n, 0);
    room_.assign(n, 0);
    background_.assign(n, 0);
    noise_.assign(n, 0);
    changed_.assign(n, 0);
    changedLooks_.assign(n, 0);
    cellColumn_.resize(static_cast<size_t>(width));
    columnCounts_.resize(static_cast<size_t>(width));
    cellPixels_.fill(0);
    for (int x = 0; x < width; ++x)
        cellColumn_[static_cast<size_t>(x)] = static_cast<uint8_t>(x * motionZoneColumns / width);
    for (int y = 0; y < height; ++y) {
        const int rowCell = y * motionZoneRows / height * motionZoneColumns;
        for (size_t x = 0; x < cellColumn_.size(); ++x) ++cellPixels_[static_cast<size_t>(rowCell + cellColumn_[x])];
    }
    started_ = false;
    noiseKnown_ = false;
}

void MotionDetector::smooth(const GreyPicture& picture)
{
    const int w = width_;
    const int h = height_;
    const uint8_t* pixels = picture.pixels.data();
    uint16_t* sums = rowSums_.data();
    uint8_t* clips = rowClips_.data();
    // Counts that stay within their four bits: at most nine.
    const auto clipOf = [](uint8_t v) {
        return static_cast<uint8_t>((v >= whiteLevel ? 1 : 0) | (v <= blackLevel ? 1 << blackShift : 0));
    };
    for (int y = 0; y < h; ++y) {
        const uint8_t* __restrict p = pixels + static_cast<ptrdiff_t>(y) * w;
        uint16_t* __restrict s = sums + static_cast<ptrdiff_t>(y) * w;
        uint8_t* __restrict c = clips + static_cast<ptrdiff_t>(y) * w;
        if (w == 1) {
            s[0] = static_cast<uint16_t>(3 * p[0]);
            c[0] = static_cast<uint8_t>(3 * clipOf(p[0]));
            continue;
        }
        // Edge pixels count twice: every sum is of three.
        s[0] = static_cast<uint16_t>(2 * p[0] + p[1]);
        c[0] = static_cast<uint8_t>(2 * clipOf(p[0]) + clipOf(p[1]));
        for (int x = 1; x < w - 1; ++x) {
            s[x] = static_cast<uint16_t>(p[x - 1] + p[x] + p[x + 1]);
            c[x] = static_cast<uint8_t>(clipOf(p[x - 1]) + clipOf(p[x]) + clipOf(p[x + 1]));
        }
        s[w - 1] = static_cast<uint16_t>(p[w - 2] + 2 * p[w - 1]);
        c[w - 1] = static_cast<uint8_t>(clipOf(p[w - 2]) + 2 * clipOf(p[w - 1]));
    }
    for (int y = 0; y < h; ++y) {
        const ptrdiff_t up = static_cast<ptrdiff_t>(std::max(y - 1, 0)) * w;
        const ptrdiff_t mid = static_cast<ptrdiff_t>(y) * w;
        const ptrdiff_t down = static_cast<ptrdiff_t>(std::min(y + 1, h - 1)) * w;
        const uint16_t* __restrict above = sums + up;
        const uint16_t* __restrict row = sums + mid;
        const uint16_t* __restrict below = sums + down;
        float* __restrict out = smooth_.data() + mid;
        for (int x = 0; x < w; ++x) out[x] = static_cast<float>(above[x] + row[x] + below[x]) * (1.0f / 9);
        const uint8_t* __restrict clipAbove = clips + up;
        const uint8_t* __restrict clipRow = clips + mid;
        const uint8_t* __restrict clipBelow = clips + down;
        uint8_t* __restrict clipOut = clips_.data() + mid;
        for (int x = 0; x < w; ++x) clipOut[x] = static_cast<uint8_t>(clipAbove[x] + clipRow[x] + clipBelow[x]);
    }
}

void MotionDetector::start()
{
    std::copy(smooth_.begin(), smooth_.end(), background_.begin());
    std::copy(clips_.begin(), clips_.end(), backgroundClips_.begin());
    std::fill(room_.begin(), room_.end(), 0.0f);
    std::fill(changed_.begin(), changed_.end(), uint8_t{0});
    std::fill(changedLooks_.begin(), changedLooks_.end(), uint8_t{0});
    started_ = true;
    age_ = 0;
    changedRun_ = 0;
    quietRun_ = 0;
    motion_ = false;
}

MotionDetector::Fit MotionDetector::fitBrightness() const
{
    const int w = width_;
    double count = 0, sumB = 0, sumS = 0, sumBB = 0, sumBS = 0;
    for (int y = 0; y < height_; ++y) {
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(w);
        const float* __restrict s = smooth_.data() + first;
        const float* __restrict b = background_.data() + first;
        const uint8_t* __restrict changed = changed_.data() + first;
        const uint8_t* __restrict clips = clips_.data() + first;
        const uint8_t* __restrict backgroundClips = backgroundClips_.data() + first;
        const float* __restrict room = room_.data() + first;
        // A row's sums in floats, which run on vectors; the picture's in double.
        float rowCount = 0, rowB = 0, rowS = 0, rowBB = 0, rowBS = 0;
        for (int x = 0; x < w; ++x) {
            // Clipped pixels do not follow a gain.
            const bool unclipped = ((clips[x] | backgroundClips[x]) == 0) & (room[x] < roomForgotten);
            const float steady = ((changed[x] == 0) & unclipped) ? 1.0f : 0.0f;
            // Centred on mid-grey, so the squares keep their precision.
            const float vb = steady * (b[x] - 128.0f);
            const float vs = steady * (s[x] - 128.0f);
            rowCount += steady;
            rowB += vb;
            rowS += vs;
            rowBB += vb * vb;
            rowBS += vb * vs;
        }
        count += rowCount;
        sumB += rowB;
        sumS += rowS;
        sumBB += rowBB;
        sumBS += rowBS;
    }
    Fit fit;
    // Hardly anything steady and unclipped: most of the picture changed
    // last time (that look was a light change) or it is white or black.
    if (count < static_cast<double>(smooth_.size()) / 8) return fit;
    const double meanB = sumB / count;
    const double meanS = sumS / count;
    const double variance = sumBB / count - meanB * meanB;
    const double covariance = sumBS / count - meanB * meanS;
    const double gain = std::clamp((covariance + gainRidge) / (variance + gainRidge), 0.5, 2.0);
    fit.gain = static_cast<float>(gain);
    fit.offset = static_cast<float>((meanS + 128.0) - gain * (meanB + 128.0));
    fit.step = static_cast<float>(meanS - meanB);
    return fit;
}

// The first comparison after a new background sets where the noise
// starts, from a quantile of the differences (which what moves in part of
// the picture does not sway). After a light change or a new connection the
// pixels keep how their noise compares (leaves flicker more than walls,
// whatever the light), scaled to the picture's new level by the median
// ratio. Without that knowledge (the first picture of its size) every pixel
// starts from a high quantile, so that a noisy part of the picture does not
// show as motion while its noise is being learned: the price is a few
// seconds of less sensitivity after a camera's first picture. The background is still
// one noisy picture: estimates start high and settle down as each pixel's
// own figures take over.
void MotionDetector::startNoise(const Fit& fit)
{
    const bool known = noiseKnown_;
    const float binWidth = known ? 1.0f / 32 : 1.0f / 8;  // of the ratio, or in grey levels
    histogram_.fill(0);
    const size_t n = smooth_.size();
    const float last = static_cast<float>(histogram_.size() - 1);
    for (size_t i = 0; i < n; ++i) {
        const float d = std::fabs(smooth_[i] - std::clamp(fit.gain * background_[i] + fit.offset, 0.0f, 255.0f));
        const float v = known ? d / std::max(noise_[i], minNoise) : d;
        ++histogram_[static_cast<size_t>(std::min(v / binWidth, last))];
    }
    const size_t wanted = known ? n / 2 : n * 49 / 50;
    size_t seen = 0;
    size_t bin = 0;
    while (bin + 1 < histogram_.size() && (seen += static_cast<size_t>(histogram_[bin])) < wanted) ++bin;
    const float quantile = (static_cast<float>(bin) + 0.5f) * binWidth;
    // For Gaussian noise the median absolute difference is 0.845 of the
    // mean, the 98th percentile 2.92 times it.
    if (known) {
        const float scale = quantile / 0.845f;
        for (float& v : noise_) v = std::max(minNoise, std::max(v, minNoise) * scale);
    } else {
        std::fill(noise_.begin(), noise_.end(), std::max(minNoise, quantile / 2.915f));
    }
    noiseKnown_ = true;
}

void MotionDetector::compare(const Fit& fit)
{
    const float gain = fit.gain;
    const float offset = fit.offset;
    // Right after a new background it is an average of the few pictures so far.
    const float steadyRate = std::max(steadyLearning, 1.0f / static_cast<float>(age_ + 1));
    const float standingRate = age_ < settleLooks ? settleLearning : changedLearning;
    const float noiseRate = std::max(noiseLearning, 1.0f / static_cast<float>(age_ + noisePriorLooks));
    const float floorNoise = std::max(minNoise, noiseFloorShare * meanNoise_);
    const size_t n = smooth_.size();
    const float* __restrict s = smooth_.data();
    float* __restrict background = background_.data();
    float* __restrict noise = noise_.data();
    uint8_t* __restrict changed = changed_.data();
    uint8_t* __restrict changedLooks = changedLooks_.data();
    const uint8_t* __restrict clips = clips_.data();
    uint8_t* __restrict backgroundClips = backgroundClips_.data();
    float* __restrict room = room_.data();
    // How far the fit moves white and black, shared by the nine pixels
    // each smoothed one averages.
    const float whiteMoved = std::fabs(gain * 255.0f + offset - 255.0f) * (1.0f / 9);
    const float blackMoved = std::fabs(offset) * (1.0f / 9);
    const float roomKept = 1 - steadyRate;  // forgotten as fast as the background learns
    // Written for vectors: no branches, selects only (see CMakeLists.txt).
    for (size_t i = 0; i < n; ++i) {
        const float expected = std::min(std::max(gain * background[i] + offset, 0.0f), 255.0f);
        const float difference = s[i] - expected;
        const float distance = std::fabs(difference);
        const float pixelNoise = noise[i];
        const int shown = clips[i];
        const int held = backgroundClips[i];
        const float heldRoom = static_cast<float>(held & 15) * whiteMoved + static_cast<float>(held >> blackShift) * blackMoved;
        const float kept = room[i];
        const float behind = kept > heldRoom ? kept : heldRoom;
        const float shownRoom = static_cast<float>(shown & 15) * whiteMoved + static_cast<float>(shown >> blackShift) * blackMoved;
        const float threshold = thresholdFactor * std::max(pixelNoise, floorNoise) + behind + shownRoom;
        // All white where the background was all white is no brighter than
        // it, whatever was learned in between (where someone dark crossed a
        // white sky); all black likewise.
        const bool bothWhite = ((shown & 15) == 9) & ((held & 15) == 9) & (difference > 0);
        const bool bothBlack = ((shown >> blackShift) == 9) & ((held >> blackShift) == 9) & (difference < 0);
        const bool change = (distance > threshold) & !bothWhite & !bothBlack;
        changed[i] = change ? 1 : 0;
        const uint8_t looks = change ? static_cast<uint8_t>(std::min<int>(changedLooks[i] + 1, standingLooks)) : 0;
        changedLooks[i] = looks;
        const float changedRate = looks == standingLooks ? standingRate : changedLearning;
        background[i] = expected + (change ? changedRate : steadyRate) * difference;
        const float learned = pixelNoise + noiseRate * (distance - pixelNoise);
        const bool clipped = ((shown | held) != 0) | (behind >= roomForgotten);
        // Clipping hides noise: it may raise the estimate, never lower it.
        noise[i] = change | (clipped & (learned < pixelNoise)) ? pixelNoise : learned;
        // A steady pixel's background takes up the picture, its clipping
        // with it; a changed one (a white shirt) is hardly learned.
        room[i] = change ? behind : behind * roomKept;
        backgroundClips[i] = static_cast<uint8_t>(change ? held : shown);
    }
}

void MotionDetector::countCells()
{
    // Changed pixels counted down each column of a row of cells, then
    // across each cell's columns.
    const int w = width_;
    cellChanged_.fill(0);
    int y = 0;
    for (int cellRow = 0; cellRow < motionZoneRows; ++cellRow) {
        uint16_t* __restrict columns = columnCounts_.data();
        std::fill(columns, columns + w, uint16_t{0});
        for (; y < height_ && y * motionZoneRows / height_ == cellRow; ++y) {
            const uint8_t* __restrict changed = changed_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int x = 0; x < w; ++x) columns[x] = static_cast<uint16_t>(columns[x] + changed[x]);
        }
        int* cells = cellChanged_.data() + cellRow * motionZoneColumns;
        for (int x = 0; x < w; ++x) cells[cellColumn_[static_cast<size_t>(x)]] += columns[x];
    }
    double noiseSum = 0;
    for (int y = 0; y < height_; ++y) {
        const float* __restrict noise = noise_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        float rowSum = 0;
        for (int x = 0; x < w; ++x) rowSum += noise[x];
        noiseSum += rowSum;
    }
    meanNoise_ = static_cast<float>(noiseSum / static_cast<double>(noise_.size()));
}

MotionDetector::Look MotionDetector::look(const GreyPicture& picture)
{
    takeSettings();
    Look result;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        return result;
    if (picture.width != width_ || picture.height != height_) resize(picture.width, picture.height);
    // The noise estimates stay: they belong to the camera and the scene.
    if (resetWanted_.exchange(false, std::memory_order_acquire)) started_ = false;
    smooth(picture);
    if (!started_) {
        start();
        return result;
    }
    ++age_;
    const Fit fit = fitBrightness();
    if (age_ == 1) startNoise(fit);
    compare(fit);
    countCells();

    int all = 0;
    int zonePixels = 0;
    int zoneChanged = 0;
    for (size_t c = 0; c < cellChanged_.size(); ++c) {
        all += cellChanged_[c];
        if (!zone_[c]) continue;
        zonePixels += cellPixels_[c];
        zoneChanged += cellChanged_[c];
    }
    if (std::fabs(fit.step) > lightStepLevels || all > lightShare * static_cast<double>(smooth_.size())) {
        // Motion under way goes on through it: someone walking in as the
        // light comes on is one event, which ends after quiet looks as any.
        const bool wasMotion = motion_;
        start();
        motion_ = wasMotion;
        result.lightChange = true;
        result.motion = motion_;
        return result;
    }

    for (size_t c = 0; c < cellChanged_.size(); ++c)
        result.cells[c] = cellChanged_[c] > 0 && cellChanged_[c] >= cellShare * cellPixels_[c];
    result.share = zonePixels > 0 ? static_cast<double>(zoneChanged) / zonePixels : 0.0;
    result.changed = result.share >= trigger_;
    if (result.changed) {
        quietRun_ = 0;
        changedRun_ = std::min(changedRun_ + 1, motionLooks);
        if (changedRun_ == motionLooks) motion_ = true;
    } else {
        changedRun_ = 0;
        quietRun_ = std::min(quietRun_ + 1, motionLooks);
        if (quietRun_ == motionLooks) motion_ = false;
    }
    result.motion = motion_;
    return result;
}

}  // namespace cx
