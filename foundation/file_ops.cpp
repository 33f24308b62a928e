// TextKit: paths, files and folders on the POSIX file system. Paths arrive as GBK
// texts and are converted to UTF-8 (native_path) right before each system call.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "foundation/gbk_codec.h"
#include "foundation/safe_files.h"
#include "foundation/text_kit.h"

namespace qm {
namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool has_wildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Only "*" and "?" are wildcards in our patterns; "[" and "\" are taken literally.
std::string literal_brackets(const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size());
    for (char c : pattern) {
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool matches(const std::string& pattern, const char* name) {
    return fnmatch(pattern.c_str(), name, 0) == 0;
}

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Splits a native path into its folder ("." when none) and last component.
void split_last(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    // Built with assign(count, char): GCC 12 at -O3 warns falsely (-Wrestrict) when a
    // string literal is assigned here.
    if (slash == std::string::npos) {
        folder.assign(1, '.');
        name = path;
    } else {
        if (slash == 0) {
            folder.assign(1, '/');
        } else {
            folder = path.substr(0, slash);
        }
        name = path.substr(slash + 1);
    }
}

// Calls visit(dir fd, entry name) for each entry of folder whose name matches the
// wildcard pattern, "." and ".." excluded, in the order the folder lists them, until
// visit returns false.
template <typename Visit>
void for_each_match(const std::string& folder, const std::string& pattern, Visit visit) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string glob = literal_brackets(pattern);
    while (const dirent* entry = readdir(dir)) {
        if (is_dot_entry(entry->d_name) || !matches(glob, entry->d_name)) continue;
        if (!visit(dirfd(dir), entry->d_name)) break;
    }
    closedir(dir);
}

bool write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Empties the folder open as dirFd, depth first, never following symbolic links:
// a link is removed itself. Returns 0, or the first error met (it carries on with the
// rest all the same).
int empty_folder(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(dirFd);
        return error;
    }
    int first = 0;
    auto keep = [&first](int error) {
        if (first == 0) first = error;
    };
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (is_dot_entry(name)) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            keep(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                keep(errno);
            else if (const int error = empty_folder(sub); error != 0)
                keep(error);
            if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) keep(errno);
        } else if (unlinkat(dirfd(dir), name, 0) != 0) {
            keep(errno);
        }
    }
    closedir(dir);
    return first;
}

}  // namespace

std::string native_path(const Text& path) {
    return gbk_to_utf8(path);
}

Text text_path(const std::string& native) {
    return utf8_to_gbk(native);
}

Text join_path(const Text& a, const Text& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    Text out;
    out.reserve(a.size() + 1 + b.size());
    out.append(a).append(kPathSeparator).append(b);
    return out;
}

Text run_directory() {
    std::string dir;
    if (const char* forced = std::getenv("QUILLMOOR_RUN_DIR"); forced && *forced) {
        dir = forced;
    } else {
        char buf[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return {};
        dir.assign(buf, static_cast<std::size_t>(n));
        const std::size_t slash = dir.rfind('/');
        if (slash == std::string::npos) return Text(1, '.');
        dir.resize(slash);
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return Text(1, '/');
    return text_path(dir);
}

bool make_directory(const Text& path) {
    if (path.empty()) return false;
    return mkdir(native_path(path).c_str(), 0777) == 0;
}

bool remove_directory(const Text& path) {
    return remove_directory_status(path) == 0;
}

int remove_directory_status(const Text& path) {
    std::size_t skip = 0;
    while (skip < path.size() && path[skip] == ' ') ++skip;
    std::string native = native_path(path.substr(skip));
    // A trailing "/" would make the system follow a symbolic link: strip it.
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty() || native == "/") return EINVAL;
    // "." and ".." cannot be removed by name; emptying them first would only lose data.
    std::string folder;
    std::string name;
    split_last(native, folder, name);
    if (name == "." || name == "..") return EINVAL;
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    char resolved[PATH_MAX];
    if (realpath(native.c_str(), resolved) != nullptr && std::string(resolved) == "/") {
        return EINVAL;
    }
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int emptied = empty_folder(fd);
    if (rmdir(native.c_str()) == 0) return 0;
    // What kept the folder from emptying says more than "not empty".
    return emptied != 0 ? emptied : errno;
}

bool copy_file(const Text& source, const Text& target) {
    if (source.empty() || target.empty()) return false;
    return copy_file_replace(native_path(source), native_path(target), false) == 0;
}

bool delete_file(const Text& path) {
    if (path.empty()) return false;
    return unlink(native_path(path).c_str()) == 0;
}

namespace {

// The status of the first entry matching path (wildcards in the last component),
// following a symbolic link when its target exists.
bool first_match(const Text& path, struct stat& st) {
    if (path.empty()) return false;
    const std::string native = native_path(path);
    std::string folder;
    std::string name;
    split_last(native, folder, name);
    if (!has_wildcard(name)) return stat(native.c_str(), &st) == 0;
    bool found = false;
    for_each_match(folder, name, [&](int dirFd, const char* entry) {
        found = fstatat(dirFd, entry, &st, 0) == 0 ||
                fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) == 0;
        return !found;
    });
    return found;
}

}  // namespace

