#include "CCameraPropertiesDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

#include "ButtonPoints.h"
#include "CAddCameraDlg.h"
#include "CSkinButton.h"
#include "CTitleLabel.h"
#include "CameraFieldLimits.h"
#include "CameraFields.h"
#include "Engine.h"
#include "FontHeight.h"
#include "IpAddressEdit.h"
#include "MotionFields.h"
#include "RtspFields.h"
#include "SkinLook.h"

namespace cx {

namespace {

constexpr int flipsRow = 6;
// Three rows of RTSP fields and their problem line below the flips.
constexpr int rtspHeight = (RtspFields::rows + 1) * FieldRow::step;
// The camera's fields on the left, the motion settings on the right, from
// the name's row down.
constexpr int fieldsColumnWidth = 440, plainHeight = 350;
constexpr int motionX = fieldsColumnWidth, motionY = FieldRow::firstY;
constexpr int dialogWidth = motionX + MotionFields::fieldsWidth + 20;

bool digitsAndDots(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::array<int, 4> dottedFields(const std::string& host)
{
    std::array<int, 4> out{};
    size_t field = 0;
    for (char c : host) {
        if (c == '.') {
            if (++field == out.size()) break;
        } else {
            out[field] = std::min(out[field] * 10 + (c - '0'), 999);
        }
    }
    return out;
}

}  // namespace

CCameraPropertiesDlg::CCameraPropertiesDlg(Engine& engine, std::string storedName, int slot, QWidget* parent)
    : SkinDialog(parent), engine_(engine), storedName_(std::move(storedName)), slot_(slot)
{
    setObjectName(QStringLiteral("cameraPropertiesDialog"));
    setWindowTitle(QStringLiteral("Camera Properties"));
    addDialogTitle(this, QStringLiteral("Camera Properties"), QRect(20, 10, 400, 34), QString());

    fields_ = std::make_unique<CameraFields>(this, 0, 1);
    flipHorizontal_ = new QCheckBox(QStringLiteral("Flip Horizontally"), this);
    flipHorizontal_->setObjectName(QStringLiteral("flipHorizontal"));  // 1149
    flipHorizontal_->setGeometry(FieldRow::controlX, FieldRow::y(flipsRow), 130, FieldRow::height);
    flipVertical_ = new QCheckBox(QStringLiteral("Flip Vertically"), this);
    flipVertical_->setObjectName(QStringLiteral("flipVertical"));  // 1150
    flipVertical_->setGeometry(FieldRow::controlX + 135, FieldRow::y(flipsRow), 125, FieldRow::height);

    const auto snapshot = engine_.snapshot();
    const CameraStatus* camera = snapshot->camera(slot_);
    const CameraEntry entry = camera != nullptr ? camera->entry : CameraEntry{};
    // An RTSP camera's settings below the flips; missing ones are entered
    // here and stored by Update.
    rtsp_ = std::make_unique<RtspFields>(this, flipsRow + 1);
    const bool rtspCamera = entry.type == rtspType;
    const int height = std::max(plainHeight + (rtspCamera ? rtspHeight : 0), motionY + MotionFields::fieldsHeight + 8);
    // The skin places the buttons in a dialog of the plain height: they
    // keep their distance from its bottom.
    const int extra = height - plainHeight;
    setFixedSize(dialogWidth, height);
    if (rtspCamera) {
        rtsp_->setVisible(true);
        if (entry.rtsp) rtsp_->setSettings(*entry.rtsp);
        fields_->port->setMaxLength(5);
        fields_->placeProblem(flipsRow + 1 + RtspFields::rows);
    }
    const size_t colon = entry.address.find(':');
    const std::string host = entry.address.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : entry.address.substr(colon + 1);
    if (digitsAndDots(host)) {
        fields_->ip->setFields(dottedFields(host));
        hostAtOpening_ = fields_->ip->text();
        fields_->ip->setEnabled(true);
        fields_->domain->setEnabled(false);
    } else {
        fields_->domain->setText(QString::fromStdString(host));
        hostAtOpening_ = fields_->domain->text();
        fields_->domain->setEnabled(true);
        fields_->ip->setEnabled(false);
    }
    portAtOpening_ = QString::fromStdString(port);
    fields_->name->setText(QString::fromStdString(storedName_));
    fields_->port->setText(QString::fromStdString(port));
    fields_->login->setText(QString::fromStdString(entry.login));
    fields_->password->setText(QString::fromStdString(entry.password));
    const SlotFlips flips = camera != nullptr ? camera->flips : SlotFlips{};
    flipHorizontal_->setChecked(flips.horizontal);
    flipVertical_->setChecked(flips.vertical);
    // The live picture shows a flip before anything is stored.
    connect(flipHorizontal_, &QCheckBox::clicked, this, &CCameraPropertiesDlg::flipsClicked);
    connect(flipVertical_, &QCheckBox::clicked, this, &CCameraPropertiesDlg::flipsClicked);

    motion_ = new MotionFields(this);
    motion_->move(motionX, motionY);
    motion_->setSettings(entry.motion);
    motion_->zone->setMirrored(flips.horizontal, flips.vertical);
    // The picture as the camera's pane shows it: all of the pane, or its
    // top-left corner when the fixed image size is chosen.
    const bool fixedCorner = snapshot->settings.fixedImageSize == 1;
    motion_->setPicture([&engine = engine_, slot = slot_, fixedCorner](const MotionZoneView::PictureDraw& draw) {
        engine.readPane(slot, [&](const QImage& image) {
            draw(image, fixedCorner ? QRect(0, 0, 320, 240) & image.rect() : image.rect());
        });
    });
    motion_->setReading([&engine = engine_, slot = slot_] { return engine.motionReading(slot); });
    engine_.showMotionCells(slot_, true);
    storeMotion = [&engine = engine_](int slot, const MotionSettings& settings) {
        return engine.setMotionSettings(slot, settings);
    };
    showMotionNotes();
    connect(rtsp_->subPath, &QLineEdit::textChanged, this, &CCameraPropertiesDlg::showMotionNotes);
    connect(&engine_, &Engine::snapshotChanged, this, &CCameraPropertiesDlg::showMotionNotes);

    const auto& points = SkinLook::instance().info().buttonPoints;
    update_ = makeSkinButton(this, QStringLiteral("update"), QStringLiteral("Update"), "update.bmp", QPoint(points.at(ButtonPoint::propertiesFirst).x, points.at(ButtonPoint::propertiesFirst).y + extra));  // 1049
    connect(update_, &QPushButton::clicked, this, &CCameraPropertiesDlg::update);

    auto* close = makeSkinButton(this, QStringLiteral("close"), QStringLiteral("Close"), "close.bmp", QPoint(points.at(ButtonPoint::propertiesSecond).x, points.at(ButtonPoint::propertiesSecond).y + extra));  // 1113
    connect(close, &QPushButton::clicked, this, &CCameraPropertiesDlg::closeResettingFlips);
}

CCameraPropertiesDlg::~CCameraPropertiesDlg()
{
    engine_.showMotionCells(slot_, false);
}

void CCameraPropertiesDlg::flipsClicked()
{
    engine_.setFlips(slot_, flipHorizontal_->isChecked() ? 1 : 0, flipVertical_->isChecked() ? 1 : 0);
    motion_->zone->setMirrored(flipHorizontal_->isChecked(), flipVertical_->isChecked());
}

void CCameraPropertiesDlg::showMotionNotes()
{
    const auto snapshot = engine_.snapshot();
    const CameraStatus* camera = snapshot->camera(slot_);
    // The sub path as typed when it can be typed; the stored camera's otherwise.
    const bool keyFramesOnly = rtsp_->isVisible() ? rtsp_->subPath->text().trimmed().isEmpty()
                                                  : camera != nullptr && camera->motionOnKeyFramesOnly;
    motion_->setKeyFramesOnly(keyFramesOnly);
    motion_->setPreSecondsKept(camera != nullptr ? camera->preSecondsKept : -1);
}

void CCameraPropertiesDlg::update()
{
    NewCamera camera;
    camera.name = CameraFields::text(fields_->name);
    camera.port = CameraFields::text(fields_->port);
    camera.login = CameraFields::text(fields_->login);
    camera.password = CameraFields::text(fields_->password);
    const QString ip = fields_->ip->text();
    camera.host = ip == QStringLiteral("0.0.0.0") ? CameraFields::text(fields_->domain) : ip.toStdString();

    if (camera.name == nameNotUniqueText) return;
    rtsp_->hideProblem();
    if (!fields_->acceptName(camera.name)) return;
    if (!fields_->showProblem(
            cameraLengthProblem(camera.name, camera.host, camera.port, camera.login, camera.password)))
        return;
    if (rtsp_->isVisible()) {
        camera.rtsp = rtsp_->accept(camera.port, camera.login);
        if (!camera.rtsp) return;
    }
    // Refused before anything is stored.
    const std::optional<MotionSettings> motion = motion_->accept();
    if (!motion) return;
    const bool addressChanged =
        QString::fromStdString(camera.host) != hostAtOpening_ || QString::fromStdString(camera.port) != portAtOpening_;
    // A rename may not take another camera's name: rows are found by name.
    // Stored off the engine's thread: no second Update while this one
    // runs, and a dialog closed meanwhile hears nothing.
    update_->setEnabled(false);
    setAwaitingAnswer(true);
    engine_.updateCamera(slot_, storedName_, camera, addressChanged,
                         [dialog = QPointer<CCameraPropertiesDlg>(this), camera, motion = *motion](CameraChange change) {
                             if (dialog) dialog->updated(change, camera, motion);
                         });
}

void CCameraPropertiesDlg::updated(CameraChange change, const NewCamera& camera, const MotionSettings& motion)
{
    update_->setEnabled(true);
    setAwaitingAnswer(false);
    if (change == CameraChange::NameInUse) {
        fields_->name->setText(QString::fromLatin1(nameNotUniqueText));
        return;
    }
    if (change == CameraChange::NotStored) {
        fields_->showProblem(cameraNotStoredText);
        return;
    }
    // The row is stored: an Update after a refused motion store goes on
    // from the new name and address (and does not reconnect again).
    storedName_ = camera.name;
    hostAtOpening_ = QString::fromStdString(camera.host);
    portAtOpening_ = QString::fromStdString(camera.port);
    // Stored under the camera's name as it is now, after a rename.
    const auto snapshot = engine_.snapshot();
    const CameraStatus* stored = snapshot->camera(slot_);
    if ((stored == nullptr || stored->entry.motion != motion) && storeMotion(slot_, motion) != CameraChange::Done) {
        motion_->showProblem(motionNotStoredText);
        return;
    }
    done(1);
}

void CCameraPropertiesDlg::closeResettingFlips()
{
    if (awaitingAnswer()) return;  // the stored flips are on their way
    const auto snapshot = engine_.snapshot();
    if (const CameraStatus* camera = snapshot->camera(slot_))
        engine_.setFlips(slot_, camera->defaults.flipHorizontal, camera->defaults.flipVertical);
    done(2);
}

}  // namespace cx
