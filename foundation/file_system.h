// The file-system port: every file and folder operation whose durability matters goes
// through a FileSystem, so that the real one (POSIX) can be swapped for a test one
// that forgets what was not flushed (foundation/crash_file_system.h) or fails on
// demand, the way the clock port (foundation/clock.h) lets tests run waits in
// milliseconds.
//
// Paths are native strings (UTF-8, as on disk): callers holding GBK texts convert them
// once with native_path (foundation/text_kit.h). Failures come back as a Status whose
// what is the path (GBK), whose action says what was being done (读取失败, 写入失败,
// 删除失败, ...) and whose code is the system's error number.
//
// Links: a file is opened for writing or created only at a name that is not a
// symbolic link (O_NOFOLLOW), and created only new (O_CREAT | O_EXCL), as
// foundation/safe_files.h does; reading a whole file and asking its size follow links
// (the operator's files may be links) but take regular files only.
//
// Durability is the caller's to ask for, object by object: data written to a file is
// durable after FileHandle::sync or syncData; a folder entry (a file created, renamed
// into or out of it, removed, a folder made) is durable after syncFolder of that
// folder; syncFileSystem makes everything on the file system holding a path durable.
//
// Implementations are shared between threads: every member is thread-safe. A
// FileHandle is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/status.h"

namespace qm {

// An open file. Destroying it closes it (ignoring a failure: call close() to see one).
class FileHandle {
  public:
    virtual ~FileHandle() = default;

    // Reads up to size bytes at offset into out; got receives how many (fewer at the
    // end of the file).
    virtual Status read(std::uint64_t offset, char* out, std::size_t size, std::size_t& got) = 0;
    // Writes all of data at offset (the file grows as needed).
    virtual Status write(std::uint64_t offset, std::string_view data) = 0;
    virtual Status truncate(std::uint64_t size) = 0;
    virtual Status size(std::uint64_t& out) = 0;
    // fsync: the data and the file's size and times are durable.
    virtual Status sync() = 0;
    // fdatasync: the data (and the size) is durable.
    virtual Status syncData() = 0;
    // Closes the file; later calls fail.
    virtual Status close() = 0;
};

enum class OpenMode {
    Read,             // an existing file, read only
    ReadWrite,        // an existing file
    ReadWriteCreate,  // an existing file, or a new one when there is none
    CreateNew,        // a new file; EEXIST when anything is at the name
};

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
    std::string name;  // no folder part
    EntryKind kind = EntryKind::Other;
    bool operator==(const FolderEntry&) const = default;
};

struct FileInfo {
    EntryKind kind = EntryKind::Other;
    std::uint64_t size = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens path in mode, never through a symbolic link at the name (ELOOP), and only
    // a regular file (EINVAL otherwise). New files get mode 0644 less the umask.
    virtual Status openFile(const std::string& path, OpenMode mode,
                            std::unique_ptr<FileHandle>& out) = 0;
    // Creates a new empty file beside target, in its folder, under a hidden temporary
    // name (foundation/safe_files.h create_temporary_beside), open for writing; temp
    // receives its path.
    virtual Status createTemporaryBeside(const std::string& target, std::string& temp,
                                         std::unique_ptr<FileHandle>& out) = 0;
    // The whole regular file at path (links followed).
    virtual Status readFile(const std::string& path, std::string& out) = 0;
    // What is at path (links followed): ENOENT when nothing.
    virtual Status stat(const std::string& path, FileInfo& out) = 0;
    // The entries of folder, by name, without "." and "..".
    virtual Status listFolder(const std::string& folder, std::vector<FolderEntry>& out) = 0;
    // rename(2): to is replaced when it exists; a link at to is replaced, not followed.
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // Renames from to to only when nothing is at to (EEXIST otherwise), in one step.
    virtual Status renameNoReplace(const std::string& from, const std::string& to) = 0;
    // unlink(2): a link is removed itself.
    virtual Status remove(const std::string& path) = 0;
    // mkdir(2) with mode 0755 less the umask; EEXIST when anything is there.
    virtual Status makeFolder(const std::string& path) = 0;
    // fsync of the folder: its entries (created, renamed, removed) are durable.
    virtual Status syncFolder(const std::string& folder) = 0;
    // syncfs of the file system holding path: everything on it is durable.
    virtual Status syncFileSystem(const std::string& path) = 0;
};

// The real file system: POSIX calls, nothing in between. Stateless.
FileSystem& real_file_system();

// ---- helpers over any FileSystem ---------------------------------------------------

// The size of the regular file at path (links followed); -1 when there is none.
long long regularFileSize(FileSystem& fs, const std::string& path);

// Creates a temporary file beside target, writes data to it, flushes it (fsync) when
// flush is set and closes it; temp receives its path. No temporary file is left when
// a step fails.
Status writeTemporaryBeside(FileSystem& fs, const std::string& target, std::string_view data,
                            bool flush, std::string& temp);

// Replaces target whole: writeTemporaryBeside, then a rename over target. No temporary
// file is left when a step fails. The folder entry is not flushed: syncFolder of
// parentOf(target) or syncFileSystem does that.
Status writeFileReplace(FileSystem& fs, const std::string& target, std::string_view data,
                        bool flush);

// The folder part of a native path ("." when it has none, "/" for a file in the root).
std::string parentOf(const std::string& path);

}  // namespace qm
