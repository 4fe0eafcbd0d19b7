/*
 * Builds the Record dialog as one row per camera slot, up to maxCameras, inside a scroll panel: a
 * name, either a timetable toggle or a start and stop pair, an on-motion check box and a state
 * line. Each row button carries a controlId property, and its click goes through press(), which
 * maps the RecordingControl id ranges back to a slot and calls the engine. After each engine call
 * the row is redrawn from a fresh snapshot by showSlotState, and every snapshotChanged signal
 * redraws all rows. recordingSwitched tells the opener to refresh its status text; storeMotion is
 * the hook that stores the on-motion switch.
 */
#include "CRecording.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "CPosStatic.h"
#include "CSkinButton.h"
#include "CTitleLabel.h"
#include "Engine.h"
#include "FontHeight.h"
#include "ScheduleEditor.h"
#include "ScrollPanel.h"

namespace cx {

namespace {
// Each row is 40 pixels high; the check box runs from x 416 to 520 and the state line from 524 to
// 700.
constexpr int rowHeight = 40;
constexpr int onMotionX = 416, stateX = 524;

// What a camera that records on motion is doing; empty for one that does
// not, or that records by hand now (its start and stop tell that).
QString motionState(const CameraStatus& camera, bool scheduleMode, bool inTimetable)
{
    // The checks go in order: no on-motion or a recording started by hand gives empty, then
    // outside the timetable, then detection off, then an open file. Example: on motion, detection
    // on, no open file, manual mode gives Records on motion.
    if (!camera.entry.motion.recordOnMotion || camera.manualRecording) return {};
    if (scheduleMode && !inTimetable) return QStringLiteral("Not recorded");
    if (!camera.entry.motion.detect) return QStringLiteral("On motion, but motion detection is off");
    if (camera.fileOpen) return QStringLiteral("Recording on motion");
    return scheduleMode ? QStringLiteral("On motion in the timetable's windows") : QStringLiteral("Records on motion");
}
}  // namespace

// The mode is read once here, so a mode switched while the dialog is open is not followed;
// cameras_ caps the rows at maxCameras.
CRecording::CRecording(Engine& engine, QWidget* parent)
    : SkinDialog(parent),
      engine_(engine),
      scheduleMode_(engine.snapshot()->settings.scheduleMode == 1),
      cameras_(std::min(engine.snapshot()->cameraCount(), maxCameras))
{
    setObjectName(QStringLiteral("recording"));
    setWindowTitle(QStringLiteral("Record"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(780, 440);

    addDialogTitle(this, QStringLiteral("Record"), QRect(20, 14, 740, 34), QStringLiteral("title"));

    QFont rowFont(QStringLiteral("DejaVu Sans"));
    rowFont.setPixelSize(fontPixelSize(15));
    auto* mode = new CPosStatic(LabelRole::Other, this);
    mode->setObjectName(QStringLiteral("mode"));
    mode->setPaintsBackground(false);
    mode->setFont(rowFont);
    mode->setWordWrap(true);
    mode->setText(scheduleMode_
                      ? QStringLiteral("Schedule mode: cameras switched on record while the timetable's window is open; "
                                       "those on motion only when they see motion then.")
                      : QStringLiteral("Manual mode: each camera records from Start until Stop, or by itself on motion."));
    mode->setGeometry(24, 54, 732, 40);

    auto* panel = new ScrollPanel(this);
    panel->setObjectName(QStringLiteral("cameraPanel"));
    panel->setGeometry(24, 100, 732, 250);
    // Eight cameras give 320 pixels of rows, more than the 250-pixel panel shows.
    panel->setContentHeight(rowHeight * cameras_);
    // Tracking and the filter let eventFilter see every move over the rows, even with no button
    // held.
    panel->content()->setMouseTracking(true);
    panel->content()->installEventFilter(this);

    const auto snapshot = engine_.snapshot();
    for (int slot = 0; slot < cameras_; ++slot) {
        const int y = rowHeight * slot;
        auto* name = new CPosStatic(LabelRole::Other, panel->content());
        name->setObjectName(QStringLiteral("name%1").arg(slot));
        name->setPaintsBackground(false);
        name->setFont(rowFont);
        // Indexed by slot straight into the snapshot's camera list; cameras_ is no more than its
        // count at construction.
        name->setText(QString::fromStdString(snapshot->cameras[static_cast<size_t>(slot)].name));
        name->setGeometry(4, y, 150, rowHeight);

        if (scheduleMode_) {
            // The picture follows the state: "join.bmp" or "leave.bmp".
            auto* toggle = makeSkinButton(panel->content(), QStringLiteral("schedule%1").arg(slot), QString(),
                                          "join.bmp", QPoint(160, y + 3));
            // The same id that press() takes, also stored on the button.
            toggle->setProperty("controlId", RecordingControl::firstToggle + slot);
            connect(toggle, &QPushButton::clicked, this, [this, slot] { press(RecordingControl::firstToggle + slot); });
            first_.push_back(toggle);
        } else {
            // The stop button directly after its start button.
            auto* start = makeSkinButton(panel->content(), QStringLiteral("start%1").arg(slot), QStringLiteral("Start"),
                                         "start.bmp", QPoint(160, y + 3));
            start->setProperty("controlId", RecordingControl::firstStart + slot);
            connect(start, &QPushButton::clicked, this, [this, slot] { press(RecordingControl::firstStart + slot); });
            auto* stop = makeSkinButton(panel->content(), QStringLiteral("stop%1").arg(slot), QStringLiteral("Stop"),
                                        "stop.bmp", QPoint(start->geometry().right() + 6, y + 3));
            stop->setProperty("controlId", RecordingControl::firstStop + slot);
            connect(stop, &QPushButton::clicked, this, [this, slot] { press(RecordingControl::firstStop + slot); });
            first_.push_back(start);
            second_.push_back(stop);
        }
        auto* onMotion = new QCheckBox(QStringLiteral("On motion"), panel->content());
        onMotion->setObjectName(QStringLiteral("onMotion%1").arg(slot));
        onMotion->setFont(rowFont);
        onMotion->setGeometry(onMotionX, y, stateX - onMotionX - 4, rowHeight);
        connect(onMotion, &QCheckBox::clicked, this, [this, slot](bool on) { switchOnMotion(slot, on); });
        onMotion_.push_back(onMotion);
        auto* state = new CPosStatic(LabelRole::Other, panel->content());
        state->setObjectName(QStringLiteral("state%1").arg(slot));
        state->setPaintsBackground(false);
        state->setFont(rowFont);
        state->setWordWrap(true);
        state->setGeometry(stateX, y, 700 - stateX, rowHeight);
        state_.push_back(state);
        // Filled now, so the row is right before the first snapshot signal.
        showSlotState(slot);
    }

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #a00000;"));
    problem_->setGeometry(24, 352, 732, 34);

    // The default stores through the engine; replacing it changes where switchOnMotion stores.
    storeMotion = [this](int slot, const MotionSettings& settings) { return engine_.setMotionSettings(slot, settings); };

    // Every change the engine publishes (a file opened or closed by the
    // tick, a roll-over, a full disk, the tray's stop-all): the rows follow.
    connect(&engine_, &Engine::snapshotChanged, this, [this] {
        // Slots whose camera has left the snapshot are skipped inside showSlotState.
        for (int slot = 0; slot < cameras_; ++slot) showSlotState(slot);
    });

    auto* timetable = makeSkinButton(this, QStringLiteral("timetable"), QStringLiteral("Timetable..."),
                                     "timetable.bmp", QPoint(24, 388));
    timetable->setProperty("controlId", RecordingControl::timetable);
    connect(timetable, &QPushButton::clicked, this, [this] { press(RecordingControl::timetable); });

    auto* close = new CSkinButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setProperty("controlId", RecordingControl::close);
    close->setText(QStringLiteral("Close"));
    close->resize(110, 30);
    close->setBitmap("close.bmp");
    // 24 pixels in from the right edge: 780 - 24 - 110 puts it at x 646.
    close->placeAt(width() - 24 - close->width(), 390);
    connect(close, &QPushButton::clicked, this, [this] { press(RecordingControl::close); });
}

void CRecording::showSlotState(int slot)
{
    // Out-of-range slots, and cameras the snapshot no longer has, leave the row unchanged.
    if (slot < 0 || slot >= cameras_) return;
    const auto i = static_cast<size_t>(slot);
    const auto snapshot = engine_.snapshot();
    const CameraStatus* camera = snapshot->camera(slot);
    if (camera == nullptr) return;  // removed while the window is open
    const bool recording = camera->recording();
    const bool onMotion = camera->entry.motion.recordOnMotion;
    // setChecked emits no clicked signal, so this does not loop back into switchOnMotion.
    onMotion_[i]->setChecked(onMotion);
    if (scheduleMode_) {
        // Only the value 1 counts as being in the timetable.
        const bool on = snapshot->settings.scheduleRecord[i] == 1;
        first_[i]->setText(on ? QStringLiteral("Leave timetable") : QStringLiteral("Join timetable"));
        first_[i]->setBitmap(on ? "leave.bmp" : "join.bmp");
        // A motion text wins; the other cases cover a camera without one, in order: not recording,
        // file opening, no file, file open.
        if (const QString motion = motionState(*camera, true, on); !motion.isEmpty())
            state_[i]->setText(motion);
        else if (!recording)
            state_[i]->setText(on ? QStringLiteral("By the timetable") : QStringLiteral("Not recorded"));
        else if (!camera->fileOpen && camera->fileOpening)
            state_[i]->setText(QStringLiteral("Opening the file..."));  // a slow disk shows here
        else if (!camera->fileOpen)
            state_[i]->setText(QStringLiteral("No file: tried each minute"));  // the tick retries
        else
            state_[i]->setText(QStringLiteral("Recording now"));
    } else {
        // Start stays disabled while the camera records, so it cannot open
        // a second file; stop of a camera not recording does nothing. A
        // camera on motion starts and stops by itself: both rest, but for
        // the stop of a recording started by hand before.
        first_[i]->setEnabled(!camera->manualRecording && !onMotion);
        // Example: on motion with no recording started by hand disables both buttons; after Start
        // by hand, Stop stays enabled so that recording can be ended.
        second_[i]->setEnabled(!onMotion || camera->manualRecording);
        // The in-timetable argument is not used in manual mode, so false is passed.
        if (const QString motion = motionState(*camera, false, false); !motion.isEmpty())
            state_[i]->setText(motion);
        else if (!recording)
            state_[i]->setText(QStringLiteral("Stopped"));
        else if (!camera->fileOpen && camera->fileOpening)
            state_[i]->setText(QStringLiteral("Opening the file..."));
        else if (!camera->fileOpen)
            state_[i]->setText(QStringLiteral("No file: press Stop"));
        else
            state_[i]->setText(QStringLiteral("Recording"));
    }
}

void CRecording::press(int id)
{
    if (id == RecordingControl::timetable) {
        openTimetable();
        return;
    }
    if (id == RecordingControl::close) {
        // Ends exec() with Accepted; the engine keeps every recording.
        accept();
        return;
    }
    // In schedule mode only toggle ids act; start and stop ids are ignored.
    if (scheduleMode_) {
        if (id >= RecordingControl::firstToggle && id < RecordingControl::firstToggle + cameras_)
            toggleSchedule(id - RecordingControl::firstToggle);
        return;
    }
    // Ids outside every range do nothing; for example, in manual mode id 35 becomes stopManual(3).
    if (id >= RecordingControl::firstStart && id < RecordingControl::firstStart + cameras_)
        startManual(id - RecordingControl::firstStart);
    else if (id >= RecordingControl::firstStop && id < RecordingControl::firstStop + cameras_)
        stopManual(id - RecordingControl::firstStop);
}

void CRecording::toggleSchedule(int slot)
{
    // Flips the stored value: anything but 1 counts as off now, so this press turns it on.
    const bool on = engine_.snapshot()->settings.scheduleRecord[static_cast<size_t>(slot)] != 1;
    // Saved at once; switched off, its running scheduled recording ends now.
    // Switched on, the next tick opens it if the window is open.
    engine_.setScheduleRecord(slot, on);
    showSlotState(slot);
    // The opener is told only when switching on.
    if (on && recordingSwitched) recordingSwitched();
}

void CRecording::startManual(int slot)
{
    const auto i = static_cast<size_t>(slot);
    // Disabled before the engine call, so a second click cannot start another recording;
    // showSlotState then sets it from the snapshot.
    first_[i]->setEnabled(false);
    // A file that cannot be opened is told by the recorder; the slot still
    // counts as recording until stop, as the engine keeps it.
    engine_.startManualRecording(slot);
    showSlotState(slot);
    if (recordingSwitched) recordingSwitched();
}

void CRecording::stopManual(int slot)
{
    const auto snapshot = engine_.snapshot();
    const CameraStatus* camera = snapshot->camera(slot);
    // A stop for a camera that is gone, or is not recording by hand, does nothing.
    if (camera == nullptr || !camera->manualRecording) return;
    engine_.stopManualRecording(slot);
    showSlotState(slot);
    // The status line counts recording cameras; keep it true after a stop too.
    if (recordingSwitched) recordingSwitched();
}

void CRecording::switchOnMotion(int slot, bool on)
{
    const auto snapshot = engine_.snapshot();
    const CameraStatus* camera = snapshot->camera(slot);
    if (camera == nullptr) return;
    // A copy of the stored settings with only the on-motion switch changed.
    MotionSettings settings = camera->entry.motion;
    settings.recordOnMotion = on;
    // The engine publishes what it stored; the row follows that.
    const bool stored = storeMotion(slot, settings) == CameraChange::Done;
    // Cleared on success; on failure it names the camera.
    problem_->setText(stored ? QString() : QString::fromLatin1(onMotionNotStoredText).arg(QString::fromStdString(camera->name)));
    // Redrawn either way, so a refused switch snaps back to the stored value.
    showSlotState(slot);
    if (stored && on && recordingSwitched) recordingSwitched();
}

void CRecording::openTimetable()
{
    // Modal; this returns when the timetable editor closes.
    ScheduleEditor editor(engine_, this);
    editor.exec();
}

bool CRecording::eventFilter(QObject* watched, QEvent* event)
{
    // Any move over the row area clears the hover look of every row button; the event is still
    // passed on, not consumed.
    if (event->type() == QEvent::MouseMove) {
        for (CSkinButton* b : first_) b->setHovered(false);
        for (CSkinButton* b : second_) b->setHovered(false);
    }
    return SkinDialog::eventFilter(watched, event);
}

void CRecording::mousePressEvent(QMouseEvent* event)
{
    // No caption to hold: any free point drags the window.
    if (event->button() == Qt::LeftButton) dragFrom_ = event->position().toPoint();
    // dragFrom_ is the press point inside the window.
    SkinDialog::mousePressEvent(event);
}

void CRecording::mouseMoveEvent(QMouseEvent* event)
{
    // Any move with the left button held moves the window, keeping the last press point under the
    // cursor.
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragFrom_);
    SkinDialog::mouseMoveEvent(event);
}

}  // namespace cx
