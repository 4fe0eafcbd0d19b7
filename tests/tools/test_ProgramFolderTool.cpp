// The program-folder tool as a service's administrator runs it: RTSP
// cameras from its command line, stored as the camera dialogs store them,
// and refused with a reason before anything is made when they cannot be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CameraDatabase.h"
#include "CameraFieldLimits.h"
#include "MotionSettings.h"
#include "RtspSettingsCheck.h"
#include "SingleInstance.h"
#include "support/TempFolder.h"

using namespace cx;
using cx::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// The outcome of one run of the tool: its exit code and every byte it wrote to standard error, so
// a test can check both the code and the exact reason given.
struct ToolRun {
    int code = -1;  // exit code; -1 when it did not end normally
    std::string err;
};

// Runs the tool with `args` after its own name, standard error captured,
// in `cwd` when one is given.
ToolRun runTool(const std::vector<std::string>& args, const fs::path& errFile, const fs::path& cwd = {})
{
    // The tool's path is both the file handed to execv and argv[0]; the caller's arguments follow
    // it unchanged, so empty strings and values beginning with dashes reach the tool exactly as
    // written.
    std::vector<std::string> argv{CX_PROGRAM_FOLDER};
    argv.insert(argv.end(), args.begin(), args.end());
    // The child process changes directory first when asked to. It exits with 126 if that fails and
    // with 127 if execv fails, so neither case can pass as the 0, 1 or 2 the tests expect.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // Standard error is truncated on each run, so the file holds only this run's messages.
        // Standard input and output go to /dev/null, so the tool can never wait on the terminal or
        // mix its output into the test log.
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(err, 2);
        // execv wants a null-terminated array of mutable char pointers; data() on each string
        // gives them, and the strings in argv outlive the call because the child never returns
        // from this scope.
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    // The parent process reads the error file only after waitpid returns, so the whole of the
    // child's standard error is already written and closed.
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(errFile);
    ToolRun run;
    // The file is read byte for byte, newlines included, because the tests compare whole messages
    // or their exact prefixes.
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A child ended by a signal leaves code at -1, which matches none of the exit codes the tests
    // expect.
    if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
    return run;
}

// Each test gets a fresh temporary folder. The program folder is a path inside it that the fixture
// never creates, so a test can prove the tool made nothing.
class ProgramFolderTool : public ::testing::Test {
protected:
    // The program folder goes in as the first argument, where the tool requires it (an option in
    // that place is refused, as the arguments test shows). Every run reuses the same err.txt,
    // which each run truncates.
    ToolRun run(std::vector<std::string> args)
    {
        args.insert(args.begin(), dir.string());
        return runTool(args, work.path() / "err.txt");
    }
    // work is declared before dir, so it is constructed first and dir's initializer can call
    // work.path().
    TempFolder work;
    fs::path dir = work.path() / "program";
};

}  // namespace

