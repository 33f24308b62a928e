// The VFS the generation pass opens site databases through: SQLite's default VFS, except
// that a database in WAL mode whose write-ahead log has no frames yet (no "-wal" file,
// or one shorter than a log header) declares its writes sequential for that connection,
// so SQLite does not flush the new log's header before its first frames.
//
// Why that is safe for the pass: it keeps its databases at deferred durability
// (DbConnection::deferDurability) and makes them durable at its own flush points. A log
// that starts fresh holds no frames of an earlier life that a stale header could let
// SQLite apply again, and the database file is not written before the next flush
// point (no checkpoint runs in the connection that starts the log). A power cut before
// that flush point leaves a log whose frames are ignored from the first one that does
// not match, over a database file as it was: the commits since the last flush point
// are lost, as deferred durability allows, and nothing is damaged. A log that holds
// frames is restarted with the usual flush of its header.
//
// The same rule is applied by the port VFS (engine/store/port_vfs.h), so the crash
// tests check it against a file system that forgets what was not flushed.
//
// Lifetime: registered under name() when made, unregistered when destroyed; every
// connection opened through it must be closed first. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qm {

// True when a main database file whose first bytes are header, and whose log is
// logBytes long (-1: no log file), is in WAL mode and starts a fresh log.
bool startsFreshLog(std::string_view header, long long logBytes);

class FreshLogVfs {
  public:
    // Registers the VFS as name, or name with "-2", "-3", ... when that is taken. Never
    // the default VFS.
    explicit FreshLogVfs(const std::string& name = "quillmoor-fresh-log");
    ~FreshLogVfs();
    FreshLogVfs(const FreshLogVfs&) = delete;
    FreshLogVfs& operator=(const FreshLogVfs&) = delete;

    // The registered name; empty when SQLite refused the registration.
    const std::string& name() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm
