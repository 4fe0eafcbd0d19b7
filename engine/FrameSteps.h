#pragma once
// The picture steps of one received frame, as every camera worker runs
// them on its own thread: append to the recording when the slot records,
// decode when someone will see the picture, draw into the slot's pane.

#include <cstdint>
#include <span>

#include "FrameDecoder.h"

namespace cx {

class AppState;
class AviRecorder;
class FrameDrawer;
class MotionSteps;
class MotionWatch;

struct FrameServices {
    FrameDecoder& decoder;  // the slot's own
    FrameDrawer& drawer;
    AviRecorder& recorder;
    MotionWatch* watch = nullptr;   // the slot's own; none: no motion steps
    MotionSteps* motion = nullptr;
    int64_t nowMs = 0;              // when the frame arrived, ms since 1970
};

// Decodes only as much as the pane needs, and nothing when no one sees the
// panes, unless the slot's recording stores pixels; the size handed to the
// recorder is the JPEG's own, read from its header. A frame whose header
// cannot be read is not recorded. Nothing is drawn while the grid is
// rebuilt or when the slot has no pane. The recording is written under the
// slot's recordLock; nothing else is locked here but briefly.
// A watched camera's picture is looked at for motion (five to ten times a
// second, at 1/8 size: not decoded for the pane), and motion then opens
// and closes its recording (MotionSteps).
// Snapshots are the worker's business (their order differs by protocol).
DecodeResult RunFrameSteps(AppState& state, FrameServices& services, int slot, std::span<const uint8_t> jpeg,
                           float frameRate);

}  // namespace cx
