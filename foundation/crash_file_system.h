// A FileSystem for tests that forgets, at a simulated power cut, everything that was
// not flushed; that counts its operations; and that fails or "crashes" on demand.
//
// It works on a real folder, the root: operations under the root happen on the real
// files (so any code, and any checker, sees the live state as usual), and beside them
// the port keeps a model of what the disk holds durably. crash() rewrites the root to
// that durable state, as the machine would find it after the power came back.
// Operations outside the root go to the real file system untouched and unmodelled.
//
// The crash model (the strictest reasonable one; what a journaling file system in
// ordered mode may leave, minus its kindnesses):
//   - Files and folders are inodes; a folder holds names of inodes. Each file has
//     live data (the real file) and durable data (its content at its last sync).
//   - FileHandle::sync or syncData makes the file's whole current content (and size)
//     its durable data. Nothing else does but syncFileSystem: no flush on close, no
//     flush on rename over another file (a page renamed into place without a flush of
//     its data comes back empty).
//   - A folder's entries (names created, renamed in or out, removed; folders made)
//     are durable only after syncFolder of that very folder. A rename between two
//     folders is durable in each folder once that folder is flushed: flushing only the
//     destination may leave the file under both names after a crash.
//   - syncFileSystem makes every folder's entries and every file's data durable.
//   - crash(): every folder gets back its durable entries, every file its durable data
//     (a new file whose folder was not flushed is gone; a renamed file whose folder
//     was not flushed is back under its old name, with its durable data; a removed
//     file whose folder was not flushed is back; data written but not synced is lost
//     whole: unsynced writes are dropped, never torn).
//   - Only regular files and folders are modelled: a crash drops anything else under
//     the root (symbolic links, pipes) and gives files mode 0644, folders 0755.
//   - Everything under the root when the port is made counts as durable.
//
// Operations are counted from 1, one per call of the port or of one of its handles
// (FileSystem members and FileHandle members alike; a handle's destructor is not
// one). Every operation is recorded (its number, kind and path) so a test can pick the
// points it wants to crash at. A test can:
//   - failOperation(n, error): operation n fails with error, nothing done;
//   - addFault(rule): every operation of the rule's kinds under its path prefix fails
//     with its error (a full disk, a read-only folder, a refused removal);
//   - crashAtOperation(n): the power goes at operation n: it and every later
//     operation fail with EIO and change nothing, so the durable state is frozen as
//     it was before n; the test then calls crash() to rewrite the root to it (after the
//     code under test returned and closed its handles; handles opened before a crash
//     fail with EIO afterwards);
//   - setBeforeOperation(hook): runs hook before each operation is carried out (after
//     it is counted), outside the port's lock, so it may change the root itself or call
//     the port (an operator's save racing the code under test); operations it makes are
//     counted and recorded too.
//
// Thread-safe: one lock guards the model and the counters; the hook runs unlocked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/file_system.h"

namespace qm {

enum class FsOperation : std::uint32_t {
    OpenFile = 1u << 0,
    CreateTemporary = 1u << 1,
    ReadFile = 1u << 2,
    Stat = 1u << 3,
    ListFolder = 1u << 4,
    Rename = 1u << 5,
    Remove = 1u << 6,
    MakeFolder = 1u << 7,
    SyncFolder = 1u << 8,
    SyncFileSystem = 1u << 9,
    Read = 1u << 10,  // FileHandle members from here on
    Write = 1u << 11,
    Truncate = 1u << 12,
    Size = 1u << 13,
    Sync = 1u << 14,
    SyncData = 1u << 15,
    Close = 1u << 16,
};

// Kinds of operation as a mask for FaultRule.
inline constexpr std::uint32_t operator|(FsOperation a, FsOperation b) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b);
}
inline constexpr std::uint32_t operator|(std::uint32_t a, FsOperation b) {
    return a | static_cast<std::uint32_t>(b);
}
inline constexpr std::uint32_t kAllFsOperations = 0x1FFFF;
// The operations that change something on disk or make it durable.
inline constexpr std::uint32_t kChangingFsOperations =
    FsOperation::OpenFile | FsOperation::CreateTemporary | FsOperation::Rename |
    FsOperation::Remove | FsOperation::MakeFolder | FsOperation::SyncFolder |
    FsOperation::SyncFileSystem | FsOperation::Write | FsOperation::Truncate | FsOperation::Sync |
    FsOperation::SyncData;

