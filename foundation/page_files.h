// Files of the pass: reading the operator's files, writing generated pages and
// letting go of the operator's article files once they are published.
//
// The operator's files (profiles, templates, article and word libraries) are read only
// when they are regular files (symbolic links followed): a named pipe would block the
// pass for good and a device never ends.
//
// Writing generated pages: each page is written whole (a temporary file beside it,
// then renamed over the page), so a reader, a stopped run or a crashed process never
// sees half a page. Pages are not synced one by one: the pass rewrites dozens of pages
// per site, and a sync per file would cost more than all the rendering. Instead the
// pass calls syncPages once per site, which flushes the site's file system, before it
// counts the site's pages as on disk.
//
// Failures are the system's error numbers (0 for success), so the pass can tell the
// operator why (foundation/failure_text.h). Stateless; any thread.
#pragma once

#include <optional>

#include "foundation/text_kit.h"

namespace qm {

// The size in bytes of the regular file at path; -1 when there is none.
long long regularFileSize(const Text& path);

// The whole regular file at path; nothing when path is not a regular file or cannot
// be read (an empty file reads as empty bytes).
std::optional<ByteArray> readRegularFile(const Text& path);

// Writes data to a new temporary file in path's folder and renames it to path; no
// temporary file is left when either step fails. 0 or the error number.
int writePageFile(const Text& path, const ByteArray& data);

// Whether pages can be written into folder: it exists, is a folder and takes a new
// file (tried with a temporary file that is removed again). 0 or the error number.
int probePageFolder(const Text& folder);

// Flushes the file system that holds folder to disk. 0 or the error number.
int syncPages(const Text& folder);

// Removes the file at path. 0 or the error number.
int removeFile(const Text& path);

// Flushes folder itself (its entries: files added, renamed or removed) to disk, so
// the changes survive a power loss. 0 or the error number.
int syncFolder(const Text& folder);

// The folder part of path ("." when it has none).
Text parentFolder(const Text& path);

}  // namespace qm