// A single command adds three cameras. Each value is taken exactly as given after its option, even
// one that looks like an option ("--x--", "-p w'"), an empty one, or one holding commas, quotes or
// spaces.
TEST_F(ProgramFolderTool, AddsRtspCamerasWithEveryValueAsGiven)
{
    // Options such as --sub-path, --login, --password and --udp attach to the nearest
    // --rtsp-camera before them. The third camera gives --password before --login, so their order
    // within a camera does not matter.
    const ToolRun r = run({"--rtsp-camera", "Gate, west", "192.168.1.30", "554", "/Streaming/Channels/101",
                       "--sub-path", "/Streaming/Channels/102", "--login", "ad,min", "--password", "",
                       "--camera", "Door", "10.0.0.5", "80", "101",
                       "--rtsp-camera", "Yard", "cam.local", "10554", "/live?a=1,b=2&c='3'", "--udp",
                       "--password", "-p w'", "--login", "--x--"});
    // Streaming r.err into the failure message shows the tool's own reason when the exit code is
    // not 0.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    CameraDatabase db(dir);
    const LoadedCameras loaded = db.loadCameras();
    ASSERT_EQ(loaded.names, (std::vector<std::string>{"Gate, west", "Door", "Yard"}));
    const CameraTable& t = loaded.table;
    // The two cameras added with --rtsp-camera are stored with type 2000, and the --camera one
    // keeps the 101 given on the command line.
    EXPECT_EQ(t.type, (std::vector<int32_t>{2000, 101, 2000}));
    EXPECT_EQ(t.address, (std::vector<std::string>{"192.168.1.30:554", "10.0.0.5:80", "cam.local:10554"}));
    EXPECT_EQ(t.login, (std::vector<std::string>{"ad,min", "", "--x--"}));
    EXPECT_EQ(t.password, (std::vector<std::string>{"", "", "-p w'"}));
    // The --camera row has no RTSP settings at all (nullopt). A missing --sub-path is stored as an
    // empty sub path, and the transport flag is true only where --udp was given.
    EXPECT_EQ(t.rtsp, (std::vector<std::optional<RtspSettings>>{
                          RtspSettings{"/Streaming/Channels/101", "/Streaming/Channels/102", false}, std::nullopt,
                          RtspSettings{"/live?a=1,b=2&c='3'", "", true}}));

    // Values at their limits are stored whole.
    const std::string name(cameraNameLimit, '\''), host(cameraHostLimit, 'h'), login(cameraLoginLimit, '\''),
        password(cameraPasswordLimit, '\''), path = "/" + std::string(streamPathLimit - 1, '\'');
    // 65535 is the highest port accepted; 65536 is refused in the next test.
    const ToolRun full = run({"--rtsp-camera", name, host, "65535", path, "--sub-path", path, "--login", login,
                              "--password", password});
    ASSERT_EQ(full.code, 0) << full.err;
    {
        CameraDatabase withFull(dir);
        const LoadedCameras l = withFull.loadCameras();
        // The fourth row is at index 3, after the three cameras from the first command.
        ASSERT_EQ(l.table.count, 4);
        EXPECT_EQ(l.names[3], name);
        EXPECT_EQ(l.table.address[3], host + ":65535");
        EXPECT_EQ(l.table.login[3], login);
        EXPECT_EQ(l.table.password[3], password);
        EXPECT_EQ(l.table.rtsp[3], (RtspSettings{path, path, false}));
    }

    // A camera whose name is taken is left as it is, as for --camera.
    const ToolRun again = run({"--rtsp-camera", "Yard", "10.0.0.9", "554", "/other"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "cx-program-folder: a camera named \"Yard\" is already there and is left as it is\n");
    CameraDatabase reread(dir);
    const LoadedCameras after = reread.loadCameras();
    EXPECT_EQ(after.table.count, 4);
    // Row 2 still holds Yard's first path and UDP, not "/other", so the duplicate changed nothing.
    EXPECT_EQ(after.table.rtsp[2], (RtspSettings{"/live?a=1,b=2&c='3'", "", true}));
}

TEST_F(ProgramFolderTool, RefusesWhatCannotBeAnRtspCameraBeforeMakingAnything)
{
    // The good values are the base of most refused cases. Running them last, and seeing them
    // succeed, shows the refusals came from the bad values and not from the folder.
    const std::vector<std::string> good{"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;  // what standard error says, from its start
    } cases[] = {
        {"main path without slash", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "Streaming/101"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + rtspMainPathSlashText + "\n"},
        {"empty main path", {"--rtsp-camera", "Gate", "10.0.0.7", "554", ""},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + rtspMainPathMissingText + "\n"},
        {"sub path without slash", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--sub-path", "sub"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + rtspSubPathSlashText + "\n"},
        {"space in the path", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/ma in"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + rtspMainPathCharactersText + "\n"},
        {"colon in the login", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--login", "ad:min"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + rtspLoginColonText + "\n"},
        {"login of a colon alone", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--login", ":"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + rtspLoginColonText + "\n"},
        {"login one over its limit", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--login",
                                      std::string(cameraLoginLimit + 1, 'l')},
         "cx-program-folder: RTSP camera \"Gate\": " + tooLongText("login", cameraLoginLimit) + "\n"},
        {"password one over its limit", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--password",
                                         std::string(cameraPasswordLimit + 1, 'p')},
         "cx-program-folder: RTSP camera \"Gate\": " + tooLongText("password", cameraPasswordLimit) + "\n"},
        {"sub path one over its limit", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--sub-path",
                                         "/" + std::string(streamPathLimit, 's')},
         "cx-program-folder: RTSP camera \"Gate\": " + tooLongText("sub stream path", streamPathLimit) + "\n"},
        {"host of another model one over its limit", {"--camera", "Door", std::string(cameraHostLimit + 1, 'h'),
                                                      "80", "101"},
         "cx-program-folder: camera \"Door\": " + tooLongText("host", cameraHostLimit) + "\n"},
        {"name one over its limit", {"--camera", std::string(cameraNameLimit + 1, 'n'), "10.0.0.5", "80", "101"},
         "cx-program-folder: camera \"" + std::string(cameraNameLimit + 1, 'n') + "\": " +
             tooLongText("camera name", cameraNameLimit) + "\n"},
        {"port 0", {"--rtsp-camera", "Gate", "10.0.0.7", "0", "/main"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + portNumberText + "\n"},
        {"port too big", {"--rtsp-camera", "Gate", "10.0.0.7", "65536", "/main"},
         std::string("cx-program-folder: RTSP camera \"Gate\": ") + portNumberText + "\n"},
        {"empty host", {"--rtsp-camera", "Gate", "", "554", "/main"},
         "cx-program-folder: RTSP camera \"Gate\": the host is empty\n"},
        {"name of no folder", {"--rtsp-camera", "a/b", "10.0.0.7", "554", "/main"},
         "cx-program-folder: RTSP camera \"a/b\": the name cannot be a folder name\n"},
        {"second camera bad", {"--rtsp-camera", "A", "10.0.0.7", "554", "/main", "--rtsp-camera", "B", "h", "554", "x"},
         std::string("cx-program-folder: RTSP camera \"B\": ") + rtspMainPathSlashText + "\n"},
        {"login before any RTSP camera", {"--login", "x", "--rtsp-camera", "Gate", "10.0.0.7", "554", "/main"},
         "cx-program-folder: --login belongs to an --rtsp-camera before it\n"},
        {"udp after a camera of another model", {"--camera", "Door", "10.0.0.5", "80", "101", "--udp"},
         "cx-program-folder: --udp belongs to an --rtsp-camera before it\n"},
        {"RTSP by --camera", {"--camera", "Gate", "10.0.0.7", "554", "2000"},
         "cx-program-folder: camera \"Gate\": an RTSP camera is added with --rtsp-camera\n"},
        {"too few values", {"--rtsp-camera", "Gate", "10.0.0.7", "554"}, "usage: cx-program-folder DIR"},
        {"option without its value", {"--rtsp-camera", "Gate", "10.0.0.7", "554", "/main", "--sub-path"},
         "usage: cx-program-folder DIR"},
    };
    // For every case the exit code must be 2, standard error must begin with the expected text,
    // and the program folder must still not exist, so the refusal comes before anything is
    // created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, 2);
        // Only a prefix is compared, because the usage text continues after its first line. If err
        // is shorter, substr returns all of it and the comparison fails.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        // dir was never created in this test, so any folder the tool made on a refused command
        // would show up here.
        EXPECT_FALSE(fs::exists(dir));
    }
    // The same with good values makes the folder.
    const ToolRun r = run(good);
    EXPECT_EQ(r.code, 0) << r.err;
    // The database file inside the Database subfolder shows the tool really built the program
    // folder from these values.
    EXPECT_TRUE(fs::exists(dir / "Database" / "Corvanex.mdb"));
}

namespace {

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector, since the
// stream's buffer yields no characters.
std::vector<uint8_t> fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with exactly these bytes, truncating whatever was there before.
void writeBytes(const fs::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(ProgramFolderTool, MotionOptionsSetWhatTheySay)
{
    // 4 + 40 + 4 = 48 hexadecimal digits, the length --zone requires (the 47-digit case below is
    // refused).
    const std::string zone = "F0F0" + std::string(40, '0') + "000f";
    // --motion can name a camera added earlier in the same command, here one whose name contains
    // an apostrophe.
    ASSERT_EQ(run({"--camera", "Door", "10.0.0.5", "80", "101", "--rtsp-camera", "Gate's", "10.0.0.7", "554", "/main",
                   "--motion", "Gate's", "--detect", "on", "--sensitivity", "80", "--zone", zone, "--pre", "0",
                   "--post", "600", "--record-on-motion", "on"})
                  .code,
              0);
    // The braced values match the options in the order given: detect on, sensitivity 80, the zone,
    // pre 0 and post 600 (the low and high ends of their ranges), and record-on-motion on.
    const MotionSettings gate{true, 80, *motionZoneFromText(zone), 0, 600, true};
    {
        CameraDatabase db(dir);
        EXPECT_EQ(db.motionSettings("Gate's"), gate);
        // A camera never named by --motion reads back as default-constructed settings.
        EXPECT_EQ(db.motionSettings("Door"), MotionSettings{});
    }

    // The values not given stay as stored (or at their defaults); every
    // --motion takes the values after it.
    const ToolRun r = run({"--motion", "Gate's", "--sensitivity", "1", "--detect", "off", "--motion", "Door", "--zone",
                           "none", "--post", "1", "--motion", "Gate's", "--zone", "all"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    CameraDatabase db(dir);
    MotionSettings gateAfter = gate;
    gateAfter.sensitivity = 1;
    gateAfter.detect = false;
    // "all" reads back as every zone cell set, and "none" (Door's zone) as every cell cleared.
    gateAfter.zone.set();
    EXPECT_EQ(db.motionSettings("Gate's"), gateAfter);
    // Door starts from the defaults, since its motion settings were never stored before this
    // command.
    MotionSettings door;
    door.zone.reset();
    door.postSeconds = 1;
    EXPECT_EQ(db.motionSettings("Door"), door);
    // The RTSP options before a --motion still belong to their camera.
    const ToolRun rtsp = run({"--rtsp-camera", "Yard", "h", "554", "/m", "--udp", "--motion", "Yard", "--pre", "30",
                              "--login", "x"});
    EXPECT_EQ(rtsp.code, 2);
    EXPECT_EQ(rtsp.err, "cx-program-folder: --login belongs to an --rtsp-camera before it\n");
    // The same command without the --login succeeds, and the --udp given before --motion still
    // reaches Yard's row.
    ASSERT_EQ(run({"--rtsp-camera", "Yard", "h", "554", "/m", "--udp", "--motion", "Yard", "--pre", "30"}).code, 0);
    CameraDatabase reread(dir);
    const LoadedCameras loaded = reread.loadCameras();
    // Names read back in the order the cameras were added over the runs.
    ASSERT_EQ(loaded.names, (std::vector<std::string>{"Door", "Gate's", "Yard"}));
    EXPECT_EQ(loaded.table.rtsp[2], (RtspSettings{"/m", "", true}));
    MotionSettings yard;
    yard.preSeconds = 30;
    // Yard's motion settings differ from the defaults only in the 30 given by --pre.
    EXPECT_EQ(loaded.table.motion[2], yard);
}

// A bad value or an unknown camera ends the command before anything is
// stored: the database and the settings file stay byte for byte.
TEST_F(ProgramFolderTool, RefusesBadMotionAndModeValuesWithoutStoringAnything)
{
    // The setup stores Door with detect on and sets the recording mode, so both the database and
    // the settings file exist to be compared byte for byte.
    ASSERT_EQ(run({"--camera", "Door", "10.0.0.5", "80", "101", "--motion", "Door", "--detect", "on",
                   "--recording-mode", "schedule"})
                  .code,
              0);
    const fs::path database = dir / "Database" / "Corvanex.mdb";
    const fs::path settings = dir / "Configuration.cvx";
    const std::vector<uint8_t> databaseBefore = fileBytes(database);
    const std::vector<uint8_t> settingsBefore = fileBytes(settings);
    // fileBytes returns empty for a missing file, so this check proves the settings file exists
    // before the comparisons below depend on it.
    ASSERT_FALSE(settingsBefore.empty());
    const std::string prefix = "cx-program-folder: --motion \"Door\": ";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"sensitivity 0", {"--motion", "Door", "--sensitivity", "0"},
         prefix + "--sensitivity must be a whole number from 1 to 100, not \"0\"\n"},
        {"sensitivity 101", {"--motion", "Door", "--sensitivity", "101"},
         prefix + "--sensitivity must be a whole number from 1 to 100, not \"101\"\n"},
        {"sensitivity not a number", {"--motion", "Door", "--sensitivity", "5x"},
         prefix + "--sensitivity must be a whole number from 1 to 100, not \"5x\"\n"},
        {"sensitivity empty", {"--motion", "Door", "--sensitivity", ""},
         prefix + "--sensitivity must be a whole number from 1 to 100, not \"\"\n"},
        {"pre -1", {"--motion", "Door", "--pre", "-1"},
         prefix + "--pre must be a whole number from 0 to 30, not \"-1\"\n"},
        {"pre 31", {"--motion", "Door", "--pre", "31"},
         prefix + "--pre must be a whole number from 0 to 30, not \"31\"\n"},
        {"post 0", {"--motion", "Door", "--post", "0"},
         prefix + "--post must be a whole number from 1 to 600, not \"0\"\n"},
        {"post 601", {"--motion", "Door", "--post", "601"},
         prefix + "--post must be a whole number from 1 to 600, not \"601\"\n"},
        {"zone one digit short", {"--motion", "Door", "--zone", std::string(47, 'F')},
         prefix + "--zone must be all, none or 48 hexadecimal digits, not \"" + std::string(47, 'F') + "\"\n"},
        {"zone not hexadecimal", {"--motion", "Door", "--zone", std::string(47, 'F') + "G"},
         prefix + "--zone must be all, none or 48 hexadecimal digits, not \"" + std::string(47, 'F') + "G\"\n"},
        {"detect yes", {"--motion", "Door", "--detect", "yes"}, prefix + "--detect must be on or off, not \"yes\"\n"},
        {"record on motion 1", {"--motion", "Door", "--record-on-motion", "1"},
         prefix + "--record-on-motion must be on or off, not \"1\"\n"},
        {"a good value before a bad one", {"--motion", "Door", "--detect", "off", "--post", "0"},
         prefix + "--post must be a whole number from 1 to 600, not \"0\"\n"},
        {"unknown camera", {"--motion", "Gate", "--detect", "on"},
         "cx-program-folder: --motion \"Gate\": there is no camera of that name\n"},
        {"unknown camera with a camera added", {"--camera", "Hall", "10.0.0.6", "80", "101", "--motion", "Gate"},
         "cx-program-folder: --motion \"Gate\": there is no camera of that name\n"},
        {"value without --motion", {"--detect", "on", "--motion", "Door"},
         "cx-program-folder: --detect belongs to a --motion before it\n"},
        {"value after a camera", {"--motion", "Door", "--camera", "Hall", "10.0.0.6", "80", "101", "--pre", "3"},
         "cx-program-folder: --pre belongs to a --motion before it\n"},
        {"recording mode", {"--recording-mode", "always"},
         "cx-program-folder: --recording-mode must be manual or schedule, not \"always\"\n"},
        {"value missing", {"--motion", "Door", "--post"}, "usage: cx-program-folder DIR"},
        {"name missing", {"--motion"}, "usage: cx-program-folder DIR"},
    };
    // After every refused case the exit code is 2 and both files are byte for byte as before. This
    // holds even for "a good value before a bad one", where --detect off is not stored either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(fileBytes(database), databaseBefore);
        EXPECT_EQ(fileBytes(settings), settingsBefore);
    }
    // Door still has detect on from the setup and defaults otherwise, so none of the refused
    // commands left a trace.
    MotionSettings door;
    door.detect = true;
    EXPECT_EQ(CameraDatabase(dir).motionSettings("Door"), door);

    // Into a folder that is not there yet: not made at all.
    const fs::path fresh = work.path() / "fresh";
    // runTool is called directly so the folder argument can be a path that does not exist. No
    // camera can be found there, and the tool does not create the folder while refusing.
    const ToolRun r = runTool({fresh.string(), "--motion", "Door", "--detect", "on"}, work.path() / "err.txt");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cx-program-folder: --motion \"Door\": there is no camera of that name\n");
    EXPECT_FALSE(fs::exists(fresh));
}

// The recording mode is the one value of the settings file it changes:
// whatever the other bytes hold (value 0 included, which the program
// never reads back), they stay as they are.
TEST_F(ProgramFolderTool, RecordingModeChangesOnlyItsValue)
{
    // With only the folder argument the tool builds the folder, including its settings file.
    ASSERT_EQ(run({}).code, 0);
    const fs::path settings = dir / "Configuration.cvx";
    // 184 bytes is the size of the settings file the tool writes for a new folder (checked below).
    // The fill makes neighbouring bytes differ, so any byte rewritten by mistake would show.
    std::vector<uint8_t> original(184);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 37 + 11);
    // Bytes 12 to 15 hold the recording mode, as the check on a new folder's file shows. Here they
    // are zeroed to the value 0.
    for (size_t i = 12; i < 16; ++i) original[i] = 0;
    writeBytes(settings, original);

    ASSERT_EQ(run({"--recording-mode", "schedule"}).code, 0);
    std::vector<uint8_t> expected = original;
    // schedule writes a 1 into byte 12, and every other byte stays as written.
    expected[12] = 1;
    EXPECT_EQ(fileBytes(settings), expected);
    ASSERT_EQ(run({"--recording-mode", "manual"}).code, 0);
    // manual puts the 0 back, so the file is exactly the original again.
    EXPECT_EQ(fileBytes(settings), original);

    // With --record-all-day the mode given decides, wherever it stands.
    ASSERT_EQ(run({"--recording-mode", "manual", "--record-all-day"}).code, 0);
    // Byte 12 stays 0, so --record-all-day given after --recording-mode manual does not switch the
    // mode to schedule.
    EXPECT_EQ(fileBytes(settings)[12], 0);
    ASSERT_EQ(run({"--recording-mode", "schedule"}).code, 0);
    EXPECT_EQ(fileBytes(settings)[12], 1);

    // A folder without a settings file gets the program's own.
    const fs::path other = work.path() / "other";
    // The folder "other" does not exist yet. The tool creates it with its own settings file and
    // then applies the mode.
    ASSERT_EQ(runTool({other.string(), "--recording-mode", "schedule"}, work.path() / "err.txt").code, 0);
    const std::vector<uint8_t> made = fileBytes(other / "Configuration.cvx");
    ASSERT_EQ(made.size(), 184u);
    // The four mode bytes read 1, 0, 0, 0: the value 1 with its low byte first.
    EXPECT_EQ(std::vector<uint8_t>(made.begin() + 12, made.begin() + 16), (std::vector<uint8_t>{1, 0, 0, 0}));
}

// The running program writes its settings, timetable and cameras back:
// while it holds the folder's lock, every change to them is refused before
// anything is written, and taken once the lock is free.
TEST_F(ProgramFolderTool, RefusesChangesWhileCorvanexRunsInTheFolder)
{
    // This creates the folder with one camera before the lock is taken, so the snapshots below
    // have files to compare.
    ASSERT_EQ(run({"--camera", "Door", "10.0.0.5", "80", "101"}).code, 0);
    // Each kind of change the tool can make is tried once.
    const std::vector<std::vector<std::string>> changes{
        {"--camera", "Gate", "10.0.0.6", "80", "101"},
        {"--rtsp-camera", "Yard", "10.0.0.7", "554", "/main"},
        {"--motion", "Door", "--detect", "on"},
        {"--recording-mode", "schedule"},
        {"--record-all-day"},
    };
    // Captures the bytes of the settings file, the hours file and the database. A file that does
    // not exist reads as empty and is compared just the same.
    auto snapshot = [&] {
        std::vector<std::vector<uint8_t>> files;
        for (const char* name : {"Configuration.cvx", "hours.dat", "Database/Corvanex.mdb"})
            files.push_back(fileBytes(dir / name));
        return files;
    };
    {
        // SingleInstance takes the folder's lock in this process, the way a running program would.
        // held() confirms the lock was taken, and it is released when the scope ends.
        SingleInstance program(dir);
        ASSERT_TRUE(program.held());
        const auto before = snapshot();
        for (const auto& args : changes) {
            SCOPED_TRACE(args.front());
            const ToolRun r = run(args);
            // A held lock gives exit code 1, distinct from the 2 that bad arguments give.
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "cx-program-folder: Corvanex is running in this folder; stop it first\n");
            EXPECT_EQ(snapshot(), before);
        }
        // Only asking for the folder changes nothing: allowed.
        const ToolRun r = run({});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(snapshot(), before);
    }
    // With the lock released, the same five changes run in order and all succeed.
    for (const auto& args : changes) {
        SCOPED_TRACE(args.front());
        const ToolRun r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
    }
    CameraDatabase db(dir);
    // Door plus the Gate and Yard added by the changes make three cameras, and Door's detect is on
    // from the --motion change.
    EXPECT_EQ(db.countCameras(), 3);
    EXPECT_TRUE(db.motionSettings("Door").detect);
}

