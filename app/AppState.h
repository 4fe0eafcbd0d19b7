#pragma once
// The one application-state object: every per-camera table and global flag
// shared by the engine's (UI) thread, the schedule tick and the camera
// slots' threads. Only the engine holds it; front ends read its snapshot.
//
// Threads
//   UI thread   windows, timers (the schedule tick among them), every
//               database operation, the engine's commands.
//   worker[i]   one per started slot; writes only slot i's entries.
//
// Lock order (take left before right, never the other way round):
//   recordLock[i]  ->  namesLock  ->  frameLock
// statusLock and a PaneBuffer's own lock are leaves: nothing is taken while
// holding them. frameLock is held only for a copy or a small write (camera
// table, flips); nothing slow (decoding, drawing, disk, network) happens
// under it. No lock is held while a worker reads from the network. Events
// for the UI thread may be posted under recordLock or the workers' thread
// lock: a post takes only the engine's own queue lock (postLock_), a leaf.
//
// Flags shared between threads are std::atomic<int> read and written
// without locks; a worker sees a change at its next frame.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CameraTable.h"
#include "ConnectionState.h"
#include "Settings.h"

namespace cx {

class AviRecording;     // an open recording of a picture camera (record/)
class StreamRecording;  // an open recording of an RTSP camera's packets (record/)
class PaneBuffer;    // a camera pane's back buffer (picture/)

// Per-slot frame-rate measurement. Owned by the slot's controller thread
// (StartFrameRate at every connection); the engine reads lastFrameRate.
struct FrameRateState {
    int64_t frequency = 0;      // counter ticks per second, read when the camera starts
    int32_t interval = 30;      // frames per measuring block, never changed
    int32_t frameCounter = 0;
    int64_t intervalStart = 0;
    int64_t intervalEnd = 0;
    std::atomic<float> lastFrameRate{0.0f};  // also read by the engine for its snapshot
};

using SlotFlags = std::array<std::atomic<int>, maxCameras>;

class AppState {
public:
    AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Start-up values: written by the UI thread before any worker starts,
    // read-only afterwards ---
    std::filesystem::path programFolder;
    std::string skinPackageName = "default.int";

    // Status line text: the skin's greeting at start, later camera and
    // recording messages. Guarded by statusLock.
    std::string statusTextCopy() const;
    void setStatusText(const std::string& text);

    // --- Cameras ---
    // Guarded by frameLock: written only through replaceCameraTable,
    // clearCameraTable and setFlips (UI thread); other threads copy what
    // they need through cameraEntry and slotFlips.
    CameraTable cameraTable;
    std::atomic<int> loadedRows{0};  // rows taken by the last table load; UI thread writes
    // Puts a loaded table in place (the store's result goes through here);
    // every put counts one table version.
    void replaceCameraTable(CameraTable table, int rows);
    // The slots of `slots` (a bit each) get another camera with the next
    // table put in place: from now on nothing a connection that took its
    // row before that table hands over is recorded or kept for motion, and
    // nothing is recorded at all until the slot's recording jobs closed
    // what the camera that left had open (engine thread, before the table
    // goes in).
    void changeCameras(uint32_t slots);
    // The change of camera the slot's recording still waits for: the
    // version to hand to leftOverClosed, 0 when none waits.
    uint64_t leftOverVersion(int slot) const;
    // The slot's recording job ran the close that the change of camera
    // `version` asked for (recording job).
    void leftOverClosed(int slot, uint64_t version);
    // The slot's row for a connection that starts now: the connection then
    // serves the slot's camera as the table holds it (the slot's controller).
    std::optional<CameraEntry> connectionEntry(int slot);
    // The slot's connection took its row from a table that already held the
    // slot's present camera: what it hands over may be recorded. Frames of a
    // camera that left the slot never reach the next camera's files.
    bool servesSlotCamera(int slot) const;
    // The exit step: count 0, arrays released.
    void clearCameraTable();
    // A copy of the slot's table entries; nothing for a slot not configured.
    std::optional<CameraEntry> cameraEntry(int slot) const;
    // The slot's flips; nothing when the table has no flip entry for it.
    std::optional<SlotFlips> slotFlips(int slot) const;
    // Sets the slot's flips in memory (the properties dialog and the view
    // buttons); false for a slot not configured.
    bool setFlips(int slot, int horizontal, int vertical);
    int cameraCount() const;
    // The slot's motion settings (a copy under frameLock); nothing for a
    // slot not configured.
    std::optional<MotionSettings> motionSettings(int slot) const;
    // Puts new motion settings in place for the slot (UI thread); false
    // for a slot not configured.
    bool setMotionSettings(int slot, const MotionSettings& settings);
    // Bumped whenever the slot's motion settings may have changed (a table
    // load, setMotionSettings): the slot's connection copies them again
    // only then, not at every frame.
    std::array<std::atomic<uint32_t>, maxCameras> motionVersion{};
    // 1 while the slot's camera records on motion (its switch); written
    // with the table under frameLock, read without.
    SlotFlags motionOnly{};
    // 1 while the slot's camera is watched for motion (detection on, or it
    // records on motion); written like motionOnly. An RTSP camera then
    // receives its sub stream even when no one sees its pane.
    SlotFlags motionWatched{};
    // The slot records on motion now: its switch is on, recording is not
    // suspended, and in schedule mode the timetable's window is open for it.
    bool motionArmed(int slot) const;
    // 1 while the slot's watch sees motion: the thread that looks writes,
    // the drawer (the pane's red border) and the engine read.
    SlotFlags motionNow{};
    // The zone cells (bit row * motionZoneColumns + column, in 64-bit
    // words) where the slot's watch saw change at its last look, written
    // beside motionNow; the drawer outlines them on the pane while
    // motionCellsShown is 1 (the camera's properties are open).
    std::array<MotionZoneWords, maxCameras> motionCells{};
    SlotFlags motionCellsShown{};
    // The watch stopped or its connection ended: no motion, no cells.
    void clearMotionSeen(int slot);

