#include "Engine.h"

#include <algorithm>
#include <thread>

#include <QImage>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include "AudioSession.h"
#include "AviRecorder.h"
#include "AviRecording.h"
#include "CameraDatabase.h"
#include "Clock.h"
#include "DatabaseWriter.h"
#include "FrameDrawer.h"
#include "FrameHandoff.h"
#include "OverlayBitmaps.h"
#include "ProgramFolder.h"
#include "PaneBuffer.h"
#include "RequestPaths.h"
#include "SettingsFile.h"
#include "SettingsSaver.h"
#include "TextToInt.h"

namespace cx {

namespace {
ConnectionState connectionOf(SlotState s)
{
    switch (s) {
    case SlotState::Connecting: return ConnectionState::Connecting;
    case SlotState::Live: return ConnectionState::Live;
    case SlotState::BackingOff: return ConnectionState::Offline;
    default: return ConnectionState::Idle;
    }
}

// The writer's connection tells nothing of a missing driver: the engine's
// own connection has told it already.
class SilentNotifier final : public Notifier {
public:
    void notify(const std::string&, const std::string&, NotifyIcon) override {}
};
SilentNotifier silentNotifier;

// video/<name>, unless the name cannot be a folder name (the writer's thread).
void makeCameraFolder(const std::filesystem::path& programFolder, const std::string& name)
{
    if (!isSafeFileName(name)) return;
    std::error_code ec;
    const auto video = programFolder / "video";
    std::filesystem::create_directory(video, ec);
    std::filesystem::create_directory(video / name, ec);
}
}  // namespace

// What the schedule tick does to the world, done with the engine's parts.
class Engine::TickActions final : public ScheduleActions {
public:
    explicit TickActions(Engine& engine) : engine_(engine) {}
    void openRecording(int slot, const std::string& relativePath) override
    {
        engine_.openRecordingLater(slot, relativePath, true);
    }
    void closeRecording(int slot) override { engine_.closeRecordingLater(slot); }
    bool recordingOpen(int slot) const override
    {
        // Never the lock: a camera stuck on its disk must not hold the tick.
        return validSlot(slot) && engine_.state_->recordingOpen[static_cast<size_t>(slot)].load() == 1;
    }
    void setTrayFrame(int frame) override { emit engine_.trayFrameChanged(frame); }
    void endMainWindow() override { emit engine_.mainWindowEndRequested(); }
    bool scheduledChanged = false;  // the tick opened or closed a scheduled recording

private:
    Engine& engine_;
};

void Engine::QueuedNotifier::notify(const std::string& text, const std::string& caption, NotifyIcon icon)
{
    // Qt strings are made on the engine's thread: this runs on any thread,
    // and Qt's own data sharing is invisible to ThreadSanitizer.
    const int i = static_cast<int>(icon);
    engine_.post([e = &engine_, text, caption, i] {
        emit e->message(QString::fromStdString(text), QString::fromStdString(caption), i);
    });
}

template <class F>
void Engine::post(F&& f)
{
    // The function waits in a queue of our own, guarded by postLock_, and an
    // eventfd wakes the engine's thread: nothing that crosses threads travels
    // in Qt's event queue, whose hand-over ThreadSanitizer cannot see, and a
    // post allocates nothing in Qt.
    {
        std::lock_guard lock(postLock_);
        posted_.push_back(std::forward<F>(f));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool Engine::runOnePosted()
{
    std::function<void()> f;
    {
        std::lock_guard lock(postLock_);
        if (postedHead_ >= posted_.size()) return false;
        f = std::move(posted_[postedHead_++]);
        if (postedHead_ == posted_.size()) {
            posted_.clear();
            postedHead_ = 0;
        } else if (postedHead_ > 64 && postedHead_ * 2 > posted_.size()) {
            // Never drained empty (a steady stream of posts): move the
            // waiting ones to the front instead of growing.
            posted_.erase(posted_.begin(), posted_.begin() + static_cast<std::ptrdiff_t>(postedHead_));
            postedHead_ = 0;
        }
    }
    f();
    return true;
}

void Engine::runPosted()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    // Oldest first, one at a time: a function that runs a nested event loop
    // (a message box) lets the later ones run in it, in order.
    while (runOnePosted()) {
    }
}

Engine::Engine(EngineOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SystemClock::instance()),
      state_(std::make_unique<AppState>()),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    wake_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(wake_, &QSocketNotifier::activated, this, &Engine::runPosted);
    state_->programFolder = options_.programFolder;
    audio_ = std::make_unique<AudioSession>(state_->audioLock);
    // A missing ODBC driver is told like any other message (a box in the
    // window, standard error without one).
    database_ = std::make_unique<CameraDatabase>(options_.programFolder, DriverOptions{&notifier_});
    // The writer and the listing each open a connection of their own; the
    // engine's one above has told a missing driver already.
    const auto openQuietly = [folder = options_.programFolder] {
        return std::make_unique<CameraDatabase>(folder, DriverOptions{&silentNotifier});
    };
    const auto postHere = [this](std::function<void()> f) { post(std::move(f)); };
    writer_ = std::make_unique<DatabaseWriter>(openQuietly, postHere, [this] {
        notifier_.notify(databaseWritesLostText, "Corvanex", NotifyIcon::Exclamation);
    });
    listing_ = std::make_unique<ReplayListing>(options_.programFolder, openQuietly, postHere);
    bitmaps_ = std::make_unique<OverlayBitmaps>(OverlayBitmaps::builtIn());
    drawer_ = std::make_unique<FrameDrawer>(*state_, *bitmaps_);
    recorder_ = std::make_unique<AviRecorder>(*state_, notifier_, clock_);
    recorder_->setRecordingEvent([this](int slot, const std::filesystem::path& file, bool opened) {
        {
            std::lock_guard lock(openPathsLock_);
            // A stream file cut at a segment's end is told closed after the
            // next one opened (it waits for late sound): until then both are
            // open, and retention keeps its hands off both.
            std::filesystem::path& open = openPaths_[static_cast<size_t>(slot)];
            std::filesystem::path& ending = endingPaths_[static_cast<size_t>(slot)];
            if (opened) {
                if (!open.empty()) ending = open;
                open = file;
            } else if (open == file) {
                open.clear();
            } else if (ending == file) {
                ending.clear();
            }
        }
        post([this, slot, name = file.string(), opened] {
            publish();
            if (opened)
                emit recordingOpened(slot, QString::fromStdString(name));
            else
                emit recordingClosed(slot, QString::fromStdString(name));
        });
    });
    handoff_ = std::make_unique<FrameHandoff>(*state_, *drawer_, *recorder_, clock_);
    // Queued apart from other posts, so that the exit can store the ends
    // of the events its stopping cameras told, after the event loop is gone.
    handoff_->setMotionNoticeSink([this](const MotionNotice& notice) { tellMotion(notice); });
    recordingJobs_ = std::make_unique<RecordingJobs>(notifier_);
    SettingsSaverOptions saving;
    // Told once per run of failures, on the saver's thread (the notifier queues it).
    saving.onResult = [this, failing = std::make_shared<std::atomic<bool>>(false)](bool ok) {
        if (failing->exchange(!ok) == !ok || ok) return;
        notifier_.notify(settingsNotSavedText, "Corvanex", NotifyIcon::Stop);
    };
    settingsSaver_ = std::make_unique<SettingsSaver>(options_.programFolder, std::move(saving));
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        panes_[i] = std::make_unique<PaneBuffer>(QSize(320, 240));
        panes_[i]->setRepaintRequest([this, slot] { paneDrawn(slot); });
    }
    workers_ = std::make_unique<CameraWorkers>(
        *state_, *handoff_, notifier_, clock_, options_.timing, [this](int slot, SlotState s) {
            post([this, slot, s] {
                const ConnectionState before = connectionOf(slotStates_[static_cast<size_t>(slot)]);
                slotStates_[static_cast<size_t>(slot)] = s;
                const ConnectionState now = connectionOf(s);
                if (now == before) return;
                publish();
                emit connectionChanged(slot, static_cast<int>(now));
            });
        });
    tickActions_ = std::make_unique<TickActions>(*this);
    // 50 deliveries a second at most: above any camera's frame rate here,
    // so no frame is skipped, and a pane lags its camera by 20 ms at most.
    paneDelivery_.setSingleShot(true);
    paneDelivery_.setInterval(20);
    connect(&paneDelivery_, &QTimer::timeout, this, &Engine::deliverDrawnPanes);
    tickTimer_.setInterval(1000);
    connect(&tickTimer_, &QTimer::timeout, this, &Engine::scheduleTick);
    // Free space changes slowly; a check every few seconds is plenty.
    retentionTimer_.setInterval(5000);
    connect(&retentionTimer_, &QTimer::timeout, this, &Engine::checkRetentionLater);
    publish();
}

