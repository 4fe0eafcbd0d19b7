// Makes a ready program folder: Interface/ (with the given skin packages),
// Database/Corvanex.mdb holding an empty camera table, and optionally
// cameras for a demonstration run; sets cameras' motion settings and the
// recording mode. `cx-program-folder --help` tells every option.
//
// Without --skin the folder gets the shipped default skin. Every value of
// an RTSP camera is an argument of its own, so commas, spaces and empty
// values ("") pass as they are; --sub-path, --login, --password and --udp
// belong to the --rtsp-camera before them, --detect, --sensitivity, --zone,
// --pre, --post and --record-on-motion to the --motion before them.
// --demo-if-empty adds five cameras served by the camera simulator on
// 127.0.0.1 (ports 8101 to 8105, the last an RTSP camera with a sub
// stream; see scripts/run.sh) when the folder has
// no camera yet, and turns the background image option on, so a first
// look shows the skin's dialog pictures. --record-all-day sets the
// timetable to the whole day, every day, with schedule mode on and every
// camera in it: what a recorder without a window (the service) records by.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CameraDatabase.h"
#include "CameraFieldLimits.h"
#include "CameraModels.h"
#include "MotionSettings.h"
#include "ProgramFolder.h"
#include "RtspSettingsCheck.h"
#include "Schedule.h"
#include "Settings.h"
#include "SettingsFile.h"
#include "SingleInstance.h"
#include "TextToInt.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* usageLine =
    "usage: cx-program-folder DIR [--skin FILE.int]... "
    "[--camera NAME HOST PORT TYPE [LOGIN PASSWORD]]... "
    "[--rtsp-camera NAME HOST PORT MAINPATH [--sub-path PATH] [--login LOGIN] [--password PASSWORD] "
    "[--udp]]... [--motion NAME [--detect on|off] [--sensitivity N] [--zone all|none|HEX48] [--pre SECONDS] "
    "[--post SECONDS] [--record-on-motion on|off]]... [--recording-mode manual|schedule] [--demo-if-empty] "
    "[--record-all-day]\n";

int usage()
{
    std::fputs(usageLine, stderr);
    return 2;
}

int help()
{
    std::fputs(usageLine, stdout);
    std::printf(
        "       cx-program-folder --help\n"
        "\n"
        "Makes DIR a Corvanex program folder when it is not one yet (skins in\n"
        "Interface/, a camera database in Database/), adds the cameras given and\n"
        "sets what the options say. A camera whose name is there already is left as\n"
        "it is. Prints the folder's full path.\n"
        "\n"
        "  --skin FILE.int        copy this skin package (default: the shipped skin)\n"
        "  --camera NAME HOST PORT TYPE [LOGIN PASSWORD]\n"
        "                         add a camera of the model with code TYPE\n"
        "  --rtsp-camera NAME HOST PORT MAINPATH\n"
        "                         add an RTSP camera; these belong to it:\n"
        "    --sub-path PATH      its sub stream path (none without it)\n"
        "    --login LOGIN, --password PASSWORD\n"
        "    --udp                its stream over UDP (without it: TCP)\n"
        "  --motion NAME          set the motion settings of the camera NAME (one\n"
        "                         there already or added by this command); these\n"
        "                         belong to it, the values not given stay as stored:\n"
        "    --detect on|off      watch its pictures for motion\n"
        "    --sensitivity N      %d (least) to %d (most sensitive)\n"
        "    --zone all|none|HEX48\n"
        "                         the watched cells of the %dx%d grid: every cell, none,\n"
        "                         or 48 hexadecimal digits, 4 cells a digit, row by row\n"
        "                         from the top left (highest bit first)\n"
        "    --pre SECONDS        recorded before the motion, 0 to %d\n"
        "    --post SECONDS       recorded after it, 1 to %d\n"
        "    --record-on-motion on|off\n"
        "                         record on motion instead of by hand or timetable\n"
        "  --recording-mode manual|schedule\n"
        "                         record by hand or by the timetable (the one value\n"
        "                         changed in Configuration.cvx)\n"
        "  --demo-if-empty        without cameras yet: add five served by cx-camsim\n"
        "  --record-all-day       schedule mode, every camera, the whole day every day\n"
        "  --help                 show this text and end\n"
        "\n"
        "A value that cannot be stored ends the command with status 2 before\n"
        "anything is made or changed, and standard error says why. Cameras, motion\n"
        "settings, the timetable and the recording mode are not changed while\n"
        "Corvanex runs in the folder (it would write its own back over them): the\n"
        "command ends with status 1 and \"Corvanex is running in this folder; stop\n"
        "it first\".\n",
        cx::minMotionSensitivity, cx::maxMotionSensitivity, cx::motionZoneColumns, cx::motionZoneRows,
        cx::maxPreRecordSeconds, cx::maxPostRecordSeconds);
    return 0;
}

