#include "site/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "foundation/safe_files.h"

extern char** environ;

namespace qm {

namespace {

using Steady = std::chrono::steady_clock;

// How often a wait without a process descriptor looks at the child.
constexpr int kPollFallbackMs = 20;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The spawn's file actions and attributes for one launch.
class SpawnSetup {
  public:
    SpawnSetup() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        attrOk_ = posix_spawnattr_init(&attr_) == 0;
    }
    ~SpawnSetup() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
        if (attrOk_) posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The tool's standard output becomes outFd (opened here, not by the child).
    bool prepare(int outFd) {
        if (!ok_ || !attrOk_) return false;
        if (posix_spawn_file_actions_adddup2(&actions_, outFd, 1) != 0) return false;
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
        const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return posix_spawnattr_setflags(&attr_, flags) == 0 &&
               posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &defaults) == 0;
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attr_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool ok_ = false;
    bool attrOk_ = false;
};

int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// waitpid without blocking: true once the child has been reaped into status.
bool reaped(pid_t pid, int& status) {
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r == 0) return false;
        if (errno != EINTR) {
            status = -1;
            return true;
        }
    }
}

void drain(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
}

// The tool's output file: made new at path, read back through its own descriptor, and
// its name removed when the run is over, while the name still leads to it (a name
// someone swapped in meanwhile is left alone).
class OutputFile {
  public:
    explicit OutputFile(const std::string& path) : path_(path), fd_(recreate_file(path, 0644)) {}
    ~OutputFile() {
        if (fd_ < 0) return;
        struct stat mine {};
        struct stat named {};
        if (fstat(fd_, &mine) == 0 && lstat(path_.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            unlink(path_.c_str());
        close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int get() const { return fd_; }

    // Everything in the file, from its start.
    std::string contents() const {
        std::string bytes;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes;
    }

  private:
    std::string path_;
    int fd_;
};

}  // namespace

ToolExit runToolToFile(const std::vector<std::string>& argv, const std::string& outPath,
                       std::stop_token stop, std::chrono::milliseconds grace) {
    ToolExit result;
    if (stop.stop_requested()) {
        result.stopped = true;
        return result;
    }
    if (argv.empty() || argv[0].empty() || outPath.empty()) return result;
    const OutputFile out(outPath);
    if (out.get() < 0) {
        result.error = errno;
        result.outputFailed = true;
        return result;
    }
    SpawnSetup setup;
    if (!setup.prepare(out.get())) return result;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Wakes the wait below when stop is requested. Declared before the callback, so the
    // callback is gone before the descriptor is closed.
    const FileDescriptor wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return result;
    const std::stop_callback onStop(stop, [fd = wake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    });

    pid_t pid = 0;
    const bool searchPath = argv[0].find('/') == std::string::npos;
    const int rc =
        searchPath
            ? posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ)
            : posix_spawn(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ);
    if (rc != 0) {
        result.error = rc;
        return result;
    }

    // The process descriptor becomes readable when the child ends; without one (an old
    // kernel) the child is looked at every few milliseconds.
    const FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    int status = 0;
    bool termSent = false;
    Steady::time_point killAt{};
    while (true) {
        if (process.get() < 0 && reaped(pid, status)) break;
        int timeout = process.get() < 0 ? kPollFallbackMs : -1;
        if (termSent) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Steady::now());
            const int leftMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
        }
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {process.get(), POLLIN, 0}};
        const int ready = poll(fds, process.get() < 0 ? 1 : 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        // The group is signalled only while its leader is not reaped yet, so its id
        // cannot belong to another process.
        if ((fds[0].revents & POLLIN) != 0) {
            drain(wake.get());
            if (!termSent) {
                kill(-pid, SIGTERM);
                termSent = true;
                result.stopped = true;
                killAt = Steady::now() + grace;
            }
        }
        if (process.get() >= 0 && (fds[1].revents & POLLIN) != 0) break;
        if (termSent && Steady::now() >= killAt) {
            kill(-pid, SIGKILL);
            break;
        }
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // Reaped by the fallback loop already, or lost: status holds what is known.
            break;
        }
    }
    result.status = status < 0 ? -1 : exitStatus(status);
    result.output = out.contents();
    return result;
}

}  // namespace qm
