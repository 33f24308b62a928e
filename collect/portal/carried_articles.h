// CarriedArticles: the articles that links bring along. A feed item arrives with its
// text, so its row in the ArticleQueue carries its article (or nothing worth storing,
// when the item's text is too short); extraction stores a carried article in the row's
// turn without requesting the row's address, and skips a row that carries nothing.
// A row without an entry is a link whose page is fetched.
//
// Rows are the queue's 1-based numbers. One collection run owns the set and clears it
// with the queue; task worker only.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include "collect/portal/article_extractor.h"

namespace qm {

class CarriedArticles {
  public:
    // Row `row` carries article; empty parts mean it carries nothing to store.
    void carry(int row, ArticleParts article);
    // Row `row` carries the article make returns, made the first time it is asked for
    // (a feed entry's body is made safe only when its row's turn comes).
    void carry(int row, std::function<ArticleParts()> make);
    // The article row carries, or nullptr when row is a link to fetch.
    const ArticleParts* find(int row) const;
    void clear() { rows_.clear(); }

  private:
    struct Carried {
        mutable std::optional<ArticleParts> article;
        mutable std::function<ArticleParts()> make;
    };
    std::map<int, Carried> rows_;
};

// A stretch of the queue to extract: rows first to last (1-based, inclusive), some of
// which may carry their articles. Borrows carried (may be null: every row a link).
struct ExtractionRows {
    int first = 1;
    int last = 0;
    const CarriedArticles* carried = nullptr;

    const ArticleParts* carriedAt(int row) const {
        return carried != nullptr ? carried->find(row) : nullptr;
    }
};

}  // namespace qm