struct Camera {
    std::string name, host, port, type, login, password;
    std::optional<cx::RtspSettings> rtsp{};
};

// Why an RTSP camera from the command line cannot be stored; empty when it can.
std::string rtspCameraProblem(const Camera& c)
{
    if (!cx::isSafeFileName(c.name)) return "the name cannot be a folder name";
    if (c.host.empty()) return "the host is empty";
    std::string why = cx::portProblem(c.port);
    if (why.empty()) why = cx::rtspLoginProblem(c.login);
    if (why.empty()) why = cx::rtspSettingsProblem(*c.rtsp);
    return why;
}

// One --motion and the values given with it; the others stay as stored.
struct MotionChange {
    std::string name;
    std::optional<bool> detect{}, recordOnMotion{};
    std::optional<int> sensitivity{}, preSeconds{}, postSeconds{};
    std::optional<cx::MotionZone> zone{};

    cx::MotionSettings appliedTo(cx::MotionSettings s) const
    {
        s.detect = detect.value_or(s.detect);
        s.sensitivity = sensitivity.value_or(s.sensitivity);
        s.zone = zone.value_or(s.zone);
        s.preSeconds = preSeconds.value_or(s.preSeconds);
        s.postSeconds = postSeconds.value_or(s.postSeconds);
        s.recordOnMotion = recordOnMotion.value_or(s.recordOnMotion);
        return s;
    }
};

std::optional<bool> onOff(const std::string& text)
{
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

std::optional<int> numberIn(const std::string& text, int least, int most)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most) return std::nullopt;
    return value;
}

std::optional<cx::MotionZone> zoneOf(const std::string& text)
{
    if (text == "all") return cx::MotionZone().set();
    if (text == "none") return cx::MotionZone();
    return cx::motionZoneFromText(text);
}

// Takes the value of the motion option `option` into `change`; why it
// cannot, naming the option and what it allows, otherwise.
std::string takeMotionValue(MotionChange& change, const std::string& option, const std::string& value)
{
    const auto range = [&](int least, int most) {
        return option + " must be a whole number from " + std::to_string(least) + " to " + std::to_string(most);
    };
    if (option == "--detect") {
        change.detect = onOff(value);
        if (!change.detect) return option + " must be on or off";
    } else if (option == "--record-on-motion") {
        change.recordOnMotion = onOff(value);
        if (!change.recordOnMotion) return option + " must be on or off";
    } else if (option == "--sensitivity") {
        change.sensitivity = numberIn(value, cx::minMotionSensitivity, cx::maxMotionSensitivity);
        if (!change.sensitivity) return range(cx::minMotionSensitivity, cx::maxMotionSensitivity);
    } else if (option == "--pre") {
        change.preSeconds = numberIn(value, 0, cx::maxPreRecordSeconds);
        if (!change.preSeconds) return range(0, cx::maxPreRecordSeconds);
    } else if (option == "--post") {
        change.postSeconds = numberIn(value, 1, cx::maxPostRecordSeconds);
        if (!change.postSeconds) return range(1, cx::maxPostRecordSeconds);
    } else {
        change.zone = zoneOf(value);
        if (!change.zone)
            return option + " must be all, none or " + std::to_string(cx::motionZoneCells / 4) +
                   " hexadecimal digits";
    }
    return {};
}

bool isMotionValueOption(const char* arg)
{
    for (const char* option : {"--detect", "--sensitivity", "--zone", "--pre", "--post", "--record-on-motion"})
        if (std::strcmp(arg, option) == 0) return true;
    return false;
}

