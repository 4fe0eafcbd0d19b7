#pragma once
// The recordings tree: the camera folders below video/ and, under each,
// its recordings of every kind replay reads (RecordingKinds.h), newest
// first, a page at a time: a folder with more ends in a "more" line that
// lists the next page when selected. Filled from the listing's result,
// which comes later. Selecting a recording names its path; selecting
// anything names its camera.

#include <QTreeWidget>

#include "ReplaySource.h"

namespace cx {

class CFilesTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CFilesTreeView(ReplaySource source, QWidget* parent = nullptr);
    // Asks for video/ again; the tree changes when the answer comes.
    void refill();

    static constexpr const char* moreText = "More recordings...";

signals:
    // ./video/<camera folder>/<file>, taken from the program folder.
    void recordingSelected(const QString& path);
    // The camera folder selected, or the one of the recording selected
    // (told before recordingSelected).
    void cameraSelected(const QString& camera);
    // A listing's result is in the tree.
    void filled();

private:
    void fill(const std::vector<RecordingFolder>& folders);
    // Puts `folder`'s recordings (and its "more" line) under `item`.
    void fillFolder(QTreeWidgetItem* item, const RecordingFolder& folder);
    void selectionChanged();
    ReplaySource source_;
};

}  // namespace cx
