/*
 * Tests how FrameDrawer paints one decoded JPEG into a PaneBuffer with its overlays, along with
 * the caption text helper and the blendOver blit. The Drawing fixture builds an AppState with two
 * named cameras, the built-in overlay bitmaps, a drawer tied to both, and a decoder. Its draw
 * helper asks the drawer for the picture rectangle, decodes the JPEG to that size, then draws it
 * at a fixed rate of 12.345 with the slot's flips. Each test sets flags in the state (flips,
 * recording, motion, monitor, schedule) before drawing, then checks pixels for where the picture,
 * marks, buttons and caption land.
 */
#include <gtest/gtest.h>

#include "AppState.h"
#include "FrameDecoder.h"
#include "FrameDrawer.h"
#include "ImageBlit.h"
#include "OverlayBitmaps.h"
#include "PaneBuffer.h"
#include "support/JpegFixtures.h"

using namespace cx;
using namespace cx::test;

namespace {

// Reads the value as a COLORREF, with red in the low byte and blue in bits 16 to 23; for example
// 0x0000FF gives qRgb(255, 0, 0), as the caption test relies on.
QRgb colourRef(uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Pixels of exactly `colour` inside `area`.
int count(const QImage& image, QRect area, QRgb colour)
{
    int n = 0;
    // Clipping first keeps an area that reaches past the image from reading outside it; QRect's
    // bottom and right are inclusive, hence the <= loops.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u)) ++n;
    return n;
}

// `bitmap` appears at `at`, its transparent colour left out.
bool shows(const QImage& pane, const QImage& bitmap, QPoint at, QRgb transparent)
{
    // Counts the bitmap's non-transparent pixels so that a fully transparent bitmap never passes
    // as shown.
    int opaque = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const QRgb b = bitmap.pixel(x, y) | 0xFF000000u;
            if (b == (transparent | 0xFF000000u)) continue;
            ++opaque;
            // The bitmap placed at `at` must lie wholly inside the pane.
            if ((pane.pixel(at.x() + x, at.y() + y) | 0xFF000000u) != b) return false;
        }
    return opaque > 0;
}

struct Drawing : ::testing::Test {
    AppState state;
    OverlayBitmaps bitmaps = OverlayBitmaps::builtIn();
    // Declared after state and bitmaps, which it is built from, so those are constructed first.
    FrameDrawer drawer{state, bitmaps};
    FrameDecoder decoder;
    // Counts the pane's repaint requests across every draw in a test.
    int repaints = 0;

    Drawing()
    {
        state.cameraTable.allocate(2);
        // Slots 0 and 1 become valid cameras once the table is allocated and its count is set.
        state.cameraTable.count = 2;
        state.setCameraName(0, "Door");
        state.setCameraName(1, "Yard");
    }

    QImage draw(int slot, QSize paneSize, const std::vector<uint8_t>& jpeg, PaneBuffer* reuse = nullptr)
    {
        // Without a reused pane, each draw starts from a fresh pane that is discarded afterwards;
        // a reused pane keeps its contents and whatever the drawer has cached between frames.
        PaneBuffer own(paneSize);
        PaneBuffer& pane = reuse != nullptr ? *reuse : own;
        pane.setRepaintRequest([this] { ++repaints; });
        // The rectangle comes from the drawer before decoding, so the decoder scales the picture
        // straight to the size that will be drawn.
        const QRect rect = drawer.drawRect(pane.size());
        decoder.DecodeFrame(jpeg.data(), jpeg.size(), rect.size());
        drawer.DrawFrame(decoder.currentPicture(), pane, rect, slot, 12.345f, *state.slotFlips(slot));
        return pane.image();
    }
};

}  // namespace

TEST(Caption, NameAndRateWithOneDecimal)
{
    // One decimal is rounded, not cut: 12.345 gives 12.3 and 123.96 gives 124.0; an empty name
    // still keeps the space before the bracket.
    EXPECT_EQ(captionText("Door", 12.345f), "Door (12.3 fps)");
    EXPECT_EQ(captionText("Door", 7.0f), "Door (7.0 fps)");
    EXPECT_EQ(captionText("", 0.0f), " (0.0 fps)");
    EXPECT_EQ(captionText("Gate 2", 123.96f), "Gate 2 (124.0 fps)");
}

