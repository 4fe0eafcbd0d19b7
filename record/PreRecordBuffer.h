#pragma once
// The last seconds of a camera's pictures, kept in memory while the camera
// waits for motion, so a recording on motion starts before it. Bounded in
// seconds and in bytes: when the bytes run out first, the oldest pictures
// go and fewer seconds are kept (keptMs tells how many).
//
// One owner thread (the slot's connection). The storage grows to what the
// camera's rate needs, up to the bound, and is then reused: nothing is
// allocated per picture once it has grown.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cx {

// Per camera: 16 cameras keep at most 256 MiB between them.
inline constexpr size_t preRecordByteLimit = size_t(16) << 20;

class PreRecordBuffer {
public:
    explicit PreRecordBuffer(size_t byteLimit = preRecordByteLimit);

    struct Frame {
        std::span<const uint8_t> bytes;
        int width = 0;
        int height = 0;
        int64_t counter = 0;     // the caller's own number for the picture
        int64_t receivedMs = 0;  // when it arrived, ms since 1970
    };

    // Keeps `bytes` as the newest picture and lets go of those older than
    // `keepMs` before it (or any, when the bytes would not fit). A picture
    // larger than the whole bound is not kept.
    void push(std::span<const uint8_t> bytes, int width, int height, int64_t counter, int64_t receivedMs,
              int64_t keepMs);
    // Oldest first; the spans stay valid until the next push or clear.
    template <class F>
    void forEach(F&& f) const
    {
        for (size_t k = 0; k < count_; ++k) {
            const Entry& e = entries_[(head_ + k) % entries_.size()];
            f(Frame{std::span<const uint8_t>(data_.data() + e.offset, e.size), e.width, e.height, e.counter,
                    e.receivedMs});
        }
    }
    void clear();
    size_t frames() const { return count_; }
    size_t bytesHeld() const { return bytes_; }
    size_t capacity() const { return data_.size(); }
    // The time from the oldest kept picture to the newest.
    int64_t keptMs() const;
    // The bytes ran out before the seconds did, at the last push that had
    // to let a picture go.
    bool cutByBytes() const { return cutByBytes_; }

private:
    struct Entry {
        size_t offset = 0;
        size_t size = 0;
        int width = 0;
        int height = 0;
        int64_t counter = 0;
        int64_t receivedMs = 0;
    };
    void dropOldest();
    // Where `size` bytes fit after the newest picture, or SIZE_MAX.
    size_t placeFor(size_t size) const;

    size_t limit_;
    std::vector<uint8_t> data_;
    std::vector<Entry> entries_;
    size_t head_ = 0;   // oldest entry
    size_t count_ = 0;
    size_t bytes_ = 0;  // sizes of the kept pictures
    bool cutByBytes_ = false;
};

}  // namespace cx
