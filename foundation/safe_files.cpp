#include "foundation/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qm {
namespace {

std::atomic<unsigned> gTempCounter{0};

int create_exclusive(const std::string& path, int access, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// False with errno set when the bytes could not all be written.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies everything from in to out. 0 or the error number.
int copy_bytes(int in, int out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (!write_all(out, buffer, static_cast<std::size_t>(n))) return errno;
    }
}

}  // namespace

int create_new_file(const std::string& path, mode_t mode) {
    return create_exclusive(path, O_WRONLY, mode);
}

int create_temporary_beside(const std::string& target, std::string& temp, mode_t mode) {
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) {
        errno = EISDIR;
        return -1;
    }
    const std::string prefix = target.substr(0, target.size() - name.size());
    // The process id keeps two programs apart, the counter two writers of one program;
    // a name that is taken (by anything) is passed over, never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + temporary_name(name, ::getpid(), gTempCounter.fetch_add(1));
        const int fd = create_exclusive(temp, O_WRONLY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string temporary_name(std::string_view name, pid_t writer, unsigned counter) {
    std::string temp = ".";
    temp.append(name).append(".tmp").append(std::to_string(writer));
    temp.append(".").append(std::to_string(counter));
    return temp;
}

bool parse_temporary_name(std::string_view name, pid_t& writer) {
    const std::size_t tmp = name.rfind(".tmp");
    if (name.size() < 2 || name[0] != '.' || tmp == std::string_view::npos || tmp < 2) return false;
    const std::size_t dot = name.find('.', tmp + 4);
    if (dot == std::string_view::npos || dot == tmp + 4 || dot + 1 == name.size()) return false;
    long long pid = 0;
    for (std::size_t i = tmp + 4; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 4194304) return false;
        pid = pid * 10 + (name[i] - '0');
    }
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    if (pid <= 0) return false;
    writer = static_cast<pid_t>(pid);
    return true;
}

int recreate_file(const std::string& path, mode_t mode) {
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return create_exclusive(path, O_RDWR, mode);
}

int open_lock_file(const std::string& path, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // No O_TRUNC: a file that turns out to be someone else's is refused untouched.
    // O_NONBLOCK keeps a named pipe planted there from blocking the open.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (!S_ISREG(st.st_mode))
        refusal = EINVAL;
    else if (st.st_nlink != 1)
        refusal = EMLINK;
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

int copy_file_replace(const std::string& source, const std::string& target, bool flush) {
    if (source.empty() || target.empty()) return ENOENT;
    // Only a regular file is copied: a named pipe would block, a device never end.
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    std::string temp;
    const int out = create_temporary_beside(target, temp);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = copy_bytes(in, out);
    ::close(in);
    // The copy carries the source's permissions (never its set-id bits).
    if (error == 0 && ::fchmod(out, st.st_mode & 0777) != 0) error = errno;
    if (error == 0 && flush && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

}  // namespace qm