struct FlipCase {
    int h;
    int v;
    Rgb topLeft;  // what the pane shows at its top-left
    QPoint mark;  // where the mark's top-left corner lands in a 400 x 300 pane
};

void PrintTo(const FlipCase& c, std::ostream* out) { *out << "h " << c.h << ", v " << c.v; }

class Flips : public Drawing, public ::testing::WithParamInterface<FlipCase> {};

// The picture and its recording mark turn with the flips; caption and view
// buttons stay where they are.
TEST_P(Flips, MirrorPictureAndMarkOnly)
{
    const FlipCase c = GetParam();
    state.cameraTable.flipHorizontal[0] = c.h;
    state.cameraTable.flipVertical[0] = c.v;
    // The file is marked open so that the recording mark is drawn.
    state.recordingOpen[0] = 1;
    const QImage pane = draw(0, {400, 300}, quadrantJpeg(640, 480));

    EXPECT_TRUE(near(pane.pixel(60, 60), c.topLeft)) << std::hex << pane.pixel(60, 60);
    // The expected mark is the recordManual bitmap mirrored the same way as the camera.
    const QImage mark = bitmaps.find(overlay::recordManual)->mirrored(c.h == 1, c.v == 1);
    if (c.v == 0) {
        EXPECT_TRUE(shows(pane, mark, c.mark, qRgb(0, 0, 0)));
    }
    // At the bottom the caption or a button is drawn over the mark: find
    // the mark by its disc colour, in its corner and in no other.
    const QRgb disc = mark.pixel(3, 8);
    for (QPoint corner : {QPoint(0, 0), QPoint(400 - 16, 0), QPoint(0, 300 - 16), QPoint(400 - 16, 300 - 16)}) {
        const int n = count(pane, QRect(corner, QSize(16, 16)), disc);
        if (corner == c.mark) {
            EXPECT_GT(n, 30);
        } else {
            EXPECT_EQ(n, 0) << corner.x() << "," << corner.y();
        }
    }

    const QImage button1 = *bitmaps.find(overlay::viewSingle);
    // The view button sits 22 px in from the bottom-right corner; snapshot and the two flip
    // buttons follow leftwards 27 px apart, at x 351, 324 and 297.
    EXPECT_TRUE(shows(pane, button1, {400 - 22, 300 - 22}, qRgb(255, 255, 255)));
    EXPECT_TRUE(shows(pane, *bitmaps.find(overlay::snapshot), {400 - 22 - 27, 278}, qRgb(255, 255, 255)));
    EXPECT_TRUE(shows(pane, *bitmaps.find(overlay::flipHorizontal), {400 - 22 - 54, 278}, qRgb(255, 255, 255)));
    EXPECT_TRUE(shows(pane, *bitmaps.find(overlay::flipVertical), {400 - 22 - 81, 278}, qRgb(255, 255, 255)));

    const QRgb text = colourRef(state.settings.textColour.load());
    // The caption is a 16 px band at the bottom, y 284 to 299, and no text colour appears above y
    // 270.
    EXPECT_GT(count(pane, {0, 284, 150, 16}, text), 20) << "caption at the bottom-left";
    EXPECT_EQ(count(pane, {0, 0, 400, 270}, text), 0);
    EXPECT_EQ(repaints, 1);
}

// Unflipped, the mark sits at the top-right (384, 0); a horizontal flip moves it to the left, a
// vertical flip to the bottom.
INSTANTIATE_TEST_SUITE_P(Drawing, Flips,
                         ::testing::Values(FlipCase{0, 0, topLeftColour, {400 - 16, 0}},
                                           FlipCase{1, 0, topRightColour, {0, 0}},
                                           FlipCase{0, 1, bottomLeftColour, {400 - 16, 300 - 16}},
                                           FlipCase{1, 1, bottomRightColour, {0, 300 - 16}}));