Engine::~Engine()
{
    shutdown();
    if (retentionThread_.joinable()) retentionThread_.join();
    workers_.reset();        // joins what is left before the parts the workers use go
    handoff_.reset();        // and its decoding threads, which draw into the panes
    recordingJobs_.reset();  // the same for opens and closes still queued
    writer_.reset();         // drops the writes left after shutdown's deadline; posts nothing more
    listing_.reset();
    audio_.reset();
    settingsSaver_.reset();
    delete wake_;
    wake_ = nullptr;
    // Closed last, and forgotten: a recording the recorder still closes as
    // it goes posts its event into nothing rather than into a reused fd.
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

void Engine::publish()
{
    auto snap = std::make_shared<EngineSnapshot>();
    snap->programFolder = options_.programFolder;
    snap->settings = state_->settings.values();
    snap->statusText = state_->statusTextCopy();
    snap->recordingSuspended = state_->recordingSuspended.load() == 1;
    snap->exitRequested = retries_.exitRequested;
    const int count = std::clamp(state_->cameraCount(), 0, maxCameras);
    snap->cameras.resize(static_cast<size_t>(count));
    for (int slot = 0; slot < count; ++slot) {
        const auto i = static_cast<size_t>(slot);
        CameraStatus& c = snap->cameras[i];
        c.name = state_->cameraNameOf(slot);
        c.entry = state_->cameraEntry(slot).value_or(CameraEntry{});
        c.problem = cameraProblems_[i];
        c.flips = state_->slotFlips(slot).value_or(SlotFlips{});
        c.defaults = state_->cameraDefaults[i];
        c.connection = connectionOf(slotStates_[i]);
        c.offlineSince = state_->offlineSince[i].load();
        c.framesReceived = state_->framesReceived[i].load();
        c.frameRate = state_->frameRate[i].lastFrameRate.load(std::memory_order_relaxed);
        c.manualRecording = state_->manualRecording[i].load() == 1;
        c.scheduledRecording = state_->scheduledRecording[i].load() == 1;
        c.fileOpen = state_->recordingOpen[i].load() == 1;
        c.fileOpening = openingCount_[i] > 0;
        c.motionNow = state_->motionNow[i].load() == 1;
        c.motionArmed = state_->motionArmed(slot);
        c.motionOnKeyFramesOnly = c.entry.type == rtspType && c.entry.rtsp && c.entry.rtsp->subPath.empty();
        c.preSecondsKept = handoff_ ? handoff_->preSecondsKept(slot) : -1;
    }
    snapshot_ = std::move(snap);
    emit snapshotChanged();
}

void Engine::saveSettingsSoon()
{
    settingsSaver_->save(state_->settings);
}

void Engine::changeSettings(const SettingsValues& values)
{
    const SettingsValues before = state_->settings.values();
    if (values == before) return;
    state_->settings.assign(values);
    saveSettingsSoon();
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        if (values.monitorEnabled[i] == before.monitorEnabled[i]) continue;
        if (values.monitorEnabled[i] == 1 && slot < state_->cameraCount())
            workers_->StartCamera(slot);
        else if (values.monitorEnabled[i] != 1)
            workers_->viewOff(slot);
    }
    publish();
}

