#pragma once
// A disk that refuses recording writes (ENOSPC) as a full one does: the
// next `n` write calls, or every one while it is set full. The state is
// shared with the write function, which may outlive this object in a
// recorder.

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "RecordingFile.h"

namespace cx::test {

class RefusingDisk {
public:
    RecordingFile::WriteFunction function() const
    {
        return [state = state_](int fd, const iovec* pieces, int count, off_t offset) -> ssize_t {
            if (state->full.load() || state->toRefuse.load() > 0) {
                if (state->toRefuse.load() > 0) --state->toRefuse;
                ++state->refused;
                errno = ENOSPC;
                return -1;
            }
            return ::pwritev(fd, pieces, count, offset);
        };
    }
    // Refuses the next `n` writes.
    void refuse(int n) { state_->toRefuse = n; }
    void setFull(bool full) { state_->full = full; }
    int refused() const { return state_->refused.load(); }
    int stillToRefuse() const { return state_->toRefuse.load(); }

private:
    struct State {
        std::atomic<bool> full{false};
        std::atomic<int> toRefuse{0};
        std::atomic<int> refused{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace cx::test
