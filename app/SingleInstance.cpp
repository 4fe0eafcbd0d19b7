/*
 * Takes a non-blocking exclusive flock on a read-only descriptor of the program folder and keeps
 * that descriptor open for the object's life; closing it in the destructor releases the lock.
 */
#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cx {

SingleInstance::SingleInstance(const std::filesystem::path& programFolder, LockFunction lock)
{
    if (lock == nullptr) lock = ::flock;
    // A folder cannot be opened for writing, but flock takes it read-only.
    fd_ = ::open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("cannot open the folder: ") + std::strerror(errno);
        return;
    }
    int rc;
    // Retried only on EINTR. EWOULDBLOCK means another holder exists; any other errno is kept as
    // an error.
    do {
        rc = lock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return;
    if (errno == EWOULDBLOCK) another_ = true;
    else error_ = std::string("cannot lock the folder: ") + std::strerror(errno);
}

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace cx