std::vector<Camera> demoCameras()
{
    return {{"Lobby", "127.0.0.1", "8101", "101", "", ""},
            {"Parking", "127.0.0.1", "8102", "200", "", ""},
            {"Gate", "127.0.0.1", "8103", "0", "", ""},
            {"Yard", "127.0.0.1", "8104", "500", "", ""},
            {"Street", "127.0.0.1", "8105", std::to_string(cx::rtspType), "", "",
             cx::RtspSettings{"/main", "/sub", false}}};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return help();
    // A forgotten folder would otherwise make a folder named after the first option.
    if (argv[1][0] == '-') {
        std::fprintf(stderr,
                     "cx-program-folder: the program folder comes first, not \"%s\" (a folder of that name is "
                     "written ./%s)\n",
                     argv[1], argv[1]);
        return usage();
    }
    const fs::path folder = fs::absolute(argv[1]);
    std::vector<fs::path> skins;
    std::vector<Camera> cameras;
    std::vector<MotionChange> motions;
    std::optional<int> recordingMode;
    bool demoIfEmpty = false;
    bool recordAllDay = false;
    bool motionLast = false;  // the values that follow belong to a --motion, not to a camera
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--motion") == 0 && i + 1 < argc) {
            motions.push_back({argv[++i]});
            motionLast = true;
        } else if (isMotionValueOption(argv[i]) && i + 1 < argc) {
            if (!motionLast) {
                std::fprintf(stderr, "cx-program-folder: %s belongs to a --motion before it\n", argv[i]);
                return 2;
            }
            const std::string why = takeMotionValue(motions.back(), argv[i], argv[i + 1]);
            if (!why.empty()) {
                std::fprintf(stderr, "cx-program-folder: --motion \"%s\": %s, not \"%s\"\n",
                             motions.back().name.c_str(), why.c_str(), argv[i + 1]);
                return 2;
            }
            ++i;
        } else if (std::strcmp(argv[i], "--recording-mode") == 0 && i + 1 < argc) {
            ++i;
            if (std::strcmp(argv[i], "manual") == 0) {
                recordingMode = 0;
            } else if (std::strcmp(argv[i], "schedule") == 0) {
                recordingMode = 1;
            } else {
                std::fprintf(stderr, "cx-program-folder: --recording-mode must be manual or schedule, not \"%s\"\n",
                             argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--demo-if-empty") == 0) {
            demoIfEmpty = true;
        } else if (std::strcmp(argv[i], "--record-all-day") == 0) {
            recordAllDay = true;
        } else if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
            skins.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--camera") == 0 && i + 4 < argc) {
            Camera c{argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4], "", ""};
            i += 4;
            motionLast = false;
            if (i + 2 < argc && argv[i + 1][0] != '-') {
                c.login = argv[++i];
                c.password = argv[++i];
            }
            cameras.push_back(c);
        } else if (std::strcmp(argv[i], "--rtsp-camera") == 0 && i + 4 < argc) {
            cameras.push_back({argv[i + 1], argv[i + 2], argv[i + 3], std::to_string(cx::rtspType), "", "",
                               cx::RtspSettings{argv[i + 4], "", false}});
            i += 4;
            motionLast = false;
        } else if (const bool udp = std::strcmp(argv[i], "--udp") == 0;
                   udp || ((std::strcmp(argv[i], "--sub-path") == 0 || std::strcmp(argv[i], "--login") == 0 ||
                            std::strcmp(argv[i], "--password") == 0) &&
                           i + 1 < argc)) {
            if (motionLast || cameras.empty() || !cameras.back().rtsp) {
                std::fprintf(stderr, "cx-program-folder: %s belongs to an --rtsp-camera before it\n", argv[i]);
                return 2;
            }
            Camera& c = cameras.back();
            if (udp)
                c.rtsp->udp = true;
            else if (std::strcmp(argv[i], "--sub-path") == 0)
                c.rtsp->subPath = argv[++i];
            else if (std::strcmp(argv[i], "--login") == 0)
                c.login = argv[++i];
            else
                c.password = argv[++i];
        } else {
            return usage();
        }
    }
    // Refused before anything is made: a half-made folder helps nobody.
    for (const auto& c : cameras) {
        if (!c.rtsp && cx::textToInt(c.type) == cx::rtspType) {
            std::fprintf(stderr, "cx-program-folder: camera \"%s\": an RTSP camera is added with --rtsp-camera\n",
                         c.name.c_str());
            return 2;
        }
        // Refused here with the field's name: the database would only fail.
        if (const std::string tooLong = cx::cameraLengthProblem(c.name, c.host, c.port, c.login, c.password);
            !tooLong.empty()) {
            std::fprintf(stderr, "cx-program-folder: %scamera \"%s\": %s\n", c.rtsp ? "RTSP " : "", c.name.c_str(),
                         tooLong.c_str());
            return 2;
        }
        if (!c.rtsp) continue;
        const std::string why = rtspCameraProblem(c);
        if (why.empty()) continue;
        std::fprintf(stderr, "cx-program-folder: RTSP camera \"%s\": %s\n", c.name.c_str(), why.c_str());
        return 2;
    }

    // The database is only read here, and only when it is there already:
    // opening a missing one would make the file.
    const fs::path database = folder / "Database" / "Corvanex.mdb";
    const bool fresh = !fs::exists(database);
    cx::CameraDatabase db(folder);
    const bool addDemo = demoIfEmpty && (fresh || db.countCameras() == 0);
    if (addDemo)
        for (auto& c : demoCameras()) cameras.push_back(std::move(c));
    for (const auto& m : motions) {
        bool known = !fresh && db.countName(m.name) > 0;
        for (const auto& c : cameras) known = known || c.name == m.name;
        if (!known) {
            std::fprintf(stderr, "cx-program-folder: --motion \"%s\": there is no camera of that name\n",
                         m.name.c_str());
            return 2;
        }
    }

    if (skins.empty()) skins.push_back(cx::shippedSkinFolder() / "default.int");

    std::error_code ec;
    fs::create_directories(folder / "Interface", ec);
    fs::create_directories(folder / "Database", ec);
    if (ec) {
        std::fprintf(stderr, "cx-program-folder: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // The running program keeps the settings, the timetable and the camera
    // rows in memory and writes them back: a change made beside it would be
    // overwritten by its next save. So changes take the program's own lock,
    // and are refused while it holds it or when the lock cannot be had.
    const bool changes = !cameras.empty() || !motions.empty() || recordingMode || addDemo || recordAllDay;
    std::optional<cx::SingleInstance> lock;
    if (changes) {
        lock.emplace(folder);
        if (lock->anotherRunning()) {
            std::fprintf(stderr, "cx-program-folder: Corvanex is running in this folder; stop it first\n");
            return 1;
        }
        if (!lock->held()) {
            std::fprintf(stderr, "cx-program-folder: %s: %s; nothing was changed\n", folder.c_str(),
                         lock->error().c_str());
            return 1;
        }
    }
    for (const auto& skin : skins) {
        fs::copy_file(skin, folder / "Interface" / skin.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cx-program-folder: cannot copy %s: %s\n", skin.c_str(), ec.message().c_str());
            return 1;
        }
    }

    if (fresh && !db.createSchema()) {
        std::fprintf(stderr, "cx-program-folder: cannot create the camera database (is the ODBC driver registered?)\n");
        return 1;
    }
    if (addDemo) {
        cx::Settings settings;
        cx::loadSettings(settings, folder);
        settings.backgroundImageEnabled = 1;
        if (!cx::saveSettings(settings, folder)) {
            std::fprintf(stderr, "cx-program-folder: cannot write the settings into %s\n", folder.c_str());
            return 1;
        }
    }
    for (const auto& c : cameras) {
        if (db.countName(c.name) > 0) {
            // Left as it is, so the same line can run at every start; said,
            // so a changed line is not taken for applied.
            std::fprintf(stderr, "cx-program-folder: a camera named \"%s\" is already there and is left as it is\n",
                         c.name.c_str());
            continue;
        }
        if (!db.insertCamera(c.name, c.host, c.port, c.login, c.password, c.type, c.rtsp)) {
            std::fprintf(stderr, "cx-program-folder: cannot store the camera \"%s\"\n", c.name.c_str());
            return 1;
        }
    }
    if (recordAllDay) {
        cx::Settings settings;
        cx::loadSettings(settings, folder);
        settings.scheduleMode = 1;
        for (auto& taking : settings.scheduleRecord) taking = 1;
        cx::ScheduleTable schedule;
        schedule.labels[0] = "00:00";
        schedule.labels[1] = "23:59";
        for (size_t day = 0; day < 7; ++day) {
            schedule.week.index[2 * day] = 0;
            schedule.week.index[2 * day + 1] = 1;
        }
        if (!cx::saveSettings(settings, folder) || !cx::saveSchedule(folder, schedule)) {
            std::fprintf(stderr, "cx-program-folder: cannot write the timetable into %s\n", folder.c_str());
            return 1;
        }
    }
    for (const auto& m : motions) {
        if (!db.setMotionSettings(m.name, m.appliedTo(db.motionSettings(m.name)))) {
            std::fprintf(stderr, "cx-program-folder: cannot store the motion settings of \"%s\"\n", m.name.c_str());
            return 1;
        }
    }
    // After --record-all-day: --recording-mode decides, wherever it stands on the line.
    if (recordingMode && !cx::saveScheduleMode(folder, *recordingMode)) {
        std::fprintf(stderr, "cx-program-folder: cannot write the recording mode into %s\n", folder.c_str());
        return 1;
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}
