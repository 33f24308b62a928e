#include "foundation/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
    // Asked of the kernel without making a file: the permission check of a create with
    // the effective ids (ACLs, an immutable folder, a read-only mount, which it reports
    // for root too), then a free inode. A probe file made and removed again would free
    // an inode for every site of every pass; on ext4 without a journal each later
    // create in that inode group skips the recently freed ones, one by one, for a
    // minute or more.
    if (::faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct statvfs space {};
    // A file system that counts no inodes (f_files 0) makes them as needed.
    if (::statvfs(native.c_str(), &space) == 0 && space.f_files > 0 && space.f_favail == 0)
        return ENOSPC;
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
