/*
 * Produces the JPEG frames a simulated camera hands out, in a mode set by how the FrameSource was
 * built: a fixed set of generated gradient pictures, the JPEG files of a folder, a street scene
 * redrawn from the wall clock on each request, or a MotionScene that is either encoded once as a
 * loop or drawn per request. Pictures are built as packed RGB (3 bytes a pixel, rows top to
 * bottom) by the file-local drawing helpers, and encodeJpeg turns them into JPEG. frame() is the
 * one way out: it picks or draws the base JPEG and splices in, right after SOI, a COM segment
 * holding "cxframe:" and the frame number. simulatedFrameNumber reads that number back from the
 * first bytes of a frame.
 */
#include "FrameSource.h"
#include "MixBits.h"
#include "AsciiLower.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace cx::sim {

namespace {

// frame() writes this text into the COM segment and simulatedFrameNumber scans for the same text,
// so the two must stay identical.
constexpr const char* stampPrefix = "cxframe:";

// 3x5 block digits, one bit per cell, rows top to bottom.
constexpr uint16_t digitGlyphs[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Paints the decimal digits of `number` in white at the top left. Each glyph cell is a square of
// `cell` pixels and each digit is 4 cells on from the last (3 wide plus a gap); pixels past the
// right or bottom edge are skipped. The cell is height/24 but at least 4, so a 480-high picture
// gets 20-pixel cells and digits 60 by 100 pixels.
void drawNumber(std::vector<uint8_t>& rgb, int width, int height, int number)
{
    const std::string text = std::to_string(number);
    const int cell = std::max(4, height / 24);
    int x0 = cell;
    const int y0 = cell;
    for (char ch : text) {
        const uint16_t glyph = digitGlyphs[ch - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                // Bit 14 is the top-left cell and bit 0 the bottom-right: row 1, column 2 tests
                // bit 14 - 5 = 9.
                if (!(glyph & (1u << (14 - (row * 3 + col))))) continue;
                for (int y = y0 + row * cell; y < y0 + (row + 1) * cell && y < height; ++y)
                    for (int x = x0 + col * cell; x < x0 + (col + 1) * cell && x < width; ++x) {
                        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                        p[0] = p[1] = p[2] = 255;
                    }
            }
        x0 += 4 * cell;
    }
}

struct Rgb {
    uint8_t r, g, b;
};

// Clips the rectangle to the picture, so a box partly or wholly outside it (the car entering at a
// negative x) paints only its visible part or nothing at all.
void fillRect(std::vector<uint8_t>& rgb, int width, int height, int x, int y, int w, int h, Rgb c)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            uint8_t* p = &rgb[(static_cast<size_t>(yy) * width + xx) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
}

// Block text of digits and ":" (3 × 5 cells of `cell` pixels).
void drawGlyphs(std::vector<uint8_t>& rgb, int width, int height, const std::string& text, int x, int y, int cell, Rgb c)
{
    constexpr uint16_t colon = 0x0410;
    for (char ch : text) {
        // Uses the same bit layout as digitGlyphs; any other character draws nothing but still
        // moves the pen on by one glyph.
        const uint16_t glyph = ch == ':' ? colon : (ch >= '0' && ch <= '9' ? digitGlyphs[ch - '0'] : 0);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (glyph & (1u << (14 - (row * 3 + col)))) fillRect(rgb, width, height, x + col * cell, y + row * cell, cell, cell, c);
        x += 4 * cell;
    }
}


// Steps linearly from a to b by num/den in integer arithmetic, with den floored at 1: blend(70,
// 175, 108, 216) gives 70 + 105 * 108 / 216 = 122. Its only caller passes num below den.
uint8_t blend(int a, int b, int num, int den)
{
    return static_cast<uint8_t>(a + (b - a) * num / std::max(1, den));
}

// Sky, houses with windows, pavement and road: what does not move.
std::vector<uint8_t> sceneBackground(int width, int height, int variant)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const int horizon = height * 45 / 100;
    // Day, dusk, overcast and night skies.
    const Rgb skies[4][2] = {{{70, 120, 185}, {175, 205, 230}},
                             {{60, 70, 130}, {235, 150, 90}},
                             {{120, 130, 140}, {190, 195, 200}},
                             {{8, 14, 36}, {40, 50, 80}}};
    // scene() keeps the variant at 1 or more, so (variant - 1) % 4 is 0..3 and variants 5, 9 and
    // so on reuse the first sky.
    const auto& sky = skies[(variant - 1) % 4];
    for (int y = 0; y < horizon; ++y)
        fillRect(rgb, width, height, 0, y, width, 1,
                 {blend(sky[0].r, sky[1].r, y, horizon), blend(sky[0].g, sky[1].g, y, horizon), blend(sky[0].b, sky[1].b, y, horizon)});
    const bool night = (variant - 1) % 4 == 3;
    // Houses along the horizon.
    int x = 0;
    // Houses are laid edge to edge until the row passes the right side. Each width, height and
    // shade comes from mixBits of the variant and the house index, so the same size and variant
    // always give the same street.
    for (uint32_t i = 0; x < width; ++i) {
        const uint32_t r = mixBits(static_cast<uint32_t>(variant) * 977u + i);
        const int w = width / 10 + static_cast<int>(r % static_cast<uint32_t>(width / 6 + 1));
        const int h = height / 8 + static_cast<int>((r >> 8) % static_cast<uint32_t>(height / 4 + 1));
        const uint8_t shade = static_cast<uint8_t>(night ? 28 + (r >> 16) % 20 : 80 + (r >> 16) % 70);
        // The width is shortened by 3 pixels to leave a gap before the next house. The colour is
        // the shade, with green at 90% and blue at 80% of it.
        fillRect(rgb, width, height, x, horizon - h, w - 3, h, {shade, static_cast<uint8_t>(shade * 9 / 10), static_cast<uint8_t>(shade * 8 / 10)});
        const int cell = std::max(4, width / 60);
        for (int wy = horizon - h + cell; wy + cell < horizon - cell; wy += cell * 2)
            for (int wx = x + cell; wx + cell < x + w - 3 - cell / 2; wx += cell * 2) {
                // Whether a window is lit depends only on its position, so the windows look the
                // same in every frame.
                const bool lit = mixBits(static_cast<uint32_t>(wx * 31 + wy)) % 3 == 0;
                fillRect(rgb, width, height, wx, wy, cell, cell, lit ? Rgb{240, 210, 120} : Rgb{40, 50, 60});
            }
        x += w;
    }
    // Pavement, kerb, road with its dashed middle line.
    fillRect(rgb, width, height, 0, horizon, width, height - horizon, night ? Rgb{45, 45, 48} : Rgb{125, 125, 118});
    // The road spans 66% to 92% of the height. The lamp post below runs from a fifth of the height
    // above the horizon down to the road top, which is where drawScene puts the lamp head.
    const int roadTop = height * 66 / 100, roadBottom = height * 92 / 100;
    fillRect(rgb, width, height, 0, roadTop - 4, width, 4, {170, 170, 165});
    fillRect(rgb, width, height, 0, roadTop, width, roadBottom - roadTop, night ? Rgb{25, 26, 30} : Rgb{62, 64, 68});
    const int dash = std::max(12, width / 16);
    for (int d = 0; d < width; d += dash * 2)
        fillRect(rgb, width, height, d, (roadTop + roadBottom) / 2 - 2, dash, 4, {230, 230, 220});
    // A lamp post.
    const int lampX = width * 3 / 4;
    fillRect(rgb, width, height, lampX, horizon - height / 5, std::max(3, width / 160), roadTop - (horizon - height / 5), {50, 50, 55});
    return rgb;
}

// Builds the content for the generated-frames constructor: the gradient picture with its index
// drawn in the corner.
std::vector<uint8_t> generatedPicture(int width, int height, int index, int count)
{
    std::vector<uint8_t> rgb;
    drawGeneratedPicture(rgb, width, height, index, count);
    drawNumber(rgb, width, height, index);
    return rgb;
}

}  // namespace

