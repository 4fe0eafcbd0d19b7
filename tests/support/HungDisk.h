#pragma once
// A disk that hangs: once armed, every recording write of the engine waits
// until released, so a camera sits in its write holding its recording's
// lock. Released when this object goes, whatever the test did.

#include <sys/uio.h>

#include "Engine.h"
#include "support/Hang.h"

namespace cx::test {

class HungDisk : public Hang {
public:
    explicit HungDisk(Engine& engine)
    {
        engine.setRecordingWriteFunction([wait = waiter()](int fd, const iovec* pieces, int count, off_t offset) {
            wait();
            return ::pwritev(fd, pieces, count, offset);
        });
    }
    // Writes that have hung so far.
    int hungWrites() const { return hung(); }
};

}  // namespace cx::test
