#include "MotionThumbnail.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>

namespace cx {

namespace {

// As FrameDecoder: a corrupt header can announce 65535 x 65535.
constexpr int64_t maxJpegPixels = int64_t{4096} * 4096;

void makeEmpty(GreyPicture& out)
{
    out.width = 0;
    out.height = 0;
    out.pixels.clear();  // keeps the capacity for the next frame
}

void setSize(GreyPicture& out, int width, int height)
{
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

// A frame cut short has no end-of-image marker at its end; the library then
// fills the missing rows, which would look like a change to the motion
// watch. Some cameras add a few bytes after the marker, and some make
// frames the library warns about (stray bytes before a marker) that are
// whole pictures all the same.
bool endsWithEndOfImage(const uint8_t* data, size_t size)
{
    constexpr size_t trailing = 32;
    const size_t from = size > trailing ? size - trailing : 0;
    for (size_t i = size - 1; i > from; --i)
        if (data[i] == 0xD9 && data[i - 1] == 0xFF) return true;
    return false;
}

}  // namespace

JpegThumbnail::JpegThumbnail() : handle_(tjInitDecompress()) {}

JpegThumbnail::~JpegThumbnail()
{
    if (handle_ != nullptr) tjDestroy(handle_);
}

bool JpegThumbnail::decode(const uint8_t* jpeg, size_t size, GreyPicture& out)
{
    if (handle_ == nullptr || jpeg == nullptr || size < 4 || size > static_cast<size_t>(UINT32_MAX)) {
        makeEmpty(out);
        return false;
    }
    const auto length = static_cast<unsigned long>(size);
    // A warning, in the header or after it, leaves a whole picture when the
    // frame ends as a JPEG does.
    auto whole = [&](int rc) {
        return rc == 0 || (tjGetErrorCode(handle_) == TJERR_WARNING && endsWithEndOfImage(jpeg, size));
    };
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!whole(tjDecompressHeader3(handle_, jpeg, length, &width, &height, &subsampling, &colourspace))) {
        // The library leaves its decompressor halfway through the broken
        // header, and every later header would fail: a fresh one (broken
        // frames only).
        tjDestroy(handle_);
        handle_ = tjInitDecompress();
        makeEmpty(out);
        return false;
    }
    if (width <= 0 || height <= 0 || int64_t{width} * height > maxJpegPixels) {
        makeEmpty(out);
        return false;
    }
    // At 1/8 the library keeps only each block's DC coefficient (the block's
    // mean) and, for grey output, skips the chroma components' inverse
    // transforms and upsampling: what is left is mostly the entropy
    // decoding. TJFLAG_FASTDCT would change nothing here (a 1 x 1 inverse
    // transform); TJFLAG_LIMITSCANS stops pathological progressive files.
    constexpr tjscalingfactor eighth{1, 8};
    const int w = TJSCALED(width, eighth);
    const int h = TJSCALED(height, eighth);
    setSize(out, w, h);
    if (!whole(tjDecompress2(handle_, jpeg, length, out.pixels.data(), w, w, h, TJPF_GRAY, TJFLAG_LIMITSCANS))) {
        makeEmpty(out);
        return false;
    }
    return true;
}

void thumbnailFromLuma(const uint8_t* luma, int stride, int width, int height, GreyPicture& out)
{
    // Column sums of a band of `factor` rows, for a chunk of whole boxes at
    // a time (a fixed buffer on the stack: nothing allocated): the adds run
    // along contiguous rows, which the compiler vectorises; each box is then
    // summed across from its columns.
    constexpr int chunkColumns = 2048;
    const int factor = std::max(1, (width + maxLumaThumbnailWidth - 1) / maxLumaThumbnailWidth);
    if (luma == nullptr || width <= 0 || height <= 0 || std::abs(stride) < width || factor > chunkColumns) {
        makeEmpty(out);
        return;
    }
    const int outWidth = (width + factor - 1) / factor;
    const int outHeight = (height + factor - 1) / factor;
    setSize(out, outWidth, outHeight);
    const int chunkBoxes = chunkColumns / factor;
    uint32_t sums[chunkColumns];
    uint8_t* target = out.pixels.data();
    for (int oy = 0; oy < outHeight; ++oy) {
        const int y0 = oy * factor;
        const int rows = std::min(factor, height - y0);
        for (int box0 = 0; box0 < outWidth; box0 += chunkBoxes) {
            const int x0 = box0 * factor;
            const int columns = std::min(chunkBoxes * factor, width - x0);
            const uint8_t* row = luma + static_cast<ptrdiff_t>(y0) * stride + x0;
            for (int x = 0; x < columns; ++x) sums[x] = row[x];
            for (int r = 1; r < rows; ++r) {
                row += stride;
                for (int x = 0; x < columns; ++x) sums[x] += row[x];
            }
            const int boxes = (columns + factor - 1) / factor;
            for (int b = 0; b < boxes; ++b) {
                const int from = b * factor;
                const int to = std::min(from + factor, columns);
                uint32_t total = 0;
                for (int x = from; x < to; ++x) total += sums[x];
                const uint32_t count = static_cast<uint32_t>((to - from) * rows);
                target[static_cast<size_t>(oy) * static_cast<size_t>(outWidth) + static_cast<size_t>(box0 + b)] =
                    static_cast<uint8_t>((total + count / 2) / count);
            }
        }
    }
}

}  // namespace cx