void drawGeneratedPicture(std::vector<uint8_t>& rgb, int width, int height, int index, int count)
{
    // Every pixel is written below, so a reused `rgb` needs no clearing.
    rgb.resize(static_cast<size_t>(width) * height * 3);
    // The bar steps across as the index grows: with width 640 and count 30, picture 15 puts it at
    // x = 320. A count of 0 keeps it at the left edge and avoids dividing by zero.
    const int barX = count > 0 ? (index * width) / count : 0;
    const int barWidth = std::max(8, width / 20);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(40 + (x * 120) / std::max(1, width));
            p[1] = static_cast<uint8_t>(50 + (y * 120) / std::max(1, height));
            p[2] = static_cast<uint8_t>(90 + ((x ^ y) & 31));
            if (x >= barX && x < barX + barWidth) p[0] = p[1] = 220, p[2] = 40;
        }
}

std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality, bool grey,
                                bool progressive)
{
    // Each call creates and destroys its own TurboJPEG handle, so calls share no compressor state.
    tjhandle handle = tjInitCompress();
    if (handle == nullptr) throw std::runtime_error("tjInitCompress failed");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells TurboJPEG the rows are packed, width * 3 bytes apart. Grey output uses
    // grey-scale subsampling; colour output uses 4:2:0.
    const int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size,
                               grey ? TJSAMP_GRAY : TJSAMP_420, quality,
                               TJFLAG_FASTDCT | (progressive ? TJFLAG_PROGRESSIVE : 0));
    std::vector<uint8_t> jpeg;
    // The output is copied out, and both the TurboJPEG buffer and the handle are released before
    // any throw.
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    if (rc != 0) throw std::runtime_error("tjCompress2 failed");
    return jpeg;
}

