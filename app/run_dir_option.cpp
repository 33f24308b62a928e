#include "app/run_dir_option.h"

#include <cstdlib>
#include <filesystem>

#include "foundation/gbk_codec.h"
#include "foundation/text_kit.h"

namespace qm {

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
    std::string text = dir.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace qm
