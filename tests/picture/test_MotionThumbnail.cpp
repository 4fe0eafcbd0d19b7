// The motion watch's small grey pictures: JPEGs made here with TurboJPEG
// decoded at 1/8 against their full decode averaged over 8 x 8 blocks, and
// luma planes box-averaged against a plain sum over each box.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "MotionThumbnail.h"

using namespace cx;

namespace {

// A colour picture whose brightness varies smoothly and at edges, JPEG
// encoded with the given chroma subsampling (TJSAMP_GRAY: a grey JPEG).
std::vector<uint8_t> texturedJpeg(int width, int height, int subsampling, bool progressive = false)
{
    // A grey JPEG is encoded from one channel per pixel, any other subsampling from three-channel
    // RGB.
    const bool grey = subsampling == TJSAMP_GRAY;
    const int channels = grey ? 1 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) *
                                static_cast<size_t>(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The brightness is a smooth sine product around 100 plus a 40-level checkerboard of
            // 40-pixel squares, so it stays between 40 and 200 and the clamp below never changes
            // it.
            const double wave =
                100 + 60 * std::sin(x / 23.0) * std::cos(y / 17.0) + (((x / 40 + y / 40) % 2) != 0 ? 40 : 0);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                                 static_cast<size_t>(channels)];
            p[0] = static_cast<uint8_t>(std::clamp(wave, 0.0, 255.0));
            if (grey) continue;
            // Green runs opposite to the brightness and blue is a diagonal ramp that wraps every
            // 256 columns, so the colour carries detail of its own that the chroma subsampling has
            // to handle.
            p[1] = static_cast<uint8_t>(std::clamp(255 - wave, 0.0, 255.0));
            p[2] = static_cast<uint8_t>((x * 3 + y) & 0xFF);
        }
    tjhandle compressor = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells TurboJPEG that the rows are packed at width times the pixel size; the
    // library allocates the output buffer itself at quality 85.
    const int rc = tjCompress2(compressor, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_RGB, &data, &size,
                               subsampling, 85, progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<uint8_t> jpeg;
    // On failure the result stays empty, which the callers assert against.
    if (rc == 0) jpeg.assign(data, data + size);
    tjFree(data);
    tjDestroy(compressor);
    return jpeg;
}

// The JPEG decoded at full size as grey, each 8 x 8 block averaged over
// the pixels of it that are in the picture.
GreyPicture blockAveragedFullDecode(const std::vector<uint8_t>& jpeg, int width, int height)
{
    std::vector<uint8_t> full(static_cast<size_t>(width) * static_cast<size_t>(height));
    tjhandle decompressor = tjInitDecompress();
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void.
    EXPECT_EQ(tjDecompress2(decompressor, jpeg.data(), static_cast<unsigned long>(jpeg.size()), full.data(), width,
                            width, height, TJPF_GRAY, 0),
              0);
    tjDestroy(decompressor);
    GreyPicture averaged;
    // Partial blocks round up, so 333 columns give 42 blocks, the last holding 5 columns, and a 7
    // x 5 picture gives a single block.
    averaged.width = (width + 7) / 8;
    averaged.height = (height + 7) / 8;
    for (int by = 0; by < averaged.height; ++by)
        for (int bx = 0; bx < averaged.width; ++bx) {
            int sum = 0, count = 0;
            // Each block is clipped to the picture, so a partial block averages only its real
            // pixels, 35 of them in the 7 x 5 case.
            for (int y = by * 8; y < std::min(height, by * 8 + 8); ++y)
                for (int x = bx * 8; x < std::min(width, bx * 8 + 8); ++x, ++count)
                    sum += full[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // Adding half the count rounds halves up: a sum of 70 over 8 pixels gives (70 + 4) / 8
            // = 9.
            averaged.pixels.push_back(static_cast<uint8_t>((sum + count / 2) / count));
        }
    return averaged;
}

struct JpegCase {
    const char* name;
    int width;
    int height;
    int subsampling;
    bool progressive = false;
};

void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.name; }

class JpegThumbnails : public ::testing::TestWithParam<JpegCase> {};

}  // namespace

