/*
 * Holds references to AVPacket in a ring of entries. Each slot's AVPacket is allocated once and
 * kept: dropFront only unreferences it, and the destructor frees them all. push places the new
 * packet at head_ + count_, then trims the front first by age and then by bytes. Trimming always
 * stops at a video key frame, so the front entry is one whenever the ring is not empty.
 */
#include "PacketPreRecord.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
}

namespace cx {

PacketPreRecord::PacketPreRecord(size_t byteLimit) : limit_(byteLimit) {}

PacketPreRecord::~PacketPreRecord()
{
    for (Entry& e : entries_) av_packet_free(&e.packet);
}

void PacketPreRecord::clear()
{
    dropFront(count_);
    cutByBytes_ = false;
}

int64_t PacketPreRecord::keptMs() const
{
    if (count_ == 0) return 0;
    // From the oldest entry's receivedMs to the newest's; for example, 7000 and 10000 give 3000.
    return entries_[(head_ + count_ - 1) % entries_.size()].receivedMs - entries_[head_].receivedMs;
}

void PacketPreRecord::dropFront(size_t n)
{
    for (size_t k = 0; k < n && count_ > 0; ++k) {
        Entry& e = entries_[head_];
        // Subtracts the same clamped size push added, so bytes_ returns to 0 on empty.
        bytes_ -= static_cast<size_t>(std::max(0, e.packet->size));
        av_packet_unref(e.packet);
        head_ = (head_ + 1) % entries_.size();
        --count_;
    }
    if (count_ == 0) head_ = 0;
}

size_t PacketPreRecord::nextKey(size_t from) const
{
    for (size_t k = from; k < count_; ++k)
        if (entries_[(head_ + k) % entries_.size()].key) return k;
    return count_;
}

void PacketPreRecord::push(const AVPacket& packet, bool video, int64_t receivedMs, int64_t keepMs)
{
    const bool key = video && (packet.flags & AV_PKT_FLAG_KEY) != 0;
    // The kept seconds start with a key frame: nothing before the first.
    if (count_ == 0 && !key) return;
    const auto size = static_cast<size_t>(std::max(0, packet.size));
    // A packet over the whole bound empties the ring; because count_ is then 0, nothing is kept
    // again until the next key frame.
    if (size > limit_) {
        clear();
        return;
    }
    if (count_ == entries_.size()) {
        std::vector<Entry> grown(std::max<size_t>(256, entries_.size() * 2));
        for (size_t k = 0; k < count_; ++k) grown[k] = entries_[(head_ + k) % entries_.size()];
        for (size_t k = count_; k < grown.size(); ++k) grown[k].packet = nullptr;
        // The packets left in the old ring past count_ are empty; free them with it.
        for (size_t k = count_; k < entries_.size(); ++k) av_packet_free(&entries_[(head_ + k) % entries_.size()].packet);
        entries_ = std::move(grown);
        head_ = 0;
    }
    Entry& e = entries_[(head_ + count_) % entries_.size()];
    if (e.packet == nullptr) e.packet = av_packet_alloc();
    // On failure the packet is not counted, and an allocated slot stays for reuse.
    if (e.packet == nullptr || av_packet_ref(e.packet, &packet) < 0) return;
    e.key = key;
    e.receivedMs = receivedMs;
    ++count_;
    bytes_ += size;
    // Start from the newest key frame that is at least keepMs old.
    for (size_t k = nextKey(1); k < count_; k = nextKey(k + 1)) {
        if (receivedMs - entries_[(head_ + k) % entries_.size()].receivedMs < keepMs) break;
        dropFront(k);
        k = 0;
    }
    while (bytes_ > limit_) {
        cutByBytes_ = true;
        // With no later key, nextKey returns count_ and everything goes, ending the loop at 0
        // bytes.
        dropFront(nextKey(1));  // a whole key frame interval, or everything
    }
}

}  // namespace cx
