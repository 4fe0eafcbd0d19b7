/*
 * Shows one camera's motion events page by page from an asynchronous source, and turns a chosen
 * row into a recording and a start time. showCamera resets the view when the camera changes and
 * asks for the first page. The More button asks for the page after the last event shown, keyed by
 * its start and id. showPage drops answers for another camera, or pages that no longer follow the
 * list, so events_ and the rows stay in step: row k is events_[k]. choose checks the file on disk
 * again before emitting eventChosen.
 */
#include "MotionEventList.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "MotionEventText.h"

namespace cx {

MotionEventList::MotionEventList(std::filesystem::path programFolder, Source source, QWidget* parent)
    : QWidget(parent), programFolder_(std::move(programFolder)), source_(std::move(source)), title_(new QLabel(this)),
      list_(new QListWidget(this)), more_(new QPushButton(QStringLiteral("More events"), this)), note_(new QLabel(this))
{
    setObjectName(QStringLiteral("motionEvents"));
    list_->setObjectName(QStringLiteral("motionEventRows"));
    note_->setObjectName(QStringLiteral("motionEventNote"));
    more_->setObjectName(QStringLiteral("moreEvents"));
    // Not auto-default, so it does not become the default button when focused and take Enter.
    more_->setAutoDefault(false);
    more_->hide();
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setText(QStringLiteral("Motion events"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title_);
    layout->addWidget(list_, 1);
    layout->addWidget(more_, 0, Qt::AlignLeft);
    layout->addWidget(note_);
    note_->setWordWrap(true);
    // Double-click; Enter is taken below.
    connect(list_, &QListWidget::itemDoubleClicked, this, &MotionEventList::choose);
    // Enter reaches eventFilter before the list sees it.
    list_->installEventFilter(this);
    // A note is about the row it was given for; moving to another row clears it.
    connect(list_, &QListWidget::currentRowChanged, note_, &QLabel::clear);
    connect(more_, &QPushButton::clicked, this, [this] {
        // With nothing shown there is no last event to continue after.
        if (events_.empty()) return;
        // The key is the last event's start and id, which is the same pair showPage checks the
        // answer against before appending.
        ask({camera_.toStdString(), replayPageSize, std::pair{events_.back().startMs, events_.back().id}});
    });
}

bool MotionEventList::eventFilter(QObject* watched, QEvent* event)
{
    // The list would pass Enter on after choosing, and the dialog around it
    // would press its default button too ("Select File...").
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QListWidgetItem* item = list_->currentItem()) choose(item);
            // Enter is consumed even with no current row, so it never reaches the dialog.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MotionEventList::showCamera(const QString& camera)
{
    if (camera != camera_) {
        // Nothing of the last camera while the answer is on its way.
        camera_ = camera;
        events_.clear();
        list_->clear();
        more_->hide();
        note_->clear();
        title_->setText(camera.isEmpty() ? QStringLiteral("Motion events")
                                         : QStringLiteral("Motion events: ") + camera);
    }
    // Asked even for the same camera so the newest events come again; showPage keeps the current
    // row across that answer.
    if (!camera.isEmpty()) ask({camera.toStdString(), replayPageSize, std::nullopt});
}

void MotionEventList::ask(EventPageRequest request)
{
    // Without a source the list stays as it is.
    if (!source_) return;
    source_(std::move(request), [self = QPointer<MotionEventList>(this)](EventPage page) {
        // The answer may come after the list is gone; the QPointer is then null and the page is
        // dropped.
        if (self) self->showPage(page);
    });
}

void MotionEventList::showPage(const EventPage& page)
{
    // An answer for a camera no longer shown is too late.
    if (QString::fromStdString(page.request.camera) != camera_) return;
    // A page without an after key is a first page.
    const bool first = !page.request.after;
    const int current = list_->currentRow();
    // The current event is remembered only across a first page, which clears the rows; a later
    // page is appended and leaves the current row alone.
    const std::optional<MotionEvent> was =
        first && current >= 0 ? std::optional(events_[static_cast<size_t>(current)]) : std::nullopt;
    if (first) {
        events_.clear();
        list_->clear();
        note_->clear();
    } else if (events_.empty() || page.request.after != std::pair{events_.back().startMs, events_.back().id}) {
        return;  // a page that no longer follows what is shown
    }
    for (size_t k = 0; k < page.events.size(); ++k) {
        const MotionEvent& e = page.events[k];
        events_.push_back(e);
        auto* item = new QListWidgetItem(motionEventText(e), list_);
        // A missing or false entry in recordingThere greys the row, so a recordingThere shorter
        // than the events counts the rest as gone.
        if (k >= page.recordingThere.size() || !page.recordingThere[k]) markMissing(item, e);
    }
    more_->setVisible(page.more);
    if (was) {
        // By its start: an open event's end may have come meanwhile.
        const auto same = std::find_if(events_.begin(), events_.end(), [&was](const MotionEvent& e) {
            return e.id == was->id && e.startMs == was->startMs;
        });
        // If the remembered event is no longer among those shown, no row is made current.
        if (same != events_.end()) list_->setCurrentRow(static_cast<int>(same - events_.begin()));
    }
    emit eventsShown();
}

QString MotionEventList::note() const
{
    return note_->text();
}

void MotionEventList::markMissing(QListWidgetItem* item, const MotionEvent& event)
{
    item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    // An empty recording name means none was made; any other name means the file was not found.
    item->setToolTip(QString::fromLatin1(event.recording.empty() ? noneText : missingText));
}

void MotionEventList::choose(QListWidgetItem* item)
{
    const int row = list_->row(item);
    // row is -1 for an item not in this list.
    if (row < 0) return;
    const MotionEvent& e = events_[static_cast<size_t>(row)];
    // Looked at again, this one file: retention may have deleted it since
    // the list was filled.
    std::error_code ec;
    // The error_code overload reports false instead of throwing when the path cannot be read.
    if (e.recording.empty() || !std::filesystem::is_regular_file(programFolder_ / e.recording, ec)) {
        markMissing(item, e);
        note_->setText(QString::fromLatin1(e.recording.empty() ? noneText : missingText));
        return;
    }
    note_->clear();
    // Playback starts at the pre-recording, not before 0: positionMs 4000 with preRollMs 5000
    // gives 0, and 9000 with 5000 gives 4000.
    emit eventChosen(QString::fromStdString(e.recording), std::max<qint64>(e.positionMs - e.preRollMs, 0));
}

}  // namespace cx