void Engine::openRecordingLater(int slot, std::filesystem::path path, bool retried)
{
    if (shutDown_ || !validSlot(slot)) return;  // nothing opens after the exit step
    const auto report = retried ? AviRecorder::FailureReport::OncePerEpisode : AviRecorder::FailureReport::Always;
    ++openingCount_[static_cast<size_t>(slot)];
    const bool queued = recordingJobs_->post(slot, [this, slot, path = std::move(path), report] {
        // An open asked for the camera that has left the slot (queued before
        // the change, behind a slow close) opens nothing.
        if (state_->leftOverVersion(slot) == 0) recorder_->OpenRecording(path, slot, report);
        // Opened or not (a failure is told by the recorder): no longer pending.
        post([this, slot] {
            --openingCount_[static_cast<size_t>(slot)];
            publish();
        });
    });
    // No thread for the job (told by the jobs): an open that failed, as on a full disk.
    if (!queued) --openingCount_[static_cast<size_t>(slot)];
}

void Engine::closeRecordingLater(int slot)
{
    // Any close queued since a change of camera runs after the close that
    // change queued, and closes what the camera that left had open too: it
    // clears the mark as well (that close may have found no thread).
    recordingJobs_->post(slot, [this, slot, leftOver = state_->leftOverVersion(slot)] {
        recorder_->CloseRecording(slot);
        // Whatever the camera that left had open is closed: the camera that
        // came into the slot may record.
        state_->leftOverClosed(slot, leftOver);
    });
}

void Engine::paneDrawn(int slot)
{
    // Coalesced over all panes: the first drawing after a delivery wakes
    // this thread, which delivers a short while later whatever was drawn
    // meanwhile. Sixteen cameras then cost this thread at most two wake-ups
    // per period instead of one per frame.
    if (drawnPanes_.fetch_or(1u << static_cast<unsigned>(slot)) != 0) return;
    post([this] {
        if (!paneDelivery_.isActive()) paneDelivery_.start();
    });
}

void Engine::deliverDrawnPanes()
{
    const uint32_t drawn = drawnPanes_.exchange(0);
    for (int slot = 0; slot < maxCameras; ++slot)
        if ((drawn & (1u << static_cast<unsigned>(slot))) != 0) emit paneUpdated(slot);
}

void Engine::loadSchedule()
{
    schedule_ = cx::loadSchedule(state_->programFolder);
}

bool Engine::saveSchedule(const ScheduleTable& table)
{
    if (!cx::saveSchedule(state_->programFolder, table)) {
        // hours.dat may already be the new one: put back what the tick runs
        // by, so the next start reads the same timetable.
        cx::saveSchedule(state_->programFolder, schedule_);
        return false;
    }
    schedule_ = table;
    return true;
}

void Engine::startScheduleTick()
{
    tickTimer_.start();
    retentionTimer_.start();
}

void Engine::stopScheduleTick()
{
    tickTimer_.stop();
    retentionTimer_.stop();
}

int Engine::loadCameraTable()
{
    settleWrites();
    return applyLoadedCameras(database_->loadCameras());  // publishes
}

int Engine::applyCameraTable(CameraTable table)
{
    // The same cameras in the same slots, as many as the table holds.
    LoadedCameras cameras{std::move(table), {}};
    for (int slot = 0; slot < std::clamp(cameras.table.count, 0, maxCameras); ++slot)
        cameras.names.push_back(state_->cameraNameOf(slot));
    return applyLoadedCameras(std::move(cameras), std::nullopt, false);
}

Engine::CameraMoves Engine::cameraMoves(const std::vector<std::string>& names, int rows,
                                        const std::optional<CameraRename>& rename) const
{
    CameraMoves moves;
    const int oldRows = std::clamp(state_->cameraCount(), 0, maxCameras);
    moves.first = oldRows == 0;
    std::array<std::string, maxCameras> oldNames;
    for (int slot = 0; slot < oldRows; ++slot) oldNames[static_cast<size_t>(slot)] = state_->cameraNameOf(slot);
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        int& from = moves.from[i];
        if (slot < rows && i < names.size()) {
            // Names are unique: a camera is known by its name, or by the one it had.
            const std::string& name = rename && names[i] == rename->to ? rename->from : names[i];
            for (int o = 0; o < oldRows && from < 0; ++o)
                if (oldNames[static_cast<size_t>(o)] == name) from = o;
        }
        const bool held = slot < oldRows || slot < rows;
        const uint32_t bit = 1u << static_cast<unsigned>(slot);
        if (held && from != slot) moves.changed |= bit;
        if (from == slot && names[i] != oldNames[i]) moves.renamed |= bit;
    }
    return moves;
}

