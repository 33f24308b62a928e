// ArticlePages: which article pages <site folder>/html/<article id>.html exist,
// read once from the folder's listing, so asking about a million records costs a
// million bit tests rather than a million file look-ups.
//
// Page numbers written the way the pass writes them ("0" or digits without a leading
// zero, below kMappedPages) are kept as one bit each: 125 kB for a million pages.
// Any other article id (leading zeros, larger numbers) is looked up on disk when
// asked. A page counts when it is a regular file (a symbolic link to one counts).
//
// Built and used by one thread; not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_kit.h"

namespace qm {

class ArticlePages {
  public:
    // Page numbers at or above this are looked up on disk instead (the bit map stays
    // within 8 MB whatever names the folder holds).
    static constexpr std::uint32_t kMappedPages = 1u << 26;

    explicit ArticlePages(const Text& htmlFolder);
    ~ArticlePages();
    ArticlePages(const ArticlePages&) = delete;
    ArticlePages& operator=(const ArticlePages&) = delete;

    // Whether html/<articleId>.html exists; articleId must be ASCII digits.
    bool exists(std::string_view articleId) const;

  private:
    bool onDisk(std::string_view articleId) const;

    int folder_ = -1;  // descriptor of the html folder, -1 when it could not be opened
    std::vector<std::uint64_t> bits_;
};

// Whether id is an article id the pass names a page by: ASCII digits only.
bool isPageId(std::string_view id);

}  // namespace qm
