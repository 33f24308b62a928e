// Article pages of a site folder (html/<article id>.html) and sets of page numbers.
//
// PageListing reads which pages exist from one listing of the folder, so asking
// about a million records costs a million bit tests rather than a million file
// look-ups. Page numbers written the way the pass writes them ("0" or digits without
// a leading zero, below PageBits::kLimit) are kept as one bit each in a PageBits:
// 125 kB for a million pages. Any other article id (leading zeros, larger numbers)
// is looked up on disk when asked. A page counts when it is a regular file (a
// symbolic link to one counts).
//
// Each object is built and used by one thread at a time; a PageListing may be
// built on one thread and then read on another once that thread has been joined.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/layout/site_layout.h"
#include "foundation/text_kit.h"

namespace qm {

// Which ids name a page: isPageId (engine/layout/site_layout.h).

class PageBits {
  public:
    // Numbers at or above this are not kept (a set stays within 8 MB whatever it is
    // given).
    static constexpr std::uint32_t kLimit = 1u << 26;

    // The number of an id written without a leading zero, below kLimit; nothing for
    // any other id.
    static std::optional<std::uint32_t> numberOf(std::string_view id);

    // Adds n; false when it was there already.
    bool insert(std::uint32_t n);
    bool contains(std::uint32_t n) const;
    // Whether every number of this set is in other.
    bool subsetOf(const PageBits& other) const;

  private:
    std::vector<std::uint64_t> words_;
};

// Whether <htmlFolder>/<id>.html is a regular file, looked up on disk.
bool articlePageOnDisk(const Text& htmlFolder, std::string_view id);

class PageListing {
  public:
    explicit PageListing(const Text& htmlFolder);

    // Whether html/<articleId>.html exists; false for an id that is not isPageId.
    bool exists(std::string_view articleId) const;
    // The page numbers the listing found.
    const PageBits& listed() const { return listed_; }

  private:
    Text folder_;
    PageBits listed_;
};

}  // namespace qm
