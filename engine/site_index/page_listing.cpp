/*
 * Keeps article page numbers as bits in PageBits and fills one set from a single readdir pass over
 * the html folder. PageListing::exists answers numbered ids from those bits alone and sends any
 * other id to articlePageOnDisk, which makes one stat call per id.
 */
#include "engine/site_index/page_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qm {
namespace {

bool regularAt(int folder, const char* name) {
    struct stat st {};
    return ::fstatat(folder, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::uint32_t> PageBits::numberOf(std::string_view id) {
    // Nine digits at most keeps n below 10^9, so the loop cannot overflow 32 bits; "0" passes but
    // "007" does not.
    if (id.empty() || id.size() > 9 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : id) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (n >= kLimit) return std::nullopt;
    return n;
}

bool PageBits::insert(std::uint32_t n) {
    // Bit n%64 of word n/64: n = 130 sets bit 2 of word 2, and the vector grows to three words if
    // it was shorter.
    const std::size_t word = n / 64;
    const std::uint64_t bit = std::uint64_t{1} << (n % 64);
    if (word >= words_.size()) words_.resize(word + 1, 0);
    if (words_[word] & bit) return false;
    words_[word] |= bit;
    return true;
}

bool PageBits::contains(std::uint32_t n) const {
    const std::size_t word = n / 64;
    return word < words_.size() && (words_[word] >> (n % 64) & 1) != 0;
}

bool PageBits::subsetOf(const PageBits& other) const {
    for (std::size_t i = 0; i < words_.size(); ++i) {
        // Words past the end of other count as zero, so any bit set there means this set is not a
        // subset.
        const std::uint64_t theirs = i < other.words_.size() ? other.words_[i] : 0;
        if ((words_[i] & ~theirs) != 0) return false;
    }
    return true;
}

bool articlePageOnDisk(const Text& htmlFolder, std::string_view id) {
    if (!isPageId(id)) return false;
    const std::string path = native_path(join_path(htmlFolder, articlePageFileName(id)));
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PageListing::PageListing(const Text& htmlFolder) : folder_(htmlFolder) {
    DIR* dir = ::opendir(native_path(htmlFolder).c_str());
    // An unreadable folder leaves the set empty, so every numbered id then reads as missing.
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<std::string_view> id = articleIdOfPageFile(entry->d_name);
        if (!id) continue;
        const std::optional<std::uint32_t> n = PageBits::numberOf(*id);
        if (!n) continue;
        // A link or an unreported type is checked with fstatat, which follows links, so a link to
        // a regular file counts.
        const bool page =
            entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        regularAt(fd, entry->d_name));
        if (page) listed_.insert(*n);
    }
    ::closedir(dir);
}

bool PageListing::exists(std::string_view articleId) const {
    if (const std::optional<std::uint32_t> n = PageBits::numberOf(articleId))
        return listed_.contains(*n);
    return articlePageOnDisk(folder_, articleId);
}

}  // namespace qm
