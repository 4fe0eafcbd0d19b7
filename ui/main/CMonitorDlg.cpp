/*
 * The program's main window: a frameless, skinned window whose size and outline come from the
 * skin's background bitmap. It holds the main buttons, the camera grid and the clock, date and
 * status lines, placed at rectangles from the skin's info. Engine signals drive it: snapshot
 * changes rebuild the status text and exit label, messages open boxes that do not block, and an
 * end request closes it. A half-second timer ticks the clock and steps the status marquee. Escape
 * and window closes are refused until ending_ is set, which the tray's end callback and
 * endRequested do before calling done(1).
 */
#include "CMonitorDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "AboutDialog.h"
#include "ActiveSkin.h"
#include "ButtonOutline.h"
#include "CAddCameraDlg.h"
#include "CCameraListDlg.h"
#include "CInterface.h"
#include "CMonitoring.h"
#include "CPosStatic.h"
#include "CRecording.h"
#include "CSkinButton.h"
#include "CStartupDlg.h"
#include "CToolsDialog.h"
#include "CVideoPlayer.h"
#include "CameraGrid.h"
#include "Engine.h"
#include "FontHeight.h"
#include "GridShape.h"
#include "MainButtons.h"
#include "MessageBoxNotifier.h"
#include "OptionsDialog.h"
#include "ProgramBitmaps.h"
#include "SkinArt.h"
#include "SkinLook.h"
#include "SystemTrayHost.h"
#include "TrayMonitor.h"
#include "WebsiteWindow.h"

