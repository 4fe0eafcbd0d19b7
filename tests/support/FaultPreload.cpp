// Faults for the real program, loaded into it with LD_PRELOAD by the
// end-to-end tests, where no seam of the engine reaches:
//   CX_FAULT_FLOCK_ERRNO=N   every flock fails with errno N (a file system
//                            without locks: ENOLCK on a network share)
//   CX_FAULT_HANG_WRITES=F   while the file F exists, every recording write
//                            (pwritev) waits: a hung disk
// Without the variables both calls are the C library's own.
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void waitWhileHung()
{
    const char* marker = std::getenv("CX_FAULT_HANG_WRITES");
    if (marker == nullptr) return;
    while (::access(marker, F_OK) == 0) ::usleep(1000);
}

}  // namespace

extern "C" {

int flock(int fd, int operation)
{
    if (const char* error = std::getenv("CX_FAULT_FLOCK_ERRNO")) {
        errno = std::atoi(error);
        return -1;
    }
    static const auto real = next<int (*)(int, int)>("flock");
    return real(fd, operation);
}

ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset)
{
    waitWhileHung();
    static const auto real = next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
    return real(fd, pieces, count, offset);
}

ssize_t pwritev64(int fd, const iovec* pieces, int count, off64_t offset)
{
    waitWhileHung();
    static const auto real = next<ssize_t (*)(int, const iovec*, int, off64_t)>("pwritev64");
    return real(fd, pieces, count, offset);
}
}
