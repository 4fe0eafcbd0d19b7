#pragma once
// The motion zone over the camera's live picture: the zone's grid of
// cells, watched cells lightly tinted, the others darkened, and the cells
// the watch saw change outlined red. Dragging with the left button paints:
// a drag that starts on an unwatched cell adds cells, one that starts on a
// watched cell takes them away; the right button always takes them away.

#include <QImage>
#include <QWidget>

#include <functional>

#include "MotionSettings.h"

namespace cx {

class MotionZoneView : public QWidget {
    Q_OBJECT
public:
    // Shows `image`'s rectangle `part` (where the camera's picture is in
    // it); called from paint events only.
    using PictureDraw = std::function<void(const QImage& image, const QRect& part)>;
    // Lets a PictureDraw see the camera's current picture, or does nothing
    // when there is none.
    using Picture = std::function<void(const PictureDraw& draw)>;

    explicit MotionZoneView(QWidget* parent = nullptr);

    void setZone(const MotionZone& zone);
    const MotionZone& zone() const { return zone_; }
    void setPicture(Picture picture);
    // The cells to outline as changed (empty: none).
    void setChanged(const MotionZone& changed);
    const MotionZone& changed() const { return changed_; }
    // The picture is shown mirrored as the camera's pane shows it; the
    // cells stay on the camera's own picture, so they mirror with it.
    void setMirrored(bool horizontal, bool vertical);

    // Where cell (column, row) of the camera's picture is drawn.
    QRect cellRect(int column, int row) const;

signals:
    // The user painted cells (not sent by setZone).
    void zoneEdited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The zone's bit under `point`; -1 outside the view.
    int cellAt(QPoint point) const;
    // Paints every cell on the way from the last point to `point`, so a
    // fast drag leaves no gaps.
    void paintTo(QPoint point);

    MotionZone zone_ = MotionZone().set();
    MotionZone changed_;
    Picture picture_;
    bool mirrorX_ = false;
    bool mirrorY_ = false;
    bool painting_ = false;
    bool paintValue_ = false;  // what the drag sets cells to
    QPoint lastPoint_;
};

}  // namespace cx
