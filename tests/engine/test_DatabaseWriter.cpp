// The database writer's queue: what a full queue drops (an event's
// intermediate updates first, then the oldest writes), told once; an
// event's end queued before its start was stored still finds its row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraDatabase.h"
#include "DatabaseWriter.h"
#include "support/HungDatabase.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Kind = DatabaseWriter::Kind;

struct WriterRun {
    test::TempFolder folder;
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;  // guarded by postedLock
    std::atomic<int> lossTold{0};
    std::vector<std::string> written;  // the writer's thread; read after drain()
    std::vector<std::string> dropped;  // told back through the posts
    DatabaseWriter writer;
    test::HungDatabase hung{writer};

    explicit WriterRun(size_t limit = writeQueueLimit)
        : writer([this] { return std::make_unique<CameraDatabase>(folder.path()); },
                 [this](std::function<void()> f) {
                     std::lock_guard lock(postedLock);
                     posted.push_back(std::move(f));
                 },
                 [this] { ++lossTold; }, limit)
    {
    }

    void push(Kind kind, const std::string& label)
    {
        writer.write(
            kind,
            [this, label](CameraDatabase&) {
                written.push_back(label);
                return true;
            },
            [this, label](bool stored) {
                if (!stored) dropped.push_back(label);
            });
    }
    // Holds the writer in a write, so what comes next waits in the queue.
    void hold()
    {
        const int before = hung.hungWrites();
        hung.arm();
        push(Kind::Settings, "held");
        for (int i = 0; i < 2000 && hung.hungWrites() == before; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(hung.hungWrites(), before + 1);
    }
    void finish()
    {
        hung.release();
        ASSERT_TRUE(writer.drain(std::chrono::steady_clock::now() + 10s));
        std::vector<std::function<void()>> fs;
        {
            std::lock_guard lock(postedLock);
            fs.swap(posted);
        }
        for (auto& f : fs) f();
    }
};

}  // namespace

TEST(DatabaseWriter, AFullQueueDropsUpdatesFirstThenTheOldestCameraRowsLast)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Kind, std::string>> pushed;  // while the writer hangs, limit 3
        std::vector<std::string> written;                  // after it returns
        std::vector<std::string> dropped;
        int told;
    };
    const Case cases[] = {
        {"within the bound nothing goes",
         {{Kind::EventStart, "S1"}, {Kind::Settings, "M1"}, {Kind::EventEnd, "E1"}},
         {"held", "S1", "M1", "E1"}, {}, 0},
        {"the oldest write goes",
         {{Kind::EventStart, "S1"}, {Kind::EventStart, "S2"}, {Kind::EventEnd, "E1"}, {Kind::EventEnd, "E2"}},
         {"held", "S2", "E1", "E2"}, {"S1"}, 1},
        {"an intermediate update goes before an older write",
         {{Kind::EventStart, "S1"}, {Kind::EventUpdate, "U1"}, {Kind::Settings, "M1"}, {Kind::EventEnd, "E1"}},
         {"held", "S1", "M1", "E1"}, {"U1"}, 1},
        {"the oldest of the updates goes first",
         {{Kind::EventUpdate, "U1"}, {Kind::EventStart, "S1"}, {Kind::EventUpdate, "U2"}, {Kind::EventEnd, "E1"}},
         {"held", "S1", "U2", "E1"}, {"U1"}, 1},
        {"updates first, then the oldest, told once",
         {{Kind::EventStart, "S1"}, {Kind::EventUpdate, "U1"}, {Kind::EventStart, "S2"}, {Kind::EventEnd, "E1"},
          {Kind::EventEnd, "E2"}},
         {"held", "S2", "E1", "E2"}, {"U1", "S1"}, 1},
        // Someone waits for a camera row's answer: older writes of any other kind go first.
        {"a camera row outlives older writes",
         {{Kind::CameraRow, "R1"}, {Kind::EventStart, "S1"}, {Kind::Settings, "M1"}, {Kind::EventEnd, "E1"}},
         {"held", "R1", "M1", "E1"}, {"S1"}, 1},
        {"an intermediate update still goes before it",
         {{Kind::CameraRow, "R1"}, {Kind::EventUpdate, "U1"}, {Kind::Settings, "M1"}, {Kind::CameraRow, "R2"}},
         {"held", "R1", "M1", "R2"}, {"U1"}, 1},
        {"only camera rows: the oldest goes, and says so",
         {{Kind::CameraRow, "R1"}, {Kind::CameraRow, "R2"}, {Kind::CameraRow, "R3"}, {Kind::CameraRow, "R4"}},
         {"held", "R2", "R3", "R4"}, {"R1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterRun run(3);
        run.hold();
        for (const auto& [kind, label] : c.pushed) run.push(kind, label);
        EXPECT_EQ(run.writer.waiting(), std::min<size_t>(c.pushed.size(), 3));
        run.finish();
        EXPECT_EQ(run.written, c.written);
        EXPECT_EQ(run.dropped, c.dropped);
        EXPECT_EQ(run.lossTold.load(), c.told);
    }
}

// Told once per episode: again only after the queue ran dry.
TEST(DatabaseWriter, ALossIsToldAgainOnlyAfterTheQueueRanDry)
{
    WriterRun run(1);
    run.hold();
    for (const char* label : {"A", "B", "C"}) run.push(Kind::Settings, label);
    run.finish();
    EXPECT_EQ(run.lossTold.load(), 1);
    EXPECT_EQ(run.written, (std::vector<std::string>{"held", "C"}));
    run.written.clear();
    run.hold();
    for (const char* label : {"D", "E"}) run.push(Kind::Settings, label);
    run.finish();
    EXPECT_EQ(run.lossTold.load(), 2);
}

// An event's start and end queued together while the database hangs: the
// end finds the row its start made. An end whose start was refused
// changes nothing and says so.
TEST(DatabaseWriter, AnEndFindsItsStartThroughTheToken)
{
    WriterRun run;
    fs::create_directories(run.folder.path() / "Database");
    ASSERT_TRUE(CameraDatabase(run.folder.path()).createSchema());
    run.hold();
    std::vector<std::pair<std::string, bool>> told;
    auto tell = [&told](std::string what) { return [&told, what](bool stored) { told.emplace_back(what, stored); }; };
    MotionEvent event{0, "Door", 1'700'000'000'000, 0, 0, "video/Door/a.avi", 1200, 1000};
    run.writer.startEvent(41, event, tell("start"));
    run.writer.updateEvent(41, event.startMs + 1000, 0.1);
    run.writer.endEvent(41, event.startMs + 3000, 0.5, tell("end"));
    MotionEvent refused = event;
    refused.camera = std::string("Do\0or", 5);
    run.writer.startEvent(42, refused, tell("refused start"));
    run.writer.endEvent(42, event.startMs + 3000, 0.5, tell("its end"));
    run.finish();
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{
                        {"start", true}, {"end", true}, {"refused start", false}, {"its end", false}}));
    const std::vector<MotionEvent> stored = CameraDatabase(run.folder.path()).motionEvents("Door");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].endMs, event.startMs + 3000);
    EXPECT_DOUBLE_EQ(stored[0].peakShare, 0.5);
    EXPECT_EQ(stored[0].positionMs, 1200);
}
