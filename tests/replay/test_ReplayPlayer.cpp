// The player's thread outlives whatever its reader throws (a damaged file,
// memory running out): it says why, as the window shows it, and plays the
// next recording opened.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AviWriter.h"
#include "FrameSource.h"
#include "RecordingFile.h"
#include "RecordingReader.h"
#include "ReplayPlayer.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace cx::test;
namespace fs = std::filesystem;

namespace {

constexpr int frames = 5;

fs::path smallRecording(const fs::path& folder)
{
    auto file = RecordingFile::create(folder / "Date_01_03_2026_Time_10_00_00.avi");
    AviWriter writer(*file);
    sim::FrameSource source{96, 72, 8};
    writer.start(jpegVideoFormat(96, 72), 15);
    for (int n = 0; n < frames; ++n) {
        const auto jpeg = source.frame(static_cast<uint64_t>(n));
        writer.writeFrame(jpeg.data(), jpeg.size(), 10 * n);
    }
    writer.finish();
    return file->path();
}

// Where a ThrowingReader throws: on open, when the timeline is built, or when frame 2 is read.
enum class ThrowIn { Open, Timeline, Frame };

// A recording's reader that throws at one step, as the standard library
// does when a file makes it ask for too much.
class ThrowingReader final : public ReplayReader {
public:
    explicit ThrowingReader(ThrowIn at) : at_(at) {}
    bool open(const fs::path& file) override
    {
        if (at_ == ThrowIn::Open) throw std::bad_alloc();
        return real_.open(file);
    }
    void close() override { real_.close(); }
    bool isOpen() const override { return real_.isOpen(); }
    int frameCount() const override { return real_.frameCount(); }
    QImage frame(int k) override
    {
        // Only frame 2 throws, so the first frame shown after opening still arrives, and the
        // failure comes only once playback reaches index 2.
        if (at_ == ThrowIn::Frame && k == 2) throw std::runtime_error("frame 2 is damaged");
        return real_.frame(k);
    }
    void setMaxPictureSize(QSize size) override { real_.setMaxPictureSize(size); }
    RecordingTimeline timeline() const override
    {
        // The message carries "max_size", the text the Timeline case looks for in the player's
        // failure message.
        if (at_ == ThrowIn::Timeline) throw std::length_error("cannot create std::vector larger than max_size()");
        return real_.timeline();
    }

private:
    ThrowIn at_;
    // Every call that does not throw is passed to this real reader, so a ThrowingReader otherwise
    // behaves like a RecordingReader on the same file.
    RecordingReader real_;
};

// Polls up to 2000 times at 5 ms, about ten seconds, processing queued events each round so the
// player's signals reach the test's lambdas before `done` is checked again.
bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    return done();
}

struct ThrowCase {
    const char* name;
    ThrowIn at;
    const char* told;  // part of the message
};

void PrintTo(const ThrowCase& c, std::ostream* out) { *out << c.name; }

class PlayerErrors : public ::testing::TestWithParam<ThrowCase> {};

}  // namespace

TEST_P(PlayerErrors, AreToldAndThePlayerGoesOn)
{
    TempFolder folder;
    const fs::path recording = smallRecording(folder.path());
    FakeClock clock;
    // The reader factory reads this flag each time a recording is opened; it is atomic because it
    // is cleared here while the player may still be using the factory.
    std::atomic<bool> throwing{true};
    const ThrowIn at = GetParam().at;
    ReplayPlayer player(clock, [&throwing, at](const fs::path&) -> std::unique_ptr<ReplayReader> {
        if (throwing) return std::make_unique<ThrowingReader>(at);
        return std::make_unique<RecordingReader>();
    });
    std::vector<int> opened;
    std::vector<QString> failures;
    int shown = -1;
    QObject::connect(&player, &ReplayPlayer::opened, [&](int n, qint64, bool) { opened.push_back(n); });
    QObject::connect(&player, &ReplayPlayer::failed, [&](const QString& m) { failures.push_back(m); });
    QObject::connect(&player, &ReplayPlayer::frameShown, [&](const ShownFrame& f, const QImage&) { shown = f.index; });

    player.open(recording);
    // In the Frame case nothing fails on opening: the test waits for frame 0, then plays forward
    // at four times speed until frame 2 is read and throws.
    if (at == ThrowIn::Frame) {
        ASSERT_TRUE(waitFor([&] { return shown == 0; }));
        player.play(1, 4.0);
    }
    ASSERT_TRUE(waitFor([&] { return !failures.empty(); }));
    // A single throw must give exactly one failure message, and the check at the end confirms that
    // recovery adds none.
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QString::fromUtf8(GetParam().told))) << failures[0].toStdString();
    ASSERT_FALSE(opened.empty());
    // After a failure the player reports an opened recording with 0 frames.
    EXPECT_EQ(opened.back(), 0) << "the window empties its picture";

    // Later opens get a plain RecordingReader, so the same player must open the file, report all 5
    // frames and seek to the last one.
    throwing = false;
    shown = -1;
    player.open(recording);
    ASSERT_TRUE(waitFor([&] { return shown == 0; }));
    EXPECT_EQ(opened.back(), frames);
    player.seek(frames - 1);
    ASSERT_TRUE(waitFor([&] { return shown == frames - 1; }));
    EXPECT_EQ(failures.size(), 1u);
}

// Each case's `told` text must appear in the failure message, which shows that the thrown
// exception's text reaches the window.
INSTANTIATE_TEST_SUITE_P(Readers, PlayerErrors,
                         ::testing::Values(ThrowCase{"Open", ThrowIn::Open, "bad_alloc"},
                                           ThrowCase{"Timeline", ThrowIn::Timeline, "max_size"},
                                           ThrowCase{"Frame", ThrowIn::Frame, "frame 2 is damaged"}),
                         [](const auto& info) { return std::string(info.param.name); });