TEST_F(Drawing, PictureIsSqueezedToThePane)
{
    // The whole 640 x 480 picture fills the 400 x 300 pane, so the quadrants meet at (200, 150)
    // and the probes sit just around that point.
    const QImage pane = draw(0, {400, 300}, quadrantJpeg(640, 480));
    EXPECT_TRUE(near(pane.pixel(190, 140), topLeftColour));
    EXPECT_TRUE(near(pane.pixel(210, 140), topRightColour));
    EXPECT_TRUE(near(pane.pixel(190, 160), bottomLeftColour));
    EXPECT_TRUE(near(pane.pixel(210, 200), bottomRightColour));
}

TEST_F(Drawing, FixedImageSizeDrawsAt320By240WithTheCaptionAt224)
{
    state.settings.fixedImageSize = 1;
    const QImage pane = draw(0, {400, 300}, quadrantJpeg(640, 480));
    // At a fixed 320 x 240, the quadrants meet at (160, 120), the caption starts at 240 - 16 =
    // 224, and the button sits at (298, 218).
    EXPECT_TRUE(near(pane.pixel(150, 110), topLeftColour));
    EXPECT_TRUE(near(pane.pixel(170, 130), bottomRightColour));
    EXPECT_EQ(pane.pixel(350, 100), qRgb(0, 0, 0)) << "outside 320 x 240 nothing is drawn";
    EXPECT_EQ(pane.pixel(100, 270), qRgb(0, 0, 0));
    const QRgb text = colourRef(state.settings.textColour.load());
    EXPECT_GT(count(pane, {0, 224, 150, 16}, text), 20);
    EXPECT_EQ(count(pane, {0, 0, 400, 222}, text), 0);
    EXPECT_TRUE(shows(pane, *bitmaps.find(overlay::viewSingle), {320 - 22, 240 - 22}, qRgb(255, 255, 255)));
}

// Motion on the pane: a red frame while the watch sees motion, and the
// changed cells outlined, flipped with the picture, only while asked (the
// camera's properties are open).
TEST_F(Drawing, MotionShowsARedFrameAndTheChangedCellsWhileAsked)
{
    // The picture matches the pane, so each of the 16 x 12 cells is 320 / 16 = 20 px wide and 240
    // / 12 = 20 px high.
    const std::vector<uint8_t> grey = encodeJpeg(std::vector<uint8_t>(320 * 240 * 3, 128), 320, 240);
    const QRgb red = qRgb(230, 0, 0);
    // Row 5, column 3 of 16 x 12 cells of 20 x 20 pixels: x 60..79, y 100..119.
    const int bit = 5 * motionZoneColumns + 3;
    // With 16 columns the bit is 83, which lands in word 83 / 64 = 1 at bit 83 % 64 = 19.
    state.motionCells[0][size_t(bit / 64)] = uint64_t(1) << (bit % 64);

    QImage pane = draw(0, {320, 240}, grey);
    EXPECT_EQ(count(pane, pane.rect(), red), 0) << "no motion, cells not asked for";

    state.motionNow[0] = 1;
    pane = draw(0, {320, 240}, grey);
    // Points near the left edge and the right edge show the red frame, while the interior stays
    // free of it.
    EXPECT_EQ(pane.pixel(1, 120), red);
    EXPECT_EQ(pane.pixel(318, 60), red);
    EXPECT_EQ(count(pane, {4, 4, 312, 200}, red), 0) << "the frame only";

    state.motionCellsShown[0] = 1;
    pane = draw(0, {320, 240}, grey);
    // The outline runs along x 60 and x 79 and along y 100, the edges of the cell.
    EXPECT_EQ(pane.pixel(60, 110), red);
    EXPECT_EQ(pane.pixel(79, 110), red);
    EXPECT_EQ(pane.pixel(70, 100), red);
    EXPECT_NE(pane.pixel(70, 110), red) << "outlined, not filled";
    EXPECT_EQ(count(pane, {100, 4, 216, 200}, red), 0) << "one cell only";

    state.cameraTable.flipHorizontal[0] = 1;
    pane = draw(0, {320, 240}, grey);
    // Mirrored, column 3 becomes 15 - 3 = 12, which spans x 240 to 259.
    EXPECT_EQ(pane.pixel(240, 110), red) << "column 3 mirrored is column 12";
    EXPECT_EQ(count(pane, {4, 4, 200, 200}, red), 0);
}

