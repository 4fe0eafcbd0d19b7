// The motion detector on synthetic camera scenes made here: a textured
// background with Gaussian sensor noise (fixed seed), people walking,
// standing and parking, exposure drift and light switches, run for
// hundreds of looks as a camera would deliver them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MotionDetector.h"

using namespace cx;

namespace {

using Look = MotionDetector::Look;

// Normal deviates by Box-Muller from mt19937, whose output the standard
// fixes: the same scenes with every compiler and library.
class GaussianNoise {
public:
    explicit GaussianNoise(uint32_t seed) : engine_(seed) {}
    double next()
    {
        const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
        const double u2 = static_cast<double>(engine_()) / 4294967296.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937 engine_;
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Something that moves through the picture: there from look `from` to the
// look before `until`, `speed` pixels to the right a look, standing still
// for `pauseLooks` after walking `pauseAfter` looks. Its pixels are the
// background's plus `contrast`.
struct Mover {
    int from = 0;
    int until = 1 << 30;
    int x = 0, y = 0, width = 8, height = 20;
    int contrast = 30;
    double speed = 1;
    int pauseAfter = 1 << 30;
    int pauseLooks = 0;

    bool present(int look) const { return look >= from && look < until; }
    Box box(int look) const
    {
        const int elapsed = look - from;
        const int walked = elapsed - std::clamp(elapsed - pauseAfter, 0, pauseLooks);
        return {x + static_cast<int>(std::lround(speed * walked)), y, width, height};
    }
};

// From look `at` on, the light is `gain` times as bright plus `offset`.
struct LightStep {
    int at = 0;
    double gain = 1;
    double offset = 0;
};

struct SceneSetup {
    int width = 80;  // a 640 x 480 camera at 1/8
    int height = 60;
    double sigma = 6;
    std::vector<Mover> movers = {};
    std::vector<LightStep> steps = {};
    double drift = 0;  // amplitude of a slow sine on the gain
    int driftPeriod = 300;
    bool unevenDrift = false;  // the drift grows from nothing at the left edge to full at the right
    double sigmaRise = 0;      // per look: the camera's gain going up as night falls
    int noisyColumns = 0;      // leftmost columns of flickering leaves, with
    double noisySigma = 0;     // this much noise
    int skyRows = 0;           // top rows of bright sky with clouds, around
    double skyLevel = 0;       // this level: above 255 they clip to white,
    double skySigma = 0;       // with this much noise where they do not
    double exposure = 1;       // every level of the scene times this
};

class Scene {
public:
    explicit Scene(const SceneSetup& setup, uint32_t seed = 7) : setup_(setup), noise_(seed)
    {
        texture_.resize(static_cast<size_t>(setup.width) * static_cast<size_t>(setup.height));
        for (int y = 0; y < setup.height; ++y)
            for (int x = 0; x < setup.width; ++x)
                texture_[index(x, y)] = 110.0 + 45.0 * std::sin(x / 5.0 + 0.5 * std::sin(y / 7.0)) * std::cos(y / 6.0) +
                                        (((x / 10 + y / 10) % 2) != 0 ? 20.0 : -10.0);
        for (int y = 0; y < setup.skyRows; ++y)
            for (int x = 0; x < setup.width; ++x)
                texture_[index(x, y)] = setup.skyLevel + 35.0 * std::sin(x / 6.0 + y / 9.0) * std::cos(y / 4.0 - x / 11.0);
        for (double& level : texture_) level *= setup.exposure;
        picture_.width = setup.width;
        picture_.height = setup.height;
        picture_.pixels.resize(texture_.size());
    }

    const GreyPicture& render(int look)
    {
        double gain = 1, offset = 0;
        for (const LightStep& s : setup_.steps)
            if (look >= s.at) {
                gain *= s.gain;
                offset = offset * s.gain + s.offset;
            }
        const double drift = setup_.drift * std::sin(2.0 * std::numbers::pi * look / setup_.driftPeriod);
        for (int y = 0; y < setup_.height; ++y)
            for (int x = 0; x < setup_.width; ++x) {
                double value = texture_[index(x, y)];
                for (const Mover& m : setup_.movers)
                    if (m.present(look) && m.box(look).contains(x, y)) value += m.contrast;
                const double share = setup_.unevenDrift ? static_cast<double>(x) / (setup_.width - 1) : 1.0;
                const double sigma = y < setup_.skyRows   ? setup_.skySigma
                                     : x < setup_.noisyColumns ? setup_.noisySigma
                                                               : setup_.sigma + setup_.sigmaRise * look;
                value = value * gain * (1.0 + drift * share) + offset + sigma * noise_.next();
                picture_.pixels[index(x, y)] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            }
        return picture_;
    }

private:
    size_t index(int x, int y) const
    {
        return static_cast<size_t>(y) * static_cast<size_t>(setup_.width) + static_cast<size_t>(x);
    }

    SceneSetup setup_;
    GaussianNoise noise_;
    std::vector<double> texture_;
    GreyPicture picture_;
};

MotionZone leftHalf()
{
    MotionZone zone;
    for (int row = 0; row < motionZoneRows; ++row)
        for (int column = 0; column < motionZoneColumns / 2; ++column)
            zone.set(static_cast<size_t>(row * motionZoneColumns + column));
    return zone;
}

// The cell of the picture's pixel, as the zone grid lays its cells out.
size_t cellOf(int x, int y, int width, int height)
{
    return static_cast<size_t>(y * motionZoneRows / height * motionZoneColumns + x * motionZoneColumns / width);
}

std::vector<Look> watch(const SceneSetup& setup, int looks, int sensitivity, const MotionZone& zone)
{
    Scene scene(setup);
    MotionDetector detector;
    detector.configure(sensitivity, zone);
    std::vector<Look> seen;
    seen.reserve(static_cast<size_t>(looks));
    for (int t = 0; t < looks; ++t) seen.push_back(detector.look(scene.render(t)));
    return seen;
}

struct SceneCase {
    const char* name;
    SceneSetup setup;
    int looks = 600;
    int sensitivity = 50;
    MotionZone zone = MotionZone().set();
    std::vector<int> lightChanges = {};  // exactly the looks that report one
    // Motion expected from a few looks after `onset` (none when negative)
    // without a break until `end` (the last look when negative), and none
    // from a few looks after `end`.
    int onset = -1;
    int end = -1;
    double minShare = 0;  // of the zone, while the motion lasts
    double maxShare = 1;
    bool seenOutsideZone = false;  // cells outside the zone show the change
};

void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class MotionScenes : public ::testing::TestWithParam<SceneCase> {};

// 4 x 4 pixels, 0.3 % of the picture.
const Mover smallThing{
    .from = 100, .until = 160, .x = 10, .y = 30, .width = 4, .height = 4, .contrast = 40, .speed = 0.5};

// The person of most scenes: 8 x 20 pixels (a third of the picture's height),
// 30 levels brighter than what is behind it, crossing at one pixel a look.
Mover person(int from, int until, int contrast = 30)
{
    return {.from = from, .until = until, .x = 4, .y = 24, .contrast = contrast};
}

// A bright sky over the top third, around 280 levels: clipped where its
// clouds are brightest, noisier than the ground where it is not. The gain
// drifts over 40 looks-seconds unless the setup says otherwise.
SceneSetup brightSky(SceneSetup setup)
{
    setup.sigma = 3;
    if (setup.driftPeriod == SceneSetup{}.driftPeriod) setup.driftPeriod = 400;
    if (setup.skyRows == 0) setup.skyRows = 20, setup.skyLevel = 280;
    setup.skySigma = 10;
    return setup;
}

// Auto-exposure down in three steps of 3 %, then up in four.
std::vector<LightStep> exposureStairs()
{
    return {{150, 0.97, 0}, {250, 0.97, 0}, {350, 0.97, 0}, {450, 1 / 0.97, 0}, {550, 1 / 0.97, 0}, {650, 1 / 0.97, 0},
            {750, 1.03, 0}};
}

}  // namespace

TEST_P(MotionScenes, FindsMotionOnlyWhereAndWhenSomethingMoves)
{
    const SceneCase& c = GetParam();
    const std::vector<Look> seen = watch(c.setup, c.looks, c.sensitivity, c.zone);
    const int latest = MotionDetector::motionLooks + 2;  // looks after the onset that motion may take

    std::vector<int> lightChanges;
    for (int t = 0; t < c.looks; ++t)
        if (seen[static_cast<size_t>(t)].lightChange) lightChanges.push_back(t);
    EXPECT_EQ(lightChanges, c.lightChanges);
    for (int t : lightChanges) {
        EXPECT_FALSE(seen[static_cast<size_t>(t)].changed) << "look " << t;
        EXPECT_FALSE(seen[static_cast<size_t>(t)].motion) << "look " << t;
    }

    int first = -1;
    for (int t = 0; t < c.looks && first < 0; ++t)
        if (seen[static_cast<size_t>(t)].motion) first = t;
    if (c.onset < 0) {
        EXPECT_EQ(first, -1) << "motion at look " << first;
        int changed = 0;
        double most = 0;
        for (const Look& l : seen) {
            changed += l.changed ? 1 : 0;
            most = std::max(most, l.share);
        }
        EXPECT_EQ(changed, 0) << "largest share " << most << ", trigger " << motionTriggerShare(c.sensitivity);
    } else {
        EXPECT_GE(first, c.onset + MotionDetector::motionLooks - 1);
        EXPECT_LE(first, c.onset + latest);
        const int last = c.end < 0 ? c.looks - 1 : c.end;
        for (int t = std::max(first, 0); t <= last && first >= 0; ++t) {
            const Look& l = seen[static_cast<size_t>(t)];
            EXPECT_TRUE(l.motion) << "look " << t;
            EXPECT_GE(l.share, c.minShare) << "look " << t;
            EXPECT_LE(l.share, c.maxShare) << "look " << t;
            // Changed cells are where the movers are, give or take the
            // smoothing and the trail they leave behind.
            for (size_t cell = 0; cell < motionZoneCells; ++cell) {
                if (!l.cells[cell]) continue;
                bool near = false;
                for (const Mover& m : c.setup.movers) {
                    if (!m.present(t) && !m.present(t - 2)) continue;
                    const Box b = m.box(t);
                    for (int y = b.y - 3; y < b.y + b.height + 3 && !near; ++y)
                        for (int x = b.x - 4; x < b.x + b.width + 3 && !near; ++x)
                            near = x >= 0 && y >= 0 && x < c.setup.width && y < c.setup.height &&
                                   cellOf(x, y, c.setup.width, c.setup.height) == cell;
                }
                EXPECT_TRUE(near) << "cell " << cell << " at look " << t;
            }
        }
        if (c.end >= 0) {
            for (int t = c.end + latest; t < c.looks; ++t)
                EXPECT_FALSE(seen[static_cast<size_t>(t)].motion) << "look " << t;
        }
    }

    bool outside = false;
    for (const Look& l : seen) outside = outside || (l.cells & ~c.zone).any();
    EXPECT_EQ(outside, c.seenOutsideZone);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, MotionScenes,
    ::testing::Values(
        // Nothing moves: no look may even reach the most sensitive trigger.
        SceneCase{.name = "QuietNoise4", .setup = {.sigma = 4}, .looks = 800, .sensitivity = 100},
        SceneCase{.name = "QuietNoise8", .setup = {.sigma = 8}, .looks = 800, .sensitivity = 100},
        // Noise from 3 to 11 levels over 80 seconds; leaves flickering at 16
        // beside a clean picture that still shows a person.
        SceneCase{.name = "NoiseRises", .setup = {.sigma = 3, .sigmaRise = 0.01}, .looks = 800, .sensitivity = 100},
        SceneCase{.name = "PersonBesideNoisyLeaves",
                  .setup = {.sigma = 3,
                            .movers = {{.from = 100, .until = 160, .x = 30, .y = 24, .contrast = 20, .speed = 0.5}},
                            .noisyColumns = 20,
                            .noisySigma = 16},
                  .looks = 400, .sensitivity = 80, .onset = 100, .end = 159, .minShare = 0.02},
        // The light comes on beside leaves: the new background must not make
        // their flicker look like motion.
        SceneCase{.name = "LightStepBesideNoisyLeaves",
                  .setup = {.sigma = 3, .steps = {{300, 1.4, 0}}, .noisyColumns = 10, .noisySigma = 16},
                  .looks = 500, .sensitivity = 80, .lightChanges = {300}},
        // Exposure breathing by up to 5 % a look-second (ten looks a second).
        SceneCase{.name = "GainDrift", .setup = {.sigma = 6, .drift = 0.25, .driftPeriod = 300}, .looks = 900,
                  .sensitivity = 100},
        // The same at two looks a second (a slow camera): a gain step each look.
        SceneCase{.name = "GainDriftFewLooks", .setup = {.sigma = 6, .drift = 0.25, .driftPeriod = 60}, .looks = 600,
                  .sensitivity = 100},
        // Auto-exposure nudges, too small to count as a light switched.
        SceneCase{.name = "ExposureNudges",
                  .setup = {.sigma = 6, .steps = {{150, 1.07, 0}, {300, 0.93, 0}, {450, 1, 6}}},
                  .looks = 600,
                  .sensitivity = 100},
        // A cloud's shade over one side only: no single gain fits it.
        SceneCase{.name = "UnevenDrift", .setup = {.sigma = 6, .drift = 0.3, .driftPeriod = 600, .unevenDrift = true},
                  .looks = 900, .sensitivity = 100},
        // A bright sky clipped to white over a third of the picture, the gain
        // drifting 10 % down and back up (or up first) over 40 seconds at ten
        // looks a second: where it is not clipped the sky is noisier than the
        // ground, so a clipped pixel must not have learned that it has no noise.
        SceneCase{.name = "ClippedSkyDriftsDown", .setup = brightSky({.drift = -0.1}), .looks = 900, .sensitivity = 100},
        SceneCase{.name = "ClippedSkyDriftsUp", .setup = brightSky({.drift = 0.1}), .looks = 900, .sensitivity = 100},
        // Auto-exposure moving in steps of 3 % down to -9 % and back up, and
        // a slow camera's look every few seconds of drift: white stays white
        // while the fit lowers what is expected of it.
        SceneCase{.name = "ClippedSkyExposureSteps", .setup = brightSky({.steps = exposureStairs()}), .looks = 900,
                  .sensitivity = 100},
        SceneCase{.name = "ClippedSkyDriftFewLooks", .setup = brightSky({.drift = 0.1, .driftPeriod = 60}), .looks = 600,
                  .sensitivity = 100},
        // Most of the sky just below white: every cloud crosses it.
        SceneCase{.name = "NearClippedSkyDrifts", .setup = brightSky({.drift = -0.1, .driftPeriod = 300, .skyRows = 30, .skyLevel = 245}),
                  .looks = 900, .sensitivity = 100},
        // The same scenes dimmer: nothing clips.
        SceneCase{.name = "DimSkyDrifts", .setup = brightSky({.drift = -0.1, .exposure = 0.7}), .looks = 900, .sensitivity = 100},
        SceneCase{.name = "DimSkyExposureSteps", .setup = brightSky({.steps = exposureStairs(), .exposure = 0.7}), .looks = 900,
                  .sensitivity = 100},
        // Someone walks in under the clipped sky as the gain drifts, or just
        // after an exposure step; one crosses in front of it, dark against
        // white: each found within half a second.
        SceneCase{.name = "PersonUnderClippedSkyDuringDrift",
                  .setup = brightSky({.movers = {person(150, 218)}, .drift = -0.1}), .looks = 300, .onset = 150,
                  .end = 217, .minShare = 0.02, .maxShare = 0.07},
        SceneCase{.name = "PersonUnderClippedSkyAfterExposureStep",
                  .setup = brightSky({.movers = {person(151, 218)}, .steps = {{150, 0.93, 0}}}), .looks = 300,
                  .onset = 151, .end = 217, .minShare = 0.02, .maxShare = 0.07},
        SceneCase{.name = "PersonAgainstClippedSky",
                  .setup = brightSky({.movers = {{.from = 150, .until = 218, .x = 4, .y = 2, .height = 16, .contrast = -120}},
                                      .drift = 0.1}),
                  .looks = 300, .onset = 150, .end = 217, .minShare = 0.015, .maxShare = 0.07},
        SceneCase{.name = "PersonUnderDimSkyDuringDrift",
                  .setup = brightSky({.movers = {person(150, 218)}, .drift = -0.1, .exposure = 0.7}), .looks = 300,
                  .onset = 150, .end = 217, .minShare = 0.02, .maxShare = 0.07},
        // Light on and off again; an additive step as a camera's black level makes.
        SceneCase{.name = "LightOnAndOff", .setup = {.sigma = 6, .steps = {{200, 1.45, 0}, {400, 1 / 1.45, 0}}},
                  .looks = 600, .sensitivity = 100, .lightChanges = {200, 400}},
        SceneCase{.name = "BrightnessStep", .setup = {.sigma = 6, .steps = {{200, 1, 30}}}, .looks = 500,
                  .sensitivity = 100, .lightChanges = {200}},
        // People crossing from left to right, then gone.
        SceneCase{.name = "BrightPersonNoise8", .setup = {.sigma = 8, .movers = {person(100, 168)}}, .looks = 260,
                  .onset = 100, .end = 167, .minShare = 0.02, .maxShare = 0.07},
        SceneCase{.name = "DarkPersonNoise4", .setup = {.sigma = 3, .movers = {person(100, 168, -35)}}, .looks = 260,
                  .onset = 100, .end = 167, .minShare = 0.02, .maxShare = 0.07},
        // The zone is half the picture: the same person is twice its share.
        SceneCase{.name = "PersonInHalfZone",
                  .setup = {.sigma = 6, .movers = {{.from = 100, .until = 150, .x = 2, .y = 20, .speed = 0.5}}},
                  .looks = 220, .zone = leftHalf(), .onset = 100, .end = 149, .minShare = 0.05, .maxShare = 0.12},
        SceneCase{.name = "PersonOutsideZone",
                  .setup = {.sigma = 6, .movers = {{.from = 100, .until = 200, .x = 46, .y = 20, .speed = 0.25}}},
                  .looks = 260, .sensitivity = 100, .zone = leftHalf(), .seenOutsideZone = true},
        // Walks two seconds, stands two, walks on.
        SceneCase{.name = "PersonStandsStill",
                  .setup = {.sigma = 6,
                            .movers = {{.from = 100, .until = 170, .x = 4, .y = 24, .pauseAfter = 20,
                                        .pauseLooks = 20}}},
                  .looks = 260, .onset = 100, .end = 169, .minShare = 0.02},
        // Walks in the moment the light comes on.
        SceneCase{.name = "PersonAfterLightStep",
                  .setup = {.sigma = 6, .movers = {person(201, 270)}, .steps = {{200, 1.4, 0}}}, .looks = 330,
                  .lightChanges = {200}, .onset = 201, .end = 269, .minShare = 0.02},
        // A small thing (0.3 % of the picture) counts at the most sensitive
        // setting only.
        SceneCase{.name = "SmallThingMostSensitive",
                  .setup = {.sigma = 6, .movers = {smallThing}},
                  .looks = 200, .sensitivity = 100, .onset = 100, .end = 159},
        SceneCase{.name = "SmallThingMiddleSensitivity",
                  .setup = {.sigma = 6, .movers = {smallThing}},
                  .looks = 200, .sensitivity = 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MotionDetector, MoreSensitivityNeverFindsLess)
{
    // A thing of 1.3 % of the picture: found from some sensitivity up, not below it.
    const SceneSetup setup{.sigma = 6,
                           .movers = {{.from = 100, .until = 200, .x = 20, .y = 20, .width = 8, .height = 8,
                                       .speed = 0.3}}};
    int lowestFinding = 0;
    for (int sensitivity = minMotionSensitivity; sensitivity <= maxMotionSensitivity; sensitivity += 9) {
        const auto seen = watch(setup, 200, sensitivity, MotionZone().set());
        const bool found = std::any_of(seen.begin(), seen.end(), [](const Look& l) { return l.motion; });
        if (found && lowestFinding == 0) lowestFinding = sensitivity;
        if (lowestFinding != 0) {
            EXPECT_TRUE(found) << "sensitivity " << sensitivity;
        }
    }
    EXPECT_GT(lowestFinding, minMotionSensitivity);
    EXPECT_LT(lowestFinding, maxMotionSensitivity);
}

TEST(MotionDetector, APersonStandingStillStaysSeenWhileAParkedCarFades)
{
    // The car is a third of the picture wide; it drives in, then stays.
    const SceneSetup setup{.sigma = 6,
                           .movers = {{.from = 100, .x = 0, .y = 36, .width = 24, .height = 12, .contrast = 40,
                                       .speed = 1, .pauseAfter = 20, .pauseLooks = 1 << 20}}};
    const auto seen = watch(setup, 900, 50, MotionZone().set());
    const int parked = 120;
    EXPECT_TRUE(seen[parked + 20].motion) << "two seconds after it stopped";
    EXPECT_TRUE(seen[parked + 100].motion) << "ten seconds after it stopped";
    int ended = -1;
    for (int t = parked; t < 900 && ended < 0; ++t)
        if (!seen[static_cast<size_t>(t)].motion) ended = t;
    ASSERT_GT(ended, 0) << "the parked car is still motion after a minute";
    EXPECT_LT(ended, parked + 600);
    for (int t = ended; t < 900; ++t) EXPECT_FALSE(seen[static_cast<size_t>(t)].motion) << "look " << t;
}

TEST(MotionDetector, SettingsResetAndSizeChangesTakeEffectAtTheNextLook)
{
    const SceneSetup setup{.sigma = 6, .movers = {{.from = 20, .x = 2, .y = 20, .speed = 0.5}}};
    Scene scene(setup);
    MotionDetector detector;
    detector.configure(50, MotionZone().set());
    int t = 0;
    for (; t < 30; ++t) detector.look(scene.render(t));
    ASSERT_TRUE(detector.look(scene.render(t++)).motion);

    // The zone away from the person: nothing counts from the next look on.
    MotionZone right;
    for (int row = 0; row < motionZoneRows; ++row) right.set(static_cast<size_t>(row * motionZoneColumns + 15));
    detector.configure(50, right);
    Look l = detector.look(scene.render(t++));
    EXPECT_EQ(l.share, 0.0);
    EXPECT_FALSE(l.changed);
    EXPECT_TRUE(l.cells.any()) << "the person is still seen";
    detector.configure(50, MotionZone().set());
    ASSERT_TRUE(detector.look(scene.render(t++)).changed);

    // A reset: the next picture is the background, the person in it.
    detector.reset();
    l = detector.look(scene.render(t++));
    EXPECT_FALSE(l.motion);
    EXPECT_FALSE(l.changed);
    EXPECT_FALSE(l.lightChange);
    EXPECT_EQ(l.share, 0.0);

    // Another size (the camera's other stream): a new background at once.
    for (int i = 0; i < 5; ++i) detector.look(scene.render(t++));
    GreyPicture smaller;
    smaller.width = 40;
    smaller.height = 30;
    smaller.pixels.assign(40 * 30, 90);
    l = detector.look(smaller);
    EXPECT_FALSE(l.motion);
    EXPECT_FALSE(l.changed);
    EXPECT_FALSE(l.lightChange);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(detector.look(smaller).changed);

    // A picture without its pixels is skipped and leaves the state alone.
    GreyPicture broken;
    broken.width = 40;
    broken.height = 30;
    broken.pixels.assign(10, 0);
    l = detector.look(broken);
    EXPECT_FALSE(l.changed);
    EXPECT_FALSE(l.lightChange);
    EXPECT_FALSE(detector.look(smaller).changed);
}

TEST(MotionDetector, WhereSomeoneWasAsTheLightCameOnStopsCountingOnceTheyWalkOn)
{
    // The new background has the person in it; walking on, they leave
    // behind a place that differs from it.
    const SceneSetup setup{.sigma = 6, .movers = {person(150, 215)}, .steps = {{170, 1.4, 0}}};
    const auto seen = watch(setup, 330, 50, MotionZone().set());
    EXPECT_TRUE(seen[169].motion);
    EXPECT_TRUE(seen[170].lightChange);
    int again = -1, last = -1;
    for (int t = 171; t < 330; ++t) {
        if (!seen[static_cast<size_t>(t)].motion) continue;
        if (again < 0) again = t;
        last = t;
    }
    EXPECT_GT(again, 170);
    EXPECT_LE(again, 180) << "the person walking on is motion again within a second";
    EXPECT_LE(last, 215 + 5) << "motion ends within a few looks of the person leaving the picture";
}
