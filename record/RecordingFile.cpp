/*
 * Creates a recording file under a name no file has, then writes through a positional write
 * function at a logical offset. position_ is the next write's offset, end_ the logical size and
 * diskEnd_ the size on disk. Bytes the system refuses are kept in pending_ with their offsets and
 * retried in order before every later write and in the destructor. writeWhole makes sure the disk
 * file always ends with a whole write. keepRefused bounds the kept bytes; past that bound a write
 * is dropped and the offset stays put.
 */
#include "RecordingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace cx {

namespace {

constexpr int maxNumber = 1000;

// `wanted`, then "<stem>_2<ext>", "<stem>_3<ext>" ...
std::filesystem::path numbered(const std::filesystem::path& wanted, int n)
{
    std::filesystem::path name = wanted;
    // For "rec.avi", n 3 gives "rec_3.avi"; n 1 leaves the name as given.
    if (n > 1) name.replace_filename(wanted.stem().string() + "_" + std::to_string(n) + wanted.extension().string());
    return name;
}

}  // namespace

std::optional<std::filesystem::path> RecordingFile::freeName(const std::filesystem::path& wanted)
{
    const std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::nullopt;
    for (int n = 1; n <= maxNumber; ++n) {
        const std::filesystem::path name = numbered(wanted, n);
        struct stat st {};
        // Only ENOENT counts as free; lstat makes a dangling symlink count as taken, and other
        // errors skip that name.
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return std::nullopt;
}

std::unique_ptr<RecordingFile> RecordingFile::create(const std::filesystem::path& wanted, WriteFunction write)
{
    if (!write) write = [](int fd, const iovec* pieces, int count, off_t offset) { return ::pwritev(fd, pieces, count, offset); };
    for (int n = 1; n <= maxNumber; ++n) {
        const std::filesystem::path name = numbered(wanted, n);
        // O_CREAT with O_EXCL fails with EEXIST on any existing name, symlinks included, so only a
        // new file is opened.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return std::unique_ptr<RecordingFile>(new RecordingFile(fd, name, std::move(write)));
        // Any other error would hit every name alike, so the search ends.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

RecordingFile::RecordingFile(int fd, std::filesystem::path path, WriteFunction write)
    : fd_(fd), path_(std::move(path)), write_(std::move(write))
{
}

RecordingFile::~RecordingFile()
{
    // One last attempt; whatever the disk still refuses is lost with the object.
    retryPending();
    ::close(fd_);
}

bool RecordingFile::retryPending()
{
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        const std::span<const uint8_t> bytes[1] = {{p.bytes.data(), p.bytes.size()}};
        const size_t done = writeWhole(bytes, p.offset);
        pendingBytes_ -= done;
        if (done < p.bytes.size()) {
            p.bytes.erase(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(done));
            p.offset += static_cast<int64_t>(done);
            // Stops at the first short write, so later entries stay queued behind it and reach the
            // disk in order.
            return false;
        }
        pending_.erase(pending_.begin());
    }
    return true;
}

bool RecordingFile::write(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> one[1] = {{data, size}};
    return write(one);
}

int64_t RecordingFile::durableEnd() const
{
    int64_t end = end_;
    // The lowest offset still kept back, or end_.
    for (const Pending& p : pending_) end = std::min(end, p.offset);
    return end;
}

size_t RecordingFile::writeAt(std::span<const std::span<const uint8_t>> pieces, int64_t offset)
{
    size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    constexpr size_t maxPieces = 8;
    // Past 8 pieces, writes them one at a time and stops at the first short one, so `done` counts
    // only contiguous bytes.
    if (pieces.size() > maxPieces) {
        size_t done = 0;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const size_t n = writeAt(pieces.subspan(k, 1), offset + static_cast<int64_t>(done));
            done += n;
            if (n < pieces[k].size()) break;
        }
        return done;
    }
    size_t done = 0;
    while (done < total) {
        // The pieces from `done` on; a short write goes on where it stopped.
        iovec vectors[maxPieces];
        int count = 0;
        // With pieces of 8 and 100 bytes and 10 already done, the first is skipped and the second
        // resumes at its byte 2 for 98 bytes.
        size_t skip = done;
        for (const auto& p : pieces) {
            if (skip >= p.size()) {
                skip -= p.size();
                continue;
            }
            vectors[count++] = iovec{const_cast<uint8_t*>(p.data()) + skip, p.size() - skip};
            skip = 0;
        }
        const ssize_t n = write_(fd_, vectors, count, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        // Zero, or an error other than EINTR, ends the loop with what was written.
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

size_t RecordingFile::writeWhole(std::span<const std::span<const uint8_t>> pieces, int64_t offset)
{
    size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    size_t done = writeAt(pieces, offset);
    const int64_t reached = offset + static_cast<int64_t>(done);
    // Only a short write that grew the file is taken back; a short write inside existing bytes
    // keeps its effect.
    if (done < total && reached > diskEnd_) {
        // Taken back to where the file ended: the rest is kept or dropped
        // whole, and the file on disk ends with a whole write meanwhile.
        (void)::ftruncate(fd_, static_cast<off_t>(std::max(offset, diskEnd_)));
        // With diskEnd_ 1000, a 500-byte write at 900 that stops at 1200 is truncated to 1000, and
        // the first 100 bytes count as written.
        done = static_cast<size_t>(std::max<int64_t>(0, diskEnd_ - offset));
    }
    diskEnd_ = std::max(diskEnd_, offset + static_cast<int64_t>(done));
    return done;
}

bool RecordingFile::keepRefused(std::span<const std::span<const uint8_t>> pieces, size_t done)
{
    size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    if (done >= total) return true;
    // Over the bound nothing is kept, so the caller drops the whole write.
    if (pendingBytes_ + (total - done) > maxPendingBytes) return false;
    std::vector<uint8_t> rest;
    rest.reserve(total - done);
    size_t skip = done;
    for (const auto& p : pieces) {
        if (skip >= p.size()) {
            skip -= p.size();
            continue;
        }
        rest.insert(rest.end(), p.begin() + static_cast<std::ptrdiff_t>(skip), p.end());
        skip = 0;
    }
    // Copied because the caller's pieces are not owned; the rest starts `done` bytes past
    // position_, where this write began.
    pending_.push_back({position_ + static_cast<int64_t>(done), std::move(rest)});
    pendingBytes_ += total - done;
    return true;
}

bool RecordingFile::write(std::span<const std::span<const uint8_t>> pieces)
{
    size_t total = 0;
    for (const auto& p : pieces) total += p.size();
    // Earlier refused bytes go first, so a later write to the same offset
    // (a header patched at the end) is not overwritten by stale data.
    const bool clear = retryPending();
    // While older bytes are still pending, none of this write goes to disk; all of it is kept
    // behind them.
    const size_t done = clear ? writeWhole(pieces, position_) : 0;
    if (!keepRefused(pieces, done)) {
        // Dropped: the next write takes its place.
        ++droppedWrites_;
        dropping_ = true;
        return false;
    }
    dropping_ = false;
    // Kept bytes count as written, so the offset moves past the whole write.
    position_ += static_cast<int64_t>(total);
    if (position_ > end_) end_ = position_;
    return true;
}

void RecordingFile::cutAt(int64_t end)
{
    for (auto p = pending_.begin(); p != pending_.end();) {
        // A pending run at 900 with 200 bytes and an end of 1000 keeps 100; runs wholly past the
        // end are erased.
        const int64_t over = p->offset + static_cast<int64_t>(p->bytes.size()) - end;
        if (over <= 0) {
            ++p;
            continue;
        }
        const auto drop = static_cast<size_t>(std::min<int64_t>(over, static_cast<int64_t>(p->bytes.size())));
        pendingBytes_ -= drop;
        p->bytes.resize(p->bytes.size() - drop);
        p = p->bytes.empty() ? pending_.erase(p) : p + 1;
    }
    // Only what is on disk past the end goes: truncating beyond it would
    // fill the file with zeros up to `end`.
    if (end < diskEnd_) (void)::ftruncate(fd_, static_cast<off_t>(end));
    diskEnd_ = std::min(diskEnd_, end);
    end_ = std::min(end_, end);
    // Later writes continue at the new end.
    position_ = end_;
}

int64_t RecordingFile::seek(int64_t offset, int whence)
{
    int64_t target = -1;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = position_ + offset;
    else if (whence == SEEK_END)
        target = end_ + offset;
    // An unknown whence leaves target at -1 and is refused like a negative offset.
    if (target < 0) return -EINVAL;
    position_ = target;
    return position_;
}

}  // namespace cx
