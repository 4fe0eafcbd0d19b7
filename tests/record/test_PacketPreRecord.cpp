#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "PacketPreRecord.h"

using namespace cx;

namespace {

// A packet of `size` bytes whose first byte and pts say which it is.
struct Packet {
    AVPacket* p = av_packet_alloc();
    Packet(int64_t n, int size, bool key)
    {
        av_new_packet(p, size);
        p->data[0] = static_cast<uint8_t>(n);
        p->pts = n;
        if (key) p->flags |= AV_PKT_FLAG_KEY;
    }
    ~Packet() { av_packet_free(&p); }
};

std::vector<int64_t> keptOf(const PacketPreRecord& kept)
{
    std::vector<int64_t> pts;
    kept.forEach([&](const AVPacket& p, int64_t, bool) {
        EXPECT_EQ(p.data[0], static_cast<uint8_t>(p.pts)) << "the packet's own bytes";
        pts.push_back(p.pts);
    });
    return pts;
}

}  // namespace

TEST(PacketPreRecord, StartsAtTheNewestKeyFrameThatCoversTheSeconds)
{
    PacketPreRecord kept;
    // 10 pictures a second, a key frame every 20 (2 s), sound between them.
    std::vector<int64_t> pts;
    for (int64_t n = 0; n < 100; ++n) {
        Packet video(n, 5000, n % 20 == 0);
        kept.push(*video.p, true, n * 100, 3000);
        // The packet given back is ours: the caller's may be reused at once.
        av_packet_unref(video.p);
    }
    pts = keptOf(kept);
    ASSERT_FALSE(pts.empty());
    // At 9.9 s with 3 s asked: the key frame at 6.0 s is the newest at least 3 s old.
    EXPECT_EQ(pts.front(), 60);
    EXPECT_EQ(pts.back(), 99);
    EXPECT_EQ(pts.size(), 40u);
    EXPECT_FALSE(kept.cutByBytes());
}

TEST(PacketPreRecord, NothingBeforeTheFirstKeyFrameAndWholeIntervalsGoWhenTheBytesRunOut)
{
    PacketPreRecord kept(60'000);
    for (int64_t n = 0; n < 5; ++n) {
        Packet sound(n, 100, false);
        kept.push(*sound.p, false, n * 100, 3000);
    }
    EXPECT_EQ(kept.packets(), 0u) << "a recording cannot start without a key frame";
    for (int64_t n = 5; n < 45; ++n) {
        Packet video(n, 5000, n % 10 == 5);  // key frames at 5, 15, 25, 35
        kept.push(*video.p, true, n * 100, 3000);
    }
    EXPECT_TRUE(kept.cutByBytes());
    EXPECT_LE(kept.bytesHeld(), 60'000u);
    const std::vector<int64_t> pts = keptOf(kept);
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.front(), 35) << "cut at a key frame, never inside an interval";
    EXPECT_EQ(pts.back(), 44);
    kept.clear();
    EXPECT_EQ(kept.packets(), 0u);
    EXPECT_EQ(kept.bytesHeld(), 0u);
}
