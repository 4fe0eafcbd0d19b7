/*
 * Stands in for the engine's frame sink in tests, keeping every handed-off JPEG frame, RTSP packet
 * and black-paint request under one mutex. Worker threads feed it through handOff, handOffPacket
 * and paintBlack, each of which wakes the single condition variable. The test thread reads
 * per-slot copies through frames and packets, or blocks in the wait methods up to a timeout.
 * setDecoderMissing changes what later frame hand-offs answer.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "FrameSink.h"
#include "FrameSource.h"

namespace cx::test {

// Keeps what workers hand over: per slot, the simulated frame numbers.
class RecordingSink final : public FrameSink {
public:
    struct Frame {
        int slot;
        // Whatever simulatedFrameNumber found in the frame's bytes; nullopt when it found none.
        std::optional<uint64_t> number;
        size_t size;
        // True when the frame is longer than two bytes and opens with FF D8, the JPEG
        // start-of-image marker.
        bool jpegStart;
    };

    HandOffResult handOff(int slot, std::span<const uint8_t> frame) override
    {
        std::lock_guard lock(mutex_);
        frames_.push_back({slot, sim::simulatedFrameNumber(frame.data(), frame.size()), frame.size(),
                           frame.size() > 2 && frame[0] == 0xFF && frame[1] == 0xD8});
        changed_.notify_all();
        // The flag is read at hand-off time, so setDecoderMissing affects only frames handed over
        // after it.
        return decoderMissing_.load() ? HandOffResult::NoDecoder : HandOffResult::Done;
    }
    // An RTSP camera's packet, as far as tests need it.
    struct Packet {
        int slot;
        RtspRole role;
        bool video;
        bool key;
        int64_t pts;
        int size;
        bool subLive;
        uint64_t connection;
        int64_t receivedMs;  // as the reader tells
        int64_t handedMs;    // wall clock when handed on
    };
    HandOffResult handOffPacket(int slot, const StreamPacket& p) override
    {
        std::lock_guard lock(mutex_);
        const int64_t handedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        // key comes from the AV_PKT_FLAG_KEY bit of the packet's flags.
        packets_.push_back({slot, p.role, p.video, (p.packet.flags & AV_PKT_FLAG_KEY) != 0, p.packet.pts,
                            p.packet.size, p.subLive, p.connection, p.receivedMs, handedMs});
        changed_.notify_all();
        return HandOffResult::Done;
    }
    // Waits (bounded) until `slot` has at least n video packets of `role`; returns them.
    std::vector<Packet> waitPackets(int slot, RtspRole role, size_t n,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        // After the timeout the matching packets are returned all the same, so the caller must
        // compare the count with n itself.
        changed_.wait_for(lock, timeout, [&] { return packetsLocked(slot, role).size() >= n; });
        return packetsLocked(slot, role);
    }
    std::vector<Packet> packets(int slot, RtspRole role)
    {
        std::lock_guard lock(mutex_);
        return packetsLocked(slot, role);
    }

    // Later frames report a decoder that could not be set up.
    void setDecoderMissing(bool missing) { decoderMissing_ = missing; }
    void paintBlack(int slot) override
    {
        std::lock_guard lock(mutex_);
        black_.push_back(slot);
        changed_.notify_all();
    }

    // Waits (bounded) until `slot` has at least n frames; returns its frames.
    std::vector<Frame> waitFrames(int slot, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        // As in waitPackets, a timeout still returns the frames gathered so far, possibly fewer
        // than n.
        changed_.wait_for(lock, timeout, [&] { return countLocked(slot) >= n; });
        return framesLocked(slot);
    }
    bool waitBlack(int slot, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        // True as soon as slot appears anywhere in black_, however long ago it was painted; false
        // only on timeout.
        return changed_.wait_for(lock, timeout, [&] {
            for (int s : black_)
                if (s == slot) return true;
            return false;
        });
    }
    std::vector<Frame> frames(int slot)
    {
        std::lock_guard lock(mutex_);
        return framesLocked(slot);
    }

    // Atomic, so handOff can read it without the mutex while a test thread sets it.
    std::atomic<bool> decoderMissing_{false};

private:
    // Only the caller's lock guards this; it counts without copying so the wait predicate stays
    // cheap.
    size_t countLocked(int slot) const
    {
        size_t n = 0;
        for (const auto& f : frames_) n += f.slot == slot;
        return n;
    }
    std::vector<Frame> framesLocked(int slot) const
    {
        std::vector<Frame> out;
        for (const auto& f : frames_)
            if (f.slot == slot) out.push_back(f);
        return out;
    }

    std::vector<Packet> packetsLocked(int slot, RtspRole role) const
    {
        std::vector<Packet> out;
        for (const auto& p : packets_)
            if (p.slot == slot && p.role == role && p.video) out.push_back(p);
        return out;
    }

    std::mutex mutex_;
    // One condition variable serves all three lists, and every change calls notify_all; each
    // waiter rechecks only its own predicate.
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<Packet> packets_;
    std::vector<int> black_;
};

}  // namespace cx::test
