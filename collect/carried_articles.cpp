/*
 * Holds one article per row number; carrying a row again replaces its article, and find gives null
 * for a row never carried.
 */
#include "collect/carried_articles.h"

#include <utility>

namespace qm {

void CarriedArticles::carry(int row, ArticleParts article) {
    rows_.insert_or_assign(row, std::move(article));
}

const ArticleParts* CarriedArticles::find(int row) const {
    const auto found = rows_.find(row);
    return found != rows_.end() ? &found->second : nullptr;
}

}  // namespace qm
