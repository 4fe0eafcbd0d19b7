// Motion scenes: the same picture for the same frame, the object where and
// when the ground truth says, noise, light and drift as asked; and a
// cx-camsim stream camera serving one (127.0.0.1 only).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameSource.h"
#include "MotionScene.h"
#include "StreamEncoder.h"
#include "StreamPictures.h"
#include "support/SimulatorProcess.h"

using namespace cx::sim;

namespace {

constexpr int width = 320, height = 240;

std::vector<uint8_t> drawn(const MotionScene& scene, uint64_t n)
{
    std::vector<uint8_t> rgb;
    scene.draw(n, rgb);
    return rgb;
}

// Summed difference of the three channels of pixel (x, y).
int pixelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y, int w = width)
{
    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
}

double meanLevel(const std::vector<uint8_t>& rgb)
{
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    return sum / static_cast<double>(rgb.size());
}

// The timetable as the configuration states it, worked out apart from the scene.
bool expectedVisible(const MotionSceneConfig& c, uint64_t n)
{
    const auto s = static_cast<int64_t>(c.loopFrames > 0 ? n % static_cast<uint64_t>(c.loopFrames) : n);
    const auto in = [s](int64_t enter, int64_t leave) { return enter >= 0 && s >= enter && (leave < 0 || s < leave); };
    return in(c.enterFrame, c.leaveFrame) || in(c.enterFrame2, c.leaveFrame2);
}

TEST(MotionScene, FrameNIsAlwaysTheSamePicture)
{
    MotionSceneConfig c;
    c.enterFrame = 3;
    c.noise = 4;
    c.lightFrame = 10;
    c.lightStep = 30;
    c.driftPercent = 5;
    c.driftPeriodFrames = 50;
    const MotionScene one(c, width, height), other(c, width, height);
    for (uint64_t n : {0ull, 4ull, 11ull, 123456789012ull}) {
        EXPECT_EQ(drawn(one, n), drawn(other, n)) << "frame " << n;
        EXPECT_EQ(drawn(one, n), drawn(one, n)) << "frame " << n << " drawn again";
    }
    // The noise is drawn anew for every frame.
    EXPECT_NE(drawn(one, 20), drawn(one, 21));

    // A loop repeats its pictures and its timetable.
    c.loopFrames = 25;
    const MotionScene looped(c, width, height);
    EXPECT_EQ(drawn(looped, 7), drawn(looped, 7 + 25 * 3));
    EXPECT_EQ(drawn(looped, 1), drawn(one, 1));
    EXPECT_EQ(drawn(looped, 24), drawn(one, 24));
    EXPECT_NE(drawn(looped, 26), drawn(one, 26));
}

struct Timetable {
    const char* name;
    MotionSceneConfig config;
    std::vector<uint64_t> frames;  // frames looked at
};

class MotionSceneTimetable : public ::testing::TestWithParam<Timetable> {};

// Without noise, frame n is the street itself except inside the object's
// box, where every pixel is far from it; nothing else in the picture moves.
TEST_P(MotionSceneTimetable, ObjectIsWhereAndWhenTheGroundTruthSays)
{
    const MotionSceneConfig& c = GetParam().config;
    const MotionScene scene(c, width, height);
    MotionSceneConfig empty = c;
    empty.enterFrame = empty.enterFrame2 = -1;
    const std::vector<uint8_t> street = drawn(MotionScene(empty, width, height), 0);
    for (uint64_t n : GetParam().frames) {
        SCOPED_TRACE("frame " + std::to_string(n));
        ASSERT_EQ(scene.objectVisible(n), expectedVisible(c, n));
        const SceneBox box = scene.objectBox(n);
        ASSERT_EQ(box.empty(), !scene.objectVisible(n));
        if (!box.empty()) {
            EXPECT_GE(box.height, height / 10);
            EXPECT_GE(box.width, 4);
            EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height);
        }
        const std::vector<uint8_t> rgb = drawn(scene, n);
        int inside = 0, farInside = 0, changedOutside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int d = pixelDifference(rgb, street, x, y);
                if (box.contains(x, y)) {
                    ++inside;
                    farInside += d >= 150;
                } else {
                    changedOutside += d != 0;
                }
            }
        EXPECT_EQ(farInside, inside);
        EXPECT_EQ(changedOutside, 0);
    }
}

