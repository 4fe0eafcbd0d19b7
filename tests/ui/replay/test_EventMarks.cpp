// Where motion events lie on a recording's position slider: by ms from the
// first frame, cut to the recording, other files' events left out.
#include <gtest/gtest.h>

#include <optional>

#include "EventMarks.h"
#include "support/EventMarkPrinter.h"

using namespace cx;

namespace {

constexpr int64_t t0 = 1'765'465'200'000;  // any wall time: only differences count
constexpr int64_t lengthMs = 60000;
const char* const file = "video/Door/Date_11_12_2026_Time_15_00_00.avi";

MotionEvent event(int64_t positionMs, int64_t preRollMs, int64_t lastsMs, const std::string& recording = file)
{
    MotionEvent e;
    e.camera = "Door";
    // Start and position both come from positionMs, so the event's wall time and its place in the
    // file agree.
    e.startMs = t0 + positionMs;
    // An endMs of 0 marks an open event; the expected spans run such events to lengthMs.
    e.endMs = lastsMs < 0 ? 0 : e.startMs + lastsMs;  // < 0: open
    e.peakShare = 0.2;
    e.recording = recording;
    e.positionMs = positionMs;
    e.preRollMs = preRollMs;
    return e;
}

struct Case {
    const char* name;
    MotionEvent event;
    // A nullopt means the event must yield no mark at all.
    std::optional<EventMark> expected;  // {from, at, to}
};

EventMark span(int64_t from, int64_t at, int64_t to)
{
    // The event is left empty here because the loop compares it on its own, against the case's
    // input.
    return EventMark{from, at, to, {}};
}

TEST(EventMarks, SpanOfEachEventOnTheRecording)
{
    // Spans are position minus pre-roll, position, position plus length, each clipped to
    // 0..lengthMs: "in the middle" gives 20000-3000=17000, 20000, 20000+10000=30000, and "end cut"
    // gives 55000+10000=65000, cut to 60000. A start exactly at lengthMs still gets a mark, one ms
    // later none. The recording must match the file itself: another file, the same name under
    // another camera, or an empty name all give nothing, while a leading "./" still matches.
    const Case cases[] = {
        {"at the first frame", event(0, 0, 5000), span(0, 0, 5000)},
        {"in the middle", event(20000, 3000, 10000), span(17000, 20000, 30000)},
        {"open runs to the end", event(40000, 5000, -1), span(35000, 40000, lengthMs)},
        {"pre-roll clipped at the first frame", event(2000, 5000, 1000), span(0, 2000, 3000)},
        {"end cut to the last frame", event(55000, 1000, 10000), span(54000, 55000, lengthMs)},
        {"at the last frame", event(lengthMs, 2000, -1), span(lengthMs - 2000, lengthMs, lengthMs)},
        {"begins after the last frame", event(lengthMs + 1, 2000, 1000), std::nullopt},
        {"another file of the camera", event(1000, 0, 1000, "video/Door/Date_11_12_2026_Time_15_10_00.avi"),
         std::nullopt},
        {"the same name of another camera", event(1000, 0, 1000, "video/Yard/Date_11_12_2026_Time_15_00_00.avi"),
         std::nullopt},
        {"no recording made", event(1000, 0, 1000, ""), std::nullopt},
        {"named with ./", event(1000, 500, 1000, std::string("./") + file), span(500, 1000, 2000)},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.name);
        // Each case is tried alone, as a one-event list.
        const auto marks = eventMarks({c.event}, file, lengthMs);
        if (!c.expected) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        // ASSERT leaves the whole test, so marks[0] is never read from an empty result.
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].fromMs, c.expected->fromMs);
        EXPECT_EQ(marks[0].atMs, c.expected->atMs);
        EXPECT_EQ(marks[0].toMs, c.expected->toMs);
        // The mark carries the event it came from, compared whole.
        EXPECT_EQ(marks[0].event, c.event);
    }
}

TEST(EventMarks, OnlyTheFilesEventsByTheirStartInIt)
{
    const std::vector<MotionEvent> events = {
        event(30000, 1000, 2000),
        event(1000, 0, 1000, "video/Door/Date_11_12_2026_Time_14_00_00.avi"),
        event(5000, 1000, -1),
    };
    const auto marks = eventMarks(events, file, lengthMs);
    ASSERT_EQ(marks.size(), 2u);
    // Marks come out by position, so the event at 5000 ms comes before the one at 30000 ms, and
    // the other file's event is dropped.
    EXPECT_EQ(marks[0].event, events[2]);
    EXPECT_EQ(marks[1].event, events[0]);
    // Nothing is known of an empty recording but its first frame.
    EXPECT_TRUE(eventMarks({event(5000, 1000, 1000)}, file, 0).empty());
}

}  // namespace