TEST_F(Drawing, FailedDecodeIsDrawnBlackWithOverlays)
{
    // With the view enlarged, the button drawn is the viewEnlarged bitmap.
    state.viewEnlarged[0] = 1;
    PaneBuffer pane({320, 240});
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A red fill beforehand proves that the black centre was painted by the drawer.
    pane.paint([&](QImage& image) { image = red; });
    // 1000 bytes of 0x33 are not a JPEG, so the decode fails.
    const std::vector<uint8_t> garbage(1000, 0x33);
    const QImage image = draw(0, {320, 240}, garbage, &pane);
    EXPECT_EQ(image.pixel(160, 120), qRgb(0, 0, 0));
    EXPECT_TRUE(shows(image, *bitmaps.find(overlay::viewEnlarged), {320 - 22, 240 - 22}, qRgb(255, 255, 255)));
}

TEST_F(Drawing, PaneIsLeftAloneWhenMonitorIsOff)
{
    const auto jpeg = quadrantJpeg(64, 48);
    PaneBuffer pane({100, 80});
    pane.paint([](QImage& image) { image.fill(Qt::magenta); });
    repaints = 0;

    state.settings.monitorEnabled[0] = 0;
    state.recordingOpen[0] = 1;
    // An empty size is never used here because a pane is passed in.
    draw(0, {}, jpeg, &pane);

    // Even with a file open, a camera with its monitor off changes no pixel, asks for no repaint
    // and leaves the blink counter alone.
    EXPECT_EQ(count(pane.image(), pane.image().rect(), qRgb(255, 0, 255)), 100 * 80);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(drawer.blinkCounter(), 0);
}

TEST_F(Drawing, MarkBlinksOnTheFramesOfAllCameras)
{
    const auto jpeg = quadrantJpeg(64, 48);
    state.recordingOpen[0] = 1;
    state.recordingOpen[1] = 1;
    const QImage& mark = *bitmaps.find(overlay::recordManual);
    auto markShown = [&](int slot) { return shows(draw(slot, {160, 120}, jpeg), mark, {160 - 16, 0}, qRgb(0, 0, 0)); };

    // Interleaved frames: the first camera always lands on even counts.
    for (int round = 0; round < 3; ++round) {
        // The blink counter is shared by all cameras and advances on each frame of a recording
        // camera; the mark shows on even counts.
        EXPECT_TRUE(markShown(0)) << round;
        EXPECT_FALSE(markShown(1)) << round;
    }
    // One camera alone alternates.
    EXPECT_TRUE(markShown(1));
    EXPECT_FALSE(markShown(1));
    EXPECT_TRUE(markShown(1));
    // A camera that does not record leaves the counter alone.
    draw(0, {160, 120}, jpeg);
    state.recordingOpen[0] = 0;
    const int before = drawer.blinkCounter();
    markShown(0);
    EXPECT_EQ(drawer.blinkCounter(), before);
}

TEST_F(Drawing, ScheduledCamerasShowTheScheduleMark)
{
    // With schedule mode on and camera 0 scheduled, the schedule mark replaces the manual one.
    state.settings.scheduleMode = 1;
    state.settings.scheduleRecord[0] = 1;
    state.recordingOpen[0] = 1;
    const QImage pane = draw(0, {160, 120}, quadrantJpeg(64, 48));
    EXPECT_TRUE(shows(pane, *bitmaps.find(overlay::recordSchedule), {160 - 16, 0}, qRgb(0, 0, 0)));
}

// The mark tells that a file is open: started by hand without a file (an
// open that failed) shows none, a file motion opened shows one.
TEST_F(Drawing, MarkShowsWhileAFileIsOpen)
{
    const struct {
        const char* what;
        int manual, motionOnly, fileOpen;
        bool marked;
    } cases[] = {
        {"by hand, file open", 1, 0, 1, true},
        {"by hand, no file", 1, 0, 0, false},
        {"on motion, file open", 0, 1, 1, true},
        {"on motion, armed without a file", 0, 1, 0, false},
    };
    const auto jpeg = quadrantJpeg(64, 48);
    const QImage& mark = *bitmaps.find(overlay::recordManual);
    for (const auto& c : cases) {
        state.manualRecording[0] = c.manual;
        state.motionOnly[0] = c.motionOnly;
        state.recordingOpen[0] = c.fileOpen;
        // The blink hides it every other frame: one of two frames shows it.
        const bool shown = shows(draw(0, {160, 120}, jpeg), mark, {160 - 16, 0}, qRgb(0, 0, 0)) ||
                           shows(draw(0, {160, 120}, jpeg), mark, {160 - 16, 0}, qRgb(0, 0, 0));
        EXPECT_EQ(shown, c.marked) << c.what;
    }
}

