/*
 * Shows the engine's cameras in slot order and acts on the selected row through four skin buttons.
 * Removal goes to the engine by name and returns through removed, which refills the list and has
 * the main window follow the new count. Properties opens a modal dialog for the row's slot and
 * refills the list after it closes.
 */
#include "CCameraListDlg.h"

#include <QListWidget>
#include <QPointer>

#include "ButtonPoints.h"
#include "CCameraPropertiesDlg.h"
#include "MainWindowHost.h"
#include "CSkinButton.h"
#include "CTitleLabel.h"
#include "Engine.h"
#include "FontHeight.h"
#include "SkinLook.h"

namespace cx {

CCameraListDlg::CCameraListDlg(Engine& engine, MainWindowHost* main, QWidget* parent)
    : SkinDialog(parent), engine_(engine), main_(main)
{
    setObjectName(QStringLiteral("cameraListDialog"));
    setWindowTitle(QStringLiteral("Cameras"));
    setFixedSize(580, 380);

    addDialogTitle(this, QStringLiteral("Cameras"), QRect(20, 10, 540, 34), QString());

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("cameraList"));  // 1003
    QFont rows(QStringLiteral("DejaVu Sans"));
    rows.setPixelSize(fontPixelSize(15));
    list_->setFont(rows);
    list_->setGeometry(20, 52, 540, 262);

    struct Entry {
        const char* objectName;
        const char* text;
        const char* bitmap;
        void (CCameraListDlg::*action)();
    };
    // Entries without an action are connected below, to handlers that need the main window or
    // done().
    const Entry entries[] = {
        {"removeCamera", "Remove", "Remove Camera.bmp", &CCameraListDlg::removeSelected},  // 1030
        {"adjustLayout", "Adjust Layout", "adjust.bmp", nullptr},                           // 1110
        {"properties", "Properties", "properties.bmp", &CCameraListDlg::openProperties},    // 1146
        {"close", "Close", "close.bmp", nullptr},                                           // 1113
    };
    const auto& points = SkinLook::instance().info().buttonPoints;
    int k = 0;
    for (const Entry& e : entries) {
        auto* b = new CSkinButton(this);
        b->setObjectName(QString::fromLatin1(e.objectName));
        b->setText(QString::fromLatin1(e.text));
        b->resize(120, 30);
        b->setBitmap(e.bitmap);
        // Skin points are taken in table order, so Properties, the third entry, sits at
        // cameraListFirst + 2.
        const SkinPoint at = points.at(ButtonPoint::cameraListFirst + k++);
        b->placeAt(at.x, at.y);
        if (e.action != nullptr) connect(b, &QPushButton::clicked, this, e.action);
    }
    // Found by object name, so these names must match the table above.
    connect(findChild<CSkinButton*>(QStringLiteral("adjustLayout")), &QPushButton::clicked, this, [this] {
        if (main_ != nullptr) main_->equalLayout();
    });
    connect(findChild<CSkinButton*>(QStringLiteral("close")), &QPushButton::clicked, this, [this] { done(2); });
    fill();
}

void CCameraListDlg::fill()
{
    list_->clear();
    // Slot order: a row's position is the slot its properties edit.
    const auto snapshot = engine_.snapshot();
    for (const CameraStatus& camera : snapshot->cameras) list_->addItem(QString::fromStdString(camera.name));
    // After each fill the first row is selected when there is one, so the row buttons have a
    // target.
    if (list_->count() > 0) list_->setCurrentRow(0);
}

void CCameraListDlg::removeSelected()
{
    if (list_->count() == 0 || list_->currentItem() == nullptr) return;
    // The row's text is the name the engine removes by.
    const std::string name = list_->currentItem()->text().toStdString();
    // Removed off the engine's thread: the buttons that act on a row wait
    // for the result, and a list closed meanwhile hears nothing.
    setRowButtonsEnabled(false);
    setAwaitingAnswer(true);
    engine_.removeCamera(name, [list = QPointer<CCameraListDlg>(this)](CameraChange change) {
        if (list) list->removed(change);
    });
}

void CCameraListDlg::removed(CameraChange change)
{
    setRowButtonsEnabled(true);
    setAwaitingAnswer(false);
    // Told like the engine's own messages (a box that does not wait).
    if (change != CameraChange::Done) engine_.notifier().notify(cameraNotStoredText, "Corvanex", NotifyIcon::Exclamation);
    // Refilled whatever the answer, so the list shows the table as stored.
    fill();
    if (main_ == nullptr) return;
    const int count = engine_.snapshot()->cameraCount();
    // With no camera left the main window only rebuilds its status text; otherwise its grid
    // follows the count.
    if (count == 0) {
        main_->buildStatusText();
        return;
    }
    main_->rebuildGridFor(count);
}

void CCameraListDlg::setRowButtonsEnabled(bool enabled)
{
    // Both buttons are looked up by the object names given in the constructor.
    for (const char* name : {"removeCamera", "properties"})
        findChild<CSkinButton*>(QString::fromLatin1(name))->setEnabled(enabled);
}

void CCameraListDlg::openProperties()
{
    if (list_->count() == 0 || list_->currentItem() == nullptr) return;
    const int row = list_->currentRow();
    // The row index is passed as the slot; exec() returns only when the properties dialog closes.
    CCameraPropertiesDlg properties(engine_, list_->currentItem()->text().toStdString(), row, this);
    properties.exec();
    fill();  // a rename shows at once
    // The refill selects row 0, so the edited row is selected again.
    list_->setCurrentRow(row);
}

}  // namespace cx
