#pragma once
// The replay position slider with the open recording's motion events on
// it: each a red span from its pre-recording to its end (EventMarks.h) and
// a thin mark where the motion began. Hovering a mark tells its event.

#include <QSlider>

#include <filesystem>
#include <vector>

#include "EventMarks.h"

namespace cx {

class EventSlider : public QSlider {
    Q_OBJECT
public:
    explicit EventSlider(QWidget* parent = nullptr);

    // The camera's events and the recording open now (relative to the
    // program folder): those of that file are marked, by the slider's range
    // (the recording's length in ms). No events, or an empty path: none.
    void setEvents(std::vector<MotionEvent> events, std::filesystem::path recording);
    const std::vector<EventMark>& marks() const { return marks_; }

    // Where the handle's centre stands at `ms` from the first frame.
    int positionX(int64_t ms) const;
    // The hover text of the mark under `x` (the nearest start when they
    // overlap), or nothing.
    QString markTextAt(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    void placeMarks();

    std::vector<MotionEvent> events_;
    std::filesystem::path recording_;
    std::vector<EventMark> marks_;
};

}  // namespace cx
