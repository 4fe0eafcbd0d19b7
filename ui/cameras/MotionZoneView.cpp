/*
 * Draws the live picture scaled over the whole view, or a placeholder, then tints each zone cell,
 * draws the grid and outlines changed cells in red. Cells are indexed row by row in the camera's
 * own orientation; cellRect and cellAt map between that index and the screen and apply the mirror
 * flags both ways. A drag sets one value, chosen at the press, on every cell its path crosses, and
 * emits zoneEdited only when a cell actually changed.
 */
#include "MotionZoneView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "FontHeight.h"

namespace cx {

MotionZoneView::MotionZoneView(QWidget* parent) : QWidget(parent)
{
    // Each paint covers the whole view with the image or the placeholder fill, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setToolTip(QStringLiteral("Drag with the left button to add cells to the zone or take them out; "
                              "the right button takes them out"));
}

void MotionZoneView::setZone(const MotionZone& zone)
{
    zone_ = zone;
    update();
}

void MotionZoneView::setPicture(Picture picture)
{
    picture_ = std::move(picture);
    update();
}

void MotionZoneView::setChanged(const MotionZone& changed)
{
    if (changed == changed_) return;
    changed_ = changed;
    update();
}

void MotionZoneView::setMirrored(bool horizontal, bool vertical)
{
    mirrorX_ = horizontal;
    mirrorY_ = vertical;
    update();
}

QRect MotionZoneView::cellRect(int column, int row) const
{
    const int c = mirrorX_ ? motionZoneColumns - 1 - column : column;
    const int r = mirrorY_ ? motionZoneRows - 1 - row : row;
    // Edges come from integer division of the full width, so neighbouring cells share an edge and
    // the last cell ends at the view's edge: 100 pixels over 3 columns give edges 0, 33, 66 and
    // 100.
    const int left = c * width() / motionZoneColumns, right = (c + 1) * width() / motionZoneColumns;
    const int top = r * height() / motionZoneRows, bottom = (r + 1) * height() / motionZoneRows;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

int MotionZoneView::cellAt(QPoint point) const
{
    // rect() excludes x == width() and y == height(), so the computed column and row stay below
    // their counts.
    if (!rect().contains(point)) return -1;
    int c = point.x() * motionZoneColumns / width();
    int r = point.y() * motionZoneRows / height();
    if (mirrorX_) c = motionZoneColumns - 1 - c;
    if (mirrorY_) r = motionZoneRows - 1 - r;
    return r * motionZoneColumns + c;
}

void MotionZoneView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    bool drawn = false;
    if (picture_)
        picture_([&](const QImage& image, const QRect& part) {
            if (image.isNull() || part.isEmpty()) return;
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), image, part);
            drawn = true;
        });
    if (!drawn) {
        p.fillRect(rect(), QColor(32, 38, 48));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(fontPixelSize(14));
        p.setFont(f);
        p.setPen(QColor(150, 160, 175));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No picture yet"));
    }

    for (int row = 0; row < motionZoneRows; ++row)
        for (int column = 0; column < motionZoneColumns; ++column) {
            const bool watched = zone_[size_t(row * motionZoneColumns + column)];
            p.fillRect(cellRect(column, row), watched ? QColor(120, 200, 255, 45) : QColor(0, 0, 0, 150));
        }
    p.setPen(QColor(255, 255, 255, 60));
    for (int k = 1; k < motionZoneColumns; ++k) {
        const int x = k * width() / motionZoneColumns;
        p.drawLine(x, 0, x, height() - 1);
    }
    for (int k = 1; k < motionZoneRows; ++k) {
        const int y = k * height() / motionZoneRows;
        p.drawLine(0, y, width() - 1, y);
    }
    if (changed_.any()) {
        p.setPen(QPen(QColor(235, 30, 30), 2));
        p.setBrush(Qt::NoBrush);
        for (int cell = 0; cell < motionZoneCells; ++cell)
            if (changed_[size_t(cell)])
                p.drawRect(cellRect(cell % motionZoneColumns, cell / motionZoneColumns).adjusted(1, 1, 0, 0));
    }
    p.setPen(QColor(20, 26, 34));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MotionZoneView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int cell = cellAt(at);
    // Other buttons, and presses outside the view, are ignored so they pass on to the parent.
    if (cell < 0 || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        event->ignore();
        return;
    }
    painting_ = true;
    paintValue_ = event->button() == Qt::LeftButton && !zone_[size_t(cell)];
    // Starting lastPoint_ at the press point makes paintTo's line zero long, so only the pressed
    // cell is painted.
    lastPoint_ = at;
    paintTo(at);
}

void MotionZoneView::mouseMoveEvent(QMouseEvent* event)
{
    if (painting_ && (event->buttons() & (Qt::LeftButton | Qt::RightButton))) paintTo(event->position().toPoint());
}

void MotionZoneView::mouseReleaseEvent(QMouseEvent* event)
{
    if (painting_) paintTo(event->position().toPoint());
    painting_ = false;
}

void MotionZoneView::paintTo(QPoint point)
{
    // Steps of at most half the smaller cell side touch every cell the
    // line crosses but for a corner's sliver.
    const QPoint from = lastPoint_;
    const double half = std::max(1.0, std::min(width() / double(motionZoneColumns), height() / double(motionZoneRows)) / 2);
    const QPoint d = point - from;
    // With cells 22.5 pixels square, half is 11.25, so a 45-pixel move takes 4 steps and samples
    // every 11.25 pixels from the last point to the new one; half never drops below 1 pixel.
    const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(d.x(), d.y()) / half)));
    bool edited = false;
    for (int k = 0; k <= steps; ++k) {
        const QPoint at = from + d * (double(k) / steps);
        const int cell = cellAt(at);
        // Cells outside the view or already holding the value are skipped, so the first sample,
        // painted by the previous call, changes nothing.
        if (cell < 0 || zone_[size_t(cell)] == paintValue_) continue;
        zone_[size_t(cell)] = paintValue_;
        edited = true;
    }
    lastPoint_ = point;
    // No repaint and no zoneEdited when the segment changed no cell.
    if (!edited) return;
    update();
    emit zoneEdited();
}

}  // namespace cx
