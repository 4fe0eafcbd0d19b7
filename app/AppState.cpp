/*
 * Holds the state shared by the UI thread, the schedule tick and the slot workers, and gives
 * locked or atomic access to it. Names, status text and the camera table each sit behind their own
 * mutex. Per-slot flags are atomics read without locks. Table versions decide whether a
 * connection's frames belong to the slot's present camera: replaceCameraTable counts versions,
 * changeCameras marks the next one, connectionEntry records the version a connection took its row
 * from, and servesSlotCamera compares them. changeCameras must run before the table it announces
 * is put in place.
 */
#include "AppState.h"

namespace cx {

AppState::AppState()
{
    resetCameraNames();
    // protocolSocket is value-initialised to 0, so each slot is set to -1 explicitly to mean no
    // socket.
    for (auto& s : protocolSocket) s = -1;
}

std::string AppState::cameraNameOf(int slot) const
{
    // An out-of-range slot yields an empty name without taking namesLock.
    if (!validSlot(slot)) return {};
    std::lock_guard lock(namesLock);
    return cameraName[static_cast<size_t>(slot)];
}

void AppState::copyCameraName(int slot, std::string& out) const
{
    if (!validSlot(slot)) {
        out.clear();
        return;
    }
    std::lock_guard lock(namesLock);
    out.assign(cameraName[static_cast<size_t>(slot)]);
}

void AppState::setCameraName(int slot, const std::string& name)
{
    if (!validSlot(slot)) return;
    std::lock_guard lock(namesLock);
    cameraName[static_cast<size_t>(slot)] = name;
}

void AppState::setCameraNames(const std::vector<std::string>& names)
{
    std::lock_guard lock(namesLock);
    // Copies up to the shorter of the two lengths, so extra names are dropped and slots past the
    // list keep their old names.
    for (size_t i = 0; i < names.size() && i < cameraName.size(); ++i) cameraName[i] = names[i];
}

void AppState::resetCameraNames()
{
    std::lock_guard lock(namesLock);
    // Slot 0 becomes "Camera 1" and slot 15 becomes "Camera 16".
    for (int i = 0; i < maxCameras; ++i) cameraName[static_cast<size_t>(i)] = "Camera " + std::to_string(i + 1);
}

std::string AppState::statusTextCopy() const
{
    std::lock_guard lock(statusLock);
    return statusText;
}

void AppState::setStatusText(const std::string& text)
{
    std::lock_guard lock(statusLock);
    statusText = text;
}

std::optional<CameraEntry> AppState::cameraEntry(int slot) const
{
    std::lock_guard lock(frameLock);
    return cameraTable.entry(slot);
}

void AppState::replaceCameraTable(CameraTable table, int rows)
{
    std::lock_guard lock(frameLock);
    cameraTable = std::move(table);
    loadedRows = rows;
    // The version is bumped under frameLock together with the table swap, so connectionEntry
    // always pairs a row with the version it came from.
    tableVersion_.fetch_add(1);
    for (int slot = 0; slot < maxCameras; ++slot) {
        const auto i = static_cast<size_t>(slot);
        // A slot past count, or one without a motion entry, gets both motion flags cleared rather
        // than keeping the old camera's flags.
        const bool has = slot < cameraTable.count && i < cameraTable.motion.size();
        motionOnly[i] = has && cameraTable.motion[i].recordOnMotion;
        motionWatched[i] = has && (cameraTable.motion[i].detect || cameraTable.motion[i].recordOnMotion);
        // Every slot's version is bumped, configured or not, so each connection copies its motion
        // settings again after any load.
        motionVersion[i].fetch_add(1);
    }
}

void AppState::changeCameras(uint32_t slots)
{
    std::lock_guard lock(frameLock);
    for (int slot = 0; slot < maxCameras; ++slot) {
        if ((slots & (1u << static_cast<unsigned>(slot))) == 0) continue;
        // One past the current version is the version the next replaceCameraTable will produce. If
        // this ran after the replace, a connection that took the new row would count as serving
        // the old camera.
        cameraSince_[static_cast<size_t>(slot)] = tableVersion_.load() + 1;
        leftOver_[static_cast<size_t>(slot)] = tableVersion_.load() + 1;
    }
}

uint64_t AppState::leftOverVersion(int slot) const
{
    return validSlot(slot) ? leftOver_[static_cast<size_t>(slot)].load() : 0;
}

void AppState::leftOverClosed(int slot, uint64_t version)
{
    // Only the close asked for by that change: a close queued before it
    // (a stop by hand on a slow disk) may end after the change, with an
    // open for the camera that left still queued behind it.
    if (!validSlot(slot) || version == 0) return;
    // The slot is cleared only if it still holds this version. Example: a close for version 4 that
    // finishes after a newer change set 5 leaves 5 in place.
    leftOver_[static_cast<size_t>(slot)].compare_exchange_strong(version, 0);
}

std::optional<CameraEntry> AppState::connectionEntry(int slot)
{
    std::lock_guard lock(frameLock);
    // The version is recorded under the same lock as the row copy, so the two cannot come from
    // different tables.
    if (validSlot(slot)) connectionTable_[static_cast<size_t>(slot)] = tableVersion_.load();
    return cameraTable.entry(slot);
}

bool AppState::servesSlotCamera(int slot) const
{
    if (!validSlot(slot)) return false;
    const auto i = static_cast<size_t>(slot);
    // Example: after changeCameras at version 3, cameraSince_ and leftOver_ are both 4. A
    // connection that took its row at 3 fails this test. One that took it at 4 passes once
    // leftOverClosed(slot, 4) has reset leftOver_ to 0.
    return leftOver_[i].load() == 0 && connectionTable_[i].load() >= cameraSince_[i].load();
}

void AppState::clearCameraTable()
{
    std::lock_guard lock(frameLock);
    cameraTable.clear();
    for (int slot = 0; slot < maxCameras; ++slot) {
        motionOnly[static_cast<size_t>(slot)] = 0;
        motionWatched[static_cast<size_t>(slot)] = 0;
        motionVersion[static_cast<size_t>(slot)].fetch_add(1);
    }
}

void AppState::clearMotionSeen(int slot)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    // No lock is taken: the flag and the cell words are separate atomics, so a reader may briefly
    // see one cleared before the other.
    motionNow[i] = 0;
    storeMotionZone(motionCells[i], MotionZone());
}