TEST_P(JpegThumbnails, AreTheFullDecodeAveragedOverItsBlocks)
{
    const JpegCase& c = GetParam();
    const std::vector<uint8_t> jpeg = texturedJpeg(c.width, c.height, c.subsampling, c.progressive);
    ASSERT_FALSE(jpeg.empty());
    const GreyPicture expected = blockAveragedFullDecode(jpeg, c.width, c.height);

    JpegThumbnail thumbnail;
    // The tests cannot run without TurboJPEG, so its absence stops them here rather than failing
    // each comparison.
    ASSERT_TRUE(thumbnail.available());
    GreyPicture out;
    ASSERT_TRUE(thumbnail.decode(jpeg.data(), jpeg.size(), out));
    ASSERT_EQ(out.width, expected.width);
    ASSERT_EQ(out.height, expected.height);
    ASSERT_EQ(out.pixels.size(), expected.pixels.size());
    // A block that the picture fills is its mean; one at a right or bottom
    // edge that it does not fill also counts the encoder's padding.
    double total = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x);
            // The bytes are promoted to int before subtracting, so the difference can be negative
            // and abs gives its size.
            const int difference = std::abs(out.pixels[i] - expected.pixels[i]);
            // In the 333-wide case, block column 41 covers columns 328 to 335, past the edge, so
            // it is held only to the looser limit of 8.
            const bool filled = (x + 1) * 8 <= c.width && (y + 1) * 8 <= c.height;
            EXPECT_LE(difference, filled ? 2 : 8) << "at " << x << "," << y;
            total += difference;
        }
    // Besides the per-block limits, the mean error over the whole thumbnail has to stay under one
    // level.
    EXPECT_LT(total / static_cast<double>(out.pixels.size()), 1.0);

    // The next frame of the same size goes into the same storage.
    const uint8_t* storage = out.pixels.data();
    ASSERT_TRUE(thumbnail.decode(jpeg.data(), jpeg.size(), out));
    // An unchanged data pointer shows the second decode reused the vector instead of reallocating
    // it.
    EXPECT_EQ(out.pixels.data(), storage);
}

INSTANTIATE_TEST_SUITE_P(Jpegs, JpegThumbnails,
                         ::testing::Values(JpegCase{"Vga420", 640, 480, TJSAMP_420},
                                           JpegCase{"Vga422", 640, 480, TJSAMP_422},
                                           JpegCase{"Vga444", 640, 480, TJSAMP_444},
                                           JpegCase{"VgaGrey", 640, 480, TJSAMP_GRAY},
                                           JpegCase{"VgaProgressive", 640, 480, TJSAMP_420, true},
                                           JpegCase{"Hd420", 1920, 1080, TJSAMP_420},
                                           JpegCase{"OddSize420", 333, 177, TJSAMP_420},
                                           JpegCase{"OddSize422", 333, 177, TJSAMP_422},
                                           JpegCase{"SmallerThanABlock", 7, 5, TJSAMP_420}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegThumbnail, RefusesWhatIsNotAWholeJpegAndKeepsItsStorage)
{
    const std::vector<uint8_t> good = texturedJpeg(640, 480, TJSAMP_420);
    ASSERT_FALSE(good.empty());
    // The frame header's length bytes zeroed: a marker no decoder can read.
    std::vector<uint8_t> badMarker = good;
    // The search starts after the start-of-image marker and stops while two length bytes still
    // follow, then zeroes both bytes of the first baseline frame header it finds.
    for (size_t i = 2; i + 3 < badMarker.size(); ++i)
        if (badMarker[i] == 0xFF && badMarker[i + 1] == 0xC0) {
            badMarker[i + 2] = badMarker[i + 3] = 0;
            break;
        }
    // The frames are encoded without the progressive flag, so a baseline frame header must have
    // been found and changed.
    ASSERT_NE(badMarker, good);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"start of image only", {0xFF, 0xD8}},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        // The library would fill the rest: a change that is not there.
        {"cut inside the image data",
         std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3))},
        {"garbage", std::vector<uint8_t>(5000, 0x5A)},
        {"broken marker", badMarker},
    };
    JpegThumbnail thumbnail;
    GreyPicture out;
    for (const auto& c : cases) {
        // A good decode before each bad one gives the output real storage, so the test can see
        // whether that storage is kept.
        ASSERT_TRUE(thumbnail.decode(good.data(), good.size(), out));
        const uint8_t* storage = out.pixels.data();
        EXPECT_FALSE(thumbnail.decode(c.bytes.data(), c.bytes.size(), out)) << c.name;
        EXPECT_EQ(out.width, 0) << c.name;
        EXPECT_EQ(out.height, 0) << c.name;
        // A refused frame leaves the output as a 0 x 0 picture with no pixels, never the previous
        // frame.
        EXPECT_TRUE(out.pixels.empty()) << c.name;
        ASSERT_TRUE(thumbnail.decode(good.data(), good.size(), out)) << "after " << c.name;
        // The same pointer after the next good decode shows the refusal emptied the pixels without
        // giving up their capacity.
        EXPECT_EQ(out.pixels.data(), storage) << c.name;
    }
    // A null buffer is refused even when a nonzero size is given.
    EXPECT_FALSE(thumbnail.decode(nullptr, 100, out));
}