MotionSceneConfig visits(int64_t enter, int64_t leave, int64_t enter2 = -1, int64_t leave2 = -1, int loop = 0)
{
    MotionSceneConfig c;
    c.enterFrame = enter, c.leaveFrame = leave, c.enterFrame2 = enter2, c.leaveFrame2 = leave2, c.loopFrames = loop;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    MotionScene, MotionSceneTimetable,
    ::testing::Values(Timetable{"enterAndLeave", visits(10, 30), {0, 9, 10, 11, 20, 29, 30, 31, 500}},
                      Timetable{"staysAndWalksOn", visits(5, -1), {4, 5, 6, 70, 130, 100000}},
                      Timetable{"twoVisitsCloseTogether", visits(3, 8, 10, 14), {2, 3, 7, 8, 9, 10, 13, 14, 15}},
                      Timetable{"loopRepeatsTheTimetable", visits(2, 6, -1, -1, 10), {1, 2, 5, 6, 12, 15, 16, 1002, 1009}},
                      Timetable{"neverComes", visits(-1, -1), {0, 1, 1000}}),
    [](const auto& info) { return std::string(info.param.name); });

// The object keeps to its area, crosses the whole of it at a steady pace
// and turns at its edges; the picture outside the area never changes.
TEST(MotionScene, MotionAreaKeepsTheObjectInside)
{
    struct Area {
        double x0, y0, x1, y1;
    };
    for (const Area a : {Area{0.5, 0.6, 1.0, 1.0}, Area{0.1, 0.0, 0.3, 0.5}, Area{0, 0, 1, 1}}) {
        MotionSceneConfig c = visits(0, -1);
        c.areaX0 = a.x0, c.areaY0 = a.y0, c.areaX1 = a.x1, c.areaY1 = a.y1;
        const MotionScene scene(c, width, height);
        const int left = static_cast<int>(a.x0 * width), top = static_cast<int>(a.y0 * height);
        const int right = static_cast<int>(a.x1 * width), bottom = static_cast<int>(a.y1 * height);
        SCOPED_TRACE("area " + std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," +
                     std::to_string(bottom));
        const int step = static_cast<int>(std::ceil(c.speed * width));  // pixels a frame across, half that down
        int minX = width, maxRight = 0, minY = height, maxBottom = 0, still = 0;
        SceneBox previous = scene.objectBox(0);
        for (uint64_t n = 0; n < 400; ++n) {
            const SceneBox box = scene.objectBox(n);
            ASSERT_FALSE(box.empty());
            ASSERT_TRUE(box.x >= left && box.y >= top && box.x + box.width <= right && box.y + box.height <= bottom)
                << "frame " << n << " box " << box.x << "," << box.y << " " << box.width << "x" << box.height;
            // A steady pace: no jumps, and still only where it turns both ways at once.
            EXPECT_LE(std::abs(box.x - previous.x), step) << "frame " << n;
            EXPECT_LE(std::abs(box.y - previous.y), step / 2 + 1) << "frame " << n;
            still += n > 0 && box.x == previous.x && box.y == previous.y;
            previous = box;
            minX = std::min(minX, box.x), maxRight = std::max(maxRight, box.x + box.width);
            minY = std::min(minY, box.y), maxBottom = std::max(maxBottom, box.y + box.height);
        }
        EXPECT_LE(still, 8);
        // It starts at the bottom left and reaches the other edges to within a frame's step.
        EXPECT_EQ(minX, left);
        EXPECT_EQ(maxBottom, bottom);
        EXPECT_GE(maxRight, right - step);
        EXPECT_LE(minY, top + step / 2 + 1);

        MotionSceneConfig empty = c;
        empty.enterFrame = -1;
        const auto street = drawn(MotionScene(empty, width, height), 0);
        for (uint64_t n : {0ull, 77ull, 151ull, 299ull}) {
            const auto rgb = drawn(scene, n);
            int outside = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (x < left || x >= right || y < top || y >= bottom) outside += pixelDifference(rgb, street, x, y) != 0;
            EXPECT_EQ(outside, 0) << "frame " << n;
        }
    }
}

