#pragma once
// What a camera's motion watch sees now, for the live bar and the changed
// cells a window shows.

#include "MotionSettings.h"

namespace cx {

struct MotionReading {
    bool watching = false;  // detection is on and pictures are coming
    double share = 0;       // the share of the zone changed in the last picture looked at, 0..1
    double trigger = 0;     // the share that counts as motion at the camera's sensitivity
    bool motion = false;    // motion now (after the frames it must last)
    MotionZone changed;     // the cells changed in the last picture looked at
};

}  // namespace cx
