// The real program's exit status, one case per code (ExitCodes.h), and the
// places that name the codes: --help, corvanex(1) and the recorder units,
// read as text (no systemd here).
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "CameraSimulator.h"
#include "ExitCodes.h"
#include "SingleInstance.h"
#include "support/ProgramRun.h"
#include "support/StreamCamera.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace cx::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string faultPreload = CX_FAULT_PRELOAD;

// A program folder made by the folder tool, without cameras.
void makeProgramFolder(const fs::path& folder)
{
    ASSERT_EQ(prepareProgramFolder(folder, {}, CX_PROGRAM_FOLDER), "");
}

fs::path databaseOf(const fs::path& folder)
{
    return folder / "Database" / "Corvanex.mdb";
}

}  // namespace

TEST(ExitCodes, EachOutcomeEndsWithItsCode)
{
    TempFolder work;
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;  // makes the folder the program starts in
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int code;
        std::string err;  // found in standard error; empty: standard error is empty
    } cases[] = {
        {"wrong option", makeProgramFolder, {"--no-window", "--bogus"}, {}, exitCode::wrongCommandLine,
         "unknown option --bogus"},
        {"option where the folder belongs", makeProgramFolder, {"--folder", "--no-window"}, {},
         exitCode::wrongCommandLine, "--folder needs a folder"},
        {"folder that cannot be made", [](const fs::path& f) { std::ofstream(f.parent_path() / "file") << "x"; },
         {"--no-window", "--folder", (work.path() / "file" / "x").string()}, {}, exitCode::unusableFolder,
         "cannot work in"},
        {"folder without its database", [](const fs::path& f) { std::ofstream(f / "notes.txt") << "mine"; },
         {"--no-window"}, {}, exitCode::unusableFolder, "Some Folders are missing"},
        {"no camera configured", makeProgramFolder, {"--no-window"}, {}, exitCode::clean,
         "no camera is configured"},
        {"database that is not one",
         [](const fs::path& f) {
             makeProgramFolder(f);
             std::ofstream(databaseOf(f), std::ios::trunc) << std::string(4096, 'x');
         },
         {"--no-window"}, {}, exitCode::databaseUnreadable,
         "The camera database Database/Corvanex.mdb cannot be opened or read: "},
        {"database cut to nothing",
         [](const fs::path& f) {
             makeProgramFolder(f);
             fs::resize_file(databaseOf(f), 0);
         },
         {"--no-window"}, {}, exitCode::databaseUnreadable, "cannot be opened or read"},
        {"database without the camera table",
         [](const fs::path& f) {
             makeProgramFolder(f);
             const std::string drop = "sqlite3 '" + databaseOf(f).string() + "' 'DROP TABLE configurationCX'";
             ASSERT_EQ(std::system(drop.c_str()), 0);
         },
         {"--no-window"}, {}, exitCode::databaseUnreadable, "cannot be opened or read"},
        // A network share without locks: refused, not taken for "alone".
        {"folder lock refused", makeProgramFolder, {"--no-window"},
         {{"LD_PRELOAD", faultPreload}, {"CX_FAULT_FLOCK_ERRNO", std::to_string(ENOLCK)}}, exitCode::lockFailed,
         "cannot lock the folder: No locks available; not started"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = work.path() / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        c.prepare(folder);
        const std::string before = readText(databaseOf(folder));
        const Outcome o = runProgramIn(CORVANEX_BINARY, folder, c.args, c.env);
        EXPECT_EQ(o.code, c.code) << o.err;
        if (c.err.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        }
        // A database that cannot be read is left as it was found.
        if (c.code == exitCode::databaseUnreadable) {
            EXPECT_EQ(readText(databaseOf(folder)), before);
        }
    }
}

TEST(ExitCodes, AnotherCopyInTheFolderIsACleanEnd)
{
    TempFolder work;
    const fs::path folder = work.path() / "program";
    makeProgramFolder(folder);
    SingleInstance first(folder);
    ASSERT_TRUE(first.held());
    const Outcome o = runProgramIn(CORVANEX_BINARY, folder, {"--no-window"});
    EXPECT_EQ(o.code, exitCode::clean);
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(fs::exists(folder / "video")) << "it went past the lock";
}