// Noise of sigma S: the difference to the clean picture has mean 0 and
// standard deviation S (the street's levels leave room for it unclipped).
TEST(MotionScene, NoiseHasTheSigmaAsked)
{
    MotionSceneConfig c;
    const auto clean = drawn(MotionScene(c, width, height), 0);
    for (double sigma : {1.0, 3.0, 8.0}) {
        c.noise = sigma;
        const MotionScene scene(c, width, height);
        for (uint64_t n : {0ull, 1ull, 999ull}) {
            const auto rgb = drawn(scene, n);
            double sum = 0, squares = 0;
            size_t sameOnAllChannels = 0;
            const size_t pixels = rgb.size() / 3;
            for (size_t i = 0; i < pixels; ++i) {
                const int d = rgb[i * 3] - clean[i * 3];
                sum += d;
                squares += static_cast<double>(d) * d;
                sameOnAllChannels += rgb[i * 3 + 1] - clean[i * 3 + 1] == d && rgb[i * 3 + 2] - clean[i * 3 + 2] == d;
            }
            const double mean = sum / pixels, deviation = std::sqrt(squares / pixels - mean * mean);
            SCOPED_TRACE("sigma " + std::to_string(sigma) + " frame " + std::to_string(n));
            EXPECT_NEAR(mean, 0, sigma * 0.02);
            // Rounding to whole levels adds a twelfth of a level's square.
            EXPECT_NEAR(deviation, std::sqrt(sigma * sigma + 1.0 / 12), sigma * 0.03);
            EXPECT_GT(sameOnAllChannels, pixels * 99 / 100);  // grey-level noise
        }
    }
}

// The light switch moves every level by its step from its frame on; the
// drift scales the picture by 1 + PERCENT/100 * sin(2 pi n / PERIOD).
TEST(MotionScene, LightAndDriftMoveTheMeanAsAsked)
{
    MotionSceneConfig c;
    const double base = meanLevel(drawn(MotionScene(c, width, height), 0));
    for (int step : {60, -40}) {
        c.lightFrame = 20;
        c.lightStep = step;
        const MotionScene scene(c, width, height);
        EXPECT_DOUBLE_EQ(meanLevel(drawn(scene, 19)), base) << "step " << step;
        EXPECT_NEAR(meanLevel(drawn(scene, 20)), base + step, 0.01) << "step " << step;
        EXPECT_NEAR(meanLevel(drawn(scene, 5000)), base + step, 0.01) << "step " << step;
    }
    c = {};
    c.driftPercent = 10;
    c.driftPeriodFrames = 40;
    const MotionScene drifting(c, width, height);
    struct Expected {
        uint64_t n;
        double gain;
    };
    for (const Expected e : {Expected{0, 1.0}, Expected{10, 1.1}, Expected{20, 1.0}, Expected{30, 0.9}, Expected{50, 1.1},
                             Expected{5, 1 + 0.1 * std::sin(M_PI / 4)}})
        EXPECT_NEAR(meanLevel(drawn(drifting, e.n)), base * e.gain, 0.3) << "frame " << e.n;
}

