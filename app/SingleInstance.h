#pragma once
// One running copy per program folder: an exclusive lock on the folder
// itself, held until the process ends. Two folders (the user's window and
// a recorder service) run side by side; a second start in the same folder,
// by any user, sees the first. Nothing is written into the folder.
//
// The lock fails closed: a folder that cannot be opened or a lock the file
// system refuses (no locks on a network share, ENOLCK) is an error of its
// own, never taken for "nobody else is here" (two copies would record into
// one folder) nor for "another copy runs".

#include <filesystem>
#include <string>

namespace cx {

class SingleInstance {
public:
    // flock(2) or a stand-in with its contract (tests).
    using LockFunction = int (*)(int fd, int operation);

    // Tries to take the lock on `programFolder`.
    explicit SingleInstance(const std::filesystem::path& programFolder, LockFunction lock = nullptr);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another process holds the lock.
    bool anotherRunning() const { return another_; }
    // Why the lock could not be taken for a reason other than another
    // holder; empty when it is held or another holds it.
    const std::string& error() const { return error_; }
    bool held() const { return !another_ && error_.empty(); }

private:
    int fd_ = -1;
    bool another_ = false;
    std::string error_;
};

}  // namespace cx
