#pragma once
// What corvanex's exit status tells, for both runs. A service manager
// restarts on a non-zero status, so 0 is kept for ends a restart would
// only repeat (another copy has the folder, no camera to record) and every
// failure a restart may mend (a disk mounted late, a busy database) has a
// code of its own. --help, corvanex(1) and the recorder units name these.

#include "Startup.h"

namespace cx::exitCode {

inline constexpr int clean = 0;             // stopped; another copy runs; no camera configured
inline constexpr int unusableFolder = 1;    // the program folder cannot be made, entered or lacks its files
inline constexpr int wrongCommandLine = 2;  // nothing was started; a restart cannot mend it
inline constexpr int databaseUnreadable = 3;  // the camera database cannot be opened or read
inline constexpr int lockFailed = 4;        // the folder lock could not be taken (not: another copy holds it)
inline constexpr int stopTooLate = 5;       // a camera or disk did not let go within the stop time

struct Meaning {
    int code;
    const char* text;
};

// In code order, as --help and the manual page list them.
inline constexpr Meaning meanings[] = {
    {clean, "stopped by SIGTERM or SIGINT, another copy runs in the folder, or no camera is configured"},
    {unusableFolder, "the program folder cannot be made or entered, or its files are missing"},
    {wrongCommandLine, "the command line is wrong"},
    {databaseUnreadable, "the camera database cannot be opened or read"},
    {lockFailed, "the program folder cannot be locked (for a reason other than another copy)"},
    {stopTooLate, "a camera or disk did not let go within the stop time; recordings left as a crash leaves them"},
};

// The status that start-up's outcome ends the program with.
constexpr int of(StartupResult result)
{
    switch (result) {
    case StartupResult::FoldersMissing:
    case StartupResult::SkinMissing: return unusableFolder;
    case StartupResult::DatabaseUnreadable: return databaseUnreadable;
    case StartupResult::AnotherInstance:
    case StartupResult::NoCameras:
    case StartupResult::MainWindowClosed: return clean;
    }
    return clean;
}

}  // namespace cx::exitCode
