/*
 * Paints one decoded picture into a slot's pane with its overlays: the picture stretched and
 * mirrored into the frame, a blinking recording mark, a caption with the camera name and frame
 * rate, four buttons at the bottom right, outlined motion cells, and a red border while motion is
 * seen. DrawFrame reads all it needs from AppState first and then draws everything in one
 * pane.paint call. Per-slot caches keep the rendered caption and the mirrored mark until their
 * inputs change.
 */
#include "FrameDrawer.h"

#include <algorithm>
#include <cstdio>

#include <QPainter>

#include "AppState.h"
#include "FontHeight.h"
#include "ImageBlit.h"
#include "PaneBuffer.h"

namespace cx {

namespace {

// DrawFrame places the caption 16 pixels above the frame's bottom, so the frame's edge cuts off
// the lower part of this height.
constexpr int captionHeight = 32;

// Red is in the low byte and blue in the third: 0x0000FF gives red 255, green 0, blue 0.
QColor fromColorRef(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

namespace {

// Formats the caption into `text`, reusing its storage.
void formatCaption(std::string& text, const std::string& cameraName, float frameRate)
{
    const double rate = frameRate;
    // Measured first with a null buffer, then written into the resized string; "Door" at 12.34 fps
    // gives "Door (12.3 fps)", and a failed format leaves the text empty.
    const int n = std::snprintf(nullptr, 0, "%s (%2.1f fps)", cameraName.c_str(), rate);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    std::snprintf(text.data(), text.size() + 1, "%s (%2.1f fps)", cameraName.c_str(), rate);
}

}  // namespace

std::string captionText(const std::string& cameraName, float frameRate)
{
    std::string text;
    formatCaption(text, cameraName, frameRate);
    return text;
}

const QImage& FrameDrawer::captionImage(SlotCache& cache, int slot, float frameRate, QRgb colour, int width) const
{
    state_.copyCameraName(slot, cache.name);
    // Formatted on every frame into the cached string's storage; it becomes an image only when it
    // differs.
    formatCaption(cache.caption, cache.name, frameRate);
    // The text changes when the rate's shown digit does, not with every frame.
    if (cache.captionImage.isNull() || cache.caption != cache.imageText || colour != cache.imageColour ||
        cache.captionImage.width() != width) {
        // Reached on the first call, or when the text, colour or pane width differs from what the
        // cached image was drawn with; going from 12.31 to 12.34 fps keeps the image.
        cache.imageText = cache.caption;
        cache.imageColour = colour;
        // A transparent image as wide as the pane, so that blending leaves only the glyphs over
        // the picture.
        cache.captionImage = QImage(width, captionHeight, QImage::Format_ARGB32_Premultiplied);
        cache.captionImage.fill(Qt::transparent);
        QPainter painter(&cache.captionImage);
        painter.setFont(captionFont_);
        painter.setPen(QColor::fromRgb(colour));
        painter.drawText(QRect(0, 0, width, captionHeight), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromUtf8(cache.caption.data(), static_cast<qsizetype>(cache.caption.size())));
    }
    return cache.captionImage;
}

const QImage& FrameDrawer::mirroredMark(SlotCache& cache, const QImage& mark, bool h, bool v) const
{
    // Keyed by the source bitmap's cacheKey and both flips: switching between schedule and manual
    // marks, or changing a flip, remakes the copy.
    if (cache.mark.isNull() || cache.markKey != mark.cacheKey() || cache.markH != h || cache.markV != v) {
        cache.mark = mark.mirrored(h, v);
        cache.markKey = mark.cacheKey();
        cache.markH = h;
        cache.markV = v;
    }
    return cache.mark;
}

FrameDrawer::FrameDrawer(const AppState& state, const OverlayBitmaps& bitmaps) : state_(state), bitmaps_(bitmaps)
{
    // The main window's bold caption font; fontconfig picks the nearest
    // sans-serif face where the named one is not installed.
    captionFont_.setFamily(QStringLiteral("MS Sans Serif"));
    captionFont_.setStyleHint(QFont::SansSerif);
    captionFont_.setPixelSize(fontPixelSize(18));
    captionFont_.setWeight(QFont::Bold);
}

QRect FrameDrawer::drawRect(QSize paneSize) const
{
    // A value of 1 pins the picture to 320x240 at the top left whatever the pane's size; any other
    // value fills the pane.
    if (state_.settings.fixedImageSize.load() == 1) return {0, 0, 320, 240};
    return {QPoint(0, 0), paneSize};
}

void drawMotionBorder(QImage& target, QRect rect)
{
    // Red, three pixels inside the picture's edge: seen at a glance in a
    // grid of sixteen, and nothing of the picture is shifted for it.
    const QRect r = rect.intersected(target.rect());
    // Each strip is at most 3 pixels and at most half the width or height: a 4-pixel-wide rect
    // gets 2-pixel strips, and one under 2 pixels gets none.
    const int t = std::min({3, r.width() / 2, r.height() / 2});
    if (t <= 0) return;
    const QColor red(230, 0, 0);
    QPainter painter(&target);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), t), red);
    // QRect's bottom() and right() are the last pixel inside, hence the +1.
    painter.fillRect(QRect(r.left(), r.bottom() - t + 1, r.width(), t), red);
    painter.fillRect(QRect(r.left(), r.top(), t, r.height()), red);
    painter.fillRect(QRect(r.right() - t + 1, r.top(), t, r.height()), red);
}

