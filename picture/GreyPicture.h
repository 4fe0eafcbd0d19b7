#pragma once
// A small grey picture: what the motion watch looks at.

#include <cstdint>
#include <vector>

namespace cx {

struct GreyPicture {
    int width = 0;
    int height = 0;
    // width * height bytes, row by row, no padding. The storage is reused
    // from one frame to the next: it is resized only when the size changes.
    std::vector<uint8_t> pixels;
};

}  // namespace cx
