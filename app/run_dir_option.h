// The run directory a command line names: --run-dir DIR, else QUILLMOOR_RUN_DIR, else
// the executable's folder. The headless runner and the site commands take it alike.
// Pure apart from reading the environment and the file system; any thread.
#pragma once

#include <optional>
#include <string>

namespace qm {

// given (UTF-8; empty when the command line names none) resolved as above, made
// absolute without a trailing "/"; nothing, with error naming it, when it is not an
// existing folder or does not look like a run directory: it must hold the folders
// 数据库/ and 数据库/list/ and the empty database 数据库/pak/bak.mdb. Nothing is
// created either way.
std::optional<std::string> resolveRunDirectory(std::string given, std::string& error);

}  // namespace qm