// The name of a kind ("rename", "sync", ...), for test output.
const char* operationName(FsOperation kind);

struct FsOperationRecord {
    long long number = 0;  // from 1
    FsOperation kind = FsOperation::Stat;
    std::string path;    // a handle's operations name the path it was opened at
    std::string target;  // a rename's destination; empty for the others
};

struct FaultRule {
    std::uint32_t operations = kAllFsOperations;  // FsOperation bits
    std::string pathPrefix;                       // empty: every path; else path or target
    int error = EIO;
    int times = -1;  // how many operations fail; -1: every one
};

// What a folder tree holds: files (with their content) and folders, by path relative
// to the root ("a/b.txt"; folders without a trailing slash; the root itself not named).
struct FolderImage {
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    bool operator==(const FolderImage&) const = default;
};

class CrashFileSystem : public FileSystem {
  public:
    // root must be an existing folder; everything in it counts as durable.
    explicit CrashFileSystem(std::string root);
    ~CrashFileSystem() override;

    const std::string& root() const { return root_; }

    Status openFile(const std::string& path, OpenMode mode,
                    std::unique_ptr<FileHandle>& out) override;
    Status createTemporaryBeside(const std::string& target, std::string& temp,
                                 std::unique_ptr<FileHandle>& out) override;
    Status readFile(const std::string& path, std::string& out) override;
    Status stat(const std::string& path, FileInfo& out) override;
    Status listFolder(const std::string& folder, std::vector<FolderEntry>& out) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status renameNoReplace(const std::string& from, const std::string& to) override;
    Status remove(const std::string& path) override;
    Status makeFolder(const std::string& path) override;
    Status syncFolder(const std::string& folder) override;
    Status syncFileSystem(const std::string& path) override;

    // The power cut: the root is rewritten to its durable state, which is then all
    // there is (and all durable). Clears a crash point (crashAtOperation); faults stay.
    // False when the root could not be rewritten.
    bool crash();

    void failOperation(long long number, int error);
    void addFault(FaultRule rule);
    void clearFaults();  // failOperation and addFault alike
    void crashAtOperation(long long number);
    // The power goes now: every later operation fails with EIO, as after a crash point,
    // so that what the code under test does while it winds down (closing a database,
    // removing its journal) changes nothing; crash() then rewrites the root.
    void cutPower();
    // The file system writes every folder's entries back on its own (a journal commit
    // may do so at any moment) but no file data: a crash after this keeps every name
    // as it is now, each with the data last synced (a file never synced comes back
    // empty). The strictest model lets the disk keep either less or, with this, more
    // than was flushed; a test that wants to see which order a program relies on uses both.
    void persistEntries();
    // Whether a crash point was reached and crash() has not yet been called.
    bool down() const;
    void setBeforeOperation(std::function<void(const FsOperationRecord&)> hook);

    long long operationCount() const;
    std::vector<FsOperationRecord> operations() const;
    // Forgets the recorded operations and starts counting from 1 again.
    void resetOperations();

    // What crash() would leave, and what is there now.
    FolderImage durableImage() const;
    FolderImage liveImage() const;

    struct Model;
    class File;

  private:
    Status renameModelled(const std::string& from, const std::string& to, bool replace);
    friend class File;
    // Counts and records an operation, runs the hook, and says whether it may go on:
    // ok, or the failure (a fault's error, or EIO when the power is gone).
    Status admit(FsOperation kind, const std::string& path, const std::string& target,
                 std::uint64_t handleEpoch);
    // Under the root: the path relative to it, normalised ("" for the root itself);
    // false outside.
    bool underRoot(const std::string& path, std::string& relative) const;

    std::string root_;
    FileSystem& real_;
    mutable std::mutex mutex_;
    std::unique_ptr<Model> model_;
    long long count_ = 0;
    std::vector<FsOperationRecord> records_;
    std::map<long long, int> failAt_;
    std::vector<FaultRule> faults_;
    long long crashAt_ = 0;
    bool down_ = false;
    std::uint64_t epoch_ = 1;  // bumped by crash(): older handles are dead
    std::function<void(const FsOperationRecord&)> hook_;
};

}  // namespace qm
