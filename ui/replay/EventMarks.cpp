#include "EventMarks.h"

#include <algorithm>

namespace cx {

std::vector<EventMark> eventMarks(const std::vector<MotionEvent>& events, const std::filesystem::path& recording,
                                  int64_t durationMs)
{
    const std::filesystem::path file = recording.lexically_normal();
    const int64_t last = std::max<int64_t>(durationMs, 0);
    std::vector<EventMark> marks;
    for (const MotionEvent& e : events) {
        if (e.recording.empty() || std::filesystem::path(e.recording).lexically_normal() != file) continue;
        if (e.positionMs > last) continue;  // the file ends before it (cut short)
        EventMark m;
        m.atMs = std::max<int64_t>(e.positionMs, 0);
        m.fromMs = std::clamp<int64_t>(e.positionMs - std::max<int64_t>(e.preRollMs, 0), 0, m.atMs);
        // An open event (still going, or cut by a crash) runs to the end of the file.
        m.toMs = e.endMs == 0 ? last : std::clamp<int64_t>(e.positionMs + (e.endMs - e.startMs), m.atMs, last);
        m.event = e;
        marks.push_back(std::move(m));
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const EventMark& a, const EventMark& b) { return a.atMs < b.atMs; });
    return marks;
}

}  // namespace cx