// A disk that hangs while the recorder runs: SIGTERM still ends it, after
// its stop time and with the code that says a camera or disk was left
// behind (a service manager then knows the stop was not clean).
TEST(ExitCodes, AStopPastItsDeadlineEndsWithItsCode)
{
    TempFolder work;
    sim::CameraSimulator simulator;
    const int port = simulator.add(model101Stream(25));
    ASSERT_NE(port, 0);
    const fs::path program = work.path() / "program";
    ASSERT_EQ(prepareProgramFolder(program, {{"Gate", port, 101}}, CX_PROGRAM_FOLDER), "");
    const fs::path hang = work.path() / "hang";
    const fs::path err = work.path() / "err.txt";
    pid_t pid = spawnWithEnvironment(program, {CORVANEX_BINARY, "--no-window"},
                                     {{"LD_PRELOAD", faultPreload}, {"CX_FAULT_HANG_WRITES", hang.string()}},
                                     work.path() / "out.txt", err);
    ChildGuard guard{pid};
    ASSERT_GT(pid, 0);
    auto recorded = [&] {
        uintmax_t n = 0;
        for (const auto& f : recordingsIn(program / "video" / "Gate")) n += fs::file_size(f);
        return n;
    };
    bool recording = false;
    for (int i = 0; i < 1500 && !recording; ++i) {
        std::this_thread::sleep_for(10ms);
        recording = recorded() > 100'000;
    }
    ASSERT_TRUE(recording) << readText(err);
    // The disk hangs: the size stops growing once the camera sits in a write.
    std::ofstream(hang).close();
    uintmax_t size = recorded();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(50ms);
        const uintmax_t now = recorded();
        if (now == size && i > 5) break;
        size = now;
    }
    ::kill(pid, SIGTERM);
    const int status = waitForExit(pid, 20s);
    ASSERT_NE(status, -1) << "still running 20 s after SIGTERM";
    pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), exitCode::stopTooLate) << readText(err);
    EXPECT_NE(readText(err).find("did not stop in time"), std::string::npos) << readText(err);
    fs::remove(hang);
}

TEST(ExitCodes, HelpManualPageAndUnitsNameTheSameCodes)
{
    TempFolder work;
    const Outcome help = runProgramIn(CORVANEX_BINARY, work.path(), {"--help"});
    ASSERT_EQ(help.code, exitCode::clean);
    for (const auto& m : exitCode::meanings) {
        SCOPED_TRACE(m.code);
        EXPECT_NE(help.out.find("  " + std::to_string(m.code) + "  " + m.text + "\n"), std::string::npos)
            << help.out;
    }

    // The manual page's EXIT STATUS section: one ".TP/.B N" entry per code, in order.
    const std::string manual = readText(fs::path(CX_DIST_DIR) / "corvanex.1");
    const size_t begin = manual.find(".SH EXIT STATUS\n");
    ASSERT_NE(begin, std::string::npos);
    const size_t end = manual.find("\n.SH ", begin + 1);
    const std::string section = manual.substr(begin, end - begin);
    std::vector<int> listed;
    const std::regex entry(R"(\.TP\n\.B (\d+)\n)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), entry); it != std::sregex_iterator(); ++it)
        listed.push_back(std::stoi((*it)[1]));
    std::vector<int> codes;
    for (const auto& m : exitCode::meanings) codes.push_back(m.code);
    EXPECT_EQ(listed, codes) << section;

    // Both units restart on failure, but not after a wrong command line,
    // and give the stop more than the program's own 2 s.
    for (const char* unit : {"corvanex.service", "corvanex-user.service"}) {
        SCOPED_TRACE(unit);
        const std::string text = readText(fs::path(CX_DIST_DIR) / unit);
        auto value = [&](const std::string& key) {
            std::smatch m;
            const std::regex line("(^|\n)" + key + "=([^\n]*)");
            return std::regex_search(text, m, line) ? m[2].str() : std::string("(none)");
        };
        EXPECT_EQ(value("Restart"), "on-failure");
        EXPECT_EQ(value("RestartPreventExitStatus"), std::to_string(exitCode::wrongCommandLine));
        EXPECT_EQ(value("KillSignal"), "SIGTERM");
        EXPECT_GT(std::stoi(value("TimeoutStopSec")), 2);
    }
}