namespace cx {

namespace {

// Skin rectangles hold exclusive right and bottom edges, QRect inclusive ones; left 10 and right
// 20 give x 10 to 19, width 10.
QRect toRect(const SkinRect& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

QString localDateLine()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX reentrant form, filling local without a shared static buffer.
    localtime_r(&now, &local);
    // English names whatever the desktop's language, as the format reads.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Full weekday and month names, with a two-digit day of the month.
    out << std::put_time(&local, "%A, %B %d, %Y");
    return QString::fromStdString(out.str());
}

QString localClock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // Eight characters and the terminator fit in the 16 bytes; each field is zero-padded to two
    // digits, so 9:05:03 shows as 09:05:03.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

}  // namespace

CMonitorDlg::CMonitorDlg(Engine& engine, ActiveSkin& skin, MonitorOptions options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), engine_(engine), skin_(skin)
{
    setObjectName(QStringLiteral("mainWindow"));
    // Every 500 ms, so the shown second lags the real one by at most about half a second, and the
    // marquee steps twice a second.
    timer1_.setInterval(500);
    connect(&timer1_, &QTimer::timeout, this, &CMonitorDlg::timerTick);
    timer1_.start();
    // Connected before the buttons exist; snapshotChanged checks for the exit button for that
    // reason.
    connect(&engine_, &Engine::message, this, &CMonitorDlg::showMessage);
    connect(&engine_, &Engine::mainWindowEndRequested, this, &CMonitorDlg::endRequested);
    connect(&engine_, &Engine::snapshotChanged, this, &CMonitorDlg::snapshotChanged);
    // Free-space retention deleted a recording: the status line says which,
    // until the text is next rebuilt.
    connect(&engine_, &Engine::recordingDeleted, this, [this](const QString& file) {
        // Rebuilding first drops any earlier notice, so the line names only the latest deleted
        // file, by its name without the folder.
        buildStatusText();
        const std::string name = std::filesystem::path(file.toStdString()).filename().string();
        marquee_.setText(marquee_.text() + "...Deleted old recording " + name + " to keep disk space free. ");
    });

    const InterfaceInfo& info = skin_.info();
    // The skin's own suffix wins; without one the engine snapshot's status text is used.
    suffix_ = skin_.statusSuffix().value_or(engine_.snapshot()->statusText);

    // 1, 2: status text, title.
    buildStatusText();
    setWindowTitle(QStringLiteral("Corvanex"));

    // 3: the cameras.
    const int cameras = engine_.loadCameraTable();

    // 4: buttons and grid.
    for (const MainButtonEntry& entry : mainButtons) {
        auto* b = new CSkinButton(this);
        b->setObjectName(QString::fromLatin1(entry.objectName));
        b->setText(QString::fromLatin1(entry.text));
        // Every button gets the same 156 by 38 size before step 7 places it.
        b->resize(156, 38);
        // The id is copied into the lambda, so each button dispatches its own action through
        // runButtonAction.
        connect(b, &QPushButton::clicked, this, [this, id = entry.id] { runButtonAction(id); });
        buttons_[entry.id] = b;
    }
    // Needs every button already in buttons_, since it looks each one up by entry id.
    reloadButtonBitmaps();
    grid_ = new CameraGrid(engine_, this);
    // True when this window is active, or when no window of the program is active and no other
    // modal dialog is up; a dialog of ours on top makes it false.
    grid_->mainWindowActive = [this] {
        const QWidget* active = QApplication::activeWindow();
        const QWidget* modal = QApplication::activeModalWidget();
        return active == this || (active == nullptr && (modal == nullptr || modal == this));
    };
    // Writes the shape for the camera count into the grid, which rebuild then lays out inside the
    // skin's view area.
    computeGridShape(cameras, grid_->shape());
    grid_->rebuild(toRect(info.viewArea));

    // 5: picture and outline.
    reshapeFromPackage();

    // 6: the texts.
    clock_ = new CPosStatic(LabelRole::Clock, this);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setPaintsBackground(false);
    clock_->setGeometry(toRect(info.clockRect));
    clock_->setAlignment(Qt::AlignCenter);
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setPixelSize(fontPixelSize(18));
    bold.setWeight(QFont::Bold);
    clock_->setFont(bold);

    QFont lineFont(QStringLiteral("DejaVu Sans"));
    lineFont.setPixelSize(fontPixelSize(16));
    date_ = new CPosStatic(LabelRole::DateOrStatus, this);
    date_->setObjectName(QStringLiteral("dateLine"));
    date_->setPaintsBackground(false);
    date_->setGeometry(toRect(info.dateRect));
    date_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    date_->setFont(lineFont);
    // Set once here; paintEvent replaces it when the day changes.
    date_->setText(localDateLine());

    status_ = new CPosStatic(LabelRole::DateOrStatus, this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setPaintsBackground(false);
    status_->setGeometry(toRect(info.statusRect));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fixed pitch, so the text moves by whole characters.
    QFont statusFont(QStringLiteral("DejaVu Sans Mono"));
    statusFont.setPixelSize(fontPixelSize(16));
    status_->setFont(statusFont);

    hostName_ = new CPosStatic(LabelRole::Other, this);
    hostName_->setObjectName(QStringLiteral("hostName"));
    hostName_->resize(200, 20);
    hostName_->placeByRule(0, width(), height(), 1, 7);
    // Kept hidden; the startup window's hostNameReady callback sets its text.
    hostName_->hide();

    // 7: buttons at their points.
    for (const MainButtonEntry& entry : mainButtons) {
        CSkinButton* b = buttons_[entry.id];
        // A negative point leaves the button where it was made; any other takes the skin's button
        // point of that index.
        if (entry.point >= 0) {
            const SkinPoint at = info.buttonPoints.at(entry.point);
            b->placeAt(at.x, at.y);
        }
    }
    // These three stay hidden; the tools panel is still reached through F10.
    buttons_[MainButton::sound]->hide();
    buttons_[MainButton::updateSoftware]->hide();
    buttons_[MainButton::toolBox]->hide();

    // 8: the exit text.
    showExitText();

    // Creates the tray monitor; its end callback sets ending_, so the window may then close.
    useTrayHost(std::make_unique<SystemTrayHost>());

    // 9: icon.
    setWindowIcon(QIcon(QPixmap::fromImage(programBitmap(156))));

    // 10: the progress window, which connects the cameras.
    if (options.startupWindow) {
        // Only with the startupWindow option; otherwise this constructor does not connect the
        // cameras.
        startup_ = new CStartupDlg(cameras, this);
        startup_->hostNameReady = [this](const QString& host) { hostName_->setText(host); };
        startup_->connectCameras = [this] {
            engine_.connectAllCameras();
            // Cleared once the engine has been asked to connect every camera.
            startup_ = nullptr;
        };
        startup_->show();
    }
}

CMonitorDlg::~CMonitorDlg()
{
    // Audio reading is stopped when the window goes, whichever way it ended.
    engine_.stopAudio();
}

bool CMonitorDlg::anyRecording() const
{
    return engine_.snapshot()->recordingCount() > 0;
}

void CMonitorDlg::useTrayHost(std::unique_ptr<TrayHost> host)
{
    // Any earlier tray monitor is replaced.
    tray_ = std::make_unique<TrayMonitor>(engine_, *this, std::move(host));
    tray_->endMainWindow = [this] {
        // Set before done(1), so reject() and closeEvent() no longer refuse.
        ending_ = true;
        done(1);
    };
}

void CMonitorDlg::showExitText()
{
    // The label warns that leaving keeps recordings going, since exitClicked then hands over to
    // the tray instead of stopping the engine.
    buttons_[MainButton::exit]->setText(anyRecording() ? QStringLiteral("Exit Corvanex and Continue recording")
                                                       : QStringLiteral("Exit Corvanex"));
}

void CMonitorDlg::buildStatusText()
{
    const auto snapshot = engine_.snapshot();
    // The counts shown are remembered, so snapshotChanged can skip a rebuild when neither changed.
    shownCameras_ = snapshot->cameraCount();
    shownRecording_ = snapshot->recordingCount();
    marquee_.setText(cx::buildStatusText(shownCameras_, shownRecording_, suffix_));
}

void CMonitorDlg::snapshotChanged()
{
    const auto snapshot = engine_.snapshot();
    // Example: still 4 cameras with 1 recording after a change elsewhere returns here, so the
    // marquee keeps its text, including any deleted-recording notice.
    if (snapshot->cameraCount() == shownCameras_ && snapshot->recordingCount() == shownRecording_) return;
    buildStatusText();
    // Guards the lookup, since the engine's signal is connected in the constructor before the
    // buttons are made.
    if (buttons_.count(MainButton::exit) != 0) showExitText();
}

void CMonitorDlg::equalLayout()
{
    grid_->equalLayout();
}

void CMonitorDlg::skinChanged()
{
    // Unlike the constructor, a skin without a suffix keeps the current one instead of falling
    // back to the engine's text.
    if (const auto suffix = skin_.statusSuffix()) suffix_ = *suffix;
    buildStatusText();
    reshapeFromPackage();
    reloadButtonBitmaps();
}

void CMonitorDlg::reshapeFromPackage()
{
    background_ = skin_.bitmap("background.bmp");
    // No bitmap: the outline mask is dropped and the size is left as it is.
    if (background_.isNull()) {
        clearMask();
        update();
        return;
    }
    // Converted to 32-bit RGB before the key colour is read and matched.
    background_ = background_.convertToFormat(QImage::Format_RGB32);
    const QRegion outline = keyedOutline(background_, keyColourOf(background_));
    // One pixel less than the bitmap each way: an 800 by 600 bitmap gives a 799 by 599 window.
    setFixedSize(background_.width() - 1, background_.height() - 1);
    setMask(outline);
    // Centred on the primary screen after each reshape; with no screen the position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    update();
}

void CMonitorDlg::reloadButtonBitmaps()
{
    // Entries without a bitmap keep whatever the button already shows.
    for (const MainButtonEntry& entry : mainButtons)
        if (entry.bitmap != nullptr) buttons_[entry.id]->setBitmap(entry.bitmap);
}

bool CMonitorDlg::rebuildGridFor(int cameras)
{
    // Starts from the shape last built; a false from computeGridShape leaves the grid and the
    // status text untouched.
    GridShape shape = grid_->builtShape();
    if (!computeGridShape(cameras, shape)) return false;
    // The grid is rebuilt only when the shape changed; the status text is rebuilt either way,
    // since the camera count may differ.
    if (!(shape == grid_->builtShape())) {
        grid_->shape() = shape;
        grid_->rebuild(toRect(skin_.info().viewArea));
    }
    buildStatusText();
    return true;
}

CSkinButton* CMonitorDlg::button(int id) const
{
    const auto it = buttons_.find(id);
    // Unknown ids give nullptr.
    return it == buttons_.end() ? nullptr : it->second;
}

void CMonitorDlg::runButtonAction(int id)
{
    // Most actions run a modal dialog with exec(), so this returns only after that dialog closes.
    switch (id) {
    case MainButton::exit:
        exitClicked();
        break;
    case MainButton::about: {
        AboutDialog about(this);
        about.exec();
        break;
    }
    case MainButton::monitor: {
        CMonitoring monitoring(engine_, this);
        monitoring.exec();
        break;
    }
    case MainButton::options: {
        OptionsDialog options(engine_, this);
        options.exec();
        break;
    }
    case MainButton::snapshot:
        engine_.requestSnapshot(-1);
        break;
    case MainButton::adjustLayout:
        grid_->equalLayout();
        break;
    case MainButton::record: {
        CRecording recording(engine_, this);
        // Called by the dialog after each switch, so the status line and exit label follow while
        // it is still open.
        recording.recordingSwitched = [this] {
            buildStatusText();
            showExitText();
        };
        recording.exec();
        // Once more after closing, since the exit label depends on whether anything still records.
        showExitText();
        break;
    }
    case MainButton::cameras: {
        CCameraListDlg list(engine_, this, this);
        list.exec();
        break;
    }
    case MainButton::addCamera:
        // At maxCameras cameras or more, nothing happens.
        if (engine_.snapshot()->cameraCount() < maxCameras) {
            CAddCameraDlg add(engine_, this, 0, QStringLiteral("0"), this);
            add.exec();
        }
        break;
    case MainButton::replay: {
        // Listed off this thread by the engine; the answers come back here.
        ReplaySource source;
        // Each query hands the engine a callback; done is forwarded unchanged.
        source.recordings = [this](size_t limit, auto done) { engine_.listRecordings(limit, std::move(done)); };
        source.recordingsOf = [this](const std::string& camera, size_t limit, auto done) {
            engine_.listRecordingsOf(camera, limit, std::move(done));
        };
        source.events = [this](EventPageRequest request, auto done) {
            engine_.listMotionEvents(std::move(request), std::move(done));
        };
        CVideoPlayer player(engine_.programFolder(), std::move(source), this);
        player.exec();
        break;
    }
    case MainButton::sound:
        // The reading runs on a thread of its own; this returns at once.
        engine_.startAudio(1);
        break;
    case MainButton::toolBox: {
        // Takes the main window itself rather than a parent pointer.
        CToolsDialog tools(*this);
        tools.exec();
        break;
    }
    case MainButton::interface: {
        CInterface chooser(skin_, engine_.programFolder(), this);
        chooser.exec();
        break;
    }
    case MainButton::website: {
        WebsiteWindow website(this);
        website.exec();
        break;
    }
    default:
        // Update Software stays hidden, as the template has it.
        break;
    }
}

void CMonitorDlg::exitClicked()
{
    // Recordings go on from the notification area; without one the window
    // stays, since hiding it would leave no way back.
    if (anyRecording()) {
        // Handed over to the tray monitor; nothing is stopped.
        tray_->enter();
        return;
    }
    // Every worker ends at its next frame; the schedule tick then ends this
    // window within a second.
    engine_.requestStopAll();
}

void CMonitorDlg::endRequested()
{
    // Refused while another modal dialog of ours is up; a refused request is not remembered here,
    // so it must come again.
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this) return;  // a dialog of ours is open
    ending_ = true;
    // Audio stops before the window ends; the destructor stops it again.
    engine_.stopAudio();
    done(1);
}

void CMonitorDlg::keyPressEvent(QKeyEvent* event)
{
    // F10 is no main button's key; here it opens the tools panel.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        // The same tools panel as the hidden tool box button.
        runButtonAction(MainButton::toolBox);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMonitorDlg::reject()
{
    // Escape and the window manager's close do not end the program; Exit does.
    if (ending_) QDialog::reject();
}

void CMonitorDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open and shown.
    if (ending_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// icon is cast to NotifyIcon for messageBoxIcon; an empty caption becomes the program's name.
void CMonitorDlg::showMessage(const QString& text, const QString& caption, int icon)
{
    // Shown without a nested loop: nobody waits for the user's answer.
    auto* box = new QMessageBox(messageBoxIcon(static_cast<NotifyIcon>(icon)),
                                caption.isEmpty() ? QStringLiteral("Corvanex") : caption, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("messageBox"));
    // Deleted by Qt when closed, since nothing keeps the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows it window-modal to this window and returns at once, unlike exec().
    box->open();
}

void CMonitorDlg::timerTick()
{
    // The colours are read from the skin on each tick, so a skin change shows within half a
    // second.
    clock_->setFill(art::fromSkinColour(skin_.info().clockBackground));
    clock_->setText(localClock());
    const std::string shown = marquee_.step();
    // An empty step leaves the status label as it was, colour included.
    if (shown.empty()) return;
    status_->setFill(art::fromSkinColour(skin_.info().statusBackground));
    status_->setText(QString::fromStdString(shown));
}

void CMonitorDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!background_.isNull()) p.drawImage(QPoint(0, 0), background_);
    // Checked on every repaint, so the date turns over only when the window is next painted after
    // midnight.
    const QString today = localDateLine();
    if (date_ != nullptr && date_->text() != today) date_->setText(today);
}

void CMonitorDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // The offset from the frame's top-left corner to the cursor keeps that point under the cursor
    // while the window moves.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CMonitorDlg::mouseMoveEvent(QMouseEvent* event)
{
    // Any move over the window background clears the hover look of Exit and About.
    for (int id : {MainButton::exit, MainButton::about}) buttons_[id]->setHovered(false);
    // Moves only while a drag began here and the left button is still held.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
}

void CMonitorDlg::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void CMonitorDlg::updatePicturesWanted()
{
    // Nobody sees the panes of a hidden or minimized window: decode nothing.
    engine_.setPicturesWanted(isVisible() && !isMinimized());
}

void CMonitorDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    updatePicturesWanted();
}

void CMonitorDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Set false outright instead of going through updatePicturesWanted.
    engine_.setPicturesWanted(false);
}

void CMonitorDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Minimizing and restoring arrive as window state changes; showing and hiding come through the
    // two handlers above.
    if (event->type() == QEvent::WindowStateChange) updatePicturesWanted();
}

}  // namespace cx
