/*
 * Turns the program's arguments into a CommandLine. Known options set flags or the program folder,
 * and the first error stops the scan. Every other argument is passed on for Qt in a null-ended
 * list that starts with the program name. The environment is read only through the function handed
 * in. usageText builds the --help text and ends it with the exit codes from exitCode::meanings.
 */
#include "CommandLine.h"

#include <string_view>

#include "ExitCodes.h"

namespace cx {

// An empty path means neither variable holds an absolute path, and the caller reports it; with
// XDG_DATA_HOME unset and HOME=/var/cam the result is /var/cam/.local/share/corvanex.
std::filesystem::path userProgramFolder(const char* (*environment)(const char*))
{
    // An XDG variable that is not absolute is to be ignored.
    const char* dataHome = environment("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::filesystem::path(dataHome) / "corvanex";
    const char* home = environment("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".local/share/corvanex";
    return {};
}

CommandLine parseCommandLine(int argc, char** argv, const char* (*environment)(const char*))
{
    CommandLine line;
    // argv[0] stays first, where Qt looks for the program name; with argc 0 the list holds only
    // the closing null.
    if (argc > 0) line.qtArguments.push_back(argv[0]);
    bool folderGiven = false;
    // --folder DIR, --folder=DIR and --user-folder all pass through here, so naming the folder a
    // second time in any of these ways is an error. On error the folder is still stored, but the
    // scan stops and main ends before using it.
    auto setFolder = [&](std::filesystem::path folder, std::string_view option) {
        if (folderGiven) line.error = "the program folder is given twice";
        else if (folder.empty()) line.error = std::string(option) + " needs a folder";
        // A forgotten folder would make a folder named after the next option.
        else if (folder.native().starts_with('-'))
            line.error = std::string(option) + " needs a folder, not \"" + folder.string() +
                         "\" (a folder of that name is written ./" + folder.string() + ")";
        folderGiven = true;
        line.folder = std::move(folder);
    };
    // Scanning stops at the first error, so only that one is reported.
    for (int i = 1; i < argc && line.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--no-window") {
            line.noWindow = true;
        } else if (arg == "--debug") {
            line.debug = true;
        } else if (arg == "--folder") {
            // --folder as the last argument has no folder after it.
            if (i + 1 >= argc) {
                line.error = "--folder needs a folder";
                break;
            }
            setFolder(argv[++i], arg);
        } else if (arg.starts_with("--folder=")) {
            // 9 is the length of "--folder=": "--folder=/srv/cams" gives /srv/cams, and a bare
            // "--folder=" gives an empty path, which setFolder rejects.
            setFolder(std::string(arg.substr(9)), "--folder");
        } else if (arg == "--user-folder") {
            const auto folder = userProgramFolder(environment);
            if (folder.empty()) line.error = "--user-folder needs HOME or XDG_DATA_HOME";
            else setFolder(folder, arg);
        } else if (arg.starts_with("--")) {
            // Only double-dash options are checked against the known set.
            line.error = "unknown option " + std::string(arg);
        } else {
            // Everything else, including single-dash options such as -platform and their values,
            // goes to Qt in its original order.
            line.qtArguments.push_back(argv[i]);
        }
    }
    // The closing null lets the list serve as an argv; main passes its size minus one as argc.
    line.qtArguments.push_back(nullptr);
    return line;
}

std::string usageText()
{
    std::string text =
        "Usage: corvanex [--folder DIR | --user-folder] [--no-window] [--debug]\n"
           "       corvanex --help | --version\n"
           "\n"
           "Shows and records up to 16 network cameras (HTTP snapshots, MJPEG streams,\n"
           "a binary camera protocol and RTSP cameras): AVI files, or Matroska files\n"
           "for RTSP cameras, by hand, by a weekly timetable or on motion. The program\n"
           "folder holds the skins (Interface/), the camera database (Database/), the\n"
           "settings (Configuration.cvx), the timetable (hours.dat) and the recordings\n"
           "(video/).\n"
           "\n"
           "  --folder DIR    work in DIR instead of the current folder; a DIR that does\n"
           "                  not exist or is empty is made a new program folder (the\n"
           "                  shipped skins, no camera, default settings)\n"
           "  --user-folder   work in the per-user folder $XDG_DATA_HOME/corvanex\n"
           "                  (~/.local/share/corvanex), made as --folder makes one\n"
           "  --no-window     no window: record by the timetable or on motion until\n"
           "                  SIGTERM or SIGINT, which end it within 2 s (else status " +
        std::to_string(exitCode::stopTooLate) +
        ");\n"
           "                  messages go to standard error (the journal under systemd)\n"
           "  --debug         diagnostic lines (database statements) on standard error\n"
           "  --help          show this text and end\n"
           "  --version       show the version and end\n"
           "\n"
           "One copy runs per program folder: a second start in the same folder ends\n"
           "at once. Qt's own options (-platform NAME, ...) are passed on to Qt.\n"
           "\n"
           "Exit status:\n";
    // One line per entry in code order, for example "  5  a camera or disk did not let go...", so
    // the listed codes always match the constants.
    for (const auto& m : exitCode::meanings) text += "  " + std::to_string(m.code) + "  " + m.text + "\n";
    return text;
}

}  // namespace cx
