// The motion zone view: cells painted by mouse drags, as a person drags
// them, and the shading and outlines drawn over the picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <initializer_list>
#include <utility>
#include <vector>

#include "MotionZoneView.h"

using namespace cx;

namespace {

using Cells = std::vector<std::pair<int, int>>;  // (column, row)

// Cells are numbered row by row: the index is row * motionZoneColumns + column, as the view lays
// them out.
MotionZone zoneOf(const Cells& cells)
{
    MotionZone zone;
    for (auto [c, r] : cells) zone.set(size_t(r * motionZoneColumns + c));
    return zone;
}

// 20 by 20 pixels a cell.
constexpr int cellSide = 20;
// For example, cell (2, 3) has its centre at (50, 70).
QPoint centre(int column, int row)
{
    return {column * cellSide + cellSide / 2, row * cellSide + cellSide / 2};
}

// Presses `button` at the first point, moves through the others holding
// it and lets go at the last.
void drag(QWidget* w, Qt::MouseButton button, const std::vector<QPoint>& points)
{
    // sendEvent delivers each event at once, so the zone has already changed when drag returns.
    // Each event carries both the local and the global position.
    auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), b, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // As Qt reports them, the press names its button in both the button and the held buttons, a
    // move has NoButton with the button still held, and the release names the button with nothing
    // held.
    send(QEvent::MouseButtonPress, points.front(), button, button);
    // Only the given points are sent, with no moves between them, so any gap-filling between far
    // points is the view's own work.
    for (size_t k = 1; k < points.size(); ++k) send(QEvent::MouseMove, points[k], Qt::NoButton, button);
    send(QEvent::MouseButtonRelease, points.back(), button, Qt::NoButton);
}

std::vector<QPoint> centres(const Cells& cells)
{
    std::vector<QPoint> points;
    for (auto [c, r] : cells) points.push_back(centre(c, r));
    return points;
}

TEST(MotionZoneView, DragsPaintExactlyTheCellsTheyCross)
{
    struct Case {
        const char* what;
        MotionZone before;
        bool mirrorX;
        Qt::MouseButton button;
        std::vector<QPoint> path;
        MotionZone after;
    };
    const MotionZone all = MotionZone().set();
    const MotionZone row5 = zoneOf({{5, 5}, {6, 5}, {7, 5}});
    // Only the first cell of a left drag decides between adding and taking away: starting on
    // unwatched (3,2) adds, and watched (4,2) stays watched. A right drag always takes away. A
    // single move from column 1 to 14 fills all fourteen cells. A drag to x = 400 stops at the
    // last column, 15, while a press beside the view paints nothing even after moving in.
    // Mirrored, view columns 0 to 2 are camera columns 15 to 13.
    const Case cases[] = {
        {"left drag from an unwatched cell adds", {}, false, Qt::LeftButton,
         centres({{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}), zoneOf({{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}})},
        {"left drag from a watched cell takes away", all, false, Qt::LeftButton,
         centres({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}),
         all & ~zoneOf({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}})},
        {"a left drag keeps what its first cell decided", zoneOf({{4, 2}}), false, Qt::LeftButton,
         centres({{3, 2}, {4, 2}, {5, 2}}), zoneOf({{3, 2}, {4, 2}, {5, 2}})},
        {"right drag takes away, even from an unwatched cell", row5, false, Qt::RightButton,
         centres({{4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}), {}},
        {"one long move leaves no gap", {}, false, Qt::LeftButton, {centre(1, 2), centre(14, 2)},
         zoneOf({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}, {11, 2}, {12, 2},
                 {13, 2}, {14, 2}})},
        {"a drag out of the view paints up to its edge", {}, false, Qt::LeftButton, {centre(13, 0), QPoint(400, 10)},
         zoneOf({{13, 0}, {14, 0}, {15, 0}})},
        {"a press beside the view paints nothing", {}, false, Qt::LeftButton, {QPoint(-5, 10), centre(2, 0)}, {}},
        {"mirrored, the cells are the camera's", {}, true, Qt::LeftButton, centres({{0, 1}, {1, 1}, {2, 1}}),
         zoneOf({{15, 1}, {14, 1}, {13, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MotionZoneView view;
        // Each cell is exactly cellSide pixels square, so centre() hits the intended cell.
        view.resize(motionZoneColumns * cellSide, motionZoneRows * cellSide);
        view.setZone(c.before);
        // Only the first mirroring flag varies between cases.
        view.setMirrored(c.mirrorX, false);
        int edits = 0;
        QObject::connect(&view, &MotionZoneView::zoneEdited, [&] { ++edits; });
        drag(&view, c.button, c.path);
        EXPECT_EQ(view.zone(), c.after) << motionZoneText(view.zone());
        // zoneEdited must fire at least once when the zone changed and never when it did not, as
        // with the press beside the view.
        EXPECT_EQ(edits > 0, c.after != c.before);
    }
}

TEST(MotionZoneView, ShadesTheZoneAndOutlinesChangedCellsOverThePicture)
{
    MotionZoneView view;
    view.resize(motionZoneColumns * cellSide, motionZoneRows * cellSide);
    // A grey picture in the middle of a larger image: only that part is shown.
    QImage image(400, 300, QImage::Format_RGB32);
    // Magenta surrounds the grey part, so any pixel from outside it would show red at 255.
    image.fill(qRgb(255, 0, 255));
    const QRect part(40, 30, 160, 120);
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) image.setPixel(x, y, qRgb(128, 128, 128));
    // The view hands the callback a draw function; drawing `image` with `part` must show only that
    // rectangle.
    view.setPicture([&](const MotionZoneView::PictureDraw& draw) { draw(image, part); });
    view.setZone(zoneOf({{0, 0}, {2, 0}}));
    view.setChanged(zoneOf({{2, 0}}));

    const QImage shot = view.grab().toImage();
    auto at = [&](QPoint p) { return QColor(shot.pixel(p)); };
    const QColor watched = at(centre(0, 0)), unwatched = at(centre(1, 0)), changed = at(centre(2, 0));
    // Watched cells are shaded brighter than unwatched ones by more than 40 in lightness.
    EXPECT_GT(watched.lightness(), unwatched.lightness() + 40);
    EXPECT_NE(watched.red(), 255);  // none of the image outside `part`
    // The changed outline lies only on the cell's edge, so its centre matches a watched cell.
    EXPECT_EQ(changed, watched);    // the inside of a changed cell stays as it was
    // x = 2 * cellSide + 1 is one pixel inside cell 2's left edge, where the red outline lies.
    // Cell 0 is watched but unchanged, so the same spot in it shows no red.
    const QColor border = at(QPoint(2 * cellSide + 1, cellSide / 2));
    EXPECT_GT(border.red(), 200);
    EXPECT_LT(border.green(), 80);
    EXPECT_LT(at(QPoint(1, cellSide / 2)).red(), 200);  // not changed: no outline

    // Mirrored, the same camera cell is drawn at the other side.
    view.setMirrored(true, true);
    // With both axes flipped, camera cell (0, 0) is drawn at the bottom-right cell.
    EXPECT_EQ(view.cellRect(0, 0).topLeft(), QPoint(15 * cellSide, 11 * cellSide));
    const QImage mirrored = view.grab().toImage();
    // That mirrored cell is watched, so it is brighter than its unwatched neighbour (14, 11).
    EXPECT_GT(QColor(mirrored.pixel(centre(15, 11))).lightness(), QColor(mirrored.pixel(centre(14, 11))).lightness() + 40);
}

}  // namespace