int Engine::applyLoadedCameras(LoadedCameras cameras, std::optional<CameraRename> rename, bool keepLiveValues)
{
    CameraTable& table = cameras.table;
    const int rows = std::clamp(table.count, 0, maxCameras);
    // Only an RTSP camera has RTSP settings, whatever is stored under its name.
    table.rtsp.resize(table.type.size());
    for (size_t i = 0; i < table.type.size(); ++i)
        if (table.type[i] != rtspType) table.rtsp[i].reset();
    const CameraMoves moves = cameraMoves(cameras.names, rows, rename);
    const uint32_t closing = moves.first ? 0u : moves.changed | moves.renamed;
    const int oldRows = std::clamp(state_->cameraCount(), 0, maxCameras);
    if (keepLiveValues && !moves.first) {
        // Flips set on the grid and motion settings still on their way to
        // the database are the camera's own: they go where it goes.
        for (int slot = 0; slot < rows && static_cast<size_t>(slot) < table.motion.size(); ++slot) {
            const auto i = static_cast<size_t>(slot);
            const int from = moves.from[i];
            if (from < 0) continue;
            if (const auto flips = state_->slotFlips(from)) {
                table.flipHorizontal[i] = flips->horizontal ? 1 : 0;
                table.flipVertical[i] = flips->vertical ? 1 : 0;
            }
            if (const auto motion = state_->motionSettings(from)) table.motion[i] = *motion;
        }
    }

    // What belongs to each camera, taken before anything changes.
    const SettingsValues before = state_->settings.values();
    std::array<bool, maxCameras> byHand{};
    const std::array<CameraDefaults, maxCameras> defaults = state_->cameraDefaults;
    for (int slot = 0; slot < oldRows; ++slot)
        byHand[static_cast<size_t>(slot)] = state_->manualRecording[static_cast<size_t>(slot)].load() == 1;

    // 1. From here on no connection that took its row before the new table
    // records into a slot whose camera changes, and the slot records nothing
    // until its old recording is closed: its frames never reach the next
    // camera's file (AppState::servesSlotCamera).
    if (!moves.first) state_->changeCameras(moves.changed);
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        if ((closing & (1u << i)) == 0) continue;
        state_->manualRecording[i] = 0;
        state_->scheduledRecording[i] = 0;  // the timetable decides again at its next tick
        retries_.lastOpenAttempt[i].reset();
    }

    // 2. The new table and names, each camera with its own options.
    SettingsValues values = before;
    if (!moves.first) {
        for (int slot = 0; slot < maxCameras; ++slot) {
            const auto i = static_cast<size_t>(slot);
            if ((moves.changed & (1u << i)) == 0) continue;
            const int from = moves.from[i];
            if (from >= 0) {
                const auto o = static_cast<size_t>(from);
                values.scheduleRecord[i] = before.scheduleRecord[o];
                values.monitorEnabled[i] = before.monitorEnabled[o];
                state_->cameraDefaults[i] = defaults[o];
            } else {
                // A new camera, or none: what a first start gives a slot.
                values.scheduleRecord[i] = 0;
                values.monitorEnabled[i] = 1;
                state_->cameraDefaults[i] = CameraDefaults{};
            }
        }
    }
    state_->setCameraNames(cameras.names);
    state_->replaceCameraTable(std::move(table), rows);
    if (values != before) {
        state_->settings.assign(values);
        saveSettingsSoon();
    }

    // 3. The old recordings close, then a camera recording by hand opens
    // anew under its own name in its own slot: the slot's jobs run in order.
    for (int slot = 0; slot < maxCameras; ++slot)
        if ((closing & (1u << static_cast<unsigned>(slot))) != 0) closeRecordingLater(slot);
    for (int slot = 0; slot < rows; ++slot) {
        const auto i = static_cast<size_t>(slot);
        const int from = moves.from[i];
        if ((closing & (1u << i)) == 0 || from < 0 || !byHand[static_cast<size_t>(from)]) continue;
        state_->manualRecording[i] = 1;
        state_->segmentStart[i] = clock_.now();
        openRecordingLater(slot, recorder_->BuildRecordingName(slot), true);
    }

    // 4. Connections: a slot that serves another camera now connects anew
    // (its pane black until the camera draws), slots without a camera end.
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        if (slot >= rows) {
            workers_->stopCamera(slot);
        } else if ((moves.changed & (1u << i)) != 0 && slot < oldRows && !moves.first) {
            panes_[i]->resize(panes_[i]->size());
            if (camerasConnected_) workers_->restartCamera(slot);
        }
    }
    findCameraProblems();
    publish();
    return rows;
}

