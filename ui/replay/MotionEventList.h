#pragma once
// One camera's motion events, newest first, a line each
// (MotionEventText.h), a page at a time: "More events" asks for the next.
// The events and whether each one's recording is there come from the
// source's result, read off the window's thread. Choosing one
// (double-click or Enter) hands over its recording and where its
// pre-recording starts; an event whose recording is gone (retention
// deleted it, or none was made) is greyed and says so instead.

#include <QWidget>

#include <filesystem>
#include <vector>

#include "MotionEvent.h"
#include "ReplaySource.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace cx {

class MotionEventList : public QWidget {
    Q_OBJECT
public:
    using Source = decltype(ReplaySource::events);
    MotionEventList(std::filesystem::path programFolder, Source source, QWidget* parent = nullptr);

    // Asks for the newest events of `camera` (an empty name: none); the
    // list changes when the answer comes, the event current before stays
    // current.
    void showCamera(const QString& camera);
    const QString& camera() const { return camera_; }
    // As shown, newest first: row k is events()[k].
    const std::vector<MotionEvent>& events() const { return events_; }
    QListWidget& list() { return *list_; }
    QPushButton& moreButton() { return *more_; }
    // What the line below the list tells (an event without its recording).
    QString note() const;

    static constexpr const char* missingText = "The recording of this event no longer exists.";
    static constexpr const char* noneText = "No recording was made of this event.";

signals:
    // `recording` relative to the program folder, `fromMs` from its first frame.
    void eventChosen(const QString& recording, qint64 fromMs);
    // A page asked for is shown.
    void eventsShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask(EventPageRequest request);
    // The first page replaces what is shown, a later one goes below it.
    void showPage(const EventPage& page);
    void choose(QListWidgetItem* item);
    void markMissing(QListWidgetItem* item, const MotionEvent& event);

    std::filesystem::path programFolder_;
    Source source_;
    QString camera_;
    std::vector<MotionEvent> events_;
    QLabel* title_;
    QListWidget* list_;
    QPushButton* more_;
    QLabel* note_;
};

}  // namespace cx
