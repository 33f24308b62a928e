/*
 * Builds a bit map of the numbered .html pages in a site's html folder from one directory listing
 * and answers exists questions from it. Names that fit the map (digits, no leading zero, below
 * kMappedPages) set one bit each. Other digit ids are checked with fstatat against the folder
 * descriptor, which stays open for the object's life. When the folder cannot be opened, the map
 * stays empty and every lookup is false.
 */
#include "engine/site_index/article_pages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace qm {
namespace {

constexpr std::string_view kPageSuffix = ".html";

// The number of a page name written without a leading zero, below the bit map's
// limit; nothing for any other name.
std::optional<std::uint32_t> mappedNumber(std::string_view id) {
    // A limit of nine digits keeps n below 10^9, so the loop cannot overflow 32 bits. "07" is
    // refused so that it is looked up on disk under its own name.
    if (id.empty() || id.size() > 9 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : id) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (n >= ArticlePages::kMappedPages) return std::nullopt;
    return n;
}

bool regularAt(int folder, const char* name) {
    struct stat st {};
    return folder >= 0 && ::fstatat(folder, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool isPageId(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

ArticlePages::ArticlePages(const Text& htmlFolder) {
    folder_ = ::open(native_path(htmlFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return;
    // The listing gets its own descriptor: closedir closes it.
    const int listing = ::dup(folder_);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= kPageSuffix.size() || !name.ends_with(kPageSuffix)) continue;
        const std::optional<std::uint32_t> n =
            mappedNumber(name.substr(0, name.size() - kPageSuffix.size()));
        if (!n) continue;
        const bool page =
            entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        regularAt(folder_, entry->d_name));
        if (!page) continue;
        // Page 130 sets bit 2 of word 2. The vector grows only as far as the highest page seen.
        const std::size_t word = *n / 64;
        if (word >= bits_.size()) bits_.resize(word + 1, 0);
        bits_[word] |= std::uint64_t{1} << (*n % 64);
    }
    ::closedir(dir);
}

ArticlePages::~ArticlePages() {
    if (folder_ >= 0) ::close(folder_);
}

bool ArticlePages::exists(std::string_view articleId) const {
    if (const std::optional<std::uint32_t> n = mappedNumber(articleId)) {
        const std::size_t word = *n / 64;
        return word < bits_.size() && (bits_[word] >> (*n % 64) & 1) != 0;
    }
    // Ids such as "007" or "99999999999" miss the map and are looked up on disk.
    return isPageId(articleId) && onDisk(articleId);
}

bool ArticlePages::onDisk(std::string_view articleId) const {
    const std::string name = std::string(articleId) + std::string(kPageSuffix);
    return regularAt(folder_, name.c_str());
}

}  // namespace qm
