// A camera's motion events listed under the offscreen platform: newest
// first, one line each; choosing one hands over where its pre-recording
// starts, and an event whose recording is gone says so instead.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include "MotionEventList.h"
#include "MotionEventText.h"
#include "support/DirectReplaySource.h"
#include "support/LocalTime.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace cx::test;
namespace fs = std::filesystem;

namespace {

class MotionEventListTest : public ::testing::Test {
protected:
    MotionEventListTest()
    {
        fs::create_directories(folder.path() / "video" / "Door");
        std::ofstream(folder.path() / kept) << "a recording";
        list.resize(500, 300);
        list.show();
    }

    static MotionEvent event(int64_t id, int hour, int minute, int64_t lastsMs, const std::string& recording,
                             int64_t positionMs, int64_t preRollMs)
    {
        MotionEvent e;
        e.id = id;
        e.camera = "Door";
        e.startMs = localSeconds(2026, 12, 11, hour, minute, 0) * 1000;
        e.endMs = lastsMs < 0 ? 0 : e.startMs + lastsMs;
        e.peakShare = 0.25;
        e.recording = recording;
        e.positionMs = positionMs;
        e.preRollMs = preRollMs;
        return e;
    }

    // Choosing row `row` with Enter.
    void enter(int row)
    {
        list.list().setCurrentRow(row);
        QTest::keyClick(&list.list(), Qt::Key_Return);
    }

    const std::string kept = "video/Door/Date_11_12_2026_Time_15_00_00.avi";
    const std::string gone = "video/Door/Date_11_12_2026_Time_14_00_00.avi";
    // What the list is given for `camera`, asked at once (the source answers at once).
    void setEvents(const QString& camera, std::vector<MotionEvent> events)
    {
        stored[camera.toStdString()] = std::move(events);
        list.showCamera(camera);
    }

    TempFolder folder;
    std::map<std::string, std::vector<MotionEvent>> stored;
    MotionEventList list{folder.path(),
                         directReplaySource(folder.path(), [this](const std::string& c) { return stored[c]; }).events};
};

TEST_F(MotionEventListTest, NewestFirstOneLineEach)
{
    // Oldest first, as the engine gives them.
    const std::vector<MotionEvent> events = {
        event(1, 14, 10, 5000, gone, 600000, 3000),
        event(2, 15, 0, 12000, kept, 2000, 5000),
        event(3, 15, 20, -1, kept, 1'200'000, 3000),
        event(4, 15, 5, 64000, "", 0, 0),
    };
    setEvents(QStringLiteral("Door"), events);
    EXPECT_EQ(list.camera(), QStringLiteral("Door"));
    ASSERT_EQ(list.list().count(), 4);
    const QStringList rows = {
        QStringLiteral("11.12.2026 15:20:00  still going / cut  25 %"),
        QStringLiteral("11.12.2026 15:05:00  1 min 04 s  25 %"),
        QStringLiteral("11.12.2026 15:00:00  12 s  25 %"),
        QStringLiteral("11.12.2026 14:10:00  5 s  25 %"),
    };
    const int64_t ids[] = {3, 4, 2, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(list.list().item(k)->text(), rows[k]) << k;
        EXPECT_EQ(list.events()[static_cast<size_t>(k)].id, ids[k]) << k;
    }
    // Events without their recording greyed, the others as any text.
    const QColor normal = list.list().item(0)->foreground().color();
    EXPECT_EQ(list.list().item(2)->foreground().color(), normal);
    EXPECT_NE(list.list().item(1)->foreground().color(), normal);
    EXPECT_NE(list.list().item(3)->foreground().color(), normal);
    EXPECT_EQ(list.list().item(1)->toolTip(), QString::fromLatin1(MotionEventList::noneText));
    EXPECT_EQ(list.list().item(3)->toolTip(), QString::fromLatin1(MotionEventList::missingText));

    // Asked again with one more event: the event chosen stays current.
    list.list().setCurrentRow(2);
    std::vector<MotionEvent> more = events;
    more.push_back(event(5, 15, 30, 1000, kept, 1'800'000, 0));
    setEvents(QStringLiteral("Door"), more);
    EXPECT_EQ(list.list().currentRow(), 3);
    EXPECT_EQ(list.events()[3].id, 2);
    // Another camera: nothing of the last one.
    setEvents(QStringLiteral("Yard"), {});
    EXPECT_EQ(list.list().count(), 0);
}

TEST_F(MotionEventListTest, ChoosingHandsOverThePreRecordingStart)
{
    setEvents(QStringLiteral("Door"), {
                                               event(1, 15, 0, 12000, kept, 2000, 5000),   // pre-roll before the file
                                               event(2, 15, 10, 4000, kept, 600000, 3000),
                                           });
    QSignalSpy chosen(&list, &MotionEventList::eventChosen);
    enter(0);  // 15:10
    enter(1);  // 15:00
    // And with a double-click, once the rows are laid out.
    QCoreApplication::processEvents();
    const QRect row = list.list().visualItemRect(list.list().item(0));
    // What a double-click delivers: a click, then the double-click event.
    QTest::mouseClick(list.list().viewport(), Qt::LeftButton, {}, row.center());
    const QPointF at(row.center());
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list.list().viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.list().viewport(), &twice);
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen[0][0].toString().toStdString(), kept);
    EXPECT_EQ(chosen[0][1].toLongLong(), 597000);
    EXPECT_EQ(chosen[1][1].toLongLong(), 0);
    EXPECT_EQ(chosen[2][1].toLongLong(), 597000);
    EXPECT_TRUE(list.note().isEmpty());
}