// Over-exposed: every level of the street scaled, the sky and the bright
// parts at white. A gain drift down brings the edges of the white out of
// it (levels just above 255) and leaves the brightest white; the dim scene
// has no white at all.
TEST(MotionScene, ExposureClipsTheBrightPartsAndDriftMovesTheEdges)
{
    // Pixels whose brightness is white, as a camera's luma would have it.
    const auto whiteShare = [](const std::vector<uint8_t>& rgb) {
        size_t white = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) white += 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2] >= 250;
        return static_cast<double>(white) / static_cast<double>(rgb.size() / 3);
    };
    MotionSceneConfig c;
    const auto plain = drawn(MotionScene(c, width, height), 0);
    EXPECT_EQ(whiteShare(plain), 0.0);
    c.exposure = 2.2;
    c.driftPercent = 10;
    c.driftPeriodFrames = 40;
    const MotionScene bright(c, width, height);
    const auto still = drawn(bright, 0), down = drawn(bright, 30);  // gain 1, then 0.9
    EXPECT_GT(whiteShare(still), 0.3) << "the lower sky and the kerb at white";
    EXPECT_LT(whiteShare(down), whiteShare(still));
    EXPECT_GT(whiteShare(down), 0.05) << "the brightest stays white";
    int edgesOut = 0, dark = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * width + x) * 3;
            // Unclipped, each level is the plain one times exposure and gain.
            if (still[i] < 255) {
                EXPECT_NEAR(still[i], plain[i] * 2.2, 0.51) << x << "," << y;
                EXPECT_NEAR(down[i], plain[i] * 2.2 * 0.9, 0.51) << x << "," << y;
                ++dark;
            } else if (down[i] < 255) {
                EXPECT_GE(down[i], static_cast<int>(255 * 0.9));
                ++edgesOut;
            }
        }
    EXPECT_GT(edgesOut, 0);
    EXPECT_GT(dark, 0);
    // The over-exposed scene is another scene.
    EXPECT_NE(sceneKey(c), sceneKey(MotionSceneConfig{.driftPercent = 10, .driftPeriodFrames = 40}));
}

std::vector<uint8_t> decodeJpeg(const std::vector<uint8_t>& jpeg, int w, int h)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    tjhandle handle = tjInitDecompress();
    const int rc = tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), w, w * 3, h, TJPF_RGB, 0);
    tjDestroy(handle);
    return rc == 0 ? rgb : std::vector<uint8_t>{};
}

// A looped JPEG camera: pictures repeat with the loop, the numbers in
// their comments go on counting.
TEST(MotionScene, JpegLoopRepeatsPicturesWhileNumbersCountOn)
{
    MotionSceneConfig c = visits(2, 4);
    c.loopFrames = 6;
    const FrameSource source = FrameSource::motion(c, width, height);
    const MotionScene scene(c, width, height);
    for (uint64_t n : {0ull, 3ull, 8ull, 9ull, 6001ull}) {
        const auto jpeg = source.frame(n);
        EXPECT_EQ(simulatedFrameNumber(jpeg.data(), jpeg.size()), n);
        const auto again = source.frame(n % 6);
        const size_t skip = std::to_string(n).size() - std::to_string(n % 6).size();
        ASSERT_EQ(jpeg.size(), again.size() + skip);
        EXPECT_TRUE(std::equal(again.begin() + 20, again.end(), jpeg.begin() + 20 + static_cast<long>(skip))) << "frame " << n;
        const auto rgb = decodeJpeg(jpeg, width, height);
        ASSERT_FALSE(rgb.empty());
        const SceneBox box = scene.objectBox(n);
        EXPECT_EQ(box.empty(), !(n % 6 >= 2 && n % 6 < 4));
        if (!box.empty()) {
            const auto clean = drawn(scene, n);
            EXPECT_LT(pixelDifference(rgb, clean, box.x + box.width / 2, box.y + box.height / 2), 30);
        }
    }
}

