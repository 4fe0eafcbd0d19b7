// Free-space retention of recordings on a fake disk whose free space is
// what the files below video/ leave of a fixed size.
#include <gtest/gtest.h>

#include <fstream>

#include "DebugLog.h"
#include "Retention.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace cx::test;
namespace fs = std::filesystem;

namespace {

// One gibibyte, 2^30 bytes, used for the byte floors below.
constexpr uint64_t gib = uint64_t{1} << 30;

TEST(RetentionPolicyTest, ReadsTheFloorLine)
{
    struct Case {
        const char* text;
        RetentionPolicy::Kind kind;
        uint64_t bytes;
        double percent;
    };
    // Size suffixes are binary and case-insensitive (GiB, MiB, TiB). A decimal suffix such as GB,
    // a percent outside 0..100, or a number too large to hold gives the default. One unreadable
    // line, as in "nonsense\noff", sends the whole text to the default.
    const Case cases[] = {
        {"floor 2GiB", RetentionPolicy::Kind::Bytes, 2 * gib, 0},
        {"floor 512 MiB\n", RetentionPolicy::Kind::Bytes, 512ull << 20, 0},
        {"# comment\n\nfloor 1000", RetentionPolicy::Kind::Bytes, 1000, 0},
        {"FLOOR 1tib", RetentionPolicy::Kind::Bytes, 1ull << 40, 0},
        {"floor 5%", RetentionPolicy::Kind::Percent, 0, 5},
        {"floor 12.5%\r\n", RetentionPolicy::Kind::Percent, 0, 12.5},
        {"off", RetentionPolicy::Kind::Off, 0, 0},
        {"  Off  \n", RetentionPolicy::Kind::Off, 0, 0},
        // Anything else keeps the default rather than guessing.
        {"", RetentionPolicy::Kind::Default, 0, 0},
        {"floor", RetentionPolicy::Kind::Default, 0, 0},
        {"floor 2GB", RetentionPolicy::Kind::Default, 0, 0},
        {"floor -3%", RetentionPolicy::Kind::Default, 0, 0},
        {"floor 150%", RetentionPolicy::Kind::Default, 0, 0},
        {"floor 99999999999999999999999", RetentionPolicy::Kind::Default, 0, 0},
        {"floor 20000000000TiB", RetentionPolicy::Kind::Default, 0, 0},
        {"floorish 5%", RetentionPolicy::Kind::Default, 0, 0},
        {"nonsense\noff", RetentionPolicy::Kind::Default, 0, 0},
    };
    for (const Case& c : cases) {
        // parseRetentionPolicy also fills bytes and percent, and both are checked as zero wherever
        // the kind does not use them.
        const RetentionPolicy p = parseRetentionPolicy(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_EQ(p.bytes, c.bytes) << c.text;
        EXPECT_DOUBLE_EQ(p.percent, c.percent) << c.text;
    }
}

// The events line stands beside the floor, in any place; files without it
// read as before and keep events 90 days.
TEST(RetentionPolicyTest, ReadsTheEventsLine)
{
    struct Case {
        const char* text;
        int eventDays;
        RetentionPolicy::Kind kind;
    };
    // When several events lines appear, the last one wins (7 then 14 gives 14). An unreadable
    // events line keeps 90 days but, unlike an unknown line, leaves the floor line in force.
    const Case cases[] = {
        {"", 90, RetentionPolicy::Kind::Default},
        {"floor 2GiB", 90, RetentionPolicy::Kind::Bytes},
        {"events 30 days", 30, RetentionPolicy::Kind::Default},
        {"events 30 days\nfloor 5%", 30, RetentionPolicy::Kind::Percent},
        {"off\nEVENTS 1 day\r\n", 1, RetentionPolicy::Kind::Off},
        {"# keep a year\nevents   365   days\n", 365, RetentionPolicy::Kind::Default},
        {"events 7 days\nevents 14 days", 14, RetentionPolicy::Kind::Default},
        // Unreadable: the default, and the floor line still counts.
        {"events 0 days\nfloor 1000", 90, RetentionPolicy::Kind::Bytes},
        {"events 30\n", 90, RetentionPolicy::Kind::Default},
        {"events -3 days", 90, RetentionPolicy::Kind::Default},
        {"events 99999999999 days", 90, RetentionPolicy::Kind::Default},
        {"eventsx 30 days", 90, RetentionPolicy::Kind::Default},
    };
    for (const Case& c : cases) {
        const RetentionPolicy p = parseRetentionPolicy(c.text);
        EXPECT_EQ(p.eventDays, c.eventDays) << c.text;
        EXPECT_EQ(p.kind, c.kind) << c.text;
    }
}

TEST(RetentionPolicyTest, FloorIsFivePercentOrTwoGibWhicheverIsSmaller)
{
    // A default-constructed policy is Kind::Default, whose floor is the smaller of 5 % and 2 GiB.
    const RetentionPolicy def;
    // 5 % of 20 GiB is 1 GiB, under 2 GiB.
    EXPECT_EQ(retentionFloor(def, 20 * gib), gib);            // 5 % is smaller
    // 5 % of 1000 GiB is 50 GiB, so the 2 GiB cap applies.
    EXPECT_EQ(retentionFloor(def, 1000 * gib), 2 * gib);      // 2 GiB is smaller
    // 10 % of a 1000-byte disk is 100 bytes.
    EXPECT_EQ(retentionFloor(parseRetentionPolicy("floor 10%"), 1000), 100u);
    EXPECT_EQ(retentionFloor(parseRetentionPolicy("floor 3GiB"), 1000 * gib), 3 * gib);
    EXPECT_EQ(retentionFloor(parseRetentionPolicy("off"), 1000 * gib), 0u);
}

TEST(RetentionPolicyTest, FileInTheProgramFolder)
{
    TempFolder folder;
    // With no retention.txt in the folder, the default policy is returned.
    EXPECT_EQ(loadRetentionPolicy(folder.path()).kind, RetentionPolicy::Kind::Default);
    std::ofstream(folder.path() / "retention.txt") << "floor 7%\n";
    const RetentionPolicy p = loadRetentionPolicy(folder.path());
    EXPECT_EQ(p.kind, RetentionPolicy::Kind::Percent);
    EXPECT_DOUBLE_EQ(p.percent, 7);
}

TEST(RetentionNameTest, OnlyTheRecordersOwnNames)
{
    struct Case {
        const char* name;
        bool ours;
        int64_t key;
        int number;
    };
    // The key packs Date_DD_MM_YYYY_Time_hh_mm_ss as YYYYMMDDhhmmss. A name without a suffix is
    // number 1, and a suffix must be 2 or more with no leading zero. Only lowercase .avi and .mkv
    // names match exactly; anything before, after or inside the pattern rejects the name.
    const Case cases[] = {
        {"Date_08_01_2024_Time_08_00_05.avi", true, 20240108080005, 1},
        {"Date_08_01_2024_Time_08_00_05_2.avi", true, 20240108080005, 2},
        {"Date_31_12_1999_Time_23_59_59_17.avi", true, 19991231235959, 17},
        {"Date_08_01_2024_Time_08_00_05.mkv", true, 20240108080005, 1},  // an RTSP camera's copy
        {"Date_08_01_2024_Time_08_00_05_3.mkv", true, 20240108080005, 3},
        {"Date_08_01_2024_Time_08_00_05.MKV", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05_1.mkv", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05.mp4", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05_2.mkv.part", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05_1.avi", false, 0, 0},   // the recorder starts at _2
        {"Date_08_01_2024_Time_08_00_05_02.avi", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05_.avi", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05.AVI", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05.avi.bak", false, 0, 0},
        {"Date_8_01_2024_Time_08_00_05.avi", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_0x.avi", false, 0, 0},
        {"holiday.avi", false, 0, 0},
        {"Yard_Date_08_01_2024_Time_08_00_05.jpg", false, 0, 0},
        {"Date_08_01_2024_Time_08_00_05 copy.avi", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto key = ownRecordingKey(c.name);
        ASSERT_EQ(key.has_value(), c.ours) << c.name;
        if (key) {
            EXPECT_EQ(key->first, c.key) << c.name;
            EXPECT_EQ(key->second, c.number) << c.name;
        }
    }
}

// Each test gets a fresh temporary folder holding an empty video/ and a string that collects
// everything written to the debug log.
class RetentionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous sink is kept so TearDown can put it back and later tests do not write into
        // this fixture's log.
        previous = setDebugSink([this](std::string_view t) { log += t; });
        fs::create_directories(video());
    }
    void TearDown() override { setDebugSink(previous); }

    fs::path video() const { return folder.path() / "video"; }
    fs::path file(const std::string& camera, const std::string& name, size_t size)
    {
        const fs::path p = video() / camera / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p;
    }
    // symlink_status looks at the link itself, so a link counts as present without following it to
    // its target.
    bool exists(const fs::path& p) const { return fs::exists(fs::symlink_status(p)); }

    // A disk of `capacity` bytes that holds only what lies below video/.
    FreeSpaceProbe disk(uint64_t capacity)
    {
        // Free space is capacity minus the sizes of the regular, non-link files under video/. It
        // is measured again at each call, so deletions show up at once. Every call is counted in
        // probes, and the path asked about must be video/ itself.
        return [this, capacity](const fs::path& at) -> std::optional<DiskSpace> {
            ++probes;
            EXPECT_EQ(at, video());
            uint64_t used = 0;
            for (const auto& e : fs::recursive_directory_iterator(video()))
                if (e.is_regular_file() && !e.is_symlink()) used += e.file_size();
            return DiskSpace{capacity, capacity - used};
        };
    }
    // A list of open recordings that is always empty, so no file is held back for being open.
    static std::function<std::vector<fs::path>()> none()
    {
        return [] { return std::vector<fs::path>{}; };
    }

    TempFolder folder;
    DebugSink previous;
    std::string log;
    int probes = 0;
};

// Ordering comes from the date and time in the file name. Files with the same time are ordered by
// their number, so b goes before b2.
TEST_F(RetentionTest, DeletesOldestFirstUntilTheFloorIsMet)
{
    // Across two cameras, by the time in the name (not by folder or file age).
    const fs::path a = file("Yard", "Date_01_02_2024_Time_10_00_00.avi", 300);
    const fs::path b = file("Door", "Date_31_01_2024_Time_23_00_00.avi", 300);
    const fs::path b2 = file("Door", "Date_31_01_2024_Time_23_00_00_2.avi", 300);
    const fs::path c = file("Yard", "Date_01_02_2025_Time_09_00_00.avi", 300);
    // Frame times beside two of them (empty: they do not change the sums).
    const fs::path bTimes = file("Door", "Date_31_01_2024_Time_23_00_00.avi.times", 0);
    const fs::path aTimes = file("Yard", "Date_01_02_2024_Time_10_00_00.avi.times", 0);
    // 1200 used of 2000: 800 free; a floor of 1300 needs two files gone.
    const RetentionRun run = enforceRetention(video(), parseRetentionPolicy("floor 1300"), disk(2000), none());
    // deleted lists the files in the order they were removed, oldest first.
    EXPECT_EQ(run.deleted, (std::vector<fs::path>{b, b2}));
    EXPECT_TRUE(run.floorMet);
    EXPECT_FALSE(exists(b));
    // The .times file beside a recording goes with it; being empty, it changes no sums.
    EXPECT_FALSE(exists(bTimes));  // gone with its recording
    EXPECT_FALSE(exists(b2));
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(aTimes));
    EXPECT_TRUE(exists(c));
    EXPECT_NE(log.find("retention: deleted " + b.string()), std::string::npos) << log;
    EXPECT_NE(log.find("retention: deleted " + b2.string()), std::string::npos) << log;
}

// RTSP cameras' copies and AVI recordings are one history: oldest first,
// whatever the kind.
TEST_F(RetentionTest, CopiedStreamsAreDeletedLikeAviRecordings)
{
    const fs::path oldCopy = file("Gate", "Date_01_02_2024_Time_09_00_00.mkv", 300);
    const fs::path oldCopy2 = file("Gate", "Date_01_02_2024_Time_09_00_00_2.mkv", 300);
    const fs::path avi = file("Yard", "Date_01_02_2024_Time_10_00_00.avi", 300);
    const fs::path newCopy = file("Gate", "Date_01_02_2024_Time_11_00_00.mkv", 300);
    // Although it is the oldest by name, this copy is reported as open, so it is passed over and
    // the next oldest goes instead.
    const fs::path openCopy = file("Gate", "Date_01_01_2024_Time_00_00_00.mkv", 300);  // oldest, still recording
    // 1500 used of 2000: 500 free; a floor of 1400 needs three files gone.
    const RetentionRun run = enforceRetention(video(), parseRetentionPolicy("floor 1400"), disk(2000),
                                              [&] { return std::vector<fs::path>{openCopy}; });
    // 900 more bytes are needed, so three 300-byte files go: the two 09:00 copies, then the 10:00
    // AVI, whatever their extension.
    EXPECT_EQ(run.deleted, (std::vector<fs::path>{oldCopy, oldCopy2, avi}));
    EXPECT_TRUE(run.floorMet);
    EXPECT_TRUE(exists(newCopy));
    EXPECT_TRUE(exists(openCopy));
}

TEST_F(RetentionTest, NothingDeletedAtOrAboveTheFloor)
{
    const fs::path a = file("Yard", "Date_01_02_2024_Time_10_00_00.avi", 500);
    // 1500 bytes are free of 2000. A floor of 1500 bytes, or 75 % of 2000, is already met, and off
    // asks for nothing.
    for (const char* policy : {"floor 1500", "floor 75%", "off"}) {
        const RetentionRun run = enforceRetention(video(), parseRetentionPolicy(policy), disk(2000), none());
        EXPECT_TRUE(run.deleted.empty()) << policy;
        EXPECT_TRUE(exists(a)) << policy;
    }
    // Off never even asks the disk.
    probes = 0;
    enforceRetention(video(), parseRetentionPolicy("off"), disk(1), none());
    EXPECT_EQ(probes, 0);
    EXPECT_TRUE(exists(a));
    // Nothing was deleted, so nothing was logged.
    EXPECT_TRUE(log.empty()) << log;
}

TEST_F(RetentionTest, OnlyOurOwnNamesAndNeverTheOpenFile)
{
    const fs::path open = file("Yard", "Date_01_01_2020_Time_00_00_00.avi", 100);  // the oldest, but recording
    const fs::path openTimes = file("Yard", "Date_01_01_2020_Time_00_00_00.avi.times", 0);
    const fs::path foreign = file("Yard", "wedding.avi", 100);
    const fs::path looksLike = file("Yard", "Date_01_01_2020_Time_00_00_00.avi.part", 100);
    // Only files one level down, inside a camera folder, are considered. This file sits directly
    // in video/ and a later one sits in a subfolder of a camera folder, and both stay.
    const fs::path topLevel = video() / "Date_01_01_2019_Time_00_00_00.avi";  // not in a camera folder
    std::ofstream(topLevel) << std::string(100, 'x');
    const fs::path deep = file("Yard/old", "Date_01_01_2019_Time_00_00_00.avi", 100);
    const fs::path ours = file("Door", "Date_05_05_2023_Time_05_05_05.avi", 100);
    // A link to a file outside video/ with our name: neither followed nor deleted.
    const fs::path outside = folder.path() / "keep.avi";
    std::ofstream(outside) << "precious";
    // The link has an own-recording name and sorts oldest, yet it is neither followed nor removed.
    fs::create_symlink(outside, video() / "Door" / "Date_01_01_2000_Time_00_00_00.avi");

    // Floor far above anything reachable: everything allowed goes, nothing more.
    // The open file is named the way the engine holds it, through "..".
    const fs::path openAsHeld = video() / "Door" / ".." / "Yard" / open.filename();
    const RetentionRun run = enforceRetention(video(), parseRetentionPolicy("floor 100000"), disk(100000),
                                              [&] { return std::vector<fs::path>{openAsHeld}; });
    EXPECT_EQ(run.deleted, (std::vector<fs::path>{ours}));
    // Deleting every file allowed still leaves less than 100000 bytes free, so the floor stays
    // unmet.
    EXPECT_FALSE(run.floorMet);
    for (const fs::path& kept : {open, openTimes, foreign, looksLike, topLevel, deep, outside})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(exists(video() / "Door" / "Date_01_01_2000_Time_00_00_00.avi"));
}

TEST_F(RetentionTest, MissingVideoFolderOrProbeFailureDeletesNothing)
{
    const fs::path a = file("Yard", "Date_01_02_2024_Time_10_00_00.avi", 500);
    const FreeSpaceProbe failing = [](const fs::path&) -> std::optional<DiskSpace> { return std::nullopt; };
    // When the probe returns nothing, the default policy deletes nothing.
    EXPECT_TRUE(enforceRetention(video(), {}, failing, none()).deleted.empty());
    EXPECT_TRUE(exists(a));
    const FreeSpaceProbe full = [](const fs::path&) -> std::optional<DiskSpace> { return DiskSpace{1000, 0}; };
    // Even on a full disk, a video folder that does not exist yields no deletions and an unmet
    // floor.
    const RetentionRun run = enforceRetention(folder.path() / "nothing-here", {}, full, none());
    EXPECT_TRUE(run.deleted.empty());
    EXPECT_FALSE(run.floorMet);
}

}  // namespace