bool file_exists(const Text& path) {
    struct stat st {};
    return first_match(path, st);
}

int file_size(const Text& path) {
    struct stat st {};
    if (!first_match(path, st)) return -1;
    if (S_ISDIR(st.st_mode)) return 0;  // folders have no size of their own
    // The low 32 bits, as the size was always reported.
    return static_cast<int>(static_cast<std::uint32_t>(st.st_size));
}

ByteArray read_file(const Text& path) {
    if (path.empty()) return {};
    // Only regular files are read: opening a named pipe would wait for a writer for
    // ever, and a device such as /dev/zero never ends. O_NONBLOCK makes the open of a
    // pipe return at once; it changes nothing for a regular file.
    Fd fd(open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return {};
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::string data;
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return ByteArray(std::move(data));
}

bool write_file(const Text& path, std::initializer_list<ByteArray> parts) {
    if (path.empty()) return false;
    // Through a new file renamed into place: a link at path is replaced, never
    // written through (foundation/safe_files.h).
    ByteArray whole;
    for (const ByteArray& part : parts) whole.bytes += part.bytes;
    return write_file_replace(path, whole, false) == 0;
}

bool write_file(const Text& path, const ByteArray& data) {
    return write_file(path, {data});
}

bool write_file_whole(const Text& path, const ByteArray& data) {
    return write_file_replace(path, data, true) == 0;
}

int write_file_replace(const Text& path, const ByteArray& data, bool flush) {
    if (path.empty()) return ENOENT;
    const std::string target = native_path(path);
    // A new hidden file beside the target (mode 0666 less the umask), never one that
    // was there: the rename then replaces whatever is at path, a link included.
    std::string temp;
    const int raw = create_temporary_beside(target, temp);
    if (raw < 0) return errno;
    Fd fd(raw);
    int error = 0;
    if (!write_all(fd.get(), data.bytes) || (flush && fsync(fd.get()) != 0)) error = errno;
    if (!fd.close() && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) unlink(temp.c_str());
    return error;
}

int remove_stale_temporaries(const Text& folder) {
    if (folder.empty()) return 0;
    const pid_t self = getpid();
    int removed = 0;
    for_each_match(native_path(folder), kTemporaryNamePattern, [&](int dirFd, const char* entry) {
        pid_t writer = 0;
        if (!parse_temporary_name(entry, writer)) return true;
        // Our own writers are done by the time a folder is tidied; another process's
        // only when it no longer runs.
        if (writer != self && (kill(writer, 0) == 0 || errno == EPERM)) return true;
        struct stat st {};
        if (fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            unlinkat(dirFd, entry, 0) == 0)
            ++removed;
        return true;
    });
    return removed;
}

TextList list_files(const Text& folder, const Text& pattern, bool with_folder) {
    TextList files;
    if (folder.empty()) return files;
    const Text base = folder.back() == '/' ? folder : folder + "/";
    for_each_match(native_path(folder), native_path(pattern), [&](int dirFd, const char* entry) {
        struct stat st {};
        // Folders (and links to folders) are skipped; a dangling link counts as a file.
        if (fstatat(dirFd, entry, &st, 0) == 0 && S_ISDIR(st.st_mode)) return true;
        const Text name = text_path(entry);
        files.push_back(with_folder ? base + name : name);
        process_events();
        return true;
    });
    return files;
}

}  // namespace qm