TEST_F(Drawing, MissingOverlayBitmapIsLeftOut)
{
    bitmaps.remove(overlay::recordManual);
    bitmaps.remove(overlay::snapshot);
    state.recordingOpen[0] = 1;
    const QImage pane = draw(0, {160, 120}, quadrantJpeg(64, 48));
    // With the mark's bitmap gone, the top-right corner shows the picture itself, and the
    // remaining overlays are still drawn.
    EXPECT_TRUE(near(pane.pixel(160 - 8, 8), topRightColour));
    EXPECT_TRUE(shows(pane, *bitmaps.find(overlay::viewSingle), {160 - 22, 120 - 22}, qRgb(255, 255, 255)));
}

// The caption is drawn once and reused: a new colour, name or pane width
// must still show at the next frame.
TEST_F(Drawing, CaptionFollowsColourNameAndWidth)
{
    const std::vector<uint8_t> jpeg = quadrantJpeg(640, 480);
    // A single pane is reused across these frames, so anything the drawer keeps from one frame to
    // the next is carried along.
    PaneBuffer pane({400, 300});
    const QRect captionArea{0, 284, 150, 16};
    const QRgb first = colourRef(state.settings.textColour.load());
    EXPECT_GT(count(draw(0, {400, 300}, jpeg, &pane), captionArea, first), 20);

    state.settings.textColour = 0x0000FF;  // red, as a COLORREF
    QImage shown = draw(0, {400, 300}, jpeg, &pane);
    EXPECT_EQ(count(shown, captionArea, first), 0);
    EXPECT_GT(count(shown, captionArea, qRgb(255, 0, 0)), 20);

    const int shortName = count(shown, {0, 284, 400, 16}, qRgb(255, 0, 0));
    state.setCameraName(0, "Door at the back of the long yard");
    shown = draw(0, {400, 300}, jpeg, &pane);
    // A longer name draws more text pixels in the same band, which proves the caption was redrawn.
    EXPECT_GT(count(shown, {0, 284, 400, 16}, qRgb(255, 0, 0)), shortName + 20);

    PaneBuffer narrow({120, 90});
    shown = draw(0, {120, 90}, jpeg, &narrow);
    // On a 90 px high pane the caption band starts at 90 - 16 = 74.
    EXPECT_GT(count(shown, {0, 74, 120, 16}, qRgb(255, 0, 0)), 20);
}

TEST(ImageBlit, BlendOverLaysPremultipliedPixelsOverTheTarget)
{
    QImage target(4, 1, QImage::Format_RGB32);
    target.fill(qRgb(0x80, 0x80, 0x80));
    QImage source(4, 1, QImage::Format_ARGB32_Premultiplied);
    source.setPixel(0, 0, qRgba(0, 0, 0, 0));           // transparent: the target stays
    source.setPixel(1, 0, qRgba(255, 0, 0, 255));       // opaque: replaces
    source.setPixel(2, 0, qRgba(0x80, 0x80, 0x80, 0x80));  // half white (premultiplied)
    source.setPixel(3, 0, qRgba(255, 255, 255, 255));   // outside the clip
    // The clip is 3 px wide, so pixel 3 of the source is never blended.
    blendOver(target, {0, 0}, source, QRect(0, 0, 3, 1));
    EXPECT_EQ(target.pixel(0, 0), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(target.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(2, 0), qRgb(0xC0, 0xC0, 0xC0));  // 0x80 + 0x80 * 127 / 255
    EXPECT_EQ(target.pixel(3, 0), qRgb(0x80, 0x80, 0x80));
}
