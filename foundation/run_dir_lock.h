// RunDirLock: one Quillmoor per run directory.
//
// The runner that serves a run directory (the window or the headless runner) holds an
// advisory lock (flock) on the file "quillmoor.lock" in it for as long as it lives.
// The kernel drops the lock with the process, so a crash or a kill never leaves a
// lock behind; the file itself stays and means nothing without the lock. The file
// also holds the process id of the holder, so a refused process can name it.
//
// Not copyable; movable. Any thread; the lock belongs to the process.
#pragma once

#include <optional>
#include <string>

#include "foundation/run_dir_layout.h"

namespace qm {

class RunDirLock {
  public:
    // Takes the lock of runDir (a native path), without waiting. Nothing when another
    // process holds it (holder then receives its process id, or 0 when unknown) or
    // when the lock file cannot be opened (error receives errno; 0 when held). A lock
    // file that is a symbolic link (ELOOP), not a regular file (EINVAL) or a file with
    // more than one name (EMLINK) is refused untouched: see lockFileRefusal.
    static std::optional<RunDirLock> acquire(const std::string& runDir, long& holder, int& error);

    RunDirLock(RunDirLock&& other) noexcept;
    RunDirLock& operator=(RunDirLock&& other) noexcept;
    RunDirLock(const RunDirLock&) = delete;
    RunDirLock& operator=(const RunDirLock&) = delete;
    ~RunDirLock();

  private:
    explicit RunDirLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The lock file of a run directory: runDirLockPath (foundation/run_dir_layout.h).

// For an error of acquire that means the lock file is not ours to use (a link someone
// planted, something other than a file): what to tell the operator (UTF-8, one line,
// naming the file). Empty for any other error.
std::string lockFileRefusal(const std::string& runDir, int error);

}  // namespace qm
