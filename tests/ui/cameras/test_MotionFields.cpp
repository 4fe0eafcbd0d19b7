// The motion section of the camera properties: settings in and out, the
// zone buttons, the sensitivity's trigger mark, the live bar fed by an
// injected reading, values out of range and the notes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "MotionFields.h"
#include "MotionLevelBar.h"
#include "support/WindowFolder.h"

using namespace cx;

namespace {

MotionZone checkerboard()
{
    MotionZone zone;
    for (int cell = 0; cell < motionZoneCells; ++cell)
        zone[size_t(cell)] = (cell / motionZoneColumns + cell % motionZoneColumns) % 2 == 0;
    return zone;
}

// The bar as drawn: the colour of column x in its middle row.
QColor barColour(MotionLevelBar* bar, int x)
{
    const QImage shot = bar->grab().toImage();
    return QColor(shot.pixel(x, shot.height() / 2));
}

void typeInto(QSpinBox* box, const char* text)
{
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(text));
    box->interpretText();
}

// All five cases share one widget, and the plain default comes last so that a value left behind by
// `upper` or `noZone` would fail that last case.
TEST(MotionFields, ShowAndReturnTheSettingsTheyAreGiven)
{
    // `lower` sits on each minimum and watches only the first and last cell, the two ends of the
    // zone's bits.
    MotionSettings lower = {};
    lower.detect = true;
    lower.sensitivity = minMotionSensitivity;
    lower.zone = MotionZone().set(0).set(motionZoneCells - 1);
    lower.preSeconds = 0;
    lower.postSeconds = 1;
    lower.recordOnMotion = true;
    // `upper` takes each maximum with detection and record-on-motion off, so every flag is the
    // opposite of `lower`'s.
    MotionSettings upper = {};
    upper.sensitivity = maxMotionSensitivity;
    upper.zone = checkerboard();
    upper.preSeconds = maxPreRecordSeconds;
    upper.postSeconds = maxPostRecordSeconds;
    // Detection on with an empty zone and a sensitivity between the bounds: setSettings must not
    // fill in a zone of its own.
    MotionSettings noZone = {};
    noZone.detect = true;
    noZone.zone = MotionZone();
    noZone.sensitivity = 37;
    const MotionSettings cases[] = {MotionSettings{}, lower, upper, noZone, MotionSettings{}};
    // One widget for all: nothing of a case may stay behind into the next.
    MotionFields fields;
    for (const MotionSettings& c : cases) {
        // The cases have no names, so the trace names each one by its zone text and sensitivity.
        SCOPED_TRACE(motionZoneText(c.zone) + " " + std::to_string(c.sensitivity));
        fields.setSettings(c);
        EXPECT_EQ(fields.settings(), c);
        // Every case is within range, so accept must give the settings back unchanged and leave
        // the problem label hidden.
        EXPECT_EQ(fields.accept(), c);
        EXPECT_TRUE(fields.problem->isHidden());
        EXPECT_EQ(fields.detect->isChecked(), c.detect);
        EXPECT_EQ(fields.sensitivity->value(), c.sensitivity);
        EXPECT_EQ(fields.zone->zone(), c.zone);
        EXPECT_EQ(fields.preSeconds->value(), c.preSeconds);
        EXPECT_EQ(fields.postSeconds->value(), c.postSeconds);
        EXPECT_EQ(fields.recordOnMotion->isChecked(), c.recordOnMotion);
        // The bar's trigger mark is set from the sensitivity through motionTriggerShare on every
        // setSettings, not only on slider moves.
        EXPECT_EQ(fields.bar->trigger(), motionTriggerShare(c.sensitivity));
    }
}

// Clear must empty the zone and Whole picture must set every cell; the final compare against `s`
// with a full zone shows that neither button touched another field.
TEST(MotionFields, WholePictureAndClearSetTheZone)
{
    MotionFields fields;
    MotionSettings s;
    s.zone = checkerboard();
    fields.setSettings(s);
    fields.clear->click();
    EXPECT_TRUE(fields.settings().zone.none());
    fields.wholePicture->click();
    EXPECT_TRUE(fields.settings().zone.all());
    // Nothing else moved.
    MotionSettings expected = s;
    expected.zone = MotionZone().set();
    EXPECT_EQ(fields.settings(), expected);
}

