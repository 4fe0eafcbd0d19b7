#include "CFilesTreeView.h"

#include <QPointer>
#include <QSignalBlocker>

namespace cx {

namespace {
constexpr int moreRole = Qt::UserRole + 1;  // the "more" line of a folder
}  // namespace

CFilesTreeView::CFilesTreeView(ReplaySource source, QWidget* parent)
    : QTreeWidget(parent), source_(std::move(source))
{
    setObjectName(QStringLiteral("filesTree"));  // 1199
    setHeaderHidden(true);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CFilesTreeView::selectionChanged);
    refill();
}

void CFilesTreeView::refill()
{
    if (!source_.recordings) return;
    // The answer may come after the window has gone.
    source_.recordings(replayPageSize, [self = QPointer<CFilesTreeView>(this)](std::vector<RecordingFolder> folders) {
        if (self) self->fill(folders);
    });
}

void CFilesTreeView::fill(const std::vector<RecordingFolder>& folders)
{
    clear();
    for (const RecordingFolder& folder : folders)
        fillFolder(new QTreeWidgetItem(this, {QString::fromStdString(folder.camera)}), folder);
    expandAll();
    emit filled();
}

void CFilesTreeView::fillFolder(QTreeWidgetItem* item, const RecordingFolder& folder)
{
    // Taking the lines away moves the selection: no recording is named for it.
    const QSignalBlocker quiet(this);
    for (QTreeWidgetItem* child : item->takeChildren()) delete child;
    for (const std::string& file : folder.files) new QTreeWidgetItem(item, {QString::fromStdString(file)});
    if (!folder.more) return;
    auto* more = new QTreeWidgetItem(item, {QString::fromLatin1(moreText)});
    more->setData(0, moreRole, true);
}

void CFilesTreeView::selectionChanged()
{
    QTreeWidgetItem* item = currentItem();
    if (item == nullptr) return;
    QTreeWidgetItem* folder = item->parent() ? item->parent() : item;
    emit cameraSelected(folder->text(0));
    // A camera folder selected: the player stays as it is.
    if (item->parent() == nullptr) return;
    if (item->data(0, moreRole).toBool()) {
        if (!source_.recordingsOf) return;
        const size_t shown = static_cast<size_t>(folder->childCount() - 1);
        const QString camera = folder->text(0);
        source_.recordingsOf(camera.toStdString(), shown + replayPageSize,
                             [self = QPointer<CFilesTreeView>(this), camera](RecordingFolder listed) {
                                 if (!self) return;
                                 // The folder as it is now: a refill may have come between.
                                 const auto found = self->findItems(camera, Qt::MatchExactly);
                                 if (found.size() == 1) self->fillFolder(found[0], listed);
                                 emit self->filled();
                             });
        return;
    }
    emit recordingSelected(QStringLiteral("./video/") + folder->text(0) + QStringLiteral("/") + item->text(0));
}

}  // namespace cx
