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

// The article a fetched page holds for the pool; empty when it holds none (a rejected
// page, a title that cannot name a pool file).
ArticleParts articleOf(const CollectContext& ctx, const ByteArray& body) {
    ArticleParts article = parseArticlePage(to_text(body));
    if (!article.title.empty() && poolFilePath(ctx.runDirectory, article.title).empty()) return {};
    return article;
}

}  // namespace

bool extractArticlesInParallel(CollectContext& ctx,
                               const std::function<void(const Text& title)>& stored) {
    const int links = ctx.queue.rowCount();
    const int connections = std::clamp(ctx.connections, 1, kMaxConnections);
    HttpRequestGroup group(ctx.stop);
    std::map<int, ArticleParts> fetched;  // rows fetched, waiting for the rows before them
    int waitingArticles = 0;              // rows in fetched that hold an article
    int nextToStore = 1;
    int nextToFetch = 1;

    // Whether the one-after-the-other walk is sure to reach row nextToFetch.
    const auto walkReachesNext = [&] {
        if (nextToFetch == nextToStore) return true;  // every row before it is stored
        const int atMost = ctx.collectedCount.load() + waitingArticles + group.pending();
        return atMost < ctx.collectTarget.load();
    };

    while (nextToStore <= links) {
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
        if (nextToStore > links) break;

        while (nextToFetch <= links && group.pending() < connections &&
               nextToFetch - nextToStore < kMaxRowsAhead && walkReachesNext()) {
            group.start(articleRequest(ctx.queue.cell(nextToFetch - 1, 2), ctx.stop), nextToFetch);
            ++nextToFetch;
        }

        for (HttpRequestGroup::Finished& page : group.nextFinished()) {
            ArticleParts article = articleOf(ctx, page.body);
            if (!article.title.empty()) ++waitingArticles;
            fetched.emplace(page.tag, std::move(article));
        }
        if (ctx.stop.stop_requested()) return false;
    }
    return true;
}

}  // namespace qm
