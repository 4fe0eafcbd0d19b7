#pragma once
// How a motion event is told in the replay window, in one line:
// "11.12.2026 15:00:05  1 min 04 s  34 %" (local time, how long it lasted,
// the largest share of the zone that changed).

#include <QString>

#include "MotionEvent.h"

namespace cx {

// Told instead of a duration for an event without an end: it is still
// going, or the program stopped before it ended.
inline constexpr const char* openEventText = "still going / cut";

QString motionEventText(const MotionEvent& event);

}  // namespace cx