FrameSource::FrameSource(int width, int height, int distinctFrames)
{
    // Each distinct picture is encoded once here; frame() then serves them by number modulo their
    // count.
    for (int i = 0; i < distinctFrames; ++i)
        frames_.push_back(encodeJpeg(generatedPicture(width, height, i, distinctFrames), width, height));
}

FrameSource::FrameSource(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder yield no entries instead of
    // throwing, which leaves the source empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // Extensions are compared in lower case, so .JPG and .Jpeg files count too.
        const std::string ext = asciiLower(entry.path().extension().string());
        if (ext == ".jpg" || ext == ".jpeg") files.push_back(entry.path());
    }
    // Sorting the paths sets the serving order to name order, whatever order the directory lists
    // them in.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Only data that begins with the SOI marker FF D8 and has more than 4 bytes is kept,
        // because frame() splices its comment in right after those first two bytes.
        if (bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) frames_.push_back(std::move(bytes));
    }
}

FrameSource FrameSource::scene(int width, int height, int variant)
{
    // Starts from the private default constructor: frames_ stays empty, and a non-empty sceneBase_
    // is what marks scene mode.
    FrameSource source;
    source.width_ = width;
    source.height_ = height;
    source.variant_ = std::max(1, variant);
    source.sceneBase_ = sceneBackground(width, height, source.variant_);
    return source;
}

FrameSource FrameSource::motion(const MotionSceneConfig& config, int width, int height)
{
    FrameSource source;
    source.width_ = width;
    source.height_ = height;
    // The scene is shared and const, so copies of this FrameSource all use one MotionScene.
    source.motion_ = std::make_shared<const MotionScene>(config, width, height);
    // Encoded on every core: a long loop of large pictures otherwise holds
    // up the start for seconds.
    source.frames_.resize(static_cast<size_t>(std::max(0, config.loopFrames)));
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> threads;
    // Worker w encodes frames w, w + workers, and so on: with 4 workers and 10 frames, worker 1
    // encodes 1, 5 and 9. No more threads are started than there are frames. Each thread writes
    // only its own slots of the vector, which was sized beforehand. A loopFrames of 0 or less
    // leaves the vector empty, and frame() then draws each frame on demand.
    for (int w = 0; w < std::min(workers, config.loopFrames); ++w)
        threads.emplace_back([&source, width, height, w, workers] {
            std::vector<uint8_t> rgb;
            for (size_t n = static_cast<size_t>(w); n < source.frames_.size(); n += static_cast<size_t>(workers)) {
                source.motion_->draw(n, rgb);
                drawNumber(rgb, width, height, static_cast<int>(n));
                source.frames_[n] = encodeJpeg(rgb, width, height);
            }
        });
    // Every thread is joined before the return, because the threads refer to the local source.
    for (auto& t : threads) t.join();
    return source;
}

std::vector<uint8_t> FrameSource::sceneFrame() const
{
    std::vector<uint8_t> rgb;
    // The frame is drawn from the current wall clock, so two calls can show different car
    // positions and time stamps whatever frame number was asked for.
    drawScene(rgb, std::chrono::system_clock::now());
    return encodeJpeg(rgb, width_, height_, 80);
}

