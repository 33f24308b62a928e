// IndexFile: one file of the site index (sitemap part, sitemap, feed, robots.txt),
// written whole. The bytes go to a new temporary file beside the target (a hidden
// name in the same folder, created exclusively), buffered, and only commit() puts
// the file in place by renaming it, so a reader, a stopped run or a crash never sees
// half a file. A file that is neither committed nor kept is removed when the object
// goes.
//
// A target whose bytes come out exactly as they were is kept as it is: while the new
// bytes match the existing regular file they are only compared, not written, and
// commit() then leaves the file (and its modification time) alone. On a large site
// most sitemap parts are the same from pass to pass, and this spares writing, renaming
// and flushing them again.
//
// Failures are sticky: once a write fails every later call fails, and commit()
// removes the temporary file and reports false; status() then tells it as the
// operator reads it, "<target> 写入失败：<reason>" (foundation/status.h). Nothing is
// synced here; the pass flushes the site's file system once after the site
// (foundation/page_files.h).
//
// One object per file, one thread at a time; not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

class IndexFile {
  public:
    // Creates the temporary file in the folder of target (GBK path). ok() tells
    // whether that worked.
    explicit IndexFile(const Text& target);
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    bool ok() const { return ok_; }
    // The system's error number of the first failure; 0 when there was none.
    int error() const { return error_; }
    // The first failure as (target, 写入失败, reason); ok when there was none.
    Status status() const;
    const Text& target() const { return target_; }
    // Bytes appended so far.
    std::size_t size() const { return size_; }

    bool append(std::string_view bytes);
    // Writes what is buffered and closes the temporary file; it stays until commit()
    // or the object goes. False when any write failed.
    bool close();
    // Closes, then renames the temporary file to target (replacing a file there), or
    // keeps the target when its bytes are the same. With noReplace an existing target
    // is left as it is and commit() fails.
    bool commit(bool noReplace = false);
    // Moves the target elsewhere before commit (same folder only).
    void retarget(const Text& target);
    // Removes the temporary file; later calls fail.
    void discard();

  private:
    bool flush();
    bool emit(std::string_view bytes);
    bool sameAsBefore(std::string_view bytes);
    bool diverge();
    bool writeOldBytes();
    void dropBefore();
    void fail(int error);

    Text target_;
    std::string temp_;  // native path; empty once gone
    int fd_ = -1;
    bool ok_ = false;
    int error_ = 0;
    std::size_t size_ = 0;
    std::string buffer_;
    // The target as it was, while every byte so far matches it (-1 otherwise); the
    // matched bytes are not in the temporary file yet.
    int before_ = -1;
    std::uint64_t beforeSize_ = 0;
    std::uint64_t matched_ = 0;
    std::string scratch_;
    // Closed with exactly the old bytes: the temporary file is empty and commit()
    // keeps the target.
    bool unchanged_ = false;
};

// Writes the whole of bytes to target through an IndexFile: ok, or the failure as
// (target, 写入失败, reason) with the system's error number as its code (EEXIST when
// noReplace met a file).
Status writeIndexFile(const Text& target, std::string_view bytes, bool noReplace = false);

}  // namespace qm
