#pragma once
// The small grey pictures the motion watch looks at, made from a camera's
// frames at little cost: a JPEG decoded at 1/8 scale in the DCT domain, or
// a decoded video picture's luma plane box-averaged down.

#include <cstddef>
#include <cstdint>

#include "GreyPicture.h"

namespace cx {

// thumbnailFromLuma makes pictures at most this wide.
inline constexpr int maxLumaThumbnailWidth = 160;

// One per camera, used by one thread at a time: keeps a TurboJPEG
// decompressor between frames.
class JpegThumbnail {
public:
    JpegThumbnail();
    ~JpegThumbnail();
    JpegThumbnail(const JpegThumbnail&) = delete;
    JpegThumbnail& operator=(const JpegThumbnail&) = delete;

    // Decodes the JPEG's brightness at 1/8 of its size (rounded up: 640 x
    // 480 gives 80 x 60), each pixel the mean of an 8 x 8 block. Colour
    // (any chroma subsampling) and grey JPEGs alike. False, with `out`
    // emptied (its storage kept), for a frame that is not a whole JPEG:
    // broken, cut short, or larger than 4096 x 4096 pixels.
    bool decode(const uint8_t* jpeg, size_t size, GreyPicture& out);

    // False when the JPEG library could not be set up.
    bool available() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Box-averages a luma plane (`stride` bytes from one row to the next) down
// by the integer factor ceil(width / maxLumaThumbnailWidth), at least 1;
// boxes at the right and bottom edges that the picture does not fill are
// averaged over the pixels they hold. Averages round to nearest. A plane
// without pixels gives an empty `out`.
void thumbnailFromLuma(const uint8_t* luma, int stride, int width, int height, GreyPicture& out);

}  // namespace cx