TEST(JpegThumbnail, WholeFramesTheLibraryWarnsAboutStillCount)
{
    // As some cameras send them: stray bytes before a marker, the library
    // skipping what it cannot read. It warns; the picture is whole.
    const std::vector<uint8_t> good = texturedJpeg(320, 240, TJSAMP_422);
    // A return of 0 means not found; no real marker can sit at 0 because the search starts at 2.
    auto markerAt = [&](uint8_t code) {
        for (size_t i = 2; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == code) return i;
        return size_t{0};
    };
    ASSERT_NE(markerAt(0xDA), 0u);
    std::vector<uint8_t> strayBeforeScan = good;
    // Three stray bytes go just before the start-of-scan marker.
    strayBeforeScan.insert(strayBeforeScan.begin() + static_cast<std::ptrdiff_t>(markerAt(0xDA)), {0x12, 0x34, 0x56});
    std::vector<uint8_t> garbledFirstMarker = good;
    // Byte 2 is the 0xFF opening the marker that follows start of image; zeroing it leaves bytes
    // the library must skip.
    garbledFirstMarker[2] = 0x00;  // the application marker after the start of image

    JpegThumbnail thumbnail;
    GreyPicture clean;
    ASSERT_TRUE(thumbnail.decode(good.data(), good.size(), clean));
    tjhandle library = tjInitDecompress();
    for (const auto* frame : {&strayBeforeScan, &garbledFirstMarker}) {
        // Asking for 40 x 30 makes TurboJPEG decode the 320 x 240 frame at its 1/8 scale.
        std::vector<uint8_t> pixels(40 * 30);
        EXPECT_NE(tjDecompress2(library, frame->data(), static_cast<unsigned long>(frame->size()), pixels.data(), 40, 40,
                                30, TJPF_GRAY, 0),
                  0);
        // A nonzero result together with TJERR_WARNING shows the frame is only warned about, not
        // rejected, which is the case this test depends on.
        EXPECT_EQ(tjGetErrorCode(library), TJERR_WARNING) << "the library no longer warns: nothing is shown";
        GreyPicture warned;
        EXPECT_TRUE(thumbnail.decode(frame->data(), frame->size(), warned));
        // The warned frame must give exactly the thumbnail of the clean frame.
        EXPECT_EQ(warned.pixels, clean.pixels);
    }
    tjDestroy(library);
}

namespace {

struct LumaCase {
    const char* name;
    int width;
    int height;
    int stride;  // negative: the plane is stored bottom row first
    int outWidth;
    int outHeight;
};

void PrintTo(const LumaCase& c, std::ostream* out) { *out << c.name; }

class LumaThumbnails : public ::testing::TestWithParam<LumaCase> {};

}  // namespace

TEST_P(LumaThumbnails, AreTheMeanOfEachBox)
{
    const LumaCase& c = GetParam();
    const int rowBytes = std::abs(c.stride);
    // Random pixels, and the bytes past each row's end that must not count.
    std::vector<uint8_t> plane(static_cast<size_t>(rowBytes) * static_cast<size_t>(c.height));
    std::mt19937 random(11);
    for (auto& v : plane) v = static_cast<uint8_t>(random());
    // The bytes past each row's width are set to 255, so any code that counted them would push the
    // box means up and fail the comparison.
    for (int y = 0; y < c.height; ++y)
        std::fill(plane.begin() + static_cast<ptrdiff_t>(y) * rowBytes + c.width,
                  plane.begin() + static_cast<ptrdiff_t>(y + 1) * rowBytes, uint8_t{255});
    // For a bottom-up plane the first row is the last one stored, and the negative stride steps
    // backwards from it.
    const uint8_t* first = c.stride > 0 ? plane.data() : plane.data() + static_cast<ptrdiff_t>(c.height - 1) * rowBytes;
    auto at = [&](int x, int y) { return first[static_cast<ptrdiff_t>(y) * c.stride + x]; };

    GreyPicture out;
    thumbnailFromLuma(first, c.stride, c.width, c.height, out);
    ASSERT_EQ(out.width, c.outWidth);
    ASSERT_EQ(out.height, c.outHeight);
    ASSERT_EQ(out.pixels.size(), static_cast<size_t>(c.outWidth) * static_cast<size_t>(c.outHeight));
    // The box side is the width divided by maxLumaThumbnailWidth, rounded up and at least 1; the
    // cases expect 1920 columns to give 160 outputs, boxes of 12.
    const int factor = std::max(1, (c.width + maxLumaThumbnailWidth - 1) / maxLumaThumbnailWidth);
    for (int oy = 0; oy < out.height; ++oy)
        for (int ox = 0; ox < out.width; ++ox) {
            int sum = 0, count = 0;
            // Boxes are clipped to the plane: in OneBoxOverTheEdge 161 columns in boxes of 2 give
            // 81, the last box holding column 160 alone, and 5 rows give 3.
            for (int y = oy * factor; y < std::min(c.height, (oy + 1) * factor); ++y)
                for (int x = ox * factor; x < std::min(c.width, (ox + 1) * factor); ++x, ++count) sum += at(x, y);
            // The same half-up rounding as the reference expects.
            const int expected = (sum + count / 2) / count;
            ASSERT_EQ(out.pixels[static_cast<size_t>(oy) * static_cast<size_t>(out.width) + static_cast<size_t>(ox)],
                      expected)
                << "box " << ox << "," << oy;
        }

    const uint8_t* storage = out.pixels.data();
    // Repeating the call at the same size must keep the same storage.
    thumbnailFromLuma(first, c.stride, c.width, c.height, out);
    EXPECT_EQ(out.pixels.data(), storage);
}

