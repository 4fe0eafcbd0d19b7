#pragma once
// One motion event of a camera, as the camera database keeps it: written
// when the motion starts and completed when it ends, so a crash leaves an
// event with its start and no end.

#include <cstdint>
#include <string>

namespace cx {

struct MotionEvent {
    int64_t id = 0;            // the store's key; 0 before it is stored
    std::string camera;        // the camera's name
    int64_t startMs = 0;       // ms since 1970 (UTC) of the first frame with motion
    int64_t endMs = 0;         // of the last frame with motion; 0 while it lasts (or after a crash)
    double peakShare = 0;      // the largest share of the zone that changed, 0..1
    std::string recording;     // relative to the program folder ("video/<camera>/...avi"); empty when none was made
    int64_t positionMs = 0;    // where the motion starts in the recording, ms from its first frame
    int64_t preRollMs = 0;     // how much of the recording before positionMs belongs to the event

    bool operator==(const MotionEvent&) const = default;
};

}  // namespace cx
