/*
 * Loads and saves the recording timetable and applies it once per tick. The week is a table of
 * int32 indexes stored four bytes apiece, lowest byte first, with a start and an end index for
 * each weekday row, each index pointing into a list of hour labels stored one per line. dayWindow
 * turns a row into minutes of the day. ScheduleTick opens or arms recordings for each camera slot
 * while local time is inside today's window, closes them outside it, then advances the tray
 * animation. Files and tray frames are handled through ScheduleActions, so the tick itself only
 * reads and sets AppState flags and tickState.
 */
#include "Schedule.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "AppState.h"
#include "AtomicFile.h"
#include "Clock.h"
#include "TextToInt.h"

namespace cx {

namespace {

// tzset is called first, so a time zone changed while the program runs is picked up by
// localtime_r, which need not read the zone itself.
std::tm localTimeOf(int64_t seconds)
{
    ::tzset();
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::string recordingName(const std::string& cameraName, const std::tm& local)
{
    constexpr const char* format = "%s%s/%sDate_%02d_%02d_%02d_Time_%02d_%02d_%02d.avi";
    const auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, format, "video/", cameraName.c_str(), "", local.tm_mday, local.tm_mon + 1,
                             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    };
    // The length is measured with a null buffer first, then the name is printed into a buffer of
    // that length plus the terminator, so a long camera name is never cut; a formatting error
    // gives an empty name.
    const int length = print(nullptr, 0);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1);
    print(text.data(), text.size());
    return std::string(text.data(), static_cast<size_t>(length));
}

void readWeekSchedule(WeekSchedule& week, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::array<unsigned char, weekScheduleFileSize> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    // Only whole values: a value cut off by the end of the file stays 0.
    for (size_t i = 0; i < week.index.size() && (i + 1) * 4 <= got; ++i) {
        const uint32_t v = static_cast<uint32_t>(bytes[i * 4]) | (static_cast<uint32_t>(bytes[i * 4 + 1]) << 8) |
                           (static_cast<uint32_t>(bytes[i * 4 + 2]) << 16) |
                           (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
        // The signed cast turns bytes FF FF FF FF into -1, which dayWindow rejects as an index.
        week.index[i] = static_cast<int32_t>(v);
    }
}

void readHourLabels(HourLabels& labels, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::string line;
    for (auto& label : labels) {
        if (!std::getline(in, line)) break;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Carriage returns were stripped above, so files with CRLF line ends read the same; labels
        // after the file's last line keep the values they had.
        label = line;
    }
}

}  // namespace

ScheduleTable loadSchedule(const std::filesystem::path& programFolder)
{
    ScheduleTable table;
    readWeekSchedule(table.week, programFolder / weekScheduleFileName);
    readHourLabels(table.labels, programFolder / hourLabelsFileName);
    return table;
}

bool saveSchedule(const std::filesystem::path& programFolder, const ScheduleTable& table)
{
    // A label containing a line break would shift every later label on reload, so the whole save
    // is refused.
    for (const auto& label : table.labels)
        if (label.find_first_of("\r\n") != std::string::npos) return false;

    std::string week;
    week.reserve(weekScheduleFileSize);
    for (const int32_t value : table.week.index) {
        const auto v = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) week.push_back(static_cast<char>((v >> shift) & 0xFF));
    }

    const auto last = std::find_if(table.labels.rbegin(), table.labels.rend(),
                                   [](const std::string& label) { return !label.empty(); });
    // One past the last non-empty label; trailing empty labels are not written, and when all
    // labels are empty the labels file is empty.
    const auto used = static_cast<size_t>(table.labels.rend() - last);
    std::string labels;
    for (size_t i = 0; i < used; ++i) {
        labels += table.labels[i];
        labels += '\n';
    }

    auto bytesOf = [](const std::string& text) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    // The week is written first; if that write fails, the labels are not written and false is
    // returned.
    return writeFileAtomically(programFolder / weekScheduleFileName, bytesOf(week)) &&
           writeFileAtomically(programFolder / hourLabelsFileName, bytesOf(labels));
}

int labelMinutes(const std::string& label)
{
    const std::string hours = label.substr(0, 2);
    // Takes the first two and the last two characters: "08:30" gives "08" and "30". A label of two
    // characters or fewer is used for both.
    const std::string minutes = label.size() > 2 ? label.substr(label.size() - 2) : label;
    return textToInt(hours) * 60 + textToInt(minutes);
}

