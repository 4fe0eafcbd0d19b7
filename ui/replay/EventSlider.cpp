/*
 * Draws motion-event spans on a horizontal slider whose range is the open recording's length in
 * ms. setEvents stores the events and the file, and placeMarks rebuilds the marks whenever either
 * changes or the range changes, because eventMarks cuts spans to maximum(). positionX maps ms to
 * pixels the way the style places the handle's centre. Painting and hover hit-testing both use it,
 * so the marks line up with the handle.
 */
#include "EventSlider.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "MotionEventText.h"

namespace cx {

namespace {
// Pixels either side of a mark that still count as hovering it.
constexpr int hoverSlack = 3;
}  // namespace

EventSlider::EventSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void EventSlider::setEvents(std::vector<MotionEvent> events, std::filesystem::path recording)
{
    events_ = std::move(events);
    recording_ = std::move(recording);
    placeMarks();
}

void EventSlider::placeMarks()
{
    // An empty path gives no marks even when events are given.
    marks_ = recording_.empty() ? std::vector<EventMark>() : eventMarks(events_, recording_, maximum());
    update();
}

void EventSlider::sliderChange(SliderChange change)
{
    QSlider::sliderChange(change);
    if (change == SliderRangeChange) placeMarks();  // a recording opened: its length is known now
}

int EventSlider::positionX(int64_t ms) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Clamped before the cast, so a span end past maximum sits at the groove's end and the int
    // cannot overflow.
    const int value = static_cast<int>(std::clamp<int64_t>(ms, minimum(), maximum()));
    // sliderPositionFromValue spreads values over the groove less one handle width, and half a
    // handle is added for the centre. For example, with groove x 10 and width 200 and a handle 20
    // wide, value 0 gives 20 and maximum gives 200.
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, groove.width() - handle.width());
}

QString EventSlider::markTextAt(int x) const
{
    const EventMark* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    for (const EventMark& m : marks_) {
        // A mark is hit anywhere from its pre-recording start to its end, widened by hoverSlack.
        // Among overlapping marks the one whose motion start is nearest wins; on a tie the first,
        // earlier one is kept.
        if (x < positionX(m.fromMs) - hoverSlack || x > positionX(m.toMs) + hoverSlack) continue;
        const int distance = std::abs(x - positionX(m.atMs));
        if (distance < bestDistance) {
            best = &m;
            bestDistance = distance;
        }
    }
    return best ? QStringLiteral("Motion ") + motionEventText(best->event) : QString();
}

bool EventSlider::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = markTextAt(help->pos().x());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // Taken here even with no mark under the pointer, so the base slider handles no tooltip
        // itself.
        return true;
    }
    return QSlider::event(event);
}

void EventSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The groove first, the marks on it, the handle over them.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (!marks_.empty()) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        // Only top and height are read: a band 7 pixels tall, centred on the groove.
        const QRect band(0, groove.center().y() - 3, 0, 7);
        for (const EventMark& m : marks_) {
            const int from = positionX(m.fromMs), at = positionX(m.atMs), to = positionX(m.toMs);
            // At least 2 pixels wide, so a span whose ends map to one pixel still shows.
            painter.fillRect(QRect(from, band.top(), std::max(to - from, 2), band.height()), QColor(220, 30, 30, 170));
            // The start line is 2 pixels wide and reaches 4 pixels beyond the band above and
            // below.
            painter.fillRect(QRect(at - 1, band.top() - 4, 2, band.height() + 8), QColor(150, 0, 0));
        }
    }
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

}  // namespace cx
