#include "engine/site_index/index_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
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
    if (name.empty()) return;
    const std::string prefix = native.substr(0, native.size() - name.size());
    // The process id keeps two programs apart, the attempt number two files of one
    // program; O_EXCL never takes over another writer's file.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = prefix + "." + name + ".tmp" + std::to_string(::getpid()) + "." +
                std::to_string(attempt);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        temp_.clear();
        return;
    }
    ok_ = true;
    buffer_.reserve(kBufferSize);
}

IndexFile::~IndexFile() {
    discard();
}

bool IndexFile::flush() {
    if (ok_ && fd_ >= 0 && !buffer_.empty()) ok_ = writeAll(fd_, buffer_);
    buffer_.clear();
    return ok_;
}

bool IndexFile::append(std::string_view bytes) {
    if (!ok_ || fd_ < 0) return false;
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBufferSize && !flush()) return false;
    if (bytes.size() >= kBufferSize) {
        ok_ = writeAll(fd_, bytes);
        return ok_;
    }
    buffer_.append(bytes);
    return true;
}

bool IndexFile::close() {
    if (fd_ >= 0) {
        flush();
        if (::close(fd_) != 0) ok_ = false;
        fd_ = -1;
        std::string().swap(buffer_);  // a closed part keeps no buffer while others fill
    }
    return ok_;
}

bool IndexFile::commit(bool noReplace) {
    if (!close() || temp_.empty()) {
        discard();
        return false;
    }
    const std::string target = native_path(target_);
    const bool renamed =
        noReplace ? renameNoReplace(temp_, target) : ::rename(temp_.c_str(), target.c_str()) == 0;
    if (!renamed) {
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
    std::string().swap(buffer_);
    ok_ = false;
}

bool writeIndexFile(const Text& target, std::string_view bytes, bool noReplace) {
    IndexFile file(target);
    return file.append(bytes) && file.commit(noReplace);
}

}  // namespace qm