// In a dialog Enter would also press the default button.
TEST_F(MotionEventListTest, EnterChoosesAndGoesNoFurther)
{
    QDialog dialog;
    auto* button = new QPushButton(QStringLiteral("Default"), &dialog);
    button->setDefault(true);
    stored["Door"] = {event(1, 15, 0, 12000, kept, 2000, 0)};
    auto* inner = new MotionEventList(
        folder.path(), directReplaySource(folder.path(), [this](const std::string& c) { return stored[c]; }).events,
        &dialog);
    inner->setGeometry(0, 40, 400, 200);
    dialog.show();
    inner->showCamera(QStringLiteral("Door"));
    QSignalSpy chosen(inner, &MotionEventList::eventChosen);
    QSignalSpy pressed(button, &QPushButton::clicked);
    inner->list().setFocus();
    inner->list().setCurrentRow(0);
    QTest::keyClick(&inner->list(), Qt::Key_Return);
    QTest::keyClick(&inner->list(), Qt::Key_Enter);
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(pressed.size(), 0);
}

TEST_F(MotionEventListTest, ARecordingGoneIsTold)
{
    setEvents(QStringLiteral("Door"), {
                                               event(1, 14, 10, 5000, gone, 600000, 3000),
                                               event(2, 15, 0, 12000, kept, 2000, 5000),
                                               event(3, 15, 5, 1000, "", 0, 0),
                                           });
    QSignalSpy chosen(&list, &MotionEventList::eventChosen);
    // Newest first: 15:05 without a recording, 15:00 kept, 14:10 gone.
    enter(2);
    EXPECT_EQ(list.note(), QString::fromLatin1(MotionEventList::missingText));
    enter(0);
    EXPECT_EQ(list.note(), QString::fromLatin1(MotionEventList::noneText));
    // Deleted by retention after the list was filled: told when chosen, and greyed from then on.
    const QColor normal = list.list().item(1)->foreground().color();
    fs::remove(folder.path() / kept);
    enter(1);
    EXPECT_EQ(list.note(), QString::fromLatin1(MotionEventList::missingText));
    EXPECT_NE(list.list().item(1)->foreground().color(), normal);
    EXPECT_EQ(chosen.size(), 0);
    // Moving on clears what was told.
    list.list().setCurrentRow(0);
    EXPECT_TRUE(list.note().isEmpty());
}

// The answers come later, from the engine's listing thread: nothing is
// shown until they do, an answer for a camera no longer shown is dropped,
// and "More events" adds the next page below the last one.
TEST_F(MotionEventListTest, FilledFromTheAnswerAPageAtATime)
{
    std::vector<MotionEvent> many;
    for (int k = 0; k < 450; ++k) many.push_back(event(k + 1, 12, 0, 1000, kept, 0, 0));  // one start: by id
    std::vector<std::function<void()>> answers;
    const ReplaySource direct =
        directReplaySource(folder.path(), [&](const std::string& c) { return c == "Door" ? many : std::vector<MotionEvent>{}; });
    MotionEventList held(folder.path(), [&](EventPageRequest request, std::function<void(EventPage)> done) {
        answers.push_back([=] { direct.events(request, done); });
    });
    held.showCamera(QStringLiteral("Yard"));
    held.showCamera(QStringLiteral("Door"));
    EXPECT_EQ(held.list().count(), 0) << "nothing before the answer";
    ASSERT_EQ(answers.size(), 2u);
    answers[0]();  // Yard's, too late
    EXPECT_EQ(held.list().count(), 0);
    answers[1]();
    ASSERT_EQ(held.list().count(), static_cast<int>(replayPageSize));
    EXPECT_EQ(held.events().front().id, 450);
    EXPECT_FALSE(held.moreButton().isHidden());
    held.moreButton().click();
    held.moreButton().click();  // asked twice before an answer: the second no longer follows
    ASSERT_EQ(answers.size(), 4u);
    answers[2]();
    answers[3]();
    ASSERT_EQ(held.list().count(), static_cast<int>(2 * replayPageSize));
    held.moreButton().click();
    answers.back()();
    ASSERT_EQ(held.list().count(), 450);
    EXPECT_EQ(held.events().back().id, 1);
    EXPECT_TRUE(held.moreButton().isHidden());
    for (size_t k = 1; k < held.events().size(); ++k) ASSERT_EQ(held.events()[k].id + 1, held.events()[k - 1].id);
}

}  // namespace
