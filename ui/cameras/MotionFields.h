#pragma once
// A camera's motion settings as a person sets them: detection on or off,
// one sensitivity slider with a live bar of the changed share of the zone
// against the trigger level, the zone painted on the live picture, the
// seconds recorded before and after motion and the record-on-motion
// switch, with notes on what limits the watch. While shown it reads the
// watch ten times a second.

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "MotionReading.h"
#include "MotionZoneView.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace cx {

class MotionLevelBar;

// Told when the camera database did not take the motion settings.
inline constexpr const char* motionNotStoredText =
    "The motion settings could not be stored in the camera database; they stay as they were";
// Told for an RTSP camera without a sub stream.
inline constexpr const char* keyFramesOnlyText =
    "This camera has no sub stream: motion is watched on its main stream's key frames only";
// Told when memory cuts the seconds kept before motion to `seconds`.
std::string preSecondsKeptText(int seconds);

class MotionFields : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldsWidth = 360, fieldsHeight = 596;

    explicit MotionFields(QWidget* parent = nullptr);

    QCheckBox* detect = nullptr;
    QSlider* sensitivity = nullptr;
    MotionLevelBar* bar = nullptr;
    MotionZoneView* zone = nullptr;
    QPushButton* wholePicture = nullptr;
    QPushButton* clear = nullptr;
    QSpinBox* preSeconds = nullptr;
    QSpinBox* postSeconds = nullptr;
    QCheckBox* recordOnMotion = nullptr;
    QLabel* notes = nullptr;    // what limits the watch; hidden when nothing does
    QLabel* problem = nullptr;  // why the settings were refused or not stored; hidden otherwise

    void setSettings(const MotionSettings& settings);
    // The settings as entered, seconds as typed even when out of range.
    MotionSettings settings() const;
    // The settings when every value is in range; otherwise nothing, with
    // the reason shown.
    std::optional<MotionSettings> accept();
    // Shows `why` on the problem line, or hides the line when it is empty.
    void showProblem(const std::string& why);

    // Where the bar and the changed cells come from.
    void setReading(std::function<MotionReading()> read);
    void setPicture(MotionZoneView::Picture picture);
    // The notes: watched on key frames only; the seconds before motion
    // memory keeps at the camera's rate (-1 while not known).
    void setKeyFramesOnly(bool on);
    void setPreSecondsKept(int seconds);
    // Reads the watch once and shows it with the picture (the timer does
    // this while the fields are shown).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showNotes();

    std::function<MotionReading()> read_;
    QLabel* sensitivityValue_ = nullptr;
    QTimer poll_;
    bool keyFramesOnly_ = false;
    int preSecondsKept_ = -1;
};

}  // namespace cx
