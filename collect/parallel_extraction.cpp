#include "collect/parallel_extraction.h"

#include <algorithm>
#include <map>
#include <utility>

#include "collect/article_extractor.h"
#include "collect/article_pool.h"
#include "collect/http_request_group.h"

namespace qm {
namespace {

// How far past the first row not yet stored requests may run: a link that hangs until
// its time-out holds back what may pile up behind it.
constexpr int kMaxRowsAhead = 256;

// What an article comes to in the pool: itself, or empty when its title cannot name a
// pool file.
ArticleParts storable(const CollectContext& ctx, ArticleParts article) {
    if (!article.title.empty() && poolFilePath(ctx.runDirectory, article.title).empty()) return {};
    return article;
}

}  // namespace

bool extractArticlesInParallel(CollectContext& ctx, const ExtractionRows& rows,
                               const std::function<void(const Text& title)>& stored) {
    const int last = std::min(rows.last, ctx.queue.rowCount());
    const int connections = std::clamp(ctx.connections, 1, kMaxConnections);
    HttpRequestGroup group(ctx.stop);
    std::map<int, ArticleParts> fetched;  // rows at hand, waiting for the rows before them
    int waitingArticles = 0;              // rows in fetched that hold an article
    int nextToStore = std::max(rows.first, 1);
    int nextToFetch = nextToStore;

    // Whether the one-after-the-other walk is sure to reach row nextToFetch.
    const auto walkReachesNext = [&] {
        if (nextToFetch == nextToStore) return true;  // every row before it is stored
        const int atMost = ctx.collectedCount.load() + waitingArticles + group.pending();
        return atMost < ctx.collectTarget.load();
    };
    const auto holdForItsTurn = [&](int row, ArticleParts article) {
        if (!article.title.empty()) ++waitingArticles;
        fetched.emplace(row, std::move(article));
    };

    while (nextToStore <= last) {
        if (ctx.stop.stop_requested()) return false;
        for (auto row = fetched.find(nextToStore); row != fetched.end();
             row = fetched.find(nextToStore)) {
            const ArticleParts article = std::move(row->second);
            fetched.erase(row);
            if (!article.title.empty()) --waitingArticles;
            const Text title = storeArticle(ctx, article, nextToStore);
            if (!title.empty()) stored(title);
            ++nextToStore;
            if (ctx.poolFailed) return true;  // the pool takes nothing more
            if (ctx.collectedCount.load() >= ctx.collectTarget.load()) return true;
        }
        if (nextToStore > last) break;

        while (nextToFetch <= last && nextToFetch - nextToStore < kMaxRowsAhead &&
               walkReachesNext()) {
            if (const ArticleParts* carried = rows.carriedAt(nextToFetch)) {
                holdForItsTurn(nextToFetch, storable(ctx, *carried));
            } else if (group.pending() < connections) {
                group.start(articleRequest(ctx.queue.cell(nextToFetch - 1, 2), ctx.stop),
                            nextToFetch);
            } else {
                break;
            }
            ++nextToFetch;
        }
        if (fetched.contains(nextToStore)) continue;  // a carried row is ready to store

        for (HttpRequestGroup::Finished& page : group.nextFinished()) {
            holdForItsTurn(page.tag, storable(ctx, parseArticlePage(to_text(page.body))));
        }
        if (ctx.stop.stop_requested()) return false;
    }
    return true;
}

}  // namespace qm
