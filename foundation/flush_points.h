// Making many folders' changes durable at one point: each file system once.
//
// A pass writes into many folders (site folders, the databases' folder, library
// folders), usually on one or two file systems. Flushing file by file would cost a
// disk wait each; flushing each file system once (syncfs) makes every file written
// and every entry added, renamed or removed there durable in one wait.
//
// The flushes go through the file-system port fs. Stateless; any thread. Paths are GBK texts
// (foundation/text_kit.h).
#pragma once

#include <map>

#include "foundation/file_system.h"
#include "foundation/text_kit.h"

namespace qm {

// Flushes the file system of every folder in folders, each file system once. For each
// folder, 0 when its file system was flushed, or the error number of reaching the
// folder or of flushing its file system.
std::map<Text, int> flushFileSystems(FileSystem& fs, const TextList& folders);

}  // namespace qm
