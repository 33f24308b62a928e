#include "foundation/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/failure_actions.h"
#include "foundation/safe_files.h"

namespace qm {
namespace {

// Runs flush (fsync or syncfs) on folder opened as a directory. 0 or the error number.
int withFolder(const Text& folder, int (*flush)(int)) {
    const int fd = ::open(native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = flush(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

long long regularFileSize(const Text& path) {
    struct stat st {};
    if (path.empty() || ::stat(native_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

std::optional<ByteArray> readRegularFile(const Text& path) {
    const long long size = regularFileSize(path);
    if (size < 0) return std::nullopt;
    ByteArray bytes = read_file(path);
    // read_file gives nothing for a failed read as for an empty file.
    if (bytes.bytes.empty() && size > 0) return std::nullopt;
    return bytes;
}

// The operations as error numbers (0 for success), told as a Status below.
namespace {

int writePageFile(const Text& path, const ByteArray& data) {
    return write_file_replace(path, data, false);
}

int probePageFolder(const Text& folder) {
    struct stat st {};
    const std::string native = native_path(folder);
    if (folder.empty() || ::stat(native.c_str(), &st) != 0) return folder.empty() ? ENOENT : errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // access() would not see a read-only mount for root, nor a full inode table: only
    // creating a file tells.
    const int fd = ::open(native.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
    // File systems without O_TMPFILE: a named probe, removed again. Its name has the
    // form of a whole-file writer's temporary file, so one that a crash left behind is
    // tidied away with the others.
    const std::string probe = native + "/" + temporary_name("quillmoor-probe", ::getpid(), 0);
    ::unlink(probe.c_str());
    const int named = create_new_file(probe, 0600);
    if (named < 0) return errno;
    ::close(named);
    ::unlink(probe.c_str());
    return 0;
}

int syncPages(const Text& folder) {
    return withFolder(folder, ::syncfs);
}

int removeFile(const Text& path) {
    if (path.empty()) return ENOENT;
    return ::unlink(native_path(path).c_str()) == 0 ? 0 : errno;
}

int syncFolder(const Text& folder) {
    return withFolder(folder, ::fsync);
}

}  // namespace

Text parentFolder(const Text& path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    if (slash == Text::npos) return Text(".");
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

Status readRegularFile(const Text& path, ByteArray& out) {
    out = ByteArray();
    const long long size = regularFileSize(path);
    int error = 0;
    if (size < 0) {
        struct stat st {};
        error = path.empty() ? ENOENT
                : ::stat(native_path(path).c_str(), &st) != 0
                    ? errno
                    : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    } else {
        out = read_file(path);
        // read_file gives nothing for a failed read as for an empty file.
        if (out.bytes.empty() && size > 0) error = EIO;
    }
    if (error == 0) return Status::ok();
    // The run log tells a file that cannot be read without a reason.
    return Status::failure(path, failure_action::kReadFailed, Text(), error);
}

Status savePageFile(const Text& path, const ByteArray& data) {
    return Status::fromErrno(path, failure_action::kWriteFailed, writePageFile(path, data));
}

Status checkPageFolder(const Text& folder) {
    return Status::fromErrno(folder, failure_action::kCannotWrite, probePageFolder(folder));
}

Status flushPages(const Text& folder) {
    return Status::fromErrno(folder, failure_action::kWriteFailed, syncPages(folder));
}

Status deleteFile(const Text& path) {
    return Status::fromErrno(path, failure_action::kRemoveFailed, removeFile(path));
}

Status flushFolder(const Text& folder) {
    return Status::fromErrno(folder, failure_action::kWriteFailed, syncFolder(folder));
}

}  // namespace qm
