// The real file system: POSIX calls.
#include "foundation/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/gbk_literals.h"
#include "foundation/safe_files.h"

namespace qm {
namespace {

// Builds a failure whose what is the path passed through gbk. An error number of 0 becomes EIO, so
// a failure never carries a success code.
Status failed(const std::string& path, const Text& action, int error) {
    return Status::fromErrno(gbk(path), action, error == 0 ? EIO : error);
}

// Each failure picks one of these action texts by what was attempted. So a failed truncate or
// close reports the write action, and a failed size reports the read action.
const Text& readAction() {
    return QM_GBK("读取失败");
}
const Text& writeAction() {
    return QM_GBK("写入失败");
}
const Text& removeAction() {
    return QM_GBK("删除失败");
}
const Text& createAction() {
    return QM_GBK("创建失败");
}
const Text& flushAction() {
    return QM_GBK("刷新失败");
}
const Text& renameAction() {
    return QM_GBK("重命名失败");
}

// Owns one descriptor plus the path it was opened under; the path is used only in error messages.
class PosixFile : public FileHandle {
  public:
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // A short pread is continued at offset + got until size bytes arrive or end of file (n == 0).
    // So got < size only at end of file. Example: size 100 with 60 bytes left gives 60, then 0:
    // got = 60, status ok. On an error, got keeps the bytes already read.
    Status read(std::uint64_t offset, char* out, std::size_t size, std::size_t& got) override {
        got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, out + got, size - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failed(path_, readAction(), errno);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return Status::ok();
    }

    // Loops like read. A zero-byte pwrite with data still left is reported as EIO so the loop
    // cannot spin. Empty data writes nothing and succeeds.
    Status write(std::uint64_t offset, std::string_view data) override {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failed(path_, writeAction(), n == 0 ? EIO : errno);
            done += static_cast<std::size_t>(n);
        }
        return Status::ok();
    }

    Status truncate(std::uint64_t size) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
            return failed(path_, writeAction(), errno);
        return Status::ok();
    }

    Status size(std::uint64_t& out) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return failed(path_, readAction(), errno);
        out = static_cast<std::uint64_t>(st.st_size);
        return Status::ok();
    }

    Status sync() override {
        return ::fsync(fd_) == 0 ? Status::ok() : failed(path_, flushAction(), errno);
    }

    Status syncData() override {
        return ::fdatasync(fd_) == 0 ? Status::ok() : failed(path_, flushAction(), errno);
    }

    // A second close fails with EBADF without calling ::close, and the destructor skips a
    // descriptor of -1.
    Status close() override {
        if (fd_ < 0) return failed(path_, writeAction(), EBADF);
        const int rc = ::close(fd_);
        fd_ = -1;
        // The descriptor is gone even when close reports an error (EINTR included).
        return rc == 0 ? Status::ok() : failed(path_, writeAction(), errno);
    }

  private:
    int fd_;
    std::string path_;
};

// Refuses anything but a regular file behind fd (closing it). 0 or the error number.
int requireRegular(int fd) {
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    if (error != 0) ::close(fd);
    return error;
}