    std::array<CameraDefaults, maxCameras> cameraDefaults{};  // UI thread

    // Camera names: written by the UI thread (names load), read by workers
    // for snapshot and recording names. Guarded by namesLock.
    std::string cameraNameOf(int slot) const;
    // The same into `out`, reusing its storage (the frame path).
    void copyCameraName(int slot, std::string& out) const;
    void setCameraName(int slot, const std::string& name);
    // The names of one camera load, slot by slot from slot 0, under one hold
    // of namesLock; slots past them keep their names.
    void setCameraNames(const std::vector<std::string>& names);
    void resetCameraNames();  // "Camera 1" .. "Camera 16"

    // --- Persisted options and per-slot flags (monitorEnabled,
    // scheduleRecord): the UI thread writes, workers read the atomics ---
    Settings settings;

    // --- Run-time per-slot state ---
    SlotFlags manualRecording{};     // UI thread writes (recording commands, stop-all)
    SlotFlags scheduledRecording{};  // UI thread writes (schedule tick, stop-all)
    // Wall-clock second the slot's current file was opened: the UI thread
    // sets it before it opens a recording, the slot's worker at a roll-over
    // (under recordLock[slot]).
    std::array<std::atomic<int64_t>, maxCameras> segmentStart{};
    // Open recording of each slot, guarded by recordLock[slot]: the slot's
    // recording jobs open and close under it (the exit step too, with a
    // deadline), the slot's connection writes frames and rolls over under
    // it. One slot's slow disk write holds no other slot and never the UI.
    // A slot holds at most one of aviFile and streamFile: the kind follows
    // the camera's model when the file is opened (RTSP cameras' packets
    // are copied into streamFile, every other camera's pictures go to
    // aviFile).
    std::array<std::shared_ptr<AviRecording>, maxCameras> aviFile{};
    std::array<std::shared_ptr<StreamRecording>, maxCameras> streamFile{};
    std::array<std::mutex, maxCameras> recordLock;
    // 1 while aviFile[slot] or streamFile[slot] holds a file: set and
    // cleared with it under recordLock, read without the lock (the schedule
    // tick must never wait for a camera's disk).
    SlotFlags recordingOpen{};
    // The slot's pane: a back buffer owned by the engine for its whole life,
    // so a worker may draw into it without a lock of ours; null while the
    // slot has no pane. Written by the UI thread.
    std::array<std::atomic<PaneBuffer*>, maxCameras> viewWindow{};
    // 1 while someone sees the panes (a shown, not minimized window). At 0
    // frames are received, recorded and snapshotted but not decoded or
    // drawn. UI thread writes.
    std::atomic<int> picturesWanted{0};
    SlotFlags viewEnlarged{};      // UI thread
    SlotFlags snapshotRequest{};   // UI sets 1, the slot's worker clears it when it saves
    std::array<std::atomic<int>, maxCameras> protocolSocket{};  // binary-protocol socket, -1 none; the slot's worker
    SlotFlags imageSize{};         // the slot's worker
    SlotFlags framesReceived{};    // the slot's worker
    std::array<FrameRateState, maxCameras> frameRate{};  // the slot's worker (see FrameRateState)
    // When the slot's connection last failed; the slot's controller writes.
    std::array<std::atomic<int64_t>, maxCameras> offlineSince{};  // wall-clock seconds

    // --- Global flags ---
    std::atomic<int> highResolutionCounter{1};  // UI thread sets it when cameras are connected
    std::atomic<int> recordingSuspended{0};     // UI thread (tray stop-all, window shown again)
    std::atomic<int> trayAnimationCounter{0};   // UI thread (schedule tick)

    // Guards the camera table (see above); held briefly, never while
    // another lock is taken.
    mutable std::mutex frameLock;
    // Held by the audio reader around one read pass; nothing else takes it.
    std::mutex audioLock;

    // A frame of this slot is appended to its recording.
    bool slotRecords(int slot) const;
    // The slot's recording was started (by hand or by the timetable) and not
    // stopped, whether or not its file could be opened, or the slot is armed
    // for motion now: what the window, the status line, the tray and the
    // exit call recording.
    bool slotRecording(int slot) const;

private:
    // Table versions, written under frameLock: the last put in place, the one
    // from which each slot holds its present camera, and the one each slot's
    // connection took its row from. Read without the lock on the frame path.
    std::atomic<uint64_t> tableVersion_{0};
    std::array<std::atomic<uint64_t>, maxCameras> cameraSince_{};
    std::array<std::atomic<uint64_t>, maxCameras> connectionTable_{};
    // From changeCameras until the close it asked for has run: the table
    // version that brought the slot's camera; 0 when nothing is left over.
    std::array<std::atomic<uint64_t>, maxCameras> leftOver_{};
    mutable std::mutex statusLock;
    std::string statusText;  // guarded by statusLock
    mutable std::mutex namesLock;
    std::array<std::string, maxCameras> cameraName;  // guarded by namesLock
};

inline bool validSlot(int slot) { return slot >= 0 && slot < maxCameras; }

}  // namespace cx