void Engine::findCameraProblems()
{
    // Told once while it lasts: the table is loaded again after every
    // change in the camera list, and each load would tell it again.
    std::vector<std::string> told;
    const int count = std::clamp(state_->cameraCount(), 0, maxCameras);
    for (int slot = 0; slot < maxCameras; ++slot) {
        std::string& problem = cameraProblems_[static_cast<size_t>(slot)];
        problem.clear();
        const std::optional<CameraEntry> entry = slot < count ? state_->cameraEntry(slot) : std::nullopt;
        if (!entry) continue;
        if (!isKnownCameraType(entry->type))
            problem = "unknown camera model " + std::to_string(entry->type);
        else if (entry->type == rtspType && !entry->rtsp)
            problem = "RTSP settings are missing";
        if (problem.empty()) continue;
        std::string text = "Camera " + state_->cameraNameOf(slot) + ": " + problem;
        if (std::find(toldProblems_.begin(), toldProblems_.end(), text) == toldProblems_.end())
            notifier_.notify(text, "Corvanex", NotifyIcon::Exclamation);
        told.push_back(std::move(text));
    }
    toldProblems_ = std::move(told);
}

void Engine::connectAllCameras()
{
    camerasConnected_ = true;
    workers_->ConnectAllCameras();
}

void Engine::startCamera(int slot)
{
    workers_->StartCamera(slot);
}

void Engine::stopCamera(int slot)
{
    workers_->stopCamera(slot);
}

void Engine::restartCamera(int slot)
{
    workers_->restartCamera(slot);
}

void Engine::writeCameraRow(std::function<CameraChange(CameraDatabase&)> store, std::optional<CameraRename> rename,
                            std::function<void()> applied, CameraChangeDone done)
{
    // Filled on the writer's thread, read here after the post that follows
    // the write (never touched when the write was dropped).
    struct Outcome {
        CameraChange change = CameraChange::NotStored;
        std::optional<LoadedCameras> cameras;
    };
    auto outcome = std::make_shared<Outcome>();
    writer_->write(
        DatabaseWriter::Kind::CameraRow,
        [store = std::move(store), outcome](CameraDatabase& db) {
            outcome->change = store(db);
            // Loaded by the connection that wrote, before any later write.
            if (outcome->change == CameraChange::Done) outcome->cameras = db.loadCameras();
            return outcome->change == CameraChange::Done;
        },
        [this, outcome, rename = std::move(rename), applied = std::move(applied), done = std::move(done)](bool) {
            // After the exit step's shutdown nothing connects again.
            if (outcome->cameras && !shutDown_) {
                applyLoadedCameras(std::move(*outcome->cameras), rename);  // publishes
                if (applied) applied();
            }
            if (done) done(outcome->change);
        });
}

void Engine::addCamera(const NewCamera& camera, CameraChangeDone done)
{
    const bool rtspCamera = textToInt(camera.type) == rtspType;
    writeCameraRow(
        [camera, rtsp = rtspCamera ? camera.rtsp : std::nullopt, folder = options_.programFolder](CameraDatabase& db) {
            if (db.countName(camera.name) > 0) return CameraChange::NameInUse;
            if (!db.insertCamera(camera.name, camera.host, camera.port, camera.login, camera.password, camera.type, rtsp))
                return CameraChange::NotStored;
            makeCameraFolder(folder, camera.name);
            return CameraChange::Done;
        },
        std::nullopt, {}, std::move(done));
}

void Engine::startConfiguredCameras()
{
    if (!camerasConnected_) return;
    const int count = state_->cameraCount();
    for (int slot = 0; slot < count && slot < maxCameras; ++slot) workers_->StartCamera(slot);
}

void Engine::removeCamera(const std::string& name, CameraChangeDone done)
{
    // Slots move up by one behind the removed row, each camera with its own.
    writeCameraRow(
        [name](CameraDatabase& db) { return db.deleteCamera(name) ? CameraChange::Done : CameraChange::NotStored; },
        std::nullopt, {}, std::move(done));
}

void Engine::updateCamera(int slot, const std::string& oldName, const NewCamera& camera, bool addressChanged,
                          CameraChangeDone done)
{
    const SlotFlips now = state_->slotFlips(slot).value_or(SlotFlips{});
    const std::optional<CameraEntry> before = state_->cameraEntry(slot);
    const std::optional<RtspSettings> rtsp = before && before->type == rtspType ? camera.rtsp : std::nullopt;
    const bool restart = addressChanged || (rtsp && before->rtsp != rtsp);
    // Loaded again in any case: a renamed camera files its next recordings
    // and snapshots under its new name.
    std::optional<CameraRename> rename;
    if (camera.name != oldName) rename = CameraRename{oldName, camera.name};
    writeCameraRow(
        [oldName, camera, now, rtsp, folder = options_.programFolder](CameraDatabase& db) {
            if (camera.name != oldName && db.countName(camera.name) > 0) return CameraChange::NameInUse;
            if (!db.updateCamera(oldName, camera.name, camera.host, camera.port, camera.login, camera.password,
                                 now.horizontal, now.vertical, rtsp))
                return CameraChange::NotStored;
            makeCameraFolder(folder, camera.name);
            return CameraChange::Done;
        },
        std::move(rename),
        [this, name = camera.name, restart] {
            if (!restart || !camerasConnected_) return;
            // Wherever the camera is now (a change queued before may have moved it).
            for (int s = 0; s < std::min(state_->cameraCount(), maxCameras); ++s)
                if (state_->cameraNameOf(s) == name) workers_->restartCamera(s);
        },
        std::move(done));
}

void Engine::setMonitoring(int slot, bool on)
{
    if (!validSlot(slot)) return;
    SettingsValues values = state_->settings.values();
    values.monitorEnabled[static_cast<size_t>(slot)] = on ? 1 : 0;
    changeSettings(values);
}

