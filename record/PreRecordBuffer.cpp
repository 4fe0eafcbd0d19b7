#include "PreRecordBuffer.h"

#include <algorithm>
#include <cstring>

namespace cx {

PreRecordBuffer::PreRecordBuffer(size_t byteLimit) : limit_(byteLimit) {}

void PreRecordBuffer::clear()
{
    head_ = 0;
    count_ = 0;
    bytes_ = 0;
    cutByBytes_ = false;
}

int64_t PreRecordBuffer::keptMs() const
{
    if (count_ == 0) return 0;
    const Entry& oldest = entries_[head_];
    const Entry& newest = entries_[(head_ + count_ - 1) % entries_.size()];
    return newest.receivedMs - oldest.receivedMs;
}

void PreRecordBuffer::dropOldest()
{
    bytes_ -= entries_[head_].size;
    head_ = (head_ + 1) % entries_.size();
    --count_;
    if (count_ == 0) head_ = 0;
}

size_t PreRecordBuffer::placeFor(size_t size) const
{
    // The pictures lie in one ring of bytes, oldest at `start`, newest
    // ending at `end`; a picture that would not fit before the ring's end
    // starts again at 0.
    if (count_ == 0) return size <= data_.size() ? 0 : SIZE_MAX;
    const Entry& oldest = entries_[head_];
    const Entry& newest = entries_[(head_ + count_ - 1) % entries_.size()];
    const size_t start = oldest.offset;
    const size_t end = newest.offset + newest.size;
    if (end > start) {
        if (data_.size() - end >= size) return end;
        if (start >= size) return 0;
        return SIZE_MAX;
    }
    // Wrapped: the free room is between end and start.
    return start - end >= size ? end : SIZE_MAX;
}

void PreRecordBuffer::push(std::span<const uint8_t> bytes, int width, int height, int64_t counter,
                           int64_t receivedMs, int64_t keepMs)
{
    if (bytes.size() > limit_ || bytes.empty()) return;
    // Older than the seconds asked for: no longer needed.
    while (count_ > 0 && receivedMs - entries_[head_].receivedMs > keepMs) dropOldest();
    if (count_ == entries_.size()) {
        // More pictures than entries: twice as many, in order from 0.
        std::vector<Entry> grown(std::max<size_t>(64, entries_.size() * 2));
        for (size_t k = 0; k < count_; ++k) grown[k] = entries_[(head_ + k) % entries_.size()];
        entries_ = std::move(grown);
        head_ = 0;
    }
    size_t at = placeFor(bytes.size());
    while (at == SIZE_MAX) {
        // Grow while the bound allows: the bytes then move to the front, in order.
        const size_t wanted = std::min(limit_, std::max<size_t>(data_.size() * 2, (bytes_ + bytes.size()) * 2));
        if (wanted > data_.size() && bytes_ + bytes.size() <= wanted) {
            std::vector<uint8_t> grown(wanted);
            size_t offset = 0;
            for (size_t k = 0; k < count_; ++k) {
                Entry& e = entries_[(head_ + k) % entries_.size()];
                std::memcpy(grown.data() + offset, data_.data() + e.offset, e.size);
                e.offset = offset;
                offset += e.size;
            }
            data_ = std::move(grown);
        } else {
            dropOldest();
            cutByBytes_ = true;
        }
        at = placeFor(bytes.size());
    }
    std::memcpy(data_.data() + at, bytes.data(), bytes.size());
    entries_[(head_ + count_) % entries_.size()] = Entry{at, bytes.size(), width, height, counter, receivedMs};
    ++count_;
    bytes_ += bytes.size();
}

}  // namespace cx
