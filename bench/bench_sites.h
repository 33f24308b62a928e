// Sites for the benchmarks that run passes: a profile written by the real profile
// writer, a copy of the shipped empty database and the site folder with html/ and
// list/, as the editor's provisioning leaves them.
#pragma once

#include <filesystem>
#include <system_error>

#include "engine/profile/site_profile.h"

namespace qm::bench {

// Adds site s to the run directory run (its install folder already in s); false when
// any step fails.
inline bool addSite(const std::filesystem::path& run, const SiteSettings& s,
                    const std::filesystem::path& emptyDatabase) {
    namespace fs = std::filesystem;
    if (!writeProfile(run.string(), s)) return false;
    std::error_code ec;
    fs::copy_file(emptyDatabase, run / "数据库" / (s.domain + ".mdb"), ec);
    if (ec) return false;
    fs::create_directories(fs::path(s.installFolder) / s.domain / "html", ec);
    fs::create_directories(fs::path(s.installFolder) / s.domain / "list", ec);
    return !ec;
}

}  // namespace qm::bench