void Engine::setFlips(int slot, int horizontal, int vertical)
{
    if (state_->setFlips(slot, horizontal, vertical)) publish();
}

CameraChange Engine::setMotionSettings(int slot, const MotionSettings& settings)
{
    if (!validSlot(slot) || slot >= state_->cameraCount() || !motionSettingsProblem(settings).empty())
        return CameraChange::NotStored;
    const MotionSettings before = state_->motionSettings(slot).value_or(MotionSettings{});
    // Stored off this thread; a refusal is told (once per run of them).
    writer_->write(
        DatabaseWriter::Kind::Settings,
        [name = state_->cameraNameOf(slot), settings](CameraDatabase& db) { return db.setMotionSettings(name, settings); },
        [this](bool stored) {
            if (!stored && !motionSettingsFailing_) notifier_.notify(motionSettingsNotStoredText, "Corvanex", NotifyIcon::Stop);
            motionSettingsFailing_ = !stored;
        });
    state_->setMotionSettings(slot, settings);
    const auto i = static_cast<size_t>(slot);
    if (settings.recordOnMotion && !before.recordOnMotion) {
        // From now on motion opens its files: a recording by hand ends, and
        // the timetable's window keeps the camera armed instead of recording.
        if (state_->manualRecording[i].exchange(0) == 1) closeRecordingLater(slot);
        else if (state_->scheduledRecording[i].load() == 1) closeRecordingLater(slot);
    }
    publish();
    return CameraChange::Done;
}

MotionReading Engine::motionReading(int slot) const
{
    return handoff_->motionReading(slot);
}

void Engine::listRecordings(size_t limit, std::function<void(std::vector<RecordingFolder>)> done)
{
    listing_->recordings(limit, std::move(done));
}

void Engine::listRecordingsOf(const std::string& camera, size_t limit, std::function<void(RecordingFolder)> done)
{
    listing_->recordingsOf(camera, limit, std::move(done));
}

void Engine::listMotionEvents(EventPageRequest request, std::function<void(EventPage)> done)
{
    listing_->events(std::move(request), std::move(done));
}

void Engine::tellMotion(const MotionNotice& notice)
{
    {
        std::lock_guard lock(postLock_);
        motionNotices_.push_back(notice);
    }
    post([this] { takeMotionNotices(); });
}

void Engine::takeMotionNotices()
{
    std::vector<MotionNotice> notices;
    {
        std::lock_guard lock(postLock_);
        notices.swap(motionNotices_);
    }
    for (const MotionNotice& notice : notices) takeMotionNotice(notice);
}

void Engine::takeMotionNotice(const MotionNotice& notice)
{
    const auto i = static_cast<size_t>(notice.slot);
    const int slot = notice.slot;
    // Told once the database has it (or refused it).
    auto stored = [this, slot](bool) { emit motionEventChanged(slot); };
    if (notice.kind == MotionNotice::Kind::Started) {
        MotionEvent event;
        event.camera = notice.camera;
        event.startMs = notice.startMs;
        event.recording = notice.recording.generic_string();
        event.positionMs = notice.positionMs;
        event.preRollMs = notice.preRollMs;
        // Stored at its start: a crash leaves the event with its start. Its
        // end finds the row through the token, whenever the insert runs.
        openEvents_[i] = ++lastEventToken_;
        writer_->startEvent(openEvents_[i], std::move(event), stored);
    } else {
        if (openEvents_[i] != 0) writer_->endEvent(openEvents_[i], notice.endMs, notice.peakShare, stored);
        openEvents_[i] = 0;
    }
    publish();
}

void Engine::settleWrites()
{
    writer_->drain(std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

void Engine::showMotionCells(int slot, bool on)
{
    if (validSlot(slot)) state_->motionCellsShown[static_cast<size_t>(slot)] = on ? 1 : 0;
}

void Engine::setViewEnlarged(int slot, bool on)
{
    if (validSlot(slot)) state_->viewEnlarged[static_cast<size_t>(slot)] = on ? 1 : 0;
}

void Engine::requestSnapshot(int slot)
{
    if (slot == -1) {
        const int count = state_->cameraCount();
        for (int s = 0; s < count && s < maxCameras; ++s) state_->snapshotRequest[static_cast<size_t>(s)] = 1;
        return;
    }
    if (validSlot(slot)) state_->snapshotRequest[static_cast<size_t>(slot)] = 1;
}

void Engine::startAudio(int slot)
{
    if (shutDown_ || audio_->running() || slot >= state_->loadedRows.load()) return;
    const std::optional<CameraEntry> camera = state_->cameraEntry(slot);
    // Sound is read over HTTP: an RTSP camera would be asked in the wrong
    // protocol, a row of no model not at all.
    if (!camera || camera->type == rtspType || !cameraProblems_[static_cast<size_t>(slot)].empty()) return;
    // The user asked for sound: a reading that cannot start is said.
    if (!audio_->start(*camera))
        notifier_.notify("The sound of camera " + state_->cameraNameOf(slot) + " cannot be read: no thread to read it",
                         "Corvanex", NotifyIcon::Exclamation);
}

void Engine::stopAudio()
{
    audio_->stop();
}

bool Engine::audioReading() const
{
    return audio_->running();
}

bool Engine::startManualRecording(int slot)
{
    if (!validSlot(slot) || slot >= state_->cameraCount()) return false;
    const auto i = static_cast<size_t>(slot);
    if (state_->manualRecording[i].load() == 1) return false;
    // A camera that records on motion is not started by hand.
    if (state_->motionOnly[i].load() == 1) return false;
    state_->segmentStart[i] = clock_.now();
    // Set even when the file cannot be opened: the camera records nothing
    // until stop and start again, and the window shows it as running.
    state_->manualRecording[i] = 1;
    openRecordingLater(slot, recorder_->BuildRecordingName(slot), false);
    publish();
    return true;
}

void Engine::stopManualRecording(int slot)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    if (state_->manualRecording[i].exchange(0) != 1) return;
    closeRecordingLater(slot);
    publish();
}

void Engine::suspendRecordings()
{
    state_->recordingSuspended = 1;
    const int count = state_->cameraCount();
    for (int slot = 0; slot < count && slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        // A file motion opened closes too: recordingSuspended disarms motion.
        if (state_->manualRecording[i].load() != 1 && state_->scheduledRecording[i].load() != 1 &&
            state_->recordingOpen[i].load() != 1)
            continue;
        state_->manualRecording[i] = 0;
        state_->scheduledRecording[i] = 0;
        closeRecordingLater(slot);
    }
    publish();
}

void Engine::resumeRecordings()
{
    state_->recordingSuspended = 0;
    publish();
}

void Engine::setScheduleRecord(int slot, bool on)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    SettingsValues values = state_->settings.values();
    values.scheduleRecord[i] = on ? 1 : 0;
    changeSettings(values);
    if (on) return;  // the next tick opens it inside the window
    if (state_->scheduledRecording[i].exchange(0) == 1) closeRecordingLater(slot);
    publish();
}

