/*
 * Reads the retention policy from text, turns it into a byte floor for one disk, and deletes the
 * program's own recordings, oldest first, while free space is below that floor.
 * parseRetentionPolicy splits the text into lines and hands their values to the small parsers here
 * for bytes, percents and days. retentionFloor combines the policy with a probed capacity.
 * enforceRetention lists the camera folders, keeps only names that ownRecordingKey accepts, drops
 * files the caller reports open, sorts the rest by key and deletes them one at a time, probing
 * again after each deletion. The probe and the open-file list are passed in, so the caller decides
 * which disk and which open files are seen.
 */
#include "Retention.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "DebugLog.h"
#include "FrameTimesFile.h"
#include "StreamRecording.h"

namespace cx {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t gib = uint64_t{1} << 30;

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "2GiB", "512 MiB", "1000000": bytes; nothing when not a size.
std::optional<uint64_t> parseBytes(const std::string& text)
{
    size_t i = 0;
    uint64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
        // Checked before multiplying: this is the largest value that can still take one more digit
        // without passing UINT64_MAX, so a 21-digit number gives nothing instead of wrapping.
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        ++i;
    }
    if (i == 0) return std::nullopt;
    while (i < text.size() && text[i] == ' ') ++i;
    // Only blanks may stand between the number and its unit, and the unit is case-free: "512 MiB"
    // and "512mib" read, while "512MB" does not.
    const std::string unit = lower(text.substr(i));
    int shift = 0;
    if (unit.empty() || unit == "b")
        shift = 0;
    else if (unit == "kib")
        shift = 10;
    else if (unit == "mib")
        shift = 20;
    else if (unit == "gib")
        shift = 30;
    else if (unit == "tib")
        shift = 40;
    else
        return std::nullopt;
    // The shift must not push bits out. For example, "2GiB" gives 2 << 30 = 2147483648, but a TiB
    // value above UINT64_MAX >> 40 gives nothing.
    if (shift > 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

std::optional<double> parsePercent(const std::string& text)
{
    if (text.empty() || text.back() != '%') return std::nullopt;
    const std::string number = text.substr(0, text.size() - 1);
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    double value = 0;
    std::istringstream in(number);
    in.imbue(std::locale::classic());
    // The eof test refuses text the stream did not read whole, such as "1.2.3", where reading
    // stops after "1.2". The range check keeps the percent within 0..100.
    if (!(in >> value) || !in.eof() || value < 0 || value > 100) return std::nullopt;
    return value;
}

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool readField(const std::string& s, size_t at, size_t digits, int& out)
{
    if (at + digits > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < digits; ++k) {
        const char c = s[at + k];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

namespace {
// "keyword" followed by a blank: the rest, trimmed; nothing otherwise.
std::optional<std::string> valueOf(const std::string& line, const std::string& lowered, const char* keyword)
{
    const size_t n = std::char_traits<char>::length(keyword);
    // The keyword is matched against the lowered line, so it is case-free, and a blank must follow
    // it, so "floorx" or a bare "floor" is not taken. The value is cut from the original line, so
    // its case is kept.
    if (lowered.rfind(keyword, 0) != 0 || lowered.size() <= n || (lowered[n] != ' ' && lowered[n] != '\t'))
        return std::nullopt;
    return trim(line.substr(n));
}

// "90 days" (or "1 day"): the number; nothing for anything else.
std::optional<int> parseDays(const std::string& text)
{
    size_t i = 0;
    int value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
        // Stops before another digit could push the int past its range.
        if (value > 1'000'000) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    const std::string unit = lower(trim(text.substr(i)));
    if (i == 0 || value < 1 || (unit != "days" && unit != "day")) return std::nullopt;
    return value;
}
}  // namespace

RetentionPolicy parseRetentionPolicy(const std::string& text)
{
    RetentionPolicy policy;
    bool floorRead = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const std::string l = lower(line);
        // Events lines may come anywhere, and each one overwrites eventDays, so the last one
        // decides. An unreadable one resets the value to the default, even after a readable one.
        if (const auto days = valueOf(line, l, "events")) {
            const std::optional<int> n = parseDays(*days);
            if (!n) debugOutput("retention.txt: unreadable events line, motion events kept 90 days\n");
            policy.eventDays = n.value_or(RetentionPolicy::defaultEventDays);
            continue;
        }
        // The first line of the floor decides; one we cannot read keeps the default.
        if (floorRead) continue;
        floorRead = true;
        // Compared in lower case, so "OFF" also turns retention off.
        if (l == "off") {
            policy.kind = RetentionPolicy::Kind::Off;
            continue;
        }
        if (const auto value = valueOf(line, l, "floor")) {
            if (const auto p = parsePercent(*value)) {
                policy.kind = RetentionPolicy::Kind::Percent;
                policy.percent = *p;
                continue;
            }
            // A value that is neither a percent nor a size falls through to the message below, and
            // the policy keeps Kind::Default.
            if (const auto b = parseBytes(*value)) {
                policy.kind = RetentionPolicy::Kind::Bytes;
                policy.bytes = *b;
                continue;
            }
        }
        debugOutput("retention.txt: unreadable line, default floor in use\n");
    }
    return policy;
}

RetentionPolicy loadRetentionPolicy(const fs::path& programFolder)
{
    std::ifstream in(programFolder / retentionFileName, std::ios::binary);
    // A missing or unopenable file gives the default policy.
    if (!in) return {};
    // Only the first 4096 bytes are read; a longer file is parsed as if it ended there, possibly
    // in the middle of a line.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));  // a policy is one short line
    text.resize(static_cast<size_t>(in.gcount()));
    return parseRetentionPolicy(text);
}

std::optional<DiskSpace> systemFreeSpace(const fs::path& path)
{
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
    // f_blocks and f_bavail count units of f_frsize; f_bsize is used when a file system reports
    // zero for it.
    const uint64_t unit = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
    return DiskSpace{static_cast<uint64_t>(s.f_blocks) * unit, static_cast<uint64_t>(s.f_bavail) * unit};
}

uint64_t retentionFloor(const RetentionPolicy& policy, uint64_t capacity)
{
    switch (policy.kind) {
    case RetentionPolicy::Kind::Off: return 0;
    case RetentionPolicy::Kind::Bytes: return policy.bytes;
    case RetentionPolicy::Kind::Percent:
        // Computed in long double so large disks keep their precision: 5% of a 4 TiB disk gives
        // 219902325555 bytes.
        return static_cast<uint64_t>(static_cast<long double>(capacity) * policy.percent / 100.0L);
    case RetentionPolicy::Kind::Default: break;
    }
    // Default: the smaller of 5% and 2 GiB. A 20 GiB disk gives 1 GiB; a 100 GiB disk gives 2 GiB
    // instead of 5 GiB.
    return std::min(capacity / 20, 2 * gib);
}

std::optional<std::pair<int64_t, int>> ownRecordingKey(const std::string& name)
{
    // Date_DD_MM_YYYY_Time_HH_MM_SS: 29 characters, then ".avi" or "_N.avi"
    // (".mkv" for the copied streams of RTSP cameras).
    static const std::string pattern = "Date_00_00_0000_Time_00_00_00";
    if (name.size() < pattern.size() + 4) return std::nullopt;
    const std::string extension = name.substr(name.size() - 4);
    if (extension != ".avi" && extension != StreamRecording::extension) return std::nullopt;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '0') {
            if (name[k] < '0' || name[k] > '9') return std::nullopt;
        } else if (name[k] != pattern[k]) {
            return std::nullopt;
        }
    }
    // The results of readField are not checked because the pattern loop has already proved that
    // these positions hold digits.
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    readField(name, 5, 2, day);
    readField(name, 8, 2, month);
    readField(name, 11, 4, year);
    readField(name, 21, 2, hour);
    readField(name, 24, 2, minute);
    readField(name, 27, 2, second);
    const std::string rest = name.substr(pattern.size());
    int number = 1;
    if (rest != extension) {
        if (rest.size() < 6 || rest[0] != '_') return std::nullopt;
        const std::string digits = rest.substr(1, rest.size() - 5);
        // A leading zero and the number 1 are refused, so each number has one spelling. At most
        // six digits keeps the number within int.
        if (digits.size() > 6 || digits[0] == '0') return std::nullopt;
        if (!readField(digits, 0, digits.size(), number) || number < 2) return std::nullopt;
    }
    // Year first, then month, day, hour, minute and second, so numeric order of the key is time
    // order, which the day-first order of the name is not.
    const int64_t key = ((((static_cast<int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 +
                        second;
    return std::make_pair(key, number);
}

RetentionRun enforceRetention(const fs::path& videoFolder, const RetentionPolicy& policy, const FreeSpaceProbe& probe,
                              const std::function<std::vector<fs::path>()>& openFiles)
{
    RetentionRun run;
    // Off and a failed probe both return with floorMet still true: nothing was deleted and no
    // shortage was seen.
    if (policy.kind == RetentionPolicy::Kind::Off) return run;
    auto space = probe(videoFolder);
    if (!space) return run;
    const uint64_t floor = retentionFloor(policy, space->capacity);
    if (space->available >= floor) return run;

    std::error_code ec;
    struct Candidate {
        std::pair<int64_t, int> key;
        fs::path path;
    };
    std::vector<Candidate> candidates;
    // An error while listing the video folder ends the scan with what was gathered so far; an
    // inner error ends only that camera's folder.
    for (fs::directory_iterator cameras(videoFolder, ec), end; !ec && cameras != end; cameras.increment(ec)) {
        // Only real camera folders: a link could lead anywhere.
        if (!cameras->is_directory(ec) || cameras->is_symlink(ec)) continue;
        std::error_code inner;
        for (fs::directory_iterator files(cameras->path(), inner), fend; !inner && files != fend;
             files.increment(inner)) {
            const auto status = files->symlink_status(inner);
            // symlink_status does not follow links, so a link to a file is skipped rather than
            // deleted or read through.
            if (inner || !fs::is_regular_file(status)) continue;
            const auto key = ownRecordingKey(files->path().filename().string());
            if (!key) continue;
            candidates.push_back({*key, files->path()});
        }
    }
    // Open files and listed files may be spelled differently. Both are resolved the same way,
    // falling back to lexical normalization when resolving fails, so equal files compare equal.
    const auto comparable = [](const fs::path& p) {
        std::error_code e;
        const fs::path c = fs::weakly_canonical(p, e);
        return e ? p.lexically_normal() : c;
    };
    std::set<fs::path> open;
    for (const fs::path& p : openFiles()) open.insert(comparable(p));
    std::erase_if(candidates, [&](const Candidate& c) { return open.count(comparable(c.path)) != 0; });
    // Ties on the key are broken by path, so files from the same second in different camera
    // folders are deleted in a fixed order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.key != b.key ? a.key < b.key : a.path < b.path;
    });

    for (const Candidate& c : candidates) {
        if (!fs::remove(c.path, ec) || ec) {
            debugOutput("retention: could not delete " + c.path.string() + "\n");
            continue;
        }
        // Its frame times go with it; an orphan would only mislead.
        std::error_code timesError;
        fs::remove(frameTimesPath(c.path), timesError);
        run.deleted.push_back(c.path);
        debugOutput("retention: deleted " + c.path.string() + " (free space below the floor)\n");
        // The disk is probed again after each deletion, so no more is deleted than the floor
        // needs. A failed probe stops the run with floorMet still true.
        space = probe(videoFolder);
        if (!space) return run;
        if (space->available >= floor) return run;
    }
    // Every candidate was tried and free space is still below the floor.
    run.floorMet = false;
    return run;
}

}  // namespace cx
