#include "foundation/run_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace qm {

std::string runDirLockPath(const std::string& runDir) {
    return runDir + (runDir.empty() || runDir.back() != '/' ? "/" : "") + "quillmoor.lock";
}

std::optional<RunDirLock> RunDirLock::acquire(const std::string& runDir, long& holder, int& error) {
    holder = 0;
    error = 0;
    // O_CLOEXEC: a program we start (the web-server tool) must not hold the lock on
    // after we are gone.
    const std::string path = runDirLockPath(runDir);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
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