bool Engine::recordingOpen(int slot) const
{
    return tickActions_->recordingOpen(slot);
}

std::vector<std::filesystem::path> Engine::openRecordingPaths() const
{
    // From the recorder's own open and close events: never a recording's
    // lock, which a camera on a slow disk may hold.
    std::vector<std::filesystem::path> paths;
    std::lock_guard lock(openPathsLock_);
    for (const auto& p : openPaths_)
        if (!p.empty()) paths.push_back(p);
    for (const auto& p : endingPaths_)
        if (!p.empty()) paths.push_back(p);
    return paths;
}

std::vector<std::filesystem::path> Engine::checkRetention()
{
    // On this thread, holding no lock of the frame path: the open files are
    // a copy taken after the folders were listed.
    const auto folder = state_->programFolder;
    const RetentionPolicy policy = loadRetentionPolicy(folder);
    const RetentionRun run =
        enforceRetention(folder / "video", policy, freeSpace_, [this] { return openRecordingPaths(); });
    forgetEvents(run.deleted, policy.eventDays);
    for (const auto& file : run.deleted) emit recordingDeleted(QString::fromStdString(file.string()));
    return run.deleted;
}

void Engine::checkRetentionLater()
{
    // Listing, free space and deletes wait on the disk: a thread of their
    // own, one check at a time; what was deleted comes back as an event.
    if (retentionRunning_ || shutDown_) return;
    if (retentionThread_.joinable()) retentionThread_.join();  // the last check, which has ended
    retentionRunning_ = true;
    retentionDone_ = false;
    const auto folder = state_->programFolder;
    try {
        retentionThread_ = std::thread([this, folder, probe = freeSpace_] {
            const RetentionPolicy policy = loadRetentionPolicy(folder);
            const RetentionRun run =
                enforceRetention(folder / "video", policy, probe, [this] { return openRecordingPaths(); });
            post([this, deleted = run.deleted, days = policy.eventDays] {
                retentionRunning_ = false;
                forgetEvents(deleted, days);
                for (const auto& file : deleted) emit recordingDeleted(QString::fromStdString(file.string()));
            });
            retentionDone_ = true;
        });
        retentionThreadFailing_ = false;
    } catch (const std::system_error& e) {
        // No thread now (the process is at its limit): the next check tries
        // again; told once until one starts.
        retentionRunning_ = false;
        if (!retentionThreadFailing_)
            notifier_.notify(std::string("The free space of video/ cannot be checked: no thread (") + e.what() + ")",
                             "Corvanex", NotifyIcon::Exclamation);
        retentionThreadFailing_ = true;
    }
}

void Engine::forgetEvents(const std::vector<std::filesystem::path>& deleted, int eventDays)
{
    for (const auto& file : deleted) {
        // As the event stored it: relative to the program folder.
        std::string recording = file.lexically_relative(state_->programFolder).generic_string();
        if (recording.empty()) recording = file.generic_string();
        writer_->write(DatabaseWriter::Kind::Prune,
                       [recording](CameraDatabase& db) { return db.deleteMotionEventsOf(recording); });
    }
    constexpr int64_t hourMs = 3'600'000;
    const int64_t now = clock_.nowMs();
    if (lastAgePruneMs_ != 0 && now >= lastAgePruneMs_ && now - lastAgePruneMs_ < hourMs) return;
    lastAgePruneMs_ = now;
    const int64_t before = now - int64_t{eventDays} * 24 * hourMs;
    writer_->write(DatabaseWriter::Kind::Prune,
                   [before](CameraDatabase& db) { return db.deleteMotionEventsBefore(before); });
}

void Engine::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    freeSpace_ = std::move(probe);
}

