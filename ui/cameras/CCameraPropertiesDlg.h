#pragma once
// A camera's properties: its name, address, port, login and password, an
// RTSP camera's stream paths and transport, and the mirror flags, which
// act on the live picture at once; beside them its motion settings with
// the zone on the live picture. "Update" stores the row and reconnects
// the camera only when its host or port (or RTSP settings) changed, then
// the motion settings when they changed; Close puts the slot's flips back
// to their defaults.

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "Engine.h"
#include "SkinDialog.h"

class QCheckBox;

namespace cx {

class CameraFields;
class CSkinButton;
class MotionFields;
class RtspFields;

class CCameraPropertiesDlg : public SkinDialog {
    Q_OBJECT
public:
    // `storedName`: the camera's name as the database holds it; `slot` its
    // row in the camera table.
    CCameraPropertiesDlg(Engine& engine, std::string storedName, int slot, QWidget* parent = nullptr);
    ~CCameraPropertiesDlg() override;

    void update();
    void closeResettingFlips();

    // Stores the motion settings of Update (the engine's setMotionSettings;
    // tests put their own here).
    std::function<CameraChange(int slot, const MotionSettings& settings)> storeMotion;

protected:
    void reject() override { closeResettingFlips(); }

private:
    void flipsClicked();
    // The notes follow the sub stream path as typed and what the engine
    // learns about the camera's rate.
    void showMotionNotes();
    // The result of Update's row store: the name field or the problem line
    // says why nothing changed, or the motion settings follow and the
    // dialog closes.
    void updated(CameraChange change, const NewCamera& camera, const MotionSettings& motion);

    Engine& engine_;
    std::string storedName_;
    int slot_;
    std::unique_ptr<CameraFields> fields_;
    std::unique_ptr<RtspFields> rtsp_;  // shown for an RTSP camera only
    MotionFields* motion_ = nullptr;
    QCheckBox* flipHorizontal_ = nullptr;
    QCheckBox* flipVertical_ = nullptr;
    CSkinButton* update_ = nullptr;  // disabled while a row is being stored
    // Host ("%d.%d.%d.%d" of an IP address, else the domain) and port at
    // opening: the worker reconnects only when one of them changes.
    QString hostAtOpening_;
    QString portAtOpening_;
};

}  // namespace cx
