/*
 * Keeps each row's carried article, either given ready or made by a function that runs once, on
 * the row's first find; the mutable fields let that const lookup store the result.
 */
#include "collect/portal/carried_articles.h"

#include <utility>

namespace qm {

void CarriedArticles::carry(int row, ArticleParts article) {
    // Carrying a row again replaces its earlier entry.
    rows_.insert_or_assign(row, Carried{std::move(article), nullptr});
}

void CarriedArticles::carry(int row, std::function<ArticleParts()> make) {
    rows_.insert_or_assign(row, Carried{std::nullopt, std::move(make)});
}

const ArticleParts* CarriedArticles::find(int row) const {
    const auto found = rows_.find(row);
    if (found == rows_.end()) return nullptr;
    const Carried& carried = found->second;
    if (!carried.article) {
        // An empty function gives empty parts, which extraction treats as nothing to store.
        carried.article = carried.make ? carried.make() : ArticleParts{};
        carried.make = nullptr;
    }
    return &*carried.article;
}

}  // namespace qm
