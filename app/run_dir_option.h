// The run directory a command line names: --run-dir DIR, else QUILLMOOR_RUN_DIR, else
// the executable's folder. The headless runner and the site commands take it alike.
// Pure apart from reading the environment and the file system; any thread.
#pragma once

#include <optional>
#include <string>

namespace qm {

// given (UTF-8; empty when the command line names none) resolved as above, made
// absolute without a trailing "/"; nothing, with error naming it, when it is not an
// existing folder.
std::optional<std::string> resolveRunDirectory(std::string given, std::string& error);

}  // namespace qm