std::optional<MotionSettings> AppState::motionSettings(int slot) const
{
    std::lock_guard lock(frameLock);
    const auto i = static_cast<size_t>(slot);
    // The slot is checked against count and the vector size before indexing, so a slot loaded
    // without a motion row yields nothing.
    if (!validSlot(slot) || slot >= cameraTable.count || i >= cameraTable.motion.size()) return std::nullopt;
    return cameraTable.motion[i];
}

bool AppState::setMotionSettings(int slot, const MotionSettings& settings)
{
    std::lock_guard lock(frameLock);
    const auto i = static_cast<size_t>(slot);
    if (!validSlot(slot) || slot >= cameraTable.count || i >= cameraTable.motion.size()) return false;
    cameraTable.motion[i] = settings;
    motionOnly[i] = settings.recordOnMotion ? 1 : 0;
    // The flags are kept in step with the stored settings under frameLock, the same way
    // replaceCameraTable derives them.
    motionWatched[i] = settings.detect || settings.recordOnMotion ? 1 : 0;
    motionVersion[i].fetch_add(1);
    return true;
}

bool AppState::motionArmed(int slot) const
{
    if (!validSlot(slot)) return false;
    const auto i = static_cast<size_t>(slot);
    // Only a camera whose record-on-motion flag is exactly 1 can be armed, and a global suspension
    // overrides it.
    if (motionOnly[i].load() != 1 || recordingSuspended.load() == 1) return false;
    // In schedule mode only inside the timetable's window, which the tick marks.
    if (settings.scheduleMode.load() == 1)
        return settings.scheduleRecord[i].load() == 1 && scheduledRecording[i].load() == 1;
    return true;
}

std::optional<SlotFlips> AppState::slotFlips(int slot) const
{
    std::lock_guard lock(frameLock);
    const auto i = static_cast<size_t>(slot);
    if (!validSlot(slot) || i >= cameraTable.flipHorizontal.size() || i >= cameraTable.flipVertical.size())
        return std::nullopt;
    // Only the value 1 reads as flipped; any other stored integer reads as not flipped.
    return SlotFlips{cameraTable.flipHorizontal[i] == 1, cameraTable.flipVertical[i] == 1};
}

bool AppState::setFlips(int slot, int horizontal, int vertical)
{
    std::lock_guard lock(frameLock);
    const auto i = static_cast<size_t>(slot);
    // Unlike slotFlips, writing also requires the slot to be below count.
    if (!validSlot(slot) || slot >= cameraTable.count || i >= cameraTable.flipHorizontal.size() ||
        i >= cameraTable.flipVertical.size())
        return false;
    cameraTable.flipHorizontal[i] = horizontal;
    cameraTable.flipVertical[i] = vertical;
    return true;
}

int AppState::cameraCount() const
{
    std::lock_guard lock(frameLock);
    return cameraTable.count;
}

bool AppState::slotRecords(int slot) const
{
    // A connection whose row predates the slot's present camera, or a slot with a close still
    // pending, never records, whatever the recording flags say.
    if (!validSlot(slot) || !servesSlotCamera(slot)) return false;
    const auto i = static_cast<size_t>(slot);
    // A camera that records on motion writes while it is armed; its file
    // is open only from motion to the seconds after it.
    if (motionOnly[i].load() == 1) return motionArmed(slot);
    if (settings.scheduleMode.load() == 1)
        return settings.scheduleRecord[i].load() == 1 && scheduledRecording[i].load() == 1;
    return manualRecording[i].load() == 1;  // any mode but schedule mode
}

bool AppState::slotRecording(int slot) const
{
    if (!validSlot(slot)) return false;
    const auto i = static_cast<size_t>(slot);
    // The manual and scheduled flags count here without the mode, schedule-window or
    // camera-version checks that slotRecords applies.
    return manualRecording[i].load() == 1 || scheduledRecording[i].load() == 1 || motionArmed(slot);
}

}  // namespace cx
