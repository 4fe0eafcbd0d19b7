#pragma once
// The replay window: the recordings tree beside the player, and below the
// player the motion events of the camera selected in the tree (or of the
// recording open). Selecting a recording in the tree plays it in the
// picture area, its events marked on the position slider; choosing an
// event plays its recording from its pre-recording.

#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MotionEvent.h"
#include "ReplaySource.h"
#include "SkinDialog.h"

namespace cx {

class CFilesTreeView;
class MotionEventList;
class ReplayControls;

class CVideoPlayer : public SkinDialog {
    Q_OBJECT
public:
    // `source` lists the recordings and a camera's motion events (by the
    // name of its folder below video/); the events are asked again whenever
    // a camera is selected or a recording opens.
    CVideoPlayer(std::filesystem::path programFolder, ReplaySource source, QWidget* parent = nullptr);

    CFilesTreeView& tree() { return *tree_; }
    ReplayControls& controls() { return *controls_; }
    MotionEventList& events() { return *events_; }
    // What a tree selection hands over: a path from the program folder.
    void playRecording(const QString& path);
    // Plays `recording` (from the program folder) from `fromMs` after its
    // first frame; a recording already open is only wound there.
    void playEvent(const QString& recording, qint64 fromMs);

private:
    void showCamera(const QString& camera);
    void recordingOpening(const QString& path);
    // The open recording's events on the slider, from the list's events.
    void markOpenEvents();
    std::filesystem::path fromProgramFolder(const std::filesystem::path& file) const;

    std::filesystem::path programFolder_;
    CFilesTreeView* tree_;
    ReplayControls* controls_;
    MotionEventList* events_;
    std::filesystem::path open_;  // the open recording from the program folder; empty: none, or outside it
};

}  // namespace cx
