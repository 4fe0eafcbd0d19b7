/*
 * Formats a motion event as one line: its local start time, its duration or the open-event text,
 * and its peak share as a whole percent.
 */
#include "MotionEventText.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace cx {

namespace {

QString localTime(int64_t ms)
{
    // Floor, so a time before 1970 does not round toward it.
    const auto seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm t{};
    localtime_r(&seconds, &t);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &t);
    return QString::fromLatin1(text);
}

QString duration(int64_t ms)
{
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    // 64000 ms gives 1 min 04 s; from an hour on the seconds are dropped, so 3725000 ms gives 1 h
    // 02 min.
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString motionEventText(const MotionEvent& event)
{
    const QString lasted =
        event.endMs == 0 ? QString::fromLatin1(openEventText) : duration(event.endMs - event.startMs);
    // peakShare is clamped to 0..1 before rounding: 0.337 gives 34 and 1.2 gives 100.
    const long percent = std::lround(std::clamp(event.peakShare, 0.0, 1.0) * 100);
    return QStringLiteral("%1  %2  %3 %").arg(localTime(event.startMs), lasted).arg(percent);
}

}  // namespace cx