void drawMotionCells(QImage& target, QRect rect, const MotionZone& cells, bool mirrorH, bool mirrorV)
{
    // Outlined, not filled: the picture under them is what one judges by.
    if (cells.none() || rect.width() < motionZoneColumns || rect.height() < motionZoneRows) return;
    // Reached only with a cell set and at least one pixel per cell in each direction.
    QPainter painter(&target);
    painter.setClipRect(rect.intersected(target.rect()));
    painter.setPen(QColor(230, 0, 0));
    for (int row = 0; row < motionZoneRows; ++row) {
        for (int col = 0; col < motionZoneColumns; ++col) {
            // Cells are stored row by row.
            if (!cells[size_t(row * motionZoneColumns + col)]) continue;
            // Cells belong to the camera's picture: they flip with it.
            const int c = mirrorH ? motionZoneColumns - 1 - col : col;
            const int r = mirrorV ? motionZoneRows - 1 - row : row;
            // Edges come from integer division of the whole span, so neighbouring cells share
            // edges and the last cell ends exactly at the rect's right or bottom.
            const int x0 = rect.left() + c * rect.width() / motionZoneColumns;
            const int x1 = rect.left() + (c + 1) * rect.width() / motionZoneColumns;
            const int y0 = rect.top() + r * rect.height() / motionZoneRows;
            const int y1 = rect.top() + (r + 1) * rect.height() / motionZoneRows;
            // A one-pixel pen's rectangle covers size plus one, so one less keeps each outline
            // inside its own cell.
            painter.drawRect(x0, y0, x1 - x0 - 1, y1 - y0 - 1);
        }
    }
}

void FrameDrawer::DrawFrame(const DecodedPicture& picture, PaneBuffer& pane, QRect rect, int slot, float frameRate,
                            SlotFlips flips)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    if (state_.settings.monitorEnabled[i].load() != 1) return;

    const bool mirrorH = flips.horizontal;
    const bool mirrorV = flips.vertical;
    // An empty or negative size becomes 2 by 2, so the caption width and the placements below stay
    // positive.
    const int cx = rect.width() > 0 ? rect.width() : 2;
    const int cy = rect.height() > 0 ? rect.height() : 2;
    rect.setSize({cx, cy});

    // The recording mark belongs to the picture and is mirrored with it. It
    // shows while a file is open, whoever opened it (a motion file too).
    const QImage* mark = nullptr;
    if (state_.recordingOpen[i].load() == 1) {
        if (state_.settings.scheduleMode.load() == 1 && state_.settings.scheduleRecord[i].load() == 1)
            mark = bitmaps_.find(overlay::recordSchedule);
        else
            mark = bitmaps_.find(overlay::recordManual);
        // One counter for all slots: the mark is dropped when its previous value is odd, so it
        // appears on every other frame drawn with a file open.
        const int32_t blink = blinkCounter_.fetch_add(1);
        if (mark != nullptr && blink % 2 != 0) mark = nullptr;
    }

    const QImage* button1 =
        bitmaps_.find(state_.viewEnlarged[i].load() == 1 ? overlay::viewEnlarged : overlay::viewSingle);
    const struct {
        const QImage* image;
        int gap;
    } buttons[] = {{button1, 0},
                   {bitmaps_.find(overlay::snapshot), 27},
                   {bitmaps_.find(overlay::flipHorizontal), 54},
                   {bitmaps_.find(overlay::flipVertical), 81}};

    const bool motion = state_.motionNow[i].load() == 1;
    // When showing cells is off, the zone is empty and drawMotionCells skips it.
    const MotionZone cells = state_.motionCellsShown[i].load() == 1 ? loadMotionZone(state_.motionCells[i]) : MotionZone();
    SlotCache& cache = slots_[i];
    const QImage& caption = captionImage(cache, slot, frameRate, fromColorRef(state_.settings.textColour.load()).rgb(), cx);
    const QImage* shownMark = mark == nullptr || !(mirrorH || mirrorV) ? mark : &mirroredMark(cache, *mark, mirrorH, mirrorV);

    // The callback only draws; the order of the steps sets which layer lies on top, and the motion
    // border goes last.
    pane.paint([&](QImage& target) {
        stretchInto(target, rect, picture.pixels, mirrorH, mirrorV);
        if (shownMark != nullptr) {
            // Top-right corner of the unmirrored frame, carried over by the flips.
            const int w = shownMark->width();
            const int h = shownMark->height();
            // With cx 320 and a 20-pixel mark, the unflipped mark starts at left + 300 on the top
            // row; a horizontal flip moves it to the left edge, a vertical flip to the bottom.
            const int left = mirrorH ? rect.left() : rect.left() + cx - w;
            const int top = mirrorV ? rect.top() + cy - h : rect.top();
            copyKeyed(target, {left, top}, *shownMark, qRgb(0, 0, 0), rect);
        }
        // From 16 pixels above the bottom, cut off by the frame's edge.
        blendOver(target, {rect.left(), rect.top() + cy - 16}, caption, rect);
        for (const auto& b : buttons) {
            // A bitmap that was not found leaves a gap in the row.
            if (b.image == nullptr) continue;
            // Bottom-aligned; the right edges are 0, 27, 54 and 81 pixels in from the frame's
            // right edge.
            const QPoint at(rect.left() + cx - b.image->width() - b.gap, rect.top() + cy - b.image->height());
            copyKeyed(target, at, *b.image, qRgb(255, 255, 255), rect);
        }
        drawMotionCells(target, rect, cells, mirrorH, mirrorV);
        if (motion) drawMotionBorder(target, rect);
    });
}

}  // namespace cx