TEST(ProgramFolderToolArguments, RefusesAnOptionWhereTheFolderBelongs)
{
    TempFolder work;
    const std::vector<std::vector<std::string>> cases{
        {"--demo-if-empty"}, {"--recording-mode", "schedule"}, {"--motion", "Door", "--detect", "on"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        // Run where a wrongly made folder would land.
        const ToolRun r = runTool(args, work.path() / "err.txt", work.path());
        EXPECT_EQ(r.code, 2);
        // rfind(text, 0) == 0 is true only when err begins with text.
        EXPECT_EQ(r.err.rfind("cx-program-folder: the program folder comes first, not \"" + args.front() + "\"", 0), 0u)
            << r.err;
        EXPECT_FALSE(fs::exists(work.path() / args.front()));
    }
    // A folder whose name starts with a dash is still reachable.
    const ToolRun r = runTool({(work.path() / "-odd").string(), "--demo-if-empty"}, work.path() / "err.txt");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(work.path() / "-odd" / "Database" / "Corvanex.mdb"));
}

TEST(ProgramFolderToolHelp, TellsEveryOptionOnStandardOutput)
{
    TempFolder work;
    const fs::path out = work.path() / "out.txt";
    // Only standard output is redirected here; standard error and input are inherited from the
    // test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::execl(CX_PROGRAM_FOLDER, CX_PROGRAM_FOLDER, "--help", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Help must end normally with exit code 0, and not through the usage error's code 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Both option names and the range texts for sensitivity, pre and post must appear in the help
    // text.
    for (const char* option : {"--skin", "--camera", "--rtsp-camera", "--sub-path", "--udp", "--motion", "--detect",
                               "--sensitivity", "--zone", "--pre", "--post", "--record-on-motion", "--recording-mode",
                               "--demo-if-empty", "--record-all-day", "1 (least) to 100", "0 to 30", "1 to 600"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_FALSE(fs::exists(work.path() / "--help"));
}
