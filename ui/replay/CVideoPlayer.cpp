/*
 * Lays out the replay dialog and connects its three parts. A tree selection gives a camera, which
 * goes to the event list, and a recording path, which goes to the controls. The controls' opening
 * signal sets open_, asks for that camera's events and puts them on the slider. An event chosen in
 * the list plays through playEvent, which only seeks when that file is already open.
 * markOpenEvents runs when a recording opens and again whenever a page of events arrives, so the
 * slider follows whichever of the two comes last.
 */
#include "CVideoPlayer.h"

#include <iterator>

#include "AsciiLower.h"
#include "CFilesTreeView.h"
#include "EventSlider.h"
#include "FontHeight.h"
#include "MotionEventList.h"
#include "ReplayControls.h"

namespace cx {

namespace {
constexpr int margin = 16, treeWidth = 330, eventsHeight = 200;
}  // namespace

CVideoPlayer::CVideoPlayer(std::filesystem::path programFolder, ReplaySource source, QWidget* parent)
    : SkinDialog(parent), programFolder_(std::filesystem::absolute(programFolder).lexically_normal()),
      tree_(new CFilesTreeView(source, this)), controls_(new ReplayControls(this)),
      events_(new MotionEventList(programFolder_, source.events, this))
{
    setObjectName(QStringLiteral("videoPlayer"));
    setWindowTitle(QStringLiteral("Replay"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(fontPixelSize(14));
    tree_->setFont(font);
    events_->setFont(font);
    // The controls are placed first because the event list below them and the tree beside them
    // take their positions and sizes from the controls' geometry.
    controls_->move(margin * 2 + treeWidth, margin);
    events_->setGeometry(controls_->x(), controls_->geometry().bottom() + margin, controls_->width(), eventsHeight);
    // The tree runs from the top margin down to the event list's bottom edge; bottom() is
    // inclusive, hence the + 1.
    tree_->setGeometry(margin, margin, treeWidth, events_->geometry().bottom() + 1 - margin);
    setFixedSize(controls_->geometry().right() + margin, events_->geometry().bottom() + margin);

    connect(tree_, &CFilesTreeView::cameraSelected, this, [this](const QString& camera) {
        // Skipped for the camera already shown, so a second recording of the same camera asks
        // nothing here; recordingOpening still asks again when that recording opens.
        if (camera != events_->camera()) showCamera(camera);
    });
    connect(tree_, &CFilesTreeView::recordingSelected, this, &CVideoPlayer::playRecording);
    connect(controls_, &ReplayControls::opening, this, &CVideoPlayer::recordingOpening);
    connect(events_, &MotionEventList::eventChosen, this, &CVideoPlayer::playEvent);
    connect(events_, &MotionEventList::eventsShown, this, &CVideoPlayer::markOpenEvents);
    controls_->closeRequested = [this] { done(1); };
}

void CVideoPlayer::playRecording(const QString& path)
{
    playEvent(path, 0);
}

void CVideoPlayer::playEvent(const QString& recording, qint64 fromMs)
{
    // Relative paths are the program folder's.
    const std::filesystem::path file = recording.toStdString();
    const std::filesystem::path full = file.is_relative() ? programFolder_ / file : file;
    // Only a seek into the file already open avoids reopening. A start of 0 always reopens, so
    // selecting the same recording in the tree starts it over.
    if (!open_.empty() && fromProgramFolder(full) == open_ && fromMs > 0)
        controls_->player().seekTime(fromMs);
    else
        controls_->openRecording(QString::fromStdString(full.string()), fromMs);
}

std::filesystem::path CVideoPlayer::fromProgramFolder(const std::filesystem::path& file) const
{
    // A file outside the program folder gives a path starting with "..": /other/a.mp4 against
    // /opt/cx gives ../../other/a.mp4. Such a file, like an empty result, becomes an empty path.
    const auto relative = std::filesystem::absolute(file).lexically_normal().lexically_relative(programFolder_);
    if (relative.empty() || *relative.begin() == "..") return {};
    return relative;
}

void CVideoPlayer::showCamera(const QString& camera)
{
    events_->showCamera(camera);
}

void CVideoPlayer::recordingOpening(const QString& path)
{
    open_ = fromProgramFolder(path.toStdString());
    // video/<camera>/<file>: the camera's events, asked again so the newest are there.
    auto part = open_.begin();
    // Exactly three parts with the first being video in any letter case: video/front/a.mp4 names
    // camera front. With open_ empty the count check fails first, so begin() is never
    // dereferenced.
    const bool cameraFile = std::distance(open_.begin(), open_.end()) == 3 && asciiLower(part->string()) == "video";
    if (cameraFile) showCamera(QString::fromStdString((++part)->string()));
    markOpenEvents();  // again when the camera's events come
}

void CVideoPlayer::markOpenEvents()
{
    auto part = open_.begin();
    // The events go on the slider only when the list shows the open recording's camera. Otherwise
    // the slider gets none, so another camera's events never land on this file.
    const bool cameraFile = std::distance(open_.begin(), open_.end()) == 3 && asciiLower(part->string()) == "video" &&
                            QString::fromStdString((++part)->string()) == events_->camera();
    controls_->slider().setEvents(cameraFile ? events_->events() : std::vector<MotionEvent>(), open_);
}

}  // namespace cx
