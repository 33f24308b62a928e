#include "foundation/run_dir_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "foundation/safe_files.h"

namespace qm {

std::string lockFileRefusal(const std::string& runDir, int error) {
    const std::string path = runDirLockPath(runDir);
    switch (error) {
        case ELOOP:
            return path +
                   " is a symbolic link, not Quillmoor's lock file: remove it and start again";
        case EMLINK:
            return path +
                   " is a hard link to another file, not Quillmoor's lock file: remove it and "
                   "start again";
        case EINVAL:
            return path + " is not a regular file: remove it and start again";
        default:
            return {};
    }
}

std::optional<RunDirLock> RunDirLock::acquire(const std::string& runDir, long& holder, int& error) {
    holder = 0;
    error = 0;
    // Close-on-exec: a program we start (the web-server tool) must not hold the lock
    // on after we are gone. A symbolic or hard link planted under the lock's name is
    // refused before anything is written (foundation/safe_files.h).
    const std::string path = runDirLockPath(runDir);
    const int fd = open_lock_file(path, 0644);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? 0 : errno;
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) holder = std::strtol(text, nullptr, 10);
        ::close(fd);
        return std::nullopt;
    }
    // Who holds it, for the message of a process that is refused.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return RunDirLock(fd);
}

RunDirLock::RunDirLock(RunDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RunDirLock& RunDirLock::operator=(RunDirLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RunDirLock::~RunDirLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qm