TEST(MotionFields, TheTriggerMarkFollowsTheSlider)
{
    MotionFields fields;
    // The value label is found by its object name, so renaming it breaks this lookup.
    auto* value = fields.findChild<QLabel*>("sensitivityValue");
    ASSERT_NE(value, nullptr);
    int lastX = -1;
    // The sensitivities rise, so each mark must lie strictly left of the one before.
    for (int sensitivity : {1, 20, 50, 80, 100}) {
        SCOPED_TRACE(sensitivity);
        fields.sensitivity->setValue(sensitivity);
        EXPECT_EQ(fields.bar->trigger(), motionTriggerShare(sensitivity));
        EXPECT_EQ(value->text(), QString::number(sensitivity));
        // More sensitive: motion at a smaller share, further left.
        const int x = fields.bar->xOf(fields.bar->trigger());
        // On the first pass lastX is still -1, so there is nothing to compare with.
        if (lastX >= 0) {
            EXPECT_LT(x, lastX);
        }
        lastX = x;
        const QColor mark = barColour(fields.bar, x);
        // The checks use thresholds, not exact colours: the mark has high red and green, while six
        // pixels right of it the dark track has low red.
        EXPECT_GT(mark.red(), 200);  // the yellow mark on the empty track
        EXPECT_GT(mark.green(), 180);
        EXPECT_LT(barColour(fields.bar, x + 6).red(), 100);  // the track beside it
    }
    // The mark at sensitivity 100 must still fall inside the bar, right of column 0.
    EXPECT_GT(lastX, 0);
}

