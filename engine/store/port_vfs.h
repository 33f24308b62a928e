// An SQLite VFS over a FileSystem port (foundation/file_system.h): the database, its
// rollback journal and its write-ahead log are opened, read, written, truncated,
// flushed and removed through the port, so a database on the crash port
// (foundation/crash_file_system.h) forgets at a crash what SQLite had not flushed,
// and a fault of the port reaches SQLite as the system's error would.
//
// What maps onto what:
//   xOpen      FileSystem::openFile (CreateNew for SQLITE_OPEN_EXCLUSIVE, ReadWriteCreate
//              for SQLITE_OPEN_CREATE, else ReadWrite; a file that refuses writing with
//              EACCES, EPERM or EROFS is opened read-only, as SQLite's own VFS does)
//   xRead/xWrite/xTruncate/xFileSize   the FileHandle's read/write/truncate/size
//   xSync      FileHandle::syncData for SQLITE_SYNC_DATAONLY, else sync; a journal or
//              log created by this open also flushes its folder at its first sync
//   xDelete    FileSystem::remove, then syncFolder of its folder when SQLite asks
//   xAccess    FileSystem::stat (a file "exists" when it is not an empty file, as for
//              SQLite's own VFS, so an empty journal is never taken as hot)
//   xLock      in-process locks per path (shared, reserved, pending, exclusive): the
//              connections of this process exclude each other; other processes are
//              not seen, so a database is opened through a port by one process only
//   xShm*      the write-ahead log's index in memory shared by this VFS's connections
//              to the same path, dropped when the last one lets go (the next
//              connection rebuilds it from the log, as after a crash)
// Temporary files (statement journals, temporary tables) have no name that must
// survive: they go to SQLite's default VFS. Randomness, sleep and time too.
//
// Both journal modes work: DELETE (and the other rollback modes) and WAL, in normal
// or exclusive locking mode.
//
// Lifetime: the PortVfs registers the VFS under name() when made and unregisters it
// when destroyed; every connection opened through it must be closed first, and the
// FileSystem must outlive it. Name it in sqlite3_open_v2 or DbConnection::setVfs. The
// VFS may be used by connections on several threads.
#pragma once

#include <memory>
#include <string>

#include "foundation/file_system.h"

namespace qm {

class PortVfs {
  public:
    // Registers a VFS over fs named name, or name with "-2", "-3", ... appended when a
    // VFS of that name is registered already. Never the default VFS.
    explicit PortVfs(FileSystem& fs, const std::string& name = "quillmoor-port");
    ~PortVfs();
    PortVfs(const PortVfs&) = delete;
    PortVfs& operator=(const PortVfs&) = delete;

    // The registered name; empty when SQLite refused the registration.
    const std::string& name() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm
