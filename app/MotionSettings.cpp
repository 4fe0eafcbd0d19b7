/*
 * Holds motion-setting helpers: mapping sensitivity to a trigger share, moving a cell zone to and
 * from atomic 64-bit words and a hex string, and checking settings ranges. Zone bits go cell by
 * cell; the words are used for cross-thread sharing and the text for storage.
 */
#include "MotionSettings.h"

#include <algorithm>
#include <cmath>

namespace cx {

double motionTriggerShare(int sensitivity)
{
    const int s = std::clamp(sensitivity, minMotionSensitivity, maxMotionSensitivity);
    constexpr double least = 0.25, most = 0.002;
    const double t = double(s - minMotionSensitivity) / double(maxMotionSensitivity - minMotionSensitivity);
    // Geometric interpolation from 0.25 down to 0.002. At the lowest sensitivity t is 0, giving
    // 0.25. At the highest it gives 0.002. Halfway it gives sqrt(0.25 × 0.002) ≈ 0.022.
    return least * std::pow(most / least, t);
}

void storeMotionZone(MotionZoneWords& words, const MotionZone& zone)
{
    for (size_t w = 0; w < words.size(); ++w) {
        uint64_t bits = 0;
        for (size_t b = 0; b < 64 && w * 64 + b < zone.size(); ++b)
            if (zone[w * 64 + b]) bits |= uint64_t(1) << b;
        words[w] = bits;
    }
}

MotionZone loadMotionZone(const MotionZoneWords& words)
{
    MotionZone zone;
    for (size_t w = 0; w < words.size(); ++w) {
        const uint64_t bits = words[w].load();
        // The bound stops at the zone size, so extra bits in the last word are ignored.
        for (size_t b = 0; b < 64 && w * 64 + b < zone.size(); ++b)
            if ((bits >> b) & 1) zone.set(w * 64 + b);
    }
    return zone;
}

std::string motionZoneText(const MotionZone& zone)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(motionZoneCells / 4);
    for (int i = 0; i < motionZoneCells; i += 4) {
        // Each hex digit covers four cells, with the first cell in the highest bit.
        const int v = (zone[size_t(i)] << 3) | (zone[size_t(i + 1)] << 2) | (zone[size_t(i + 2)] << 1) |
                      int(zone[size_t(i + 3)]);
        text.push_back(digits[v]);
    }
    return text;
}

std::optional<MotionZone> motionZoneFromText(std::string_view text)
{
    // A string of the wrong length is rejected before any digit is parsed, so the zone is never
    // partly filled.
    if (text.size() != size_t(motionZoneCells / 4)) return std::nullopt;
    MotionZone zone;
    for (size_t d = 0; d < text.size(); ++d) {
        const char c = text[d];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else return std::nullopt;
        // Bit 3 of the digit goes to the first of its four cells, mirroring motionZoneText; upper-
        // and lower-case digits are both accepted.
        for (int b = 0; b < 4; ++b) zone[d * 4 + size_t(b)] = ((v >> (3 - b)) & 1) != 0;
    }
    return zone;
}

std::string motionSettingsProblem(const MotionSettings& s)
{
    // An empty string means the settings are acceptable; each check returns the first range it
    // finds broken.
    if (s.sensitivity < minMotionSensitivity || s.sensitivity > maxMotionSensitivity)
        return "The sensitivity must be from " + std::to_string(minMotionSensitivity) + " to " +
               std::to_string(maxMotionSensitivity) + ".";
    if (s.preSeconds < 0 || s.preSeconds > maxPreRecordSeconds)
        return "The seconds before motion must be from 0 to " + std::to_string(maxPreRecordSeconds) + ".";
    if (s.postSeconds < 1 || s.postSeconds > maxPostRecordSeconds)
        return "The seconds after motion must be from 1 to " + std::to_string(maxPostRecordSeconds) + ".";
    return {};
}

}  // namespace cx