TEST(MotionFields, TheBarAndTheChangedCellsFollowTheReading)
{
    MotionFields fields;
    fields.sensitivity->setValue(50);
    MotionReading reading;
    int reads = 0;
    // The lambda returns `reading` as it is at call time, so each case assigns it before refresh,
    // and `reads` counts every call.
    fields.setReading([&] {
        ++reads;
        return reading;
    });
    // This is the trigger's pixel column at sensitivity 50; the fill is tested eight pixels past
    // it.
    const int mark = fields.bar->xOf(motionTriggerShare(50));

    struct Case {
        const char* what;
        MotionReading reading;
        bool filledPastMark;
        bool red;
    };
    // `below` is a quarter of the trigger share, so the fill stops short of the mark.
    // `notWatching` carries a share of 0.5, yet the bar must draw no fill and no changed cells,
    // while level still reports the share.
    MotionReading below{true, motionTriggerShare(50) / 4, 0.1, false, MotionZone().set(3)};
    MotionReading above{true, 0.5, 0.1, true, MotionZone().set(3).set(40)};
    MotionReading notWatching{false, 0.5, 0.1, false, MotionZone().set(3)};
    const Case cases[] = {
        {"below the trigger", below, false, false},
        {"motion", above, true, true},
        {"nothing watched", notWatching, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reading = c.reading;
        fields.refresh();
        EXPECT_EQ(fields.bar->level(), c.reading.share);
        EXPECT_EQ(fields.bar->motion(), c.reading.motion);
        // Changed cells reach the zone view only while watching; otherwise it gets an empty zone.
        EXPECT_EQ(fields.zone->changed(), c.reading.watching ? c.reading.changed : MotionZone());
        // Column 3 lies near the bar's start, inside any fill that is not zero.
        const QColor start = barColour(fields.bar, 3);
        if (c.reading.watching) {
            EXPECT_EQ(start.red() > 180 && start.green() < 90, c.red);          // red with motion
            EXPECT_EQ(start.green() > 150 && start.red() < 120, !c.red);        // green without
        } else {
            EXPECT_LT(std::max({start.red(), start.green(), start.blue()}), 80);  // an empty track
        }
        const QColor pastMark = barColour(fields.bar, mark + 8);
        // A fill in either colour counts as reaching past the mark.
        EXPECT_EQ(pastMark.red() > 180 || pastMark.green() > 150, c.filledPastMark);
    }

    // Shown, the fields read by themselves.
    reads = 0;
    fields.show();
    // With no call to refresh, showing the widget must make it read by itself at least three times
    // within 10000 ms.
    EXPECT_TRUE(test::waitFor([&] { return reads >= 3; }, 10000));
}

TEST(MotionFields, ValuesOutOfRangeAreRefusedWithTheReason)
{
    struct Case {
        const char* what;
        const char* pre;
        const char* post;
    };
    const Case cases[] = {
        {"before too long", "31", "10"},
        {"after zero", "5", "0"},
        {"after too long", "5", "601"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MotionFields fields;
        // Each case uses a fresh widget and breaks one bound, the before or the after seconds.
        typeInto(fields.preSeconds, c.pre);
        typeInto(fields.postSeconds, c.post);
        // Kept as typed, not cut to the range behind the user's back.
        EXPECT_EQ(fields.preSeconds->value(), QString::fromLatin1(c.pre).toInt());
        EXPECT_EQ(fields.postSeconds->value(), QString::fromLatin1(c.post).toInt());
        // The label must show exactly the text motionSettingsProblem gives for the same settings;
        // the ASSERT ends the case if that function finds nothing wrong.
        const std::string why = motionSettingsProblem(fields.settings());
        ASSERT_FALSE(why.empty());
        EXPECT_EQ(fields.accept(), std::nullopt);
        EXPECT_FALSE(fields.problem->isHidden());
        EXPECT_EQ(fields.problem->text().toStdString(), why);
        // Corrected, the reason goes.
        fields.preSeconds->setValue(5);
        fields.postSeconds->setValue(10);
        EXPECT_TRUE(fields.problem->isHidden());
        EXPECT_TRUE(fields.accept().has_value());
    }
    // The arrows stay within the range.
    MotionFields fields;
    // The arrows clamp: stepUp at the maximum stays there, and stepDown at 1 stays at 1, so the
    // after seconds cannot be stepped to 0.
    fields.preSeconds->setValue(maxPreRecordSeconds);
    fields.preSeconds->stepUp();
    EXPECT_EQ(fields.preSeconds->value(), maxPreRecordSeconds);
    fields.postSeconds->setValue(1);
    fields.postSeconds->stepDown();
    EXPECT_EQ(fields.postSeconds->value(), 1);
}

TEST(MotionFields, NotesTellWhatLimitsTheWatch)
{
    MotionFields fields;
    EXPECT_TRUE(fields.notes->isHidden());
    fields.setKeyFramesOnly(true);
    EXPECT_FALSE(fields.notes->isHidden());
    EXPECT_EQ(fields.notes->text(), QString::fromLatin1(keyFramesOnlyText));

    fields.setKeyFramesOnly(false);
    fields.preSeconds->setValue(5);
    struct Case {
        int kept;
        int pre;
        bool told;
    };
    // `kept` is the seconds allowed and `pre` the seconds asked. In these cases the note shows
    // only when kept is 0 or more and below pre: 3 of 5 and 0 of 1 show it, while -1 of 5, 3 of 3
    // and 5 of 5 do not.
    for (const Case c : {Case{-1, 5, false}, Case{3, 5, true}, Case{3, 3, false}, Case{0, 1, true}, Case{5, 5, false}}) {
        SCOPED_TRACE(std::to_string(c.kept) + " of " + std::to_string(c.pre));
        fields.preSeconds->setValue(c.pre);
        fields.setPreSecondsKept(c.kept);
        EXPECT_EQ(!fields.notes->isHidden(), c.told);
        if (c.told) {
            EXPECT_EQ(fields.notes->text().toStdString(), preSecondsKeptText(c.kept));
        }
    }
    // This pins the wording, with the number put in.
    EXPECT_EQ(preSecondsKeptText(3), "Memory allows only 3 seconds before motion at this camera's rate");
    // Both at once, one a line.
    fields.setKeyFramesOnly(true);
    // Here `kept` is set before `pre`, the reverse of the loop, so the notes must also follow a
    // change of the before seconds. The key-frames line comes first, then the before-motion line.
    fields.setPreSecondsKept(2);
    fields.preSeconds->setValue(4);
    EXPECT_EQ(fields.notes->text().toStdString(), std::string(keyFramesOnlyText) + "\n" + preSecondsKeptText(2));
}

}  // namespace
