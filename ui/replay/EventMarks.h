#pragma once
// Where a recording's motion events lie on its position slider: each one
// a span from the start of its pre-recording to its end, with the moment
// the motion began, in ms from the recording's first frame (the slider's
// own values), cut to the recording's length.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "MotionEvent.h"

namespace cx {

struct EventMark {
    int64_t fromMs = 0;  // the pre-recording's start
    int64_t atMs = 0;    // the motion's start
    int64_t toMs = 0;    // the motion's end; the recording's end while the event is open
    MotionEvent event;

    bool operator==(const EventMark&) const = default;
};

// The marks of the events recorded in `recording` (relative to the program
// folder, as the events name it; "./" and the like do not matter), by
// where their motion begins. Events of other files, and events that begin after
// the recording's last frame, get none.
std::vector<EventMark> eventMarks(const std::vector<MotionEvent>& events, const std::filesystem::path& recording,
                                  int64_t durationMs);

}  // namespace cx
