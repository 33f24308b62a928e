#include "collect/portal/parallel_extraction.h"

#include <algorithm>
#include <map>
#include <utility>

#include "collect/http/http_request_group.h"
#include "collect/pool/article_pool.h"
#include "collect/portal/article_extractor.h"

namespace qm {
namespace {

// How far past the first row not yet stored requests may run: a link that hangs until
// its time-out holds back what may pile up behind it.
constexpr int kMaxRowsAhead = 256;

// The tag of the walk's list page among the requests (rows are numbered from 1).
constexpr int kListPageTag = 0;

// What an article comes to in the pool: itself, or empty when its title cannot name a
// pool file.
ArticleParts storable(const CollectContext& ctx, ArticleParts article) {
    if (!article.title.empty() && poolFilePath(ctx.runDirectory, article.title).empty()) return {};
    return article;
}

}  // namespace

bool extractArticlesInParallel(CollectContext& ctx, const ExtractionRows& rows,
                               const std::function<void(const Text& title)>& stored,
                               ListWalk* walk) {
    const int connections = std::clamp(ctx.connections, 1, kMaxConnections);
    HttpRequestGroup group(ctx.stop);
    std::map<int, ArticleParts> fetched;  // rows at hand, waiting for the rows before them
    int waitingArticles = 0;              // rows in fetched that hold an article
    int nextToStore = std::max(rows.first, 1);
    int nextToFetch = nextToStore;
    bool walking = walk != nullptr;  // the walk lists more rows; nothing is stored yet
    bool pageUnderWay = false;       // a list page of the walk is being fetched

    // The last row there is to extract, as far as the queue lists rows by now.
    const auto lastRow = [&] { return std::min(rows.last, ctx.queue.rowCount()); };
    const auto articlesUnderWay = [&] { return group.pending() - (pageUnderWay ? 1 : 0); };
    // Whether the one-after-the-other walk is sure to reach row nextToFetch: even if
    // every row before it that is not stored yet gave an article, one would still be
    // missing. (With every row before it stored, that is: articles are still missing.)
    const auto walkReachesNext = [&] {
        const int atMost = ctx.collectedCount.load() + waitingArticles + articlesUnderWay();
        return atMost < ctx.collectTarget.load();
    };
    const auto holdForItsTurn = [&](int row, ArticleParts article) {
        if (!article.title.empty()) ++waitingArticles;
        fetched.emplace(row, std::move(article));
    };

    for (;;) {
        if (ctx.stop.stop_requested()) return false;
        if (walking && !pageUnderWay) {
            if (std::optional<HttpRequestParams> page = walk->nextPage()) {
                group.start(std::move(*page), kListPageTag);
                pageUnderWay = true;
            } else {
                walking = false;
                if (!walk->ended()) return true;
            }
        }
        if (!walking) {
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
            if (nextToStore > lastRow()) return true;
        }

        const int last = lastRow();
        while (nextToFetch <= last && nextToFetch - nextToStore < kMaxRowsAhead &&
               walkReachesNext()) {
            if (const ArticleParts* carried = rows.carriedAt(nextToFetch)) {
                holdForItsTurn(nextToFetch, storable(ctx, *carried));
            } else if (group.pending() < connections) {  // the list page holds one too
                group.start(articleRequest(ctx.queue.cell(nextToFetch - 1, 2), ctx.stop),
                            nextToFetch);
            } else {
                break;
            }
            ++nextToFetch;
        }
        if (!walking && fetched.contains(nextToStore)) continue;  // a carried row to store

        for (HttpRequestGroup::Finished& page : group.nextFinished()) {
            if (page.tag == kListPageTag) {
                pageUnderWay = false;
                walk->pageFetched(page.params, page.body);
            } else {
                holdForItsTurn(page.tag, storable(ctx, parseArticlePage(to_text(page.body))));
            }
        }
    }
}

}  // namespace qm