INSTANTIATE_TEST_SUITE_P(Planes, LumaThumbnails,
                         ::testing::Values(LumaCase{"SubStream", 640, 360, 640, 160, 90},
                                           LumaCase{"MainStreamPadded", 1920, 1080, 2048, 160, 90},
                                           LumaCase{"Pal", 720, 576, 736, 144, 116},
                                           LumaCase{"OddSizePadded", 333, 177, 352, 111, 59},
                                           LumaCase{"OneBoxOverTheEdge", 161, 5, 161, 81, 3},
                                           LumaCase{"FewerRowsThanABox", 700, 3, 704, 140, 1},
                                           LumaCase{"NarrowAsIs", 160, 7, 160, 160, 7},
                                           LumaCase{"OnePixel", 1, 1, 1, 1, 1},
                                           LumaCase{"BottomUp", 333, 177, -352, 111, 59}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbnailFromLuma, HandWorkedPlane)
{
    // 322 columns of 0, 1, 2, 0, 1, 2 ... over two rows, boxes of 3: every
    // whole box averages 1; the last holds column 321 alone, a 0. Rows of
    // 10 and 11: boxes 2 x 3 of them round 10.5 up to 11.
    std::vector<uint8_t> plane(322 * 2);
    // Both rows hold the same 0, 1, 2 pattern, so each whole box sums to 6 over 6 pixels.
    for (size_t x = 0; x < 322; ++x) plane[x] = plane[322 + x] = static_cast<uint8_t>(x % 3);
    GreyPicture out;
    // 322 columns in boxes of 3 round up to 108 outputs; column 321 is 321 % 3 = 0, so the last
    // box is 0.
    thumbnailFromLuma(plane.data(), 322, 322, 2, out);
    std::vector<uint8_t> expected(108, 1);
    expected.back() = 0;
    EXPECT_EQ(out.width, 108);
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.pixels, expected);

    std::fill(plane.begin(), plane.begin() + 322, uint8_t{10});
    std::fill(plane.begin() + 322, plane.end(), uint8_t{11});
    thumbnailFromLuma(plane.data(), 322, 322, 2, out);
    // Each box is 3 x 10 + 3 x 11 = 63 over 6 pixels, and (63 + 3) / 6 gives 11.
    EXPECT_EQ(out.pixels, std::vector<uint8_t>(108, 11));
}

TEST(ThumbnailFromLuma, NoPlaneGivesNoPicture)
{
    const std::vector<uint8_t> plane(64 * 4, 7);
    const struct {
        const char* name;
        const uint8_t* luma;
        int stride, width, height;
    } cases[] = {
        {"no pixels", nullptr, 64, 64, 4},
        {"no width", plane.data(), 64, 0, 4},
        {"no height", plane.data(), 64, 64, 0},
        {"rows overlap", plane.data(), 32, 64, 4},
    };
    for (const auto& c : cases) {
        GreyPicture out;
        // Each case starts from a real picture, so the test shows that a refused plane clears the
        // output rather than just leaving it untouched.
        thumbnailFromLuma(plane.data(), 64, 64, 4, out);
        ASSERT_EQ(out.width, 64);
        // In the last case the stride of 32 is less than the width of 64, so the rows would
        // overlap.
        thumbnailFromLuma(c.luma, c.stride, c.width, c.height, out);
        EXPECT_EQ(out.width, 0) << c.name;
        EXPECT_EQ(out.height, 0) << c.name;
        EXPECT_TRUE(out.pixels.empty()) << c.name;
    }
}
