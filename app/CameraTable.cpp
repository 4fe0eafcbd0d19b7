/*
 * Manages the camera table's parallel per-slot vectors: emptying them, sizing them for a load, and
 * copying one slot's values out as a CameraEntry. count and the vector sizes are kept separately,
 * so entry checks both before indexing.
 */
#include "CameraTable.h"

namespace cx {

void CameraTable::clear()
{
    count = 0;
    address.clear();
    login.clear();
    password.clear();
    type.clear();
    flipHorizontal.clear();
    flipVertical.clear();
    rtsp.clear();
    motion.clear();
    // clear alone keeps capacity; shrink_to_fit asks for the memory to be released as well.
    address.shrink_to_fit();
    login.shrink_to_fit();
    password.shrink_to_fit();
    type.shrink_to_fit();
    flipHorizontal.shrink_to_fit();
    flipVertical.shrink_to_fit();
    rtsp.shrink_to_fit();
    motion.shrink_to_fit();
}

void CameraTable::allocate(int n)
{
    // A negative n is treated as 0, leaving every vector empty.
    const auto size = static_cast<size_t>(n < 0 ? 0 : n);
    address.assign(size, {});
    login.assign(size, {});
    password.assign(size, {});
    type.assign(size, 0);
    flipHorizontal.assign(size, 0);
    flipVertical.assign(size, 0);
    rtsp.assign(size, std::nullopt);
    motion.assign(size, MotionSettings{});
}

std::optional<CameraEntry> CameraTable::entry(int slot) const
{
    const auto i = static_cast<size_t>(slot);
    // Only the four base vectors are required to cover the slot; the rtsp and motion vectors may
    // be shorter and then fall back to no RTSP settings and default motion settings.
    if (slot < 0 || slot >= count || i >= address.size() || i >= login.size() || i >= password.size() ||
        i >= type.size())
        return std::nullopt;
    return CameraEntry{address[i], login[i], password[i], type[i],
                       i < rtsp.size() ? rtsp[i] : std::optional<RtspSettings>{},
                       i < motion.size() ? motion[i] : MotionSettings{}};
}

}  // namespace cx
