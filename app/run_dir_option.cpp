#include "app/run_dir_option.h"

#include <cstdlib>
#include <filesystem>

#include "foundation/gbk_codec.h"
#include "foundation/run_dir_layout.h"
#include "foundation/text_kit.h"

namespace qm {
namespace {

// What a run directory must hold that dir lacks (a relative name, UTF-8); empty when it
// has everything.
std::string missingPart(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const RunDirPart& part : requiredRunDirParts()) {
        const fs::path path = dir / part.relative;
        if (!(part.folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec)))
            return part.relative;
    }
    return {};
}

}  // namespace

std::optional<std::string> resolveRunDirectory(std::string given, std::string& error) {
    if (given.empty()) {
        if (const char* dir = std::getenv("QUILLMOOR_RUN_DIR"); dir && *dir) given = dir;
    }
    if (given.empty()) given = gbk_to_utf8(run_directory());
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(given, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        error = "run directory does not exist: " + given;
        return std::nullopt;
    }
    // Any folder taken for a run directory would get a lock file, an article pool and
    // profiles of its own: one that does not look like a run directory is more likely
    // a mistyped path than a new one.
    if (const std::string missing = missingPart(dir); !missing.empty()) {
        const std::vector<RunDirPart> parts = requiredRunDirParts();
        error = "not a Quillmoor run directory: " + given + " (it has no " + missing +
                "; a run directory holds " + parts[1].relative + " and " + parts[2].relative + ")";
        return std::nullopt;
    }
    std::string text = dir.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace qm
