#pragma once
// A camera's motion settings: whether its pictures are watched for motion,
// how sensitive the watch is, which part of the picture counts, and how a
// recording on motion starts before and ends after it. Kept per camera
// name beside the camera table (the table's own format stays as it is).

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cx {

// The zone is a grid of cells over the picture, whatever its size.
inline constexpr int motionZoneColumns = 16;
inline constexpr int motionZoneRows = 12;
inline constexpr int motionZoneCells = motionZoneColumns * motionZoneRows;
// Bit row * motionZoneColumns + column is set for a watched cell.
using MotionZone = std::bitset<motionZoneCells>;
// A zone in 64-bit words (bit n of the zone is bit n % 64 of word n / 64),
// for handing it between threads without a lock.
inline constexpr size_t motionZoneWords = (motionZoneCells + 63) / 64;
using MotionZoneWords = std::array<std::atomic<uint64_t>, motionZoneWords>;
void storeMotionZone(MotionZoneWords& words, const MotionZone& zone);
MotionZone loadMotionZone(const MotionZoneWords& words);

inline constexpr int minMotionSensitivity = 1;
inline constexpr int maxMotionSensitivity = 100;
inline constexpr int defaultMotionSensitivity = 50;
inline constexpr int defaultPreRecordSeconds = 5;
inline constexpr int defaultPostRecordSeconds = 10;
inline constexpr int maxPreRecordSeconds = 30;
inline constexpr int maxPostRecordSeconds = 600;

struct MotionSettings {
    bool detect = false;          // the camera's pictures are watched
    int sensitivity = defaultMotionSensitivity;  // minMotionSensitivity .. maxMotionSensitivity
    MotionZone zone = MotionZone().set();        // every cell watched
    int preSeconds = defaultPreRecordSeconds;    // 0 .. maxPreRecordSeconds
    int postSeconds = defaultPostRecordSeconds;  // 1 .. maxPostRecordSeconds
    bool recordOnMotion = false;  // records on motion instead of by hand or for the whole timetable window

    bool operator==(const MotionSettings&) const = default;
};

// The share of the zone's area (0..1) that must change for motion at
// `sensitivity`: 25 % at the least sensitive, 0.2 % at the most, evenly
// spaced on a logarithmic scale in between.
double motionTriggerShare(int sensitivity);

// The zone as 48 hexadecimal digits, four cells a digit, row by row from
// the top left (cell 0 is the highest bit of the first digit).
std::string motionZoneText(const MotionZone& zone);
// The zone of motionZoneText; nothing for any other text.
std::optional<MotionZone> motionZoneFromText(std::string_view text);

// Why `settings` cannot be kept (a value outside its range), said for a
// person; empty when they can.
std::string motionSettingsProblem(const MotionSettings& settings);

}  // namespace cx
