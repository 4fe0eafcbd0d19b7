#pragma once
// The live bar of the motion settings: how much of the zone changes now,
// against a mark at the share that counts as motion. The scale is
// logarithmic from 0.1 % to all of the zone, so the mark stays readable
// over the whole sensitivity range (0.2 % to 25 %). The bar turns red
// while there is motion and grey while nothing is watched.

#include <QWidget>

namespace cx {

class MotionLevelBar : public QWidget {
    Q_OBJECT
public:
    explicit MotionLevelBar(QWidget* parent = nullptr);

    // The share (0..1) that counts as motion: where the mark stands.
    void setTrigger(double share);
    // The share changed now, whether that is motion, and whether anything
    // is watched at all.
    void setLevel(double share, bool motion, bool watching);

    double trigger() const { return trigger_; }
    double level() const { return level_; }
    bool motion() const { return motion_; }
    // Where `share` falls on the bar, 0..width().
    int xOf(double share) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double trigger_ = 0;
    double level_ = 0;
    bool motion_ = false;
    bool watching_ = false;
};

}  // namespace cx