// An RTSP stream's pictures: the scene at the stream's size (the loop is
// the video's, so frame n is the scene's frame n).
TEST(MotionScene, StreamPicturesShowTheSceneAtTheirSize)
{
    const MotionSceneConfig plain = visits(4, 9);
    MotionSceneConfig looped = plain;
    looped.loopFrames = 5;  // left to the encoded video: the pictures do not wrap
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{160, 120}}) {
        StreamPictures pictures(w, h, StreamPictures::source(w, h, 0, {}, looped), 1);
        std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4);
        PicturePlanes planes;
        planes.data[0] = y.data(), planes.data[1] = u.data(), planes.data[2] = v.data();
        planes.stride[0] = w, planes.stride[1] = planes.stride[2] = w / 2;
        const MotionScene truth(plain, w, h);
        for (uint64_t n : {3ull, 7ull}) {
            pictures.draw(n, {}, planes);
            const SceneBox box = truth.objectBox(n);
            // Bottom middle of the object's place: below the frame code.
            const SceneBox place = truth.objectBox(7);
            const int level = y[static_cast<size_t>(place.y + place.height * 3 / 4) * w + place.x + place.width / 2];
            EXPECT_EQ(box.empty(), n == 3);
            if (box.empty()) {
                EXPECT_LT(level, 190) << w << "x" << h;
            } else {
                EXPECT_GT(level, 200) << w << "x" << h;
            }
        }
    }
}

// One multipart JPEG frame: its bytes, or empty when the stream ended or
// stalled.
struct StreamReader {
    int fd = -1;
    std::string buffer;

    explicit StreamReader(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return;
    }
    ~StreamReader() { ::close(fd); }

    bool fill(size_t atLeast)
    {
        char chunk[16384];
        while (buffer.size() < atLeast) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    std::vector<uint8_t> next()
    {
        for (;;) {
            const size_t length = buffer.find("Content-Length: ");
            const size_t blank = length == std::string::npos ? length : buffer.find("\r\n\r\n", length);
            if (blank != std::string::npos) {
                const size_t size = std::strtoul(buffer.c_str() + length + 16, nullptr, 10);
                if (!fill(blank + 4 + size)) return {};
                std::vector<uint8_t> jpeg(buffer.begin() + static_cast<long>(blank + 4),
                                          buffer.begin() + static_cast<long>(blank + 4 + size));
                buffer.erase(0, blank + 4 + size);
                return jpeg;
            }
            if (!fill(buffer.size() + 1)) return {};
        }
    }
};

// cx-camsim's stream camera: numbers count up from 0, and a decoded
// picture differs from frame 0 (beyond the drawn number) only while the
// object is in it, and only around where the ground truth puts it.
TEST(MotionScene, CamsimStreamChangesOnlyWhileTheObjectIsThere)
{
    cx::test::SimulatorProcess camsim(CX_CAMSIM, {"kind=stream,size=320x240,fps=15,motion=10-30"});
    ASSERT_EQ(camsim.ports.size(), 1u);
    StreamReader stream(camsim.ports[0]);
    const MotionScene truth(visits(10, 30), width, height);
    // The number's digits, top left, 10 pixels a cell; then JPEG blocks around them.
    const auto underNumber = [](int x, int y) { return x < 112 && y < 80; };
    std::vector<uint8_t> first;
    for (uint64_t k = 0; k < 36; ++k) {
        const auto jpeg = stream.next();
        ASSERT_FALSE(jpeg.empty()) << "frame " << k;
        ASSERT_EQ(simulatedFrameNumber(jpeg.data(), jpeg.size()), k);
        const auto rgb = decodeJpeg(jpeg, width, height);
        ASSERT_FALSE(rgb.empty());
        if (k == 0) first = rgb;
        const SceneBox box = truth.objectBox(k);
        // JPEG blocks and chroma reach a little beyond the object's edges.
        const SceneBox near = box.empty() ? box : SceneBox{box.x - 16, box.y - 16, box.width + 32, box.height + 32};
        int inBox = 0, changedInBox = 0, changedAway = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (underNumber(x, y)) continue;
                const bool differs = pixelDifference(rgb, first, x, y) > 60;
                inBox += box.contains(x, y);
                changedInBox += differs && box.contains(x, y);
                changedAway += differs && !near.contains(x, y);
            }
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(truth.objectVisible(k), k >= 10 && k < 30);
        EXPECT_EQ(changedAway, 0);
        if (truth.objectVisible(k)) {
            EXPECT_GT(changedInBox, inBox * 9 / 10);
        }
    }
}

}  // namespace
