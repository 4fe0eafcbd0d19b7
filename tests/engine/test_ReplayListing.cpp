// What the replay window is shown, read off the engine's thread: camera
// folders and their recordings newest first, a page at a time; a camera's
// events newest first, paged by (start, id), each with whether its
// recording is there; the results come back through the owner's post.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "CameraDatabase.h"
#include "ReplayListing.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders and writes one byte, so the file exists and is not empty.
void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

TEST(ReplayListing, RecordingFoldersNewestFirstAPageAtATime)
{
    test::TempFolder folder;
    const fs::path video = folder.path() / "video";
    // Expected order: by the date and time in the name, newest first; for the same time the _2
    // file comes before the .mkv one, and both .avi and .mkv count.
    const std::vector<std::string> door = {
        "Date_02_01_2026_Time_10_00_00.avi", "Date_01_01_2026_Time_10_00_00_2.avi",
        "Date_01_01_2026_Time_10_00_00.mkv", "Date_31_12_2025_Time_23_59_59.avi"};  // newest first
    for (const std::string& f : door) touch(video / "Door" / f);
    // The .txt file is left out; Yard is listed though empty; loose.avi, at the video root,
    // belongs to no camera.
    touch(video / "Door" / "notes.txt");  // no recording
    fs::create_directories(video / "Yard");
    touch(video / "loose.avi");           // not in a camera folder

    const std::vector<RecordingFolder> all = listRecordingFolders(folder.path(), 10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].camera, "Door");
    EXPECT_EQ(all[0].files, door);
    EXPECT_FALSE(all[0].more);
    EXPECT_EQ(all[1].camera, "Yard");
    EXPECT_TRUE(all[1].files.empty());

    // A page of 2 gives Door's two newest files and sets more, since two are left.
    const std::vector<RecordingFolder> page = listRecordingFolders(folder.path(), 2);
    EXPECT_EQ(page[0].files, std::vector<std::string>(door.begin(), door.begin() + 2));
    EXPECT_TRUE(page[0].more);
    // Exactly four files with a limit of 4: all are returned and more stays false.
    const RecordingFolder more = listRecordingFolder(folder.path(), "Door", 4);
    EXPECT_EQ(more.files, door);
    EXPECT_FALSE(more.more);
    // A program folder without a video folder gives an empty list.
    EXPECT_TRUE(listRecordingFolders(folder.path() / "none", 10).empty());
}

TEST(ReplayListing, EventsNewestFirstPagedWithTheirRecordings)
{
    test::TempFolder folder;
    fs::create_directories(folder.path() / "Database");
    CameraDatabase db(folder.path());
    ASSERT_TRUE(db.createSchema());
    touch(folder.path() / "video/Door/there.avi");
    // Two share a start: the later id is the newer.
    const std::vector<MotionEvent> stored = {
        {0, "Door", 1000, 1500, 0.1, "video/Door/there.avi", 0, 0},
        {0, "Door", 3000, 3500, 0.2, "video/Door/gone.avi", 0, 0},
        {0, "Door", 3000, 3600, 0.3, "", 0, 0},
        {0, "Yard", 4000, 4500, 0.4, "video/Door/there.avi", 0, 0},
        {0, "Door", 5000, 0, 0, "video/Door/there.avi", 0, 0},
    };
    std::vector<int64_t> ids;
    // Ids in insertion order; an insert that fails stands as 0.
    for (const MotionEvent& e : stored) ids.push_back(db.addMotionEvent(e).value_or(0));

    // Door's first page of 2, with no cursor.
    const EventPage first = readEventPage(db, folder.path(), {"Door", 2, std::nullopt});
    auto idsOf = [](const EventPage& p) {
        std::vector<int64_t> out;
        for (const MotionEvent& e : p.events) out.push_back(e.id);
        return out;
    };
    // ids[4] has the newest start (5000); of the two at 3000, ids[2] has the later id and comes
    // first. The Yard event is left out.
    EXPECT_EQ(idsOf(first), (std::vector<int64_t>{ids[4], ids[2]}));
    // ids[4]'s there.avi exists; ids[2] has no recording path.
    EXPECT_EQ(first.recordingThere, (std::vector<bool>{true, false}));
    EXPECT_TRUE(first.more);
    // The cursor is the (start, id) of the page's last event; the next page begins after it.
    const auto last = std::pair{first.events.back().startMs, first.events.back().id};
    const EventPage second = readEventPage(db, folder.path(), {"Door", 2, last});
    EXPECT_EQ(idsOf(second), (std::vector<int64_t>{ids[1], ids[0]}));
    // gone.avi was never created; there.avi was.
    EXPECT_EQ(second.recordingThere, (std::vector<bool>{false, true}));
    EXPECT_FALSE(second.more);
    // A camera with no events gives an empty page.
    EXPECT_TRUE(readEventPage(db, folder.path(), {"Gate", 2, std::nullopt}).events.empty());
}

// The reads run on the listing's thread and come back through the post,
// in the order asked.
TEST(ReplayListing, ResultsComeBackThroughThePost)
{
    test::TempFolder folder;
    touch(folder.path() / "video/Door/Date_02_01_2026_Time_10_00_00.avi");
    std::mutex lock;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> results;
    {
        // The factory gives the listing its own database for the reads, and the post only queues
        // each result under the lock instead of running it.
        ReplayListing listing(
            folder.path(), [&] { return std::make_unique<CameraDatabase>(folder.path()); },
            [&](std::function<void()> f) {
                std::lock_guard l(lock);
                posted.push_back(std::move(f));
            });
        listing.recordings(10, [&](std::vector<RecordingFolder> f) { results.push_back(f.at(0).files.at(0)); });
        listing.events({"Door", 10, std::nullopt}, [&](EventPage p) { results.push_back("events " + p.request.camera); });
        listing.recordingsOf("Door", 0, [&](RecordingFolder f) { results.push_back(f.more ? "more" : "none"); });
        // Polls for up to about 2 seconds until all three results are posted.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard l(lock);
                if (posted.size() == 3) break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    // The listing was destroyed at the end of the block, and the posts it made remain.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_TRUE(results.empty()) << "nothing runs before the owner runs its posts";
    // Runs the posts in the order they were queued, as the owner would.
    for (auto& f : posted) f();
    // Results arrive in request order; the listing of Door with a limit of 0 reports more, since
    // Door has a file.
    EXPECT_EQ(results, (std::vector<std::string>{"Date_02_01_2026_Time_10_00_00.avi", "events Door", "more"}));
}
