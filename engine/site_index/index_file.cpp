#include "engine/site_index/index_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/failure_actions.h"
#include "foundation/safe_files.h"

namespace qm {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// False with errno set when the bytes could not all be written.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads exactly out.size() bytes at offset; false when the file has fewer (errno EIO)
// or the read fails.
bool readAt(int fd, std::string& out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames from to to, failing when to exists. Where the file system has no such
// rename, a hard link does the same (it never replaces a file either).
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

IndexFile::IndexFile(const Text& target) : target_(target) {
    const std::string native = native_path(target);
    const std::size_t slash = native.rfind('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty()) {
        error_ = EINVAL;
        return;
    }
    // The temporary name the crash clean-up knows; never another writer's file.
    fd_ = create_temporary_beside(native, temp_);
    if (fd_ < 0) {
        error_ = errno;
        temp_.clear();
        return;
    }
    ok_ = true;
    buffer_.reserve(kBufferSize);
    // Only a regular file is compared with; O_NONBLOCK keeps a named pipe from
    // blocking the open.
    before_ = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (before_ >= 0 && (::fstat(before_, &st) != 0 || !S_ISREG(st.st_mode))) dropBefore();
    if (before_ >= 0) beforeSize_ = static_cast<std::uint64_t>(st.st_size);
}

IndexFile::~IndexFile() {
    discard();
}

void IndexFile::fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    ok_ = false;
}

void IndexFile::dropBefore() {
    if (before_ >= 0) ::close(before_);
    before_ = -1;
    matched_ = 0;
    std::string().swap(scratch_);
}

bool IndexFile::sameAsBefore(std::string_view bytes) {
    if (matched_ + bytes.size() > beforeSize_) return false;
    scratch_.resize(bytes.size());
    return readAt(before_, scratch_, matched_) && std::string_view(scratch_) == bytes;
}

// The new bytes part from the old file's: the matched bytes go into the temporary
// file, and from here on everything is written.
bool IndexFile::diverge() {
    std::uint64_t copied = 0;
    while (ok_ && copied < matched_) {
        scratch_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, matched_ - copied)));
        if (!readAt(before_, scratch_, copied) || !writeAll(fd_, scratch_)) fail(errno);
        copied += scratch_.size();
    }
    dropBefore();
    return ok_;
}

bool IndexFile::emit(std::string_view bytes) {
    if (!ok_) return false;
    if (before_ >= 0) {
        if (sameAsBefore(bytes)) {
            matched_ += bytes.size();
            return true;
        }
        if (!diverge()) return false;
    }
    if (!writeAll(fd_, bytes)) fail(errno);
    return ok_;
}

bool IndexFile::flush() {
    if (ok_ && fd_ >= 0 && !buffer_.empty()) emit(buffer_);
    buffer_.clear();
    return ok_;
}

bool IndexFile::append(std::string_view bytes) {
    if (!ok_ || fd_ < 0) return false;
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBufferSize && !flush()) return false;
    if (bytes.size() >= kBufferSize) return emit(bytes);
    buffer_.append(bytes);
    return true;
}

bool IndexFile::close() {
    if (fd_ >= 0) {
        flush();
        if (ok_ && before_ >= 0) {
            if (matched_ == beforeSize_)
                unchanged_ = true;
            else
                diverge();  // the new bytes are only the beginning of the old ones
        }
        dropBefore();
        if (::close(fd_) != 0) fail(errno);
        fd_ = -1;
        std::string().swap(buffer_);  // a closed part keeps no buffer while others fill
    }
    return ok_;
}

// A file closed unchanged gets the old target's bytes after all (it is moving to
// another name).
bool IndexFile::writeOldBytes() {
    const int out = ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
        fail(errno);
        return false;
    }
    before_ = ::open(native_path(target_).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (before_ < 0 || ::fstat(before_, &st) != 0) {
        fail(errno);
    } else if (!S_ISREG(st.st_mode)) {
        fail(EINVAL);
    } else {
        fd_ = out;
        matched_ = static_cast<std::uint64_t>(st.st_size);
        diverge();  // copies the old bytes, then closes the old file
        fd_ = -1;
    }
    dropBefore();
    if (::close(out) != 0) fail(errno);
    unchanged_ = false;
    return ok_;
}

void IndexFile::retarget(const Text& target) {
    // The comparison was with the old target's bytes.
    if (ok_ && fd_ >= 0 && before_ >= 0) diverge();
    if (ok_ && unchanged_) writeOldBytes();
    dropBefore();
    target_ = target;
}

bool IndexFile::commit(bool noReplace) {
    if (ok_ && temp_.empty()) fail(EINVAL);  // committed or discarded already
    if (!close()) {
        discard();
        return false;
    }
    if (unchanged_) {  // the same bytes: the file stays as it is
        discard();
        if (!noReplace) return true;
        fail(EEXIST);  // there was a file
        return false;
    }
    const std::string target = native_path(target_);
    const bool renamed =
        noReplace ? renameNoReplace(temp_, target) : ::rename(temp_.c_str(), target.c_str()) == 0;
    if (!renamed) {
        fail(errno);
        discard();
        return false;
    }
    temp_.clear();
    ok_ = false;  // done: nothing more goes into this file
    return true;
}

void IndexFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    dropBefore();
    std::string().swap(buffer_);
    unchanged_ = false;
    ok_ = false;
}

Status IndexFile::status() const {
    return Status::fromErrno(target_, failure_action::kWriteFailed, error_);
}

Status writeIndexFile(const Text& target, std::string_view bytes, bool noReplace) {
    IndexFile file(target);
    if (file.append(bytes) && file.commit(noReplace)) return Status::ok();
    return Status::fromErrno(target, failure_action::kWriteFailed,
                             file.error() != 0 ? file.error() : EIO);
}

}  // namespace qm
