#include "MotionEventList.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "MotionEventText.h"

namespace cx {

MotionEventList::MotionEventList(std::filesystem::path programFolder, QWidget* parent)
    : QWidget(parent), programFolder_(std::move(programFolder)), title_(new QLabel(this)),
      list_(new QListWidget(this)), note_(new QLabel(this))
{
    setObjectName(QStringLiteral("motionEvents"));
    list_->setObjectName(QStringLiteral("motionEventRows"));
    note_->setObjectName(QStringLiteral("motionEventNote"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setText(QStringLiteral("Motion events"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title_);
    layout->addWidget(list_, 1);
    layout->addWidget(note_);
    note_->setWordWrap(true);
    // Double-click; Enter is taken below.
    connect(list_, &QListWidget::itemDoubleClicked, this, &MotionEventList::choose);
    list_->installEventFilter(this);
    connect(list_, &QListWidget::currentRowChanged, note_, &QLabel::clear);
}

bool MotionEventList::eventFilter(QObject* watched, QEvent* event)
{
    // The list would pass Enter on after choosing, and the dialog around it
    // would press its default button too ("Select File...").
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QListWidgetItem* item = list_->currentItem()) choose(item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MotionEventList::setEvents(const QString& camera, std::vector<MotionEvent> events)
{
    const int current = list_->currentRow();
    const std::optional<MotionEvent> was =
        camera == camera_ && current >= 0 ? std::optional(events_[static_cast<size_t>(current)]) : std::nullopt;
    camera_ = camera;
    events_ = std::move(events);
    std::stable_sort(events_.begin(), events_.end(), [](const MotionEvent& a, const MotionEvent& b) {
        return a.startMs != b.startMs ? a.startMs > b.startMs : a.id > b.id;
    });
    title_->setText(camera.isEmpty() ? QStringLiteral("Motion events") : QStringLiteral("Motion events: ") + camera);
    note_->clear();
    list_->clear();
    for (const MotionEvent& e : events_) {
        auto* item = new QListWidgetItem(motionEventText(e), list_);
        if (!recordingExists(e)) markMissing(item, e);
    }
    if (was) {
        // By its start: an open event's end may have come meanwhile.
        const auto same = std::find_if(events_.begin(), events_.end(), [&was](const MotionEvent& e) {
            return e.id == was->id && e.startMs == was->startMs;
        });
        if (same != events_.end()) list_->setCurrentRow(static_cast<int>(same - events_.begin()));
    }
}

QString MotionEventList::note() const
{
    return note_->text();
}

bool MotionEventList::recordingExists(const MotionEvent& event) const
{
    std::error_code ec;
    return !event.recording.empty() && std::filesystem::is_regular_file(programFolder_ / event.recording, ec);
}

void MotionEventList::markMissing(QListWidgetItem* item, const MotionEvent& event)
{
    item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    item->setToolTip(QString::fromLatin1(event.recording.empty() ? noneText : missingText));
}

void MotionEventList::choose(QListWidgetItem* item)
{
    const int row = list_->row(item);
    if (row < 0) return;
    const MotionEvent& e = events_[static_cast<size_t>(row)];
    // Looked at again: retention may have deleted it since the list was filled.
    if (!recordingExists(e)) {
        markMissing(item, e);
        note_->setText(QString::fromLatin1(e.recording.empty() ? noneText : missingText));
        return;
    }
    note_->clear();
    emit eventChosen(QString::fromStdString(e.recording), std::max<qint64>(e.positionMs - e.preRollMs, 0));
}

}  // namespace cx
