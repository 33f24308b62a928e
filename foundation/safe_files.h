// Opening the files Quillmoor creates so that nothing is ever written through a link it
// did not make. The run directory and the site folders may be writable by others (the
// service's user, the web server's); whoever can write there can plant a symbolic link
// or a hard link under a name we are about to write, hoping that a run as root writes
// through it into a file of their choosing. So:
//
//   - a file is only ever created new (O_CREAT | O_EXCL | O_NOFOLLOW): an entry already
//     at that name, of whatever kind, makes the creation fail instead of being opened;
//   - a file that replaces another is written under a new temporary name beside it and
//     renamed over it: a rename replaces a link at the destination, it never follows it;
//   - a lock file, which must stay where it is, is opened without truncating and without
//     following a symbolic link, and refused unless it is a regular file with one name.
//
// Only the last component of a path is guarded: the folders on the way are the
// operator's to choose (a site folder on another disk may well be a link).
//
// Paths are native (UTF-8). Failures are the system's error numbers. Stateless apart
// from the counter that keeps temporary names apart; any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qm {

// Creates path as a new file open for writing (mode less the umask). The descriptor
// (close-on-exec), or -1 with errno set: EEXIST when anything, a link included, is
// already there.
int create_new_file(const std::string& path, mode_t mode = 0666);

// Creates a new empty file beside target, in the same folder (so that a rename over
// target stays on one file system), under a hidden temporary name that
// remove_stale_temporaries (foundation/text_kit.h) knows: "." + name + ".tmp" +
// process id + "." + counter. The descriptor, temp receiving its path; or -1 with errno.
int create_temporary_beside(const std::string& target, std::string& temp, mode_t mode = 0666);

// The one spelling of a temporary name: "." + name + ".tmp" + writer + "." + counter,
// for the counter-th temporary file that process writer puts beside name.
std::string temporary_name(std::string_view name, pid_t writer, unsigned counter);

// A shell pattern (fnmatch) that every temporary name matches, for picking the
// candidates out of a folder listing before parse_temporary_name decides.
inline constexpr char kTemporaryNamePattern[] = ".*.tmp*";

// Whether name (no folder) has the form temporary_name gives; writer receives the
// process id in it.
bool parse_temporary_name(std::string_view name, pid_t& writer);

// A fresh empty file at path for scratch output whose earlier content means nothing
// (the web-server tool's output file): whatever entry is at path is unlinked first (a
// link is removed itself, what it points to stays untouched), then the file is
// created new. The descriptor (open for reading and writing), or -1 with errno.
int recreate_file(const std::string& path, mode_t mode);

// Opens the lock file at path for reading and writing, creating it when it is missing,
// without truncating it and without following a symbolic link. Refused, with nothing
// written: a symbolic link (ELOOP), anything but a regular file (EINVAL), a file with
// more than one name (EMLINK: a hard link someone made to another file). The
// descriptor (close-on-exec), or -1 with errno.
int open_lock_file(const std::string& path, mode_t mode);

// Replaces target by a copy of the regular file source: the bytes go to a temporary
// file beside target (with source's permission bits), which is flushed when flush is
// set and renamed over target. A link at target is replaced, never followed; no
// temporary file is left when anything fails. 0 or the error number.
int copy_file_replace(const std::string& source, const std::string& target, bool flush);

}  // namespace qm