std::optional<DayWindow> dayWindow(const ScheduleTable& table, int row)
{
    if (row < 0 || row >= weekScheduleSize / 2) return std::nullopt;
    const int32_t start = table.week.index[static_cast<size_t>(2 * row)];
    const int32_t end = table.week.index[static_cast<size_t>(2 * row + 1)];
    if (start < 0 || start >= hourLabelCount || end < 0 || end >= hourLabelCount) return std::nullopt;
    // Labels are at most two digits each side (textToInt of two characters),
    // so this arithmetic stays far from overflow.
    DayWindow window;
    window.startMinute = labelMinutes(table.labels[static_cast<size_t>(start)]);
    window.endMinute = labelMinutes(table.labels[static_cast<size_t>(end)]);
    // An end before the start means the window runs past midnight: a start of 1320 and an end of
    // 360 become 1320 and 1800.
    if (window.endMinute < window.startMinute) window.endMinute += 1440;
    return window;
}

std::string scheduledRecordingName(const std::string& cameraName, int64_t seconds)
{
    return recordingName(cameraName, localTimeOf(seconds));
}

void ScheduleTick(AppState& state, const ScheduleTable& table, const Clock& clock, ScheduleActions& actions,
                  ScheduleTickState& tickState)
{
    // The count is clamped so that it never indexes past maxCameras slots.
    const int count = std::clamp<int>(state.cameraTable.count, 0, maxCameras);

    if (state.settings.scheduleMode.load() == 1) {
        const int64_t seconds = clock.now();
        const std::tm local = localTimeOf(seconds);
        // tm_wday counts Sunday as 0; this puts Monday in row 0 and Sunday in row 6.
        const int row = (local.tm_wday + 6) % 7;
        const int now = local.tm_hour * 60 + local.tm_min;
        const auto window = dayWindow(table, row);

        if (window && window->contains(now)) {
            for (int i = 0; i < count; ++i) {
                const auto slot = static_cast<size_t>(i);
                // Read anew for each slot: the tray may suspend recording meanwhile.
                if (state.recordingSuspended.load() == 1) continue;
                if (state.settings.scheduleRecord[slot].load() != 1) continue;
                // Armed only: motion opens its files inside the window.
                if (state.motionOnly[slot].load() == 1) {
                    state.scheduledRecording[slot] = 1;
                    continue;
                }
                auto& attempt = tickState.lastOpenAttempt[slot];
                const int recording = state.scheduledRecording[slot].load();
                if (recording != 0) {
                    // A flag of 1 with its file open needs nothing; other nonzero values are left
                    // alone. A flag of 1 without an open file is retried below.
                    if (recording != 1 || actions.recordingOpen(i)) continue;
                    // A clock set back counts as due, or the retry could wait for hours.
                    const bool due = !attempt || seconds < *attempt || seconds - *attempt >= retryOpenSeconds;
                    if (!due) continue;
                }
                // The attempt time is recorded before the open is requested, so a failed open
                // waits retryOpenSeconds before it is tried again.
                state.segmentStart[slot] = seconds;
                attempt = seconds;
                actions.openRecording(i, recordingName(state.cameraNameOf(i), local));
                state.scheduledRecording[slot] = 1;
            }
        } else {
            for (int i = 0; i < count; ++i) {
                const auto slot = static_cast<size_t>(i);
                if (state.scheduledRecording[slot].load() != 1) continue;
                // The flag goes first so the slot's worker stops writing into the file.
                state.scheduledRecording[slot] = 0;
                // Back to the plain icon: a picture frozen mid-animation
                // would still look like recording.
                actions.setTrayFrame(0);
                // Only slots whose flag is 1 are closed here.
                actions.closeRecording(i);
            }
        }
    }

    // Asked again at every tick until the front end ends: a window that had
    // a dialog open at one tick ends at a later one.
    if (tickState.exitRequested) actions.endMainWindow();

    // Unsigned sum: the counter wraps (after decades) instead of overflowing.
    const auto counter = static_cast<int>(static_cast<unsigned>(state.trayAnimationCounter.fetch_add(1)) + 1u);
    // Keeps the frame within 0..4 even after the counter wraps to negative values: -7 gives ((-2)
    // + 5) % 5 = 3.
    const int frame = ((counter % 5) + 5) % 5;
    for (int i = 0; i < count; ++i)
        if (state.slotRecording(i)) actions.setTrayFrame(frame);  // by hand, timetable or armed for motion
}

}  // namespace cx
