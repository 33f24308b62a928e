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
// per site, and a sync per file would cost more than all the rendering; the generation
// pass writes its pages through the run's file-system port and flushes each file
// system once (foundation/flush_points.h).
//
// Failures are Status values (foundation/status.h) naming the path and the action the
// operator reads: writing a page or flushing a folder "写入失败", a folder that takes no
// page "无法写入", removing a file "删除失败", reading one "读取失败" (told without a
// reason, as the run log always has). Stateless; any thread.
#pragma once

#include <optional>

#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

// The size in bytes of the regular file at path; -1 when there is none.
long long regularFileSize(const Text& path);

// The whole regular file at path; nothing when path is not a regular file or cannot
// be read (an empty file reads as empty bytes).
std::optional<ByteArray> readRegularFile(const Text& path);

// The folder part of path ("." when it has none).
Text parentFolder(const Text& path);

// The whole regular file at path into out; a failure (path, 读取失败, no reason, the
// error number as its code) when there is none or it cannot be read.
Status readRegularFile(const Text& path, ByteArray& out);

// Writes data to a new temporary file in path's folder and renames it to path; no
// temporary file is left when either step fails. A failure is (path, 写入失败, reason).
Status savePageFile(const Text& path, const ByteArray& data);

// Whether pages can be written into folder: it exists, is a folder, this process may
// create files in it and its file system has a free inode (asked without making a
// file). A failure is (folder, 无法写入, reason).
Status checkPageFolder(const Text& folder);

// Flushes the file system that holds folder to disk. A failure is (folder, 写入失败,
// reason).
Status flushPages(const Text& folder);

// Removes the file at path. A failure is (path, 删除失败, reason).
Status deleteFile(const Text& path);

// Flushes folder itself (its entries: files added, renamed or removed) to disk, so the
// changes survive a power loss. A failure is (folder, 写入失败, reason).
Status flushFolder(const Text& folder);

}  // namespace qm
