/*
 * Paints the motion level as a bar on a logarithmic scale with a two-pixel trigger mark, and
 * repaints only when a setter receives a changed value.
 */
#include "MotionLevelBar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace cx {

namespace {
constexpr double scaleFloor = 0.001;  // 0.1 % of the zone: the bar's left end
}  // namespace

MotionLevelBar::MotionLevelBar(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(8);
}

void MotionLevelBar::setTrigger(double share)
{
    if (share == trigger_) return;
    trigger_ = share;
    update();
}

void MotionLevelBar::setLevel(double share, bool motion, bool watching)
{
    if (share == level_ && motion == motion_ && watching == watching_) return;
    level_ = share;
    motion_ = motion;
    watching_ = watching;
    update();
}

int MotionLevelBar::xOf(double share) const
{
    // Shares at or below 0.1 %, and NaN, sit at the left end; shares above 1 are held at the right
    // end. At width 220, a share of 1 % gives t = log 10 / log 1000 = 1/3, so x = 73.
    if (!(share > scaleFloor)) return 0;
    const double t = std::log(std::min(share, 1.0) / scaleFloor) / std::log(1.0 / scaleFloor);
    return static_cast<int>(std::lround(t * width()));
}

void MotionLevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, QColor(40, 48, 60));
    const int fill = watching_ ? xOf(level_) : 0;
    if (fill > 0) p.fillRect(QRect(0, 0, fill, r.height()), motion_ ? QColor(220, 40, 40) : QColor(70, 190, 90));
    // The mark: two pixels wide, light on the dark track, dark on the fill.
    const int mark = std::clamp(xOf(trigger_), 1, std::max(1, r.width() - 1));
    // The mark is clamped to 1..width-1 so both of its columns, mark-1 and mark, stay inside the
    // bar.
    p.fillRect(QRect(mark - 1, 0, 2, r.height()), mark <= fill ? QColor(20, 20, 20) : QColor(255, 220, 80));
    p.setPen(QColor(20, 26, 34));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace cx
