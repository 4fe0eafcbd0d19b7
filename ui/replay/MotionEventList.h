#pragma once
// One camera's motion events, newest first, a line each
// (MotionEventText.h). Choosing one (double-click or Enter) hands over its
// recording and where its pre-recording starts; an event whose recording
// is gone (retention deleted it, or none was made) is greyed and says so
// instead.

#include <QWidget>

#include <filesystem>
#include <vector>

#include "MotionEvent.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace cx {

class MotionEventList : public QWidget {
    Q_OBJECT
public:
    explicit MotionEventList(std::filesystem::path programFolder, QWidget* parent = nullptr);

    // Shows `events` (in any order) as the events of `camera`; the event
    // current before stays current.
    void setEvents(const QString& camera, std::vector<MotionEvent> events);
    const QString& camera() const { return camera_; }
    // As shown, newest first: row k is events()[k].
    const std::vector<MotionEvent>& events() const { return events_; }
    QListWidget& list() { return *list_; }
    // What the line below the list tells (an event without its recording).
    QString note() const;

    static constexpr const char* missingText = "The recording of this event no longer exists.";
    static constexpr const char* noneText = "No recording was made of this event.";

signals:
    // `recording` relative to the program folder, `fromMs` from its first frame.
    void eventChosen(const QString& recording, qint64 fromMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(QListWidgetItem* item);
    bool recordingExists(const MotionEvent& event) const;
    void markMissing(QListWidgetItem* item, const MotionEvent& event);

    std::filesystem::path programFolder_;
    QString camera_;
    std::vector<MotionEvent> events_;
    QLabel* title_;
    QListWidget* list_;
    QLabel* note_;
};

}  // namespace cx
