#pragma once
// The last seconds of an RTSP camera's main stream, kept in memory while
// the camera waits for motion, so a recording on motion starts before it.
// Packets are kept by reference (no copy of their bytes: a reference costs
// FFmpeg one small allocation, beside the one its demuxer makes for every
// packet anyway; the slots holding them are reused), always from a
// video key frame on, so the kept seconds can be decoded from their first
// packet. Bounded in seconds (from the newest key frame at least that old)
// and in bytes: when the bytes run out, a whole key frame interval goes
// from the front, and fewer seconds are kept (keptMs tells how many).
//
// One owner thread (the slot's reading thread).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PreRecordBuffer.h"

struct AVPacket;

namespace cx {

class PacketPreRecord {
public:
    explicit PacketPreRecord(size_t byteLimit = preRecordByteLimit);
    ~PacketPreRecord();
    PacketPreRecord(const PacketPreRecord&) = delete;
    PacketPreRecord& operator=(const PacketPreRecord&) = delete;

    // Keeps a reference to `packet` (video when `video`, key frame or not
    // by its flags) received at `receivedMs`; keeps `keepMs` before it.
    void push(const AVPacket& packet, bool video, int64_t receivedMs, int64_t keepMs);
    // Oldest first: f(const AVPacket&, int64_t receivedMs, bool videoKeyFrame).
    template <class F>
    void forEach(F&& f) const
    {
        for (size_t k = 0; k < count_; ++k) {
            const Entry& e = entries_[(head_ + k) % entries_.size()];
            f(*e.packet, e.receivedMs, e.key);
        }
    }
    void clear();
    size_t packets() const { return count_; }
    size_t bytesHeld() const { return bytes_; }
    int64_t keptMs() const;
    bool cutByBytes() const { return cutByBytes_; }

private:
    struct Entry {
        AVPacket* packet = nullptr;  // allocated once, referenced and let go per packet
        bool key = false;            // a video key frame
        int64_t receivedMs = 0;
    };
    void dropFront(size_t n);
    // Entries up to the next video key frame after the front; count_ when none.
    size_t nextKey(size_t from) const;

    size_t limit_;
    std::vector<Entry> entries_;
    size_t head_ = 0;
    size_t count_ = 0;
    size_t bytes_ = 0;
    bool cutByBytes_ = false;
};

}  // namespace cx