// Runs flush (fsync or syncfs) on path opened read-only. 0 or the error number.
int flushPath(const std::string& path, int extraFlags, int (*flush)(int)) {
    // O_NONBLOCK keeps the open from hanging on a named pipe. With O_DIRECTORY, anything but a
    // folder fails with ENOTDIR. The flush's errno is taken before close can change it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
    if (fd < 0) return errno;
    const int error = flush(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Everything but a regular file or a folder, links included when given lstat-style modes, maps to
// Other.
EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

class PosixFileSystem : public FileSystem {
  public:
    Status openFile(const std::string& path, OpenMode mode,
                    std::unique_ptr<FileHandle>& out) override {
        // The mode only adds access and creation flags. 0644 passed to open matters only with
        // O_CREAT.
        int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        switch (mode) {
            case OpenMode::Read:
                flags |= O_RDONLY;
                break;
            case OpenMode::ReadWrite:
                flags |= O_RDWR;
                break;
            case OpenMode::ReadWriteCreate:
                flags |= O_RDWR | O_CREAT;
                break;
            case OpenMode::CreateNew:
                flags |= O_RDWR | O_CREAT | O_EXCL;
                break;
        }
        // The two creating modes report the create action even when the open fails on an existing
        // file. ReadWrite reports the read action.
        const bool creates = mode == OpenMode::ReadWriteCreate || mode == OpenMode::CreateNew;
        const Text& action = creates ? createAction() : readAction();
        // An empty path is refused with ENOENT before any system call.
        if (path.empty()) return failed(path, action, ENOENT);
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0) return failed(path, action, errno);
        // O_NONBLOCK only kept a named pipe from blocking the open.
        if (const int error = requireRegular(fd); error != 0) return failed(path, action, error);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The handle takes ownership of the descriptor, so from here it is closed by PosixFile
        // alone.
        out = std::make_unique<PosixFile>(fd, path);
        return Status::ok();
    }

    Status createTemporaryBeside(const std::string& target, std::string& temp,
                                 std::unique_ptr<FileHandle>& out) override {
        // A failure is reported under target's path. The handle carries temp, so its later errors
        // name the temporary file.
        const int fd = create_temporary_beside(target, temp, 0644);
        if (fd < 0) return failed(target, createAction(), errno);
        out = std::make_unique<PosixFile>(fd, temp);
        return Status::ok();
    }

    Status readFile(const std::string& path, std::string& out) override {
        out.clear();
        if (path.empty()) return failed(path, readAction(), ENOENT);
        // Without O_NOFOLLOW a link is followed to its target. O_NONBLOCK keeps a pipe from
        // blocking the open until requireRegular rejects it.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return failed(path, readAction(), errno);
        if (const int error = requireRegular(fd); error != 0)
            return failed(path, readAction(), error);
        // Reads 64 KiB at a time until read returns 0. On an error out is cleared, so a caller
        // never sees partial contents.
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                out.clear();
                return failed(path, readAction(), error);
            }
            if (n == 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return Status::ok();
    }

    Status stat(const std::string& path, FileInfo& out) override {
        struct stat st {};
        // ::stat follows links, and an empty path gives ENOENT without a system call.
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return failed(path, readAction(), path.empty() ? ENOENT : errno);
        out.kind = kindOf(st.st_mode);
        out.size = static_cast<std::uint64_t>(st.st_size);
        return Status::ok();
    }

    Status listFolder(const std::string& folder, std::vector<FolderEntry>& out) override {
        out.clear();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return failed(folder, readAction(), errno);
        // readdir returns null both at the end and on an error. Only a nonzero errno afterwards
        // tells them apart, so errno is zeroed before the first call and after each entry, since
        // fstatat and push_back may set it.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            EntryKind kind = EntryKind::Other;
            if (entry->d_type == DT_REG)
                kind = EntryKind::File;
            else if (entry->d_type == DT_DIR)
                kind = EntryKind::Folder;
            else if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    kind = kindOf(st.st_mode);
            }
            out.push_back({name, kind});
            errno = 0;
        }
        const int error = errno;
        ::closedir(dir);
        if (error != 0) {
            out.clear();
            return failed(folder, readAction(), error);
        }
        // Names compare byte by byte, so "B" sorts before "a".
        std::sort(out.begin(), out.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        return Status::ok();
    }

    Status rename(const std::string& from, const std::string& to) override {
        // An empty name on either side gives ENOENT, and errors always name from.
        if (from.empty() || to.empty()) return failed(from, renameAction(), ENOENT);
        if (::rename(from.c_str(), to.c_str()) != 0) return failed(from, renameAction(), errno);
        return Status::ok();
    }

    Status renameNoReplace(const std::string& from, const std::string& to) override {
        if (from.empty() || to.empty()) return failed(from, renameAction(), ENOENT);
        // AT_FDCWD resolves relative paths against the current working directory, as rename does.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
            return failed(from, renameAction(), errno);
        return Status::ok();
    }

    Status remove(const std::string& path) override {
        if (path.empty()) return failed(path, removeAction(), ENOENT);
        // unlink does not remove folders, so a folder at path fails.
        if (::unlink(path.c_str()) != 0) return failed(path, removeAction(), errno);
        return Status::ok();
    }

    Status makeFolder(const std::string& path) override {
        if (path.empty()) return failed(path, createAction(), ENOENT);
        if (::mkdir(path.c_str(), 0755) != 0) return failed(path, createAction(), errno);
        return Status::ok();
    }

    Status syncFolder(const std::string& folder) override {
        // syncFolder demands a folder. syncFileSystem opens path with no extra flag, so a file or
        // a folder both serve to name the file system.
        const int error = flushPath(folder, O_DIRECTORY, ::fsync);
        return error == 0 ? Status::ok() : failed(folder, flushAction(), error);
    }

    Status syncFileSystem(const std::string& path) override {
        const int error = flushPath(path, 0, ::syncfs);
        return error == 0 ? Status::ok() : failed(path, flushAction(), error);
    }
};

}  // namespace

// One PosixFileSystem is made on first call; C++ guarantees its initialization runs once even
// across threads. It has no members, so callers share no state through it.
FileSystem& real_file_system() {
    static PosixFileSystem fs;
    return fs;
}

// Returns -1 when stat fails or the entry is a folder or Other. Links are followed because stat
// follows them.
long long regularFileSize(FileSystem& fs, const std::string& path) {
    FileInfo info;
    if (!fs.stat(path, info) || info.kind != EntryKind::File) return -1;
    return static_cast<long long>(info.size);
}

// Runs write, then sync when flush is set, then close. Close is attempted even after a failure so
// the descriptor is released. The first failure wins; close's error counts only when the earlier
// steps succeeded. If creation itself fails, its status is returned as is.
Status writeTemporaryBeside(FileSystem& fs, const std::string& target, std::string_view data,
                            bool flush, std::string& temp) {
    std::unique_ptr<FileHandle> file;
    Status status = fs.createTemporaryBeside(target, temp, file);
    if (!status) return status;
    status = file->write(0, data);
    if (status && flush) status = file->sync();
    const Status closed = file->close();
    if (status) status = closed;
    // On failure the temporary file is removed, ignoring the outcome. temp is cleared, and the
    // status names target rather than the hidden name.
    if (!status) {
        fs.remove(temp);
        temp.clear();
        return status.withWhat(gbk(target));
    }
    return status;
}

// The rename is the commit step, and it follows the sync. So with flush set, target never names
// data that was not flushed first.
Status writeFileReplace(FileSystem& fs, const std::string& target, std::string_view data,
                        bool flush) {
    std::string temp;
    Status status = writeTemporaryBeside(fs, target, data, flush, temp);
    if (!status) return status;
    status = fs.rename(temp, target);
    // If the rename fails, the temporary file is removed and the error is reworded as a write
    // failure of target.
    if (!status) {
        fs.remove(temp);
        return status.withWhat(gbk(target)).withAction(writeAction());
    }
    return status;
}

// Splits at the last slash. "a/b/c" gives "a/b", "c" gives ".", "/c" gives "/", and "a/" gives
// "a".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace qm