void FrameSource::drawScene(std::vector<uint8_t>& rgb, std::chrono::system_clock::time_point now) const
{
    // Each call starts again from the still background and paints the moving parts over it; the
    // old contents of rgb are discarded.
    rgb.assign(sceneBase_.begin(), sceneBase_.end());
    const int width = width_, height = height_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();

    // A car drives across, each variant at its own pace and colour.
    const Rgb bodies[4] = {{200, 40, 40}, {230, 230, 235}, {40, 90, 200}, {240, 190, 40}};
    const Rgb body = bodies[(variant_ - 1) % 4];
    const int carW = width / 5, carH = height / 10;
    // Crossing time in milliseconds: variant 1 takes 5300 and variant 2 takes 6600.
    const int period = 4000 + 1300 * variant_;
    // The car runs from -carW (wholly off the left edge) to just under width. With width 640, carW
    // 128 and period 5300, a point 2650 ms into the period gives 2650 * 768 / 5300 - 128 = 256.
    const int carX = static_cast<int>((ms % period) * (width + carW) / period) - carW;
    const int carY = height * 74 / 100;
    fillRect(rgb, width, height, carX, carY, carW, carH, body);
    fillRect(rgb, width, height, carX + carW / 5, carY - carH / 2, carW * 3 / 5, carH / 2 + 1, body);
    fillRect(rgb, width, height, carX + carW / 4, carY - carH * 2 / 5, carW / 4, carH * 2 / 5, {150, 190, 220});
    fillRect(rgb, width, height, carX + carW / 2 + 2, carY - carH * 2 / 5, carW / 4, carH * 2 / 5, {150, 190, 220});
    const int wheel = carH * 2 / 3;
    fillRect(rgb, width, height, carX + carW / 8, carY + carH - wheel / 2, wheel, wheel, {20, 20, 20});
    fillRect(rgb, width, height, carX + carW - carW / 8 - wheel, carY + carH - wheel / 2, wheel, wheel, {20, 20, 20});
    fillRect(rgb, width, height, carX + carW - 6, carY + carH / 4, 6, carH / 4, {255, 240, 160});

    // The lamp blinks once a second.
    const int lampX = width * 3 / 4, lampY = height * 45 / 100 - height / 5;
    const bool on = (ms / 1000) % 2 == 0;
    fillRect(rgb, width, height, lampX - width / 80, lampY - height / 40, width / 40 + 3, height / 40, on ? Rgb{255, 230, 140} : Rgb{90, 90, 80});

    // Time stamp in the corner, as cameras print it.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r is the POSIX reentrant form, so concurrent drawScene calls do not share one
    // static tm.
    localtime_r(&seconds, &local);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    const int cell = std::max(2, height / 80);
    // The black copy, shifted down and right, is drawn first, so the white copy on top reads as
    // shadowed text on any background.
    drawGlyphs(rgb, width, height, clock, 10 + cell / 2 + 1, 10 + cell / 2 + 1, cell, {0, 0, 0});
    drawGlyphs(rgb, width, height, clock, 10, 10, cell, {255, 255, 255});
}

// Picks the base JPEG by mode. Scene mode draws a fresh frame from the clock. A motion scene with
// no encoded loop draws frame `number`. Otherwise frames_[number % count] is used, and an empty
// source returns an empty vector.
std::vector<uint8_t> FrameSource::frame(uint64_t number) const
{
    std::vector<uint8_t> drawn;
    if (!sceneBase_.empty()) drawn = sceneFrame();
    else if (motion_ != nullptr && frames_.empty()) {
        motion_->draw(number, drawn);
        // The drawn number is taken modulo 10^9 so it fits an int; the stamp below still carries
        // the full 64-bit number.
        drawNumber(drawn, width_, height_, static_cast<int>(number % 1000000000));
        drawn = encodeJpeg(drawn, width_, height_);
    } else if (frames_.empty()) return {};
    const auto& base = drawn.empty() ? frames_[number % frames_.size()] : drawn;
    const std::string stamp = stampPrefix + std::to_string(number);
    // For number 42 the stamp is "cxframe:42", 10 bytes long, so the length field holds 12 and the
    // segment adds FF FE 00 0C followed by the text.
    const size_t segment = stamp.size() + 2;  // the length field counts itself
    std::vector<uint8_t> out;
    out.reserve(base.size() + segment + 2);
    // The comment segment has to follow SOI, so the base's first two bytes are copied, then the
    // segment, then the rest of the base unchanged.
    out.insert(out.end(), base.begin(), base.begin() + 2);  // SOI
    out.push_back(0xFF);
    out.push_back(0xFE);  // COM
    out.push_back(static_cast<uint8_t>(segment >> 8));
    out.push_back(static_cast<uint8_t>(segment & 0xFF));
    out.insert(out.end(), stamp.begin(), stamp.end());
    out.insert(out.end(), base.begin() + 2, base.end());
    return out;
}

// In output from frame(), the SOI, COM marker and length field take 6 bytes, so the prefix is
// found at offset 6.
std::optional<uint64_t> simulatedFrameNumber(const uint8_t* data, size_t size)
{
    const size_t prefix = std::strlen(stampPrefix);
    // The stamp sits right after SOI; look only at the start of the frame.
    const size_t limit = std::min<size_t>(size, 64);
    // There must be at least one byte after the prefix inside the 64-byte window; the digits
    // themselves may run past it, up to `size`.
    for (size_t i = 0; i + prefix < limit; ++i) {
        if (std::memcmp(data + i, stampPrefix, prefix) != 0) continue;
        uint64_t value = 0;
        size_t j = i + prefix;
        // A prefix with no digit after it means the frame counts as unstamped; the search does not
        // go on past it.
        if (j >= size || data[j] < '0' || data[j] > '9') return std::nullopt;
        for (; j < size && data[j] >= '0' && data[j] <= '9'; ++j) value = value * 10 + (data[j] - '0');
        return value;
    }
    return std::nullopt;
}

}  // namespace cx::sim
