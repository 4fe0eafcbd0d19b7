#pragma once
// Small deterministic numbers for drawn scenes: the same input always gives
// the same well-spread 32 bits (a multiply-xorshift mix).

#include <cstdint>

namespace cx::sim {

inline uint32_t mixBits(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

}  // namespace cx::sim