void Engine::rebuildPanes(int count, QSize size)
{
    // Panes live as long as the engine: a camera drawing meanwhile draws
    // into a pane under the pane's own lock, or into none.
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        if (slot < count) {
            panes_[i]->resize(size);
            state_->viewWindow[i] = panes_[i].get();
        } else {
            state_->viewWindow[i] = nullptr;
        }
    }
}

void Engine::resizePane(int slot, QSize size)
{
    if (validSlot(slot)) panes_[static_cast<size_t>(slot)]->resize(size);
}

void Engine::setPicturesWanted(bool wanted)
{
    state_->picturesWanted = wanted ? 1 : 0;
}

QImage Engine::paneImage(int slot) const
{
    if (!validSlot(slot)) return {};
    return panes_[static_cast<size_t>(slot)]->image();
}

void Engine::readPane(int slot, const std::function<void(const QImage&)>& read) const
{
    if (validSlot(slot)) panes_[static_cast<size_t>(slot)]->read(read);
}

int64_t Engine::decodeCount() const
{
    return handoff_->decodeCount();
}

int Engine::framesReceived(int slot) const
{
    return validSlot(slot) ? state_->framesReceived[static_cast<size_t>(slot)].load() : 0;
}

SlotState Engine::slotState(int slot) const
{
    return workers_->slotState(slot);
}

void Engine::setRecordingWriteFunction(std::function<ssize_t(int, const iovec*, int, off_t)> write)
{
    recorder_->setWriteFunction(std::move(write));
}

void Engine::scheduleTick()
{
    ScheduleTick(*state_, schedule_, clock_, *tickActions_, retries_);
    flushIdleStreams();
    publish();  // frame rates, counters and the tick's own changes
}

void Engine::flushIdleStreams()
{
    // An RTSP camera that stalls or drops sends nothing that would push its
    // last half second to the file: its recording job does, within a second.
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        // A file cut at a segment's end is completed here too when the next
        // one could not be opened and the camera went quiet.
        if ((state_->recordingOpen[i].load() != 1 && !recorder_->finishingCut(slot)) ||
            !recorder_->recordsPackets(slot))
            continue;
        if (flushQueued_[i].exchange(true)) continue;
        if (!recordingJobs_->post(slot, [this, slot] {
                flushQueued_[static_cast<size_t>(slot)] = false;
                recorder_->flushIdleStream(slot, streamFlushIdleMs);
            }))
            flushQueued_[i] = false;
    }
}

void Engine::requestStopAll()
{
    retries_.exitRequested = true;
    audio_->stop();
    for (int slot = 0; slot < maxCameras; ++slot) workers_->stopCamera(slot);
    publish();
}

StartupResult Engine::runStartup(StartupHooks hooks, std::function<void()> runLoop)
{
    hooks.loadSchedule = [this] { loadSchedule(); };
    // Right after the settings are read: the first windows draw with them.
    hooks.loadBitmaps = [this, loadBitmaps = std::move(hooks.loadBitmaps)] {
        publish();
        if (loadBitmaps) loadBitmaps();
    };
    hooks.startScheduleTick = [this] { startScheduleTick(); };
    hooks.stopScheduleTick = [this] { stopScheduleTick(); };
    if (!hooks.runMainWindow) {
        hooks.runMainWindow = [this, runLoop = std::move(runLoop)] {
            const int cameras = loadCameraTable();
            // Every camera has a pane that nobody looks at: frames are
            // recorded and snapshotted, never decoded for drawing.
            rebuildPanes(cameras, QSize(320, 240));
            setPicturesWanted(false);
            connectAllCameras();
            if (runLoop) runLoop();
        };
    }
    startup_ = std::make_unique<Startup>(*state_, *database_, notifier_, std::move(hooks));
    const StartupResult result = startup_->run(options_.programFolder, false);
    publish();
    return result;
}

void Engine::exitStep()
{
    if (startup_) startup_->exitStep();
}

bool Engine::shutdown(std::chrono::milliseconds timeout)
{
    if (shutDown_) return shutdownComplete_;
    shutDown_ = true;
    tickTimer_.stop();
    retentionTimer_.stop();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + timeout;
    // The exit forgets the request paths before the cameras are told to
    // stop; a connection still looking one up sees a whole table, old or empty.
    ResetRequestPaths();
    audio_->stop();  // ends while the cameras do
    // The cameras get three quarters of the time; the files the rest.
    const bool ended = workers_->stopAll(timeout * 3 / 4);
    // The stopped cameras ended their events: stored with their ends.
    takeMotionNotices();
    // Opens and closes asked for before the exit run first; then every
    // recording is closed. A camera stuck on a hung disk holds its
    // recording's lock: that file is left as a crash would leave it rather
    // than the exit waiting for ever.
    bool closed = recordingJobs_->drain(deadline);
    for (int slot = 0; slot < maxCameras; ++slot) closed = recorder_->CloseRecordingBefore(slot, deadline) && closed;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    closed = settingsSaver_->flush(left()) && closed;
    const bool audioEnded = audio_->waitUntil(deadline);
    // The events' ends and settings still queued, as far as the deadline allows.
    closed = writer_->drain(deadline) && closed;
    // A retention check stuck on the disk is not waited for either.
    while (retentionThread_.joinable() && !retentionDone_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool retentionEnded = !retentionThread_.joinable() || retentionDone_.load();
    if (retentionEnded && retentionThread_.joinable()) retentionThread_.join();
    shutdownComplete_ = ended && closed && audioEnded && retentionEnded;
    return shutdownComplete_;
}

}  // namespace cx
