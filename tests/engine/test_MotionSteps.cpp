/*
 * Drives one camera slot through the real frame steps with pictures from a simulated motion scene,
 * then checks the motion notices and the AVI files that come out. MotionRun wires one AppState
 * into a decoder, drawer, recorder, watch and MotionSteps. Its play() sets the fake clock to each
 * frame's time before handing that frame's JPEG to RunFrameSteps, so frame n is always received at
 * startMs + n * frameMs. frameNumbers reads a recording back as the simulated frame numbers of its
 * pictures. The tests compare those numbers with the scene's onset and leave frames and the pre
 * and post seconds.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppState.h"
#include "AviRecorder.h"
#include "FrameDrawer.h"
#include "FrameSource.h"
#include "FrameTimesFile.h"
#include "FrameSteps.h"
#include "MotionScene.h"
#include "MotionSteps.h"
#include "MotionWatch.h"
#include "OverlayBitmaps.h"
#include "PaneBuffer.h"
#include "support/AviReader.h"
#include "support/FakeClock.h"
#include "support/RecordingNotifier.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace cx::test;
namespace fs = std::filesystem;

namespace {

constexpr int fps = 15;
// Integer division gives 66, not 66.67, so frame 150 lands at 9900 ms rather than 10000 ms; the
// tolerances in the tests absorb this drift.
constexpr int64_t frameMs = 1000 / fps;
// A fixed wall-clock start in milliseconds that every frame time and expected event time is
// computed from.
constexpr int64_t startMs = 1'780'000'000'000;

// The frame number is drawn large in the picture's top left corner: the
// zone leaves it out, as a user leaves out a camera's clock.
MotionZone withoutTheNumber()
{
    // Starts with every cell set and clears the 6 x 4 cells of the top left corner; a cell's index
    // is row * motionZoneColumns + col, row by row.
    MotionZone zone = MotionZone().set();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) zone.reset(size_t(row * motionZoneColumns + col));
    return zone;
}

// One camera whose pictures come from a motion scene at 15 frames a
// second, through the frame steps as its connection runs them.
struct MotionRun {
    TempFolder folder;
    AppState state;
    FakeClock clock;
    RecordingNotifier notifier;
    OverlayBitmaps bitmaps = OverlayBitmaps::builtIn();
    FrameDecoder decoder;
    FrameDrawer drawer{state, bitmaps};
    AviRecorder recorder{state, notifier, clock};
    MotionWatch watch;
    MotionSteps motion{state, recorder};
    // Attached to the slot only when the run is built with a window.
    PaneBuffer pane{{200, 150}};
    // Every notice the sink receives, started and ended alike, in the order it arrives.
    std::vector<MotionNotice> notices;

    // With window set, the slot gets a pane, pictures are wanted and live view is on, so the frame
    // steps also draw; without it nothing is shown.
    explicit MotionRun(MotionSettings settings, bool window = false)
    {
        state.programFolder = folder.path();
        state.cameraTable.allocate(1);
        state.cameraTable.count = 1;
        state.setCameraName(0, "Door");
        // The recorder writes into video/<camera name>. The folder exists before any frame so that
        // recordings() can iterate it even when nothing was recorded, because directory_iterator
        // throws on a missing folder.
        fs::create_directories(folder.path() / "video" / "Door");
        state.setMotionSettings(0, settings);
        if (window) {
            state.viewWindow[0] = &pane;
            state.picturesWanted = 1;
            state.settings.monitorEnabled[0] = 1;
        }
        motion.setNoticeSink([this](const MotionNotice& n) { notices.push_back(n); });
    }

    // Frames [from, to) of `source`, each at its own time.
    void play(const sim::FrameSource& source, int64_t from, int64_t to)
    {
        for (int64_t n = from; n < to; ++n) {
            // The clock is set before FrameServices is built, so the nowMs() captured there is
            // this frame's own receive time.
            clock.setWallMs(startMs + n * frameMs);
            const std::vector<uint8_t> jpeg = source.frame(static_cast<uint64_t>(n));
            FrameServices services{decoder, drawer, recorder, &watch, &motion, clock.nowMs()};
            // Slot 0 at the scene's nominal rate.
            RunFrameSteps(state, services, 0, jpeg, float(fps));
        }
    }

    std::vector<MotionNotice> started() const
    {
        std::vector<MotionNotice> s;
        for (const auto& n : notices)
            if (n.kind == MotionNotice::Kind::Started) s.push_back(n);
        return s;
    }

    std::vector<fs::path> recordings() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder.path() / "video" / "Door"))
            if (e.path().extension() == ".avi") files.push_back(e.path());
        // Sorted by path, so in file name order.
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Detection and recording on motion both on, the corner number left out of the zone, 5 seconds
// kept before and 10 after by default.
MotionSettings recordingOnMotion(int pre = 5, int post = 10)
{
    MotionSettings s;
    s.detect = true;
    s.recordOnMotion = true;
    s.zone = withoutTheNumber();
    s.preSeconds = pre;
    s.postSeconds = post;
    return s;
}

// The frame numbers the recording holds, in file order.
std::vector<uint64_t> frameNumbers(const fs::path& file)
{
    std::vector<uint64_t> numbers;
    const AviFile avi = readAvi(file);
    for (const AviChunk& chunk : avi.chunks) {
        // A chunk with no data holds no picture.
        if (chunk.data.empty()) continue;
        // A picture without a readable number becomes UINT64_MAX, which breaks the
        // consecutive-number checks instead of being silently skipped.
        const std::optional<uint64_t> n = sim::simulatedFrameNumber(chunk.data.data(), chunk.data.size());
        numbers.push_back(n.value_or(UINT64_MAX));
    }
    return numbers;
}

}  // namespace

TEST(MotionSteps, EventsOnlyForWhatMovesInTheZone)
{
    struct Case {
        const char* name;
        sim::MotionSceneConfig scene;
        bool zoneLeftHalfOnly = false;
        int64_t onsetFrame = -1;  // -1: no event may come
    };
    auto scene = [](auto set) {
        sim::MotionSceneConfig c;
        // Every scene has the same noise, so each case differs only in what its setter changes.
        c.noise = 4;
        set(c);
        return c;
    };
    const Case cases[] = {
        {"sensor noise", scene([](auto&) {})},
        {"gain drift", scene([](auto& c) { c.driftPercent = 8, c.driftPeriodFrames = 150; })},
        {"a light switched on", scene([](auto& c) { c.lightFrame = 120, c.lightStep = 60; })},
        {"a light switched off", scene([](auto& c) { c.lightFrame = 120, c.lightStep = -50; })},
        {"someone walks in", scene([](auto& c) { c.enterFrame = 120; }), false, 120},
        {"someone walks in right after the light", scene([](auto& c) { c.lightFrame = 120, c.lightStep = 60, c.enterFrame = 123; }),
         false, 123},
        {"the light comes on while someone walks: one event",
         scene([](auto& c) { c.enterFrame = 90, c.lightFrame = 150, c.lightStep = 60; }), false, 90},
        {"someone walks outside the zone",
         scene([](auto& c) { c.enterFrame = 120, c.areaX0 = 0.55, c.areaY0 = 0.2; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionSettings settings = recordingOnMotion();
        // Detection only, so each case can also check that no file is written.
        settings.recordOnMotion = false;
        // Clears the right half of every row, starting at motionZoneColumns / 2; the walker placed
        // from x 0.55 stays in that cleared half.
        if (c.zoneLeftHalfOnly)
            for (int row = 0; row < motionZoneRows; ++row)
                for (int col = motionZoneColumns / 2; col < motionZoneColumns; ++col)
                    settings.zone.reset(size_t(row * motionZoneColumns + col));
        MotionRun run(settings);
        const sim::FrameSource source = sim::FrameSource::motion(c.scene, 640, 480);
        run.play(source, 0, 300);
        const std::vector<MotionNotice> events = run.started();
        if (c.onsetFrame < 0) {
            EXPECT_TRUE(events.empty()) << events.size() << " events, the first at frame "
                                        << (events.empty() ? 0 : (events[0].startMs - startMs) / frameMs);
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        // For onset 120 this is startMs + 7920; the event must start within the following 500 ms.
        const int64_t onsetMs = startMs + c.onsetFrame * frameMs;
        EXPECT_GE(events[0].startMs, onsetMs);
        EXPECT_LE(events[0].startMs, onsetMs + 500) << "found within half a second";
        EXPECT_EQ(events[0].camera, "Door") << "named on the slot's thread";
        EXPECT_TRUE(run.recordings().empty()) << "detection alone records nothing";
    }
}

TEST(MotionSteps, ARecordingOnMotionHoldsTheSecondsBeforeAndAfterIt)
{
    MotionRun run(recordingOnMotion(5, 10));
    sim::MotionSceneConfig scene;
    scene.noise = 3;
    // 150 frames at 15 fps is 10 seconds.
    scene.enterFrame = 150;  // 10 s in
    scene.leaveFrame = 195;  // 13 s in
    const sim::FrameSource source = sim::FrameSource::motion(scene, 640, 480);
    run.play(source, 0, 600);

    const std::vector<fs::path> files = run.recordings();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint64_t> numbers = frameNumbers(files[0]);
    ASSERT_FALSE(numbers.empty());
    // Every picture from the first kept one on, once and in order.
    for (size_t k = 1; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], numbers[k - 1] + 1) << "at " << k;
    // 150 - 5 * 15 = 75: the first kept frame is 75 at the latest and 73 at the earliest.
    EXPECT_LE(numbers.front(), uint64_t(150 - 5 * fps)) << "at least the seconds before the onset";
    EXPECT_GE(numbers.front(), uint64_t(150 - 5 * fps - 2));
    // Ends the seconds after the last motion (the object's last frame is 194).
    EXPECT_GE(numbers.back(), uint64_t(194 + 10 * fps - 2));
    EXPECT_LE(numbers.back(), uint64_t(194 + 10 * fps + 8));
    // 600 frames run well past frame 344, so the recording has been closed.
    EXPECT_EQ(run.state.recordingOpen[0].load(), 0);
    // Each picture's receive time, the kept ones too, is beside the file.
    const std::optional<std::vector<FrameTimeRecord>> times = readFrameTimes(files[0]);
    ASSERT_TRUE(times);
    ASSERT_EQ(times->size(), numbers.size());
    for (size_t k = 0; k < numbers.size(); ++k)
        ASSERT_EQ((*times)[k].wallMs, startMs + int64_t(numbers[k]) * frameMs) << "at " << k;

    ASSERT_EQ(run.started().size(), 1u);
    const MotionNotice event = run.started()[0];
    // The notice's recording path is relative to the program folder.
    EXPECT_EQ(event.recording, fs::path("video/Door") / files[0].filename());
    // The onset's position in the file is the length of what was kept before it, about 5000 ms.
    EXPECT_EQ(event.preRollMs, event.positionMs);
    EXPECT_NEAR(double(event.positionMs), 5000.0, 2 * frameMs + 200);
    // One Started and one Ended notice; the Ended one is second.
    ASSERT_EQ(run.notices.size(), 2u);
    // The event ends near frame 194's time, the object's last frame.
    EXPECT_NEAR(double(run.notices[1].endMs), double(startMs + 194 * frameMs), 300.0);
    EXPECT_GT(run.notices[1].peakShare, 0.0);
}

TEST(MotionSteps, MotionAgainWithinTheSecondsAfterItGoesOnInTheSameRecording)
{
    MotionRun run(recordingOnMotion(3, 10));
    sim::MotionSceneConfig scene;
    scene.noise = 3;
    scene.enterFrame = 90, scene.leaveFrame = 120;
    // The second walk starts 60 frames after the first one leaves, inside the 10 seconds after it,
    // so it must continue the same file.
    scene.enterFrame2 = 180, scene.leaveFrame2 = 210;  // 4 s later
    const sim::FrameSource source = sim::FrameSource::motion(scene, 640, 480);
    run.play(source, 0, 420);
    ASSERT_EQ(run.started().size(), 2u);
    const std::vector<fs::path> files = run.recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(run.started()[1].recording, run.started()[0].recording);
    // The second onset comes 90 frames after the first (frames 90 and 180), about 5940 ms later in
    // the file.
    EXPECT_NEAR(double(run.started()[1].positionMs), double(run.started()[0].positionMs + 90 * frameMs), 300.0);
    const std::vector<uint64_t> numbers = frameNumbers(files[0]);
    for (size_t k = 1; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], numbers[k - 1] + 1);
}

TEST(MotionSteps, TheWindowChangesNoEvent)
{
    sim::MotionSceneConfig scene;
    scene.noise = 4;
    scene.enterFrame = 60, scene.leaveFrame = 100;
    scene.lightFrame = 160, scene.lightStep = 50;
    scene.enterFrame2 = 170, scene.leaveFrame2 = 200;
    const sim::FrameSource source = sim::FrameSource::motion(scene, 640, 480);
    // Indexed by the window flag: 0 without a pane, 1 with one.
    std::vector<std::pair<int64_t, int64_t>> seen[2];
    for (const bool window : {false, true}) {
        // With 2 seconds after motion (30 frames), the 70 frames between the first walk leaving
        // and the second one entering give two separate events, and the light at frame 160 must
        // give none.
        MotionRun run(recordingOnMotion(2, 2), window);
        run.play(source, 0, 300);
        for (const auto& n : run.notices)
            if (n.kind == MotionNotice::Kind::Ended) seen[window].push_back({n.startMs, n.endMs});
        if (window) {
            EXPECT_GT(run.decoder.decodeCount(), 0) << "the window's panes were drawn";
        }
    }
    EXPECT_EQ(seen[0].size(), 2u);
    // Drawing the pane must not shift any event's start or end.
    EXPECT_EQ(seen[0], seen[1]);
}

// In schedule mode a camera records on motion only inside the timetable's
// window: motion before the window opens is an event without a recording;
// when the window opens during the event the recording opens then, with
// the seconds kept since; when the window closes the recording closes.
TEST(MotionSteps, TheTimetablesWindowArmsTheCamera)
{
    MotionRun run(recordingOnMotion(2, 3));
    // Schedule mode with recording scheduled for the camera, but scheduledRecording[0] is still 0,
    // so the window is closed.
    run.state.settings.scheduleMode = 1;
    run.state.settings.scheduleRecord[0] = 1;
    sim::MotionSceneConfig scene;
    scene.noise = 3;
    scene.enterFrame = 60;  // and walks on
    const sim::FrameSource source = sim::FrameSource::motion(scene, 640, 480);
    run.play(source, 0, 120);
    ASSERT_EQ(run.started().size(), 1u);
    EXPECT_TRUE(run.recordings().empty()) << "outside the window";
    EXPECT_TRUE(run.started()[0].recording.empty());

    // Sets the flag the schedule tick would set when the window opens.
    run.state.scheduledRecording[0] = 1;  // the tick: the window opened
    run.play(source, 120, 180);
    ASSERT_EQ(run.recordings().size(), 1u);
    EXPECT_EQ(run.state.recordingOpen[0].load(), 1);
    const std::vector<uint64_t> first = frameNumbers(run.recordings()[0]);
    ASSERT_FALSE(first.empty());
    // The window opened at frame 120, so the file begins with what was kept, no later than frame
    // 121.
    EXPECT_LE(first.front(), uint64_t(121)) << "what was kept since the window opened comes first";

    run.state.scheduledRecording[0] = 0;  // the window closed
    run.play(source, 180, 190);
    EXPECT_EQ(run.state.recordingOpen[0].load(), 0);
    const std::vector<uint64_t> numbers = frameNumbers(run.recordings()[0]);
    // The window closed at frame 180; the file ends between frames 178 and 181.
    EXPECT_GE(numbers.back(), uint64_t(178));
    EXPECT_LE(numbers.back(), uint64_t(181));
    EXPECT_EQ(run.started().size(), 1u) << "one event all along";
}

// The disk refuses every write from before the motion until after it has
// ended, then frees up: the recording still holds every picture from the
// seconds before the motion to the seconds after it.
TEST(MotionSteps, AFullDiskDuringAnEventLosesNothing)
{
    MotionRun run(recordingOnMotion(5, 10));
    bool full = false;
    int refused = 0;
    // While full, every write fails with ENOSPC and is counted; otherwise the real pwritev runs.
    run.recorder.setWriteFunction([&](int fd, const iovec* pieces, int count, off_t offset) -> ssize_t {
        if (full) {
            ++refused;
            errno = ENOSPC;
            return -1;
        }
        return ::pwritev(fd, pieces, count, offset);
    });
    sim::MotionSceneConfig scene;
    scene.noise = 3;
    scene.enterFrame = 150;
    scene.leaveFrame = 195;
    const sim::FrameSource source = sim::FrameSource::motion(scene, 640, 480);
    // The disk fills at frame 140, before the onset at 150.
    run.play(source, 0, 140);
    full = true;
    // The disk frees at frame 260, after the object leaves at 195 but before the 10 seconds after
    // it end at 344.
    run.play(source, 140, 260);
    full = false;
    run.play(source, 260, 600);
    EXPECT_GT(refused, 0);

    const std::vector<fs::path> files = run.recordings();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint64_t> numbers = frameNumbers(files[0]);
    ASSERT_FALSE(numbers.empty());
    for (size_t k = 1; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], numbers[k - 1] + 1) << "at " << k;
    // Frame 75 is still at the front, though the disk was full when the recording opened.
    EXPECT_LE(numbers.front(), uint64_t(150 - 5 * fps));
    EXPECT_GE(numbers.back(), uint64_t(194 + 10 * fps - 2));
    EXPECT_EQ(run.started().size(), 1u);
}

TEST(MotionSteps, AKillDuringAnEventLosesOnlyWhatAnyRecordingLoses)
{
    // The child's own TempFolder is never destroyed because SIGKILL runs no destructors, so the
    // child writes its folder's path into this marker for the parent to read and remove.
    TempFolder parentFolder;
    const fs::path marker = parentFolder.path() / "folder";
    const pid_t child = fork();
    if (child == 0) {
        // The child records until two seconds into the motion, then dies at once.
        MotionRun run(recordingOnMotion(5, 10));
        FILE* f = std::fopen(marker.c_str(), "w");
        if (f != nullptr) {
            std::fputs(run.folder.path().c_str(), f);
            std::fclose(f);
        }
        sim::MotionSceneConfig scene;
        scene.noise = 3;
        scene.enterFrame = 120;
        const sim::FrameSource source = sim::FrameSource::motion(scene, 640, 480);
        // Frames 0 to 149: 30 frames, two seconds, past the onset at 120.
        run.play(source, 0, 150);
        ::kill(getpid(), SIGKILL);
        // Reached only if the kill fails.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms the child died from the signal and did not exit normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    char path[4096] = {};
    FILE* f = std::fopen(marker.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(path, sizeof path, f), nullptr);
    std::fclose(f);
    const fs::path folder = path;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder / "video" / "Door")) files.push_back(e.path());
    std::vector<uint64_t> numbers;
    for (const auto& file : files) {
        // If there were several .avi files, the last in iteration order would be checked.
        if (file.extension() == ".avi") numbers = frameNumbers(file);
    }
    fs::remove_all(folder);
    ASSERT_FALSE(numbers.empty());
    // 120 - 75 = 45: the frames kept before the onset were written too.
    EXPECT_LE(numbers.front(), uint64_t(120 - 5 * fps));
    // 149 is the last frame played before the kill.
    EXPECT_EQ(numbers.back(), 149u) << "every picture written as it came, the kept ones first";
    for (size_t k = 1; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], numbers[k - 1] + 1);
}
