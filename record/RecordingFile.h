#pragma once
// The file under a recording: created without replacing anything, written
// at explicit offsets, and tolerant of failed writes.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cx {

class RecordingFile {
public:
    // pwritev(2) by default; tests put failures in here.
    using WriteFunction = std::function<ssize_t(int fd, const iovec* pieces, int count, off_t offset)>;

    // Creates `wanted`, or when a file of that name exists the first free
    // name among "<stem>_2<ext>", "<stem>_3<ext>" ... An existing file is
    // never opened. Null when no file could be created.
    static std::unique_ptr<RecordingFile> create(const std::filesystem::path& wanted, WriteFunction write = {});
    // The name create would give a file now, without making it: the first
    // of those names no file has, in a folder this process may write in.
    // Nothing when there is none.
    static std::optional<std::filesystem::path> freeName(const std::filesystem::path& wanted);
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes at the current offset and moves it on. Bytes the system refuses
    // (a full disk, an I/O error) are kept and written again before later
    // writes, so one failed write does not cost the rest of the file. Past
    // `maxPendingBytes` the write is dropped: false, and the offset stays
    // where it was, so the next write goes where this one should have and
    // the file holds no hole.
    bool write(const uint8_t* data, size_t size);
    // The same for pieces that follow each other in the file (a chunk's
    // head, the picture the camera sent, a pad byte): one system call
    // without copying them together first.
    bool write(std::span<const std::span<const uint8_t>> pieces);
    // lseek semantics on the logical file (which includes bytes kept back).
    int64_t seek(int64_t offset, int whence);
    int64_t size() const { return end_; }

    // Writes the kept-back bytes; true when none remain.
    bool retryPending();
    size_t pendingBytes() const { return pendingBytes_; }
    // Where the bytes on disk stop being the file's whole prefix: the first
    // kept-back byte, or the end when none is kept.
    int64_t durableEnd() const;
    // Ends the file at `end`: bytes after it go, on disk and kept back (a
    // muxer's unit cut in the middle by a dropped write).
    void cutAt(int64_t end);
    // Writes dropped so far (past maxPendingBytes).
    int droppedWrites() const { return droppedWrites_; }
    // The last write was dropped: frames are being lost.
    bool dropping() const { return dropping_; }

    // Per recording; sixteen cameras on a full disk keep at most 128 MiB.
    static constexpr size_t maxPendingBytes = size_t{8} << 20;

private:
    RecordingFile(int fd, std::filesystem::path path, WriteFunction write);
    // writeAt, but a short write that made the file longer is taken back to
    // its old end: the file on disk always ends with a whole write.
    size_t writeWhole(std::span<const std::span<const uint8_t>> pieces, int64_t offset);
    // Writes what it can at `offset`; returns the bytes written.
    size_t writeAt(std::span<const std::span<const uint8_t>> pieces, int64_t offset);
    // Keeps what the system refused of `pieces` past their first `done`
    // bytes; false when that would pass maxPendingBytes (nothing is kept).
    bool keepRefused(std::span<const std::span<const uint8_t>> pieces, size_t done);

    struct Pending {
        int64_t offset;
        std::vector<uint8_t> bytes;
    };
    int fd_;
    std::filesystem::path path_;
    WriteFunction write_;
    int64_t position_ = 0;
    int64_t end_ = 0;
    int64_t diskEnd_ = 0;  // the file's size on disk
    std::vector<Pending> pending_;
    size_t pendingBytes_ = 0;
    int droppedWrites_ = 0;
    bool dropping_ = false;
};

}  // namespace cx
