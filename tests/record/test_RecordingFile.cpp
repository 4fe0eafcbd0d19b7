// The file under a recording on a disk that refuses writes: bytes kept for
// a retry within the budget, a write past it dropped whole, never a hole.
#include <gtest/gtest.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "RecordingFile.h"
#include "support/Bytes.h"
#include "support/RefusingDisk.h"
#include "support/TempFolder.h"

using namespace cx;
using namespace cx::test;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> joined(std::initializer_list<const std::vector<uint8_t>*> parts)
{
    std::vector<uint8_t> all;
    for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
}

}  // namespace

TEST(RecordingFile, AWriteDroppedPastTheBudgetMovesNothingOn)
{
    TempFolder folder;
    RefusingDisk disk;
    auto file = RecordingFile::create(folder.path() / "r.avi", disk.function());
    const std::vector<uint8_t> a(1000, 'a'), half(RecordingFile::maxPendingBytes / 2 + 1, 'b'), c(1000, 'c');
    ASSERT_TRUE(file->write(a.data(), a.size()));
    disk.setFull(true);
    EXPECT_TRUE(file->write(half.data(), half.size()));  // kept for a retry
    EXPECT_FALSE(file->dropping());
    EXPECT_FALSE(file->write(half.data(), half.size()));  // past the budget
    EXPECT_TRUE(file->dropping());
    EXPECT_EQ(file->droppedWrites(), 1);
    EXPECT_EQ(file->size(), static_cast<int64_t>(a.size() + half.size())) << "the offset stays after the last whole write";
    EXPECT_EQ(file->durableEnd(), static_cast<int64_t>(a.size()));
    disk.setFull(false);
    EXPECT_TRUE(file->write(c.data(), c.size()));  // in the dropped one's place
    EXPECT_FALSE(file->dropping());
    const fs::path path = file->path();
    file.reset();
    EXPECT_EQ(fileBytes(path), joined({&a, &half, &c}));
}

// A disk that takes part of a write and then refuses: the part is taken
// back, so the file on disk ends with the last whole write until the rest
// goes out with it.
TEST(RecordingFile, AShortWriteOnAFullDiskIsTakenBack)
{
    TempFolder folder;
    bool full = false;
    bool tookSome = false;
    auto write = [&](int fd, const iovec* pieces, int count, off_t offset) -> ssize_t {
        if (!full) return ::pwritev(fd, pieces, count, offset);
        // Room for a few bytes only, then none.
        if (tookSome) {
            errno = ENOSPC;
            return -1;
        }
        tookSome = true;
        return ::pwrite(fd, pieces[0].iov_base, 3, offset);
    };
    auto file = RecordingFile::create(folder.path() / "r.avi", write);
    const std::vector<uint8_t> a(100, 'a'), b(100, 'b');
    ASSERT_TRUE(file->write(a.data(), a.size()));
    full = true;
    EXPECT_TRUE(file->write(b.data(), b.size()));
    EXPECT_EQ(fs::file_size(file->path()), a.size()) << "no half write at the end";
    EXPECT_EQ(file->pendingBytes(), b.size());
    full = false;
    EXPECT_TRUE(file->retryPending());
    EXPECT_EQ(fileBytes(file->path()), joined({&a, &b}));
}

// A muxer's unit cut back while the disk is still behind: the file on disk
// keeps what it had, never grows zeros up to the cut, and the kept bytes
// before the cut still go out when the disk takes writes again.
TEST(RecordingFile, ACutWhileTheDiskIsBehindAddsNoZeros)
{
    TempFolder folder;
    RefusingDisk disk;
    auto file = RecordingFile::create(folder.path() / "r.mkv", disk.function());
    const std::vector<uint8_t> a(1000, 'a'), b(4000, 'b'), c(RecordingFile::maxPendingBytes, 'c');
    ASSERT_TRUE(file->write(a.data(), a.size()));
    disk.setFull(true);
    ASSERT_TRUE(file->write(b.data(), b.size()));  // kept
    const int64_t whole = file->size();
    ASSERT_TRUE(file->write(a.data(), a.size()));   // the next unit's first part, kept
    EXPECT_FALSE(file->write(c.data(), c.size()));  // its second part, dropped
    file->cutAt(whole);
    EXPECT_EQ(fs::file_size(file->path()), a.size()) << "nothing past what the disk took";
    disk.setFull(false);
    EXPECT_TRUE(file->retryPending());
    const fs::path path = file->path();
    file.reset();
    EXPECT_EQ(fileBytes(path), joined({&a, &b}));
}
