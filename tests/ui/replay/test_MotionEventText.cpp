// The line a motion event is told with: local time, how long it lasted,
// the largest changed share.
#include <gtest/gtest.h>

#include "MotionEventText.h"
#include "support/LocalTime.h"

using namespace cx;
using namespace cx::test;

namespace {

TEST(MotionEventText, TimeDurationAndShare)
{
    struct Case {
        int64_t startMs;
        int64_t lastsMs;  // < 0: no end
        double share;
        const char* expected;
    };
    const int64_t afternoon = localSeconds(2026, 12, 11, 15, 0, 5) * 1000;
    // The extra 999 ms still shows :03, so the seconds are cut, not rounded.
    const int64_t morning = localSeconds(2026, 2, 1, 9, 5, 3) * 1000 + 999;
    // 3725000 ms is 1 h 2 min 5 s, shown as "1 h 02 min"; 400 ms shows "0 s". Shares round to the
    // nearest percent: 0.344 gives 34 %, 0.126 gives 13 %, 0.004 gives 0 %.
    const Case cases[] = {
        {afternoon, 12'400, 0.344, "11.12.2026 15:00:05  12 s  34 %"},
        {morning, 64'000, 0.5, "01.02.2026 09:05:03  1 min 04 s  50 %"},
        {afternoon, 3'725'000, 1.0, "11.12.2026 15:00:05  1 h 02 min  100 %"},
        {afternoon, 400, 0.004, "11.12.2026 15:00:05  0 s  0 %"},
        {afternoon, -1, 0.126, "11.12.2026 15:00:05  still going / cut  13 %"},
    };
    for (const Case& c : cases) {
        MotionEvent e;
        e.startMs = c.startMs;
        // An endMs of 0 is the open event, told as still going or cut.
        e.endMs = c.lastsMs < 0 ? 0 : c.startMs + c.lastsMs;
        e.peakShare = c.share;
        EXPECT_EQ(motionEventText(e).toStdString(), c.expected);
    }
}

}  // namespace
