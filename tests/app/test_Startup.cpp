/*
 * Tests the start-up sequence against an in-memory camera store, a notifier that records its
 * messages, and hooks that stand in for windows, dialogs, skin parsing and the schedule. Each test
 * builds a temporary program folder, sets only the hooks it needs (often recording their call
 * order in `steps`), runs Startup once and then its exit step, and checks the result code, the
 * messages shown and the folders made. The folder check, an unreadable database, a first run
 * without cameras and an unopenable skin each end start-up with their own result, while a full run
 * is expected to call its hooks in one fixed order. A table test also checks which camera names
 * count as safe file names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "AppState.h"
#include "CameraStore.h"
#include "ProgramFolder.h"
#include "SettingsFile.h"
#include "Startup.h"
#include "support/RecordingNotifier.h"
#include "support/TempFolder.h"

using namespace cx;
using cx::test::RecordingNotifier;
using cx::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Camera list in memory; the first-camera dialog may add names. Camera i
// is at 10.0.0.<i + 1>, so a slot's address tells whose row it is.
class FakeStore final : public CameraStore {
public:
    // The store's camera names in row order; tests and the first-camera dialog hook replace them
    // to change what the next count and load return.
    std::vector<std::string> names;
    std::string error;  // a database that cannot be read when set
    // While an error is set the count reports zero, so start-up has to ask readError to tell an
    // unreadable database from an empty one.
    int countCameras() override { return error.empty() ? static_cast<int>(names.size()) : 0; }
    std::string readError() const override { return error; }
    LoadedCameras loadCameras() override
    {
        LoadedCameras loaded;
        const int n = std::min(static_cast<int>(names.size()), maxCameras);
        loaded.table.allocate(n);
        for (int i = 0; i < n; ++i) {
            loaded.names.push_back(names[static_cast<size_t>(i)]);
            loaded.table.address[static_cast<size_t>(i)] = "10.0.0." + std::to_string(i + 1) + ":80";
        }
        // The count is set only after every slot holds its name and address.
        loaded.table.count = n;
        return loaded;
    }
};

// Parent folders are made first so a file can sit deep inside a fresh temporary folder; the single
// "x" just makes the file exist.
void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

class StartupTest : public ::testing::Test {
protected:
    // Interface and the database folder are always made; the skin package and the database file
    // can be left out, and databaseFolder lets a case use another letter case for the folder name.
    void makeFolders(bool withSkin = true, bool withDatabase = true, const char* databaseFolder = "Database")
    {
        fs::create_directories(folder.path() / "Interface");
        fs::create_directories(folder.path() / databaseFolder);
        if (withSkin) touch(folder.path() / "Interface" / "default.int");
        if (withDatabase) touch(folder.path() / databaseFolder / "Corvanex.mdb");
    }

    // Always calls exitStep after run, as the application would, so tests can check what the exit
    // step undoes, such as the emptied camera table; the result is kept from run itself.
    StartupResult run(bool another = false)
    {
        Startup startup(state, store, notifier, hooks);
        const StartupResult r = startup.run(folder.path(), another);
        startup.exitStep();
        return r;
    }

    TempFolder folder;
    AppState state;
    FakeStore store;
    RecordingNotifier notifier;
    StartupHooks hooks;
    // Hook names appended in the order the hooks ran, compared whole to check the sequence.
    std::vector<std::string> steps;
};

}  // namespace

TEST_F(StartupTest, AnotherInstanceEndsSilently)
{
    makeFolders();
    store.names = {"a"};
    hooks.runMainWindow = [&] { steps.push_back("main"); };
    // Passing true for another running copy must end start-up before any message or hook.
    EXPECT_EQ(run(true), StartupResult::AnotherInstance);
    EXPECT_TRUE(notifier.texts().empty());
    EXPECT_TRUE(steps.empty());
}

TEST_F(StartupTest, FolderCheck)
{
    // A front end that opens a skin needs a skin package; one that opens
    // none (the no-window run) needs only the database.
    const struct {
        bool opensSkin, skin, database;
        const char* databaseFolder;
        bool ok;
    } cases[] = {
        {true, false, true, "Database", false},
        {true, true, false, "Database", false},
        {true, false, false, "Database", false},
        {true, true, true, "Database", true},
        {true, true, true, "database", true},  // one folder whatever its case
        {false, false, true, "Database", true},
        {false, true, false, "Database", false},
    };
    // Each case gets its own folder, store, notifier, state and hooks so nothing carries over
    // between cases.
    for (const auto& c : cases) {
        TempFolder f;
        fs::create_directories(f.path() / "Interface");
        fs::create_directories(f.path() / c.databaseFolder);
        if (c.skin) touch(f.path() / "Interface" / "default.int");
        if (c.database) touch(f.path() / c.databaseFolder / "Corvanex.mdb");
        RecordingNotifier n;
        FakeStore s;
        AppState st;
        StartupHooks hooks;
        // Setting openSkinPackage makes this a front end that opens a skin; left unset, only the
        // database is required.
        if (c.opensSkin) hooks.openSkinPackage = [](const fs::path&) { return true; };
        Startup startup(st, s, n, hooks);
        const StartupResult r = startup.run(f.path(), false);
        if (c.ok) {
            // A passed folder check with an empty store stops at NoCameras, which sets it apart
            // from FoldersMissing.
            EXPECT_EQ(r, StartupResult::NoCameras) << c.opensSkin << c.skin << c.database << c.databaseFolder;
            EXPECT_TRUE(n.texts().empty());
        } else {
            EXPECT_EQ(r, StartupResult::FoldersMissing) << c.opensSkin << c.skin << c.database;
            EXPECT_EQ(n.texts(), std::vector<std::string>{"Some Folders are missing, Please re-install Corvanex"});
        }
    }
}

TEST_F(StartupTest, FullSequenceInOrder)
{
    makeFolders();
    // "../escape" is not a safe file name, so no folder may be made for it while Door and Yard
    // still get theirs.
    store.names = {"Door", "../escape", "Yard"};
    Settings saved;
    saved.segmentMinutes = 12;
    saved.compressOptions.handler = 77;
    ASSERT_TRUE(saveSettings(saved, folder.path()));
    // Set before the run to show start-up resets it to zero while the saved segmentMinutes and
    // handler are read back.
    state.settings.compressOptions.bytesPerSecond = 1234;  // reset at start-up

    hooks.readStatusText = [&](const fs::path& package) -> std::optional<std::string> {
        steps.push_back("status:" + package.filename().string());
        return std::string("Welcome");
    };
    hooks.loadSchedule = [&] { steps.push_back("schedule"); };
    hooks.parseSkinDescription = [&] { steps.push_back("skin"); };
    hooks.loadBitmaps = [&] { steps.push_back("bitmaps"); };
    hooks.runFirstCameraDialog = [&] { steps.push_back("first"); };
    hooks.startScheduleTick = [&] { steps.push_back("tick"); };
    hooks.stopScheduleTick = [&] { steps.push_back("untick"); };
    // The checks sit inside the main window hook because the exit step empties the camera table
    // afterwards.
    hooks.runMainWindow = [&] {
        steps.push_back("main");
        EXPECT_TRUE(fs::is_directory(folder.path() / "video" / "Door"));
        EXPECT_TRUE(fs::is_directory(folder.path() / "video" / "Yard"));
        EXPECT_TRUE(fs::is_directory(folder.path() / "snapshots"));
        EXPECT_FALSE(fs::exists(folder.path() / "escape"));
        // Names and table of the one load are both in place, slot by slot.
        EXPECT_EQ(state.cameraCount(), 3);
        EXPECT_EQ(state.loadedRows.load(), 3);
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(state.cameraNameOf(slot), store.names[static_cast<size_t>(slot)]);
            const auto entry = state.cameraEntry(slot);
            ASSERT_TRUE(entry) << slot;
            EXPECT_EQ(entry->address, "10.0.0." + std::to_string(slot + 1) + ":80");
        }
    };

    EXPECT_EQ(run(), StartupResult::MainWindowClosed);
    // No first-camera dialog here: the store already has cameras; the tick is stopped only after
    // the main window returns.
    EXPECT_EQ(steps, (std::vector<std::string>{"status:default.int", "schedule", "skin", "bitmaps", "tick", "main",
                                               "untick"}));
    EXPECT_EQ(state.statusTextCopy(), "Welcome");
    EXPECT_EQ(state.settings.segmentMinutes, 12);
    EXPECT_EQ(state.settings.compressOptions.handler, 77u);
    EXPECT_EQ(state.settings.compressOptions.bytesPerSecond, 0u);
    EXPECT_EQ(state.cameraTable.count, 0);  // the exit step empties the table
    EXPECT_EQ(state.programFolder, folder.path());
    // Only the video folder, its two safe camera folders and snapshots were made.
    int videoEntries = 0;
    // Two entries, Door and Yard; the rejected name made nothing under video.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path() / "video")) ++videoEntries;
    EXPECT_EQ(videoEntries, 2);
}

TEST_F(StartupTest, FirstRunWithoutCamerasEndsQuietly)
{
    makeFolders();
    hooks.runFirstCameraDialog = [&] { steps.push_back("first"); };
    hooks.runMainWindow = [&] { steps.push_back("main"); };
    EXPECT_EQ(run(), StartupResult::NoCameras);
    EXPECT_EQ(steps, std::vector<std::string>{"first"});
    EXPECT_TRUE(notifier.texts().empty());
    // Ending without cameras creates no video folder.
    EXPECT_FALSE(fs::exists(folder.path() / "video"));
}

// A database that cannot be read is told and ends start-up: no first-camera
// dialog offers to add cameras to it, no main window runs.
TEST_F(StartupTest, UnreadableDatabaseIsToldAndIsNotAnEmptyOne)
{
    makeFolders();
    store.error = "The camera database Database/Corvanex.mdb cannot be opened or read: file is not a database";
    hooks.runFirstCameraDialog = [&] { steps.push_back("first"); };
    hooks.runMainWindow = [&] { steps.push_back("main"); };
    EXPECT_EQ(run(), StartupResult::DatabaseUnreadable);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{store.error});
    EXPECT_FALSE(fs::exists(folder.path() / "video"));

    // Read well at first, unreadable after the first-camera dialog (the
    // disk went away meanwhile): still not "no camera".
    steps.clear();
    store.error.clear();
    // The store has no names, so the count is zero and the dialog runs; it then sets the error, so
    // the count taken after the dialog must be checked for a read error rather than read as still
    // empty.
    hooks.runFirstCameraDialog = [&] {
        steps.push_back("first");
        store.error = "The camera database Database/Corvanex.mdb cannot be opened or read: disk I/O error";
    };
    EXPECT_EQ(run(), StartupResult::DatabaseUnreadable);
    EXPECT_EQ(steps, std::vector<std::string>{"first"});
}

TEST_F(StartupTest, FirstRunDialogAddsCameras)
{
    makeFolders();
    // The dialog fills the store, so the count after it is one and the run reaches the main
    // window.
    hooks.runFirstCameraDialog = [&] { store.names = {"New"}; };
    hooks.runMainWindow = [&] { steps.push_back("main"); };
    EXPECT_EQ(run(), StartupResult::MainWindowClosed);
    EXPECT_EQ(steps, std::vector<std::string>{"main"});
    EXPECT_TRUE(fs::is_directory(folder.path() / "snapshots"));
}

TEST(ProgramFolder, SafeFileNames)
{
    using namespace std::string_literals;
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"Front door", true},
        {"cam-1.b", true},
        {"x..y", true},  // dots inside a name lead nowhere
        {"..bmp", true},
        {"...", true},
        {" ", true},
        {"Kamera T\xc3\xbcr", true},  // UTF-8 bytes are not control characters
        {std::string(maxFileNameBytes, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"/", false},
        {"a/b", false},
        {"../x", false},
        {"/etc", false},
        {"a\\b", false},
        {"..\\x", false},
        {"a\0b"s, false},
        {"\0"s, false},
        {"tab\tname", false},
        {"line\nfeed", false},
        {"carriage\rreturn", false},
        {"\x1b[31mred", false},
        {"del\x7f", false},
        {std::string(maxFileNameBytes + 1, 'a'), false},
    };
    // The name is printed in quotes on failure so empty names and spaces stay visible; exactly
    // maxFileNameBytes bytes pass and one more fails.
    for (const auto& c : cases) EXPECT_EQ(isSafeFileName(c.name), c.safe) << '"' << c.name << '"';
}

TEST_F(StartupTest, UnopenableSkinEndsWithMessageNamingTheFile)
{
    // Another package satisfies the folder check, but the one in use is gone.
    fs::create_directories(folder.path() / "Interface");
    touch(folder.path() / "Interface" / "other.int");
    touch(folder.path() / "Database" / "Corvanex.mdb");
    store.names = {"a"};
    fs::path asked;
    // Records which package was asked for and answers by whether it exists; other.int alone
    // satisfies the folder check while default.int is absent.
    hooks.openSkinPackage = [&](const fs::path& package) {
        asked = package;
        return fs::exists(package);
    };
    hooks.parseSkinDescription = [&] { steps.push_back("skin"); };
    hooks.runMainWindow = [&] { steps.push_back("main"); };
    // The missing package ends start-up before the skin description is parsed or the main window
    // runs.
    EXPECT_EQ(run(), StartupResult::SkinMissing);
    EXPECT_EQ(asked, folder.path() / "Interface" / "default.int");
    ASSERT_EQ(notifier.texts().size(), 1u);
    EXPECT_NE(notifier.texts()[0].find("Interface/default.int"), std::string::npos) << notifier.texts()[0];
    EXPECT_TRUE(steps.empty());

    // With the package present the sequence goes on.
    touch(folder.path() / "Interface" / "default.int");
    // The same fixture runs again, so steps keeps appending: skin, then main.
    EXPECT_EQ(run(), StartupResult::MainWindowClosed);
    EXPECT_EQ(steps, (std::vector<std::string>{"skin", "main"}));
}
