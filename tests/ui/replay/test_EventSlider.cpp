// The position slider's event marks under the offscreen platform: drawn
// where the handle stands at their times, following the recording's
// length, and told when hovered.
#include <gtest/gtest.h>

#include <QImage>
#include <QStyleOptionSlider>

#include "EventSlider.h"
#include "MotionEventText.h"

using namespace cx;

namespace {

// Every event built below names this file, so each one matches the recording handed to setEvents.
const char* const file = "video/Door/Date_11_12_2026_Time_15_00_00.avi";

// Builds the same events as the marks test but with a chosen peak share; a negative lastsMs leaves
// the event open.
MotionEvent event(int64_t positionMs, int64_t preRollMs, int64_t lastsMs, double share)
{
    MotionEvent e;
    e.camera = "Door";
    e.startMs = 1'765'465'200'000 + positionMs;
    e.endMs = lastsMs < 0 ? 0 : e.startMs + lastsMs;
    e.peakShare = share;
    e.recording = file;
    e.positionMs = positionMs;
    e.preRollMs = preRollMs;
    return e;
}

class EventSliderTest : public ::testing::Test {
protected:
    EventSliderTest()
    {
        // A fixed size and a 0..60000 ms range make the handle's pixel positions repeatable.
        slider.resize(300, 26);
        slider.setRange(0, 60000);
    }
    // Where the style puts the handle's centre for `value`.
    int handleCentre(int value)
    {
        slider.setValue(value);
        QStyleOptionSlider option;
        // Copies the widget's rect, palette and state so the style measures the same geometry the
        // slider paints with.
        option.initFrom(&slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        // Both position and value are set so the handle is placed at `value`.
        option.sliderPosition = option.sliderValue = value;
        option.subControls = QStyle::SC_All;
        return slider.style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
            .center()
            .x();
    }
    // Loose thresholds accept any strongly red pixel rather than one exact colour.
    static bool red(QRgb c) { return qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100; }

    EventSlider slider;
};

TEST_F(EventSliderTest, MarksStandWhereTheHandleStandsAtTheirTimes)
{
    // A 1 px tolerance absorbs rounding between the two computations.
    for (int ms : {0, 1000, 17000, 30000, 59000, 60000}) EXPECT_NEAR(slider.positionX(ms), handleCentre(ms), 1) << ms;
    // Longer than the slider's range: at its end.
    EXPECT_EQ(slider.positionX(90000), slider.positionX(60000));
    EXPECT_LT(slider.positionX(0), slider.positionX(30000));
}

TEST_F(EventSliderTest, FileEventsFollowTheRecordingLength)
{
    MotionEvent other = event(1000, 0, 1000, 0.5);
    other.recording = "video/Door/Date_11_12_2026_Time_14_00_00.avi";
    slider.setEvents({event(20000, 3000, 10000, 0.34), other, event(40000, 5000, -1, 0.8)}, file);
    ASSERT_EQ(slider.marks().size(), 2u);
    // marks[1] is the open event starting at 40000, run to the range's end.
    EXPECT_EQ(slider.marks()[1].toMs, 60000);
    // Another recording opens: the open event runs to its end.
    slider.setRange(0, 45000);
    ASSERT_EQ(slider.marks().size(), 2u);
    EXPECT_EQ(slider.marks()[1].toMs, 45000);
    // At 30000 ms the open event, beginning at 40000, lies after the last frame and is dropped,
    // while the middle one (17000..30000) remains.
    slider.setRange(0, 30000);
    EXPECT_EQ(slider.marks().size(), 1u);
    // No recording: no marks.
    slider.setEvents({event(20000, 3000, 10000, 0.34)}, {});
    EXPECT_TRUE(slider.marks().empty());
}

TEST_F(EventSliderTest, DrawsTheSpansAndTellsTheEventHovered)
{
    const MotionEvent middle = event(20000, 3000, 10000, 0.34);
    const MotionEvent open = event(40000, 5000, -1, 0.8);
    slider.setEvents({middle, open}, file);
    slider.setValue(0);
    const QImage shot = slider.grab().toImage();
    // Marks are sampled along the slider's vertical middle.
    const int y = shot.height() / 2;
    // Inside the spans red, between and before them not.
    EXPECT_TRUE(red(shot.pixel(slider.positionX(25000), y)));
    EXPECT_TRUE(red(shot.pixel(slider.positionX(18000), y)));
    EXPECT_TRUE(red(shot.pixel(slider.positionX(50000), y)));
    EXPECT_FALSE(red(shot.pixel(slider.positionX(33000), y)));
    EXPECT_FALSE(red(shot.pixel(slider.positionX(10000), y)));

    EXPECT_EQ(slider.markTextAt(slider.positionX(22000)), QStringLiteral("Motion ") + motionEventText(middle));
    EXPECT_EQ(slider.markTextAt(slider.positionX(58000)), QStringLiteral("Motion ") + motionEventText(open));
    // Outside every span there is no text.
    EXPECT_TRUE(slider.markTextAt(slider.positionX(33000)).isEmpty());
    EXPECT_TRUE(slider.markTextAt(slider.positionX(5000)).isEmpty());

    // Overlapping spans: the one whose motion began nearest.
    const MotionEvent inside = event(24000, 1000, 2000, 0.1);
    slider.setEvents({middle, inside}, file);
    // At 24500 both cover, and inside's motion (24000) began nearer than middle's (20000); at
    // 20000 only middle covers.
    EXPECT_EQ(slider.markTextAt(slider.positionX(24500)), QStringLiteral("Motion ") + motionEventText(inside));
    EXPECT_EQ(slider.markTextAt(slider.positionX(20000)), QStringLiteral("Motion ") + motionEventText(middle));
}

}  // namespace
