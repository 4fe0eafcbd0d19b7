/*
 * Checks the ring buffer that holds recent pictures before a recording starts. Each picture's
 * bytes all equal the low byte of its counter, so reading them back through forEach shows both
 * their order and whether their contents came through whole. The tests cover the time window it is
 * asked to keep, the byte bound that can cut that window short, capacity reuse after the first
 * growth, and a zero-second request.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PreRecordBuffer.h"

using namespace cx;

namespace {

std::vector<uint8_t> bytesOf(size_t size, uint8_t fill) { return std::vector<uint8_t>(size, fill); }

struct Kept {
    std::vector<int64_t> counters;
    bool intact = true;  // every picture's bytes came back as pushed
};

// Walks the buffer through forEach, collecting the counters in the order given. It clears intact
// as soon as any byte differs from its picture's counter cast to uint8_t, which is the fill value
// push was given.
Kept keptOf(const PreRecordBuffer& buffer)
{
    Kept k;
    buffer.forEach([&](const PreRecordBuffer::Frame& f) {
        k.counters.push_back(f.counter);
        for (uint8_t b : f.bytes) k.intact = k.intact && b == static_cast<uint8_t>(f.counter);
    });
    return k;
}

}  // namespace

TEST(PreRecordBuffer, KeepsTheAskedSecondsInOrderAcrossTheRingsEnd)
{
    PreRecordBuffer buffer(1 << 20);
    // 30 pictures a second of varying size, 5 s kept, over 20 s: the ring
    // wraps many times and the bytes must come back unchanged.
    for (int64_t n = 0; n < 600; ++n) {
        // Sizes cycle through n % 7, from 1000 up to 1000 + 6 * 300 = 2800 bytes, so pictures of
        // different lengths meet the ring's end at different offsets.
        const auto frame = bytesOf(1000 + size_t(n % 7) * 300, static_cast<uint8_t>(n));
        // Times step by 1000 / 30 ms, so pictures lie 33 or 34 ms apart, and 5000 ms is the span
        // asked to be kept.
        buffer.push(frame, 640, 480, n, 1000 + n * 1000 / 30, 5000);
    }
    const Kept k = keptOf(buffer);
    ASSERT_FALSE(k.counters.empty());
    EXPECT_TRUE(k.intact);
    EXPECT_EQ(k.counters.back(), 599);
    for (size_t j = 1; j < k.counters.size(); ++j) EXPECT_EQ(k.counters[j], k.counters[j - 1] + 1);
    // Since pictures lie about 33 ms apart, the oldest kept picture can sit up to one gap short of
    // the full 5000 ms.
    EXPECT_GE(buffer.keptMs(), 4960);
    EXPECT_LE(buffer.keptMs(), 5000);
    EXPECT_FALSE(buffer.cutByBytes());
    const size_t grown = buffer.capacity();
    for (int64_t n = 600; n < 900; ++n)
        buffer.push(bytesOf(1000, static_cast<uint8_t>(n)), 640, 480, n, 1000 + n * 1000 / 30, 5000);
    EXPECT_EQ(buffer.capacity(), grown) << "grown once to the rate's need, then reused";
}

TEST(PreRecordBuffer, TheByteBoundCutsTheSecondsAndSaysSo)
{
    PreRecordBuffer buffer(100'000);
    for (int64_t n = 0; n < 300; ++n)
        buffer.push(bytesOf(4000, static_cast<uint8_t>(n)), 640, 480, n, n * 40, 5000);  // 100 kB/s
    EXPECT_TRUE(buffer.cutByBytes());
    EXPECT_LE(buffer.bytesHeld(), 100'000u);
    EXPECT_LE(buffer.capacity(), 100'000u);
    // Only 100000 / 4000 = 25 pictures fit, spanning at most 24 * 40 = 960 ms.
    EXPECT_LT(buffer.keptMs(), 1000);
    const Kept k = keptOf(buffer);
    EXPECT_TRUE(k.intact);
    EXPECT_EQ(k.counters.back(), 299);

    // Larger than the whole bound: not kept, nothing else lost for it.
    const size_t before = buffer.frames();
    // A 200000-byte picture exceeds the whole 100000-byte bound.
    buffer.push(bytesOf(200'000, 1), 640, 480, 300, 300 * 40, 5000);
    EXPECT_EQ(buffer.frames(), before);

    buffer.clear();
    EXPECT_EQ(buffer.frames(), 0u);
    EXPECT_FALSE(buffer.cutByBytes());
}

TEST(PreRecordBuffer, NoSecondsKeepsOnlyTheNewestPicture)
{
    PreRecordBuffer buffer;
    // With 0 ms asked for, each push leaves only the newest picture.
    for (int64_t n = 0; n < 10; ++n) buffer.push(bytesOf(10, static_cast<uint8_t>(n)), 8, 8, n, n * 100, 0);
    EXPECT_EQ(keptOf(buffer).counters, std::vector<int64_t>{9});
}
