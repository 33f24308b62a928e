/*
 * Fetches the feed at an address with a time limit and a size cap, parses it, and for each item
 * queues a row of title and link numbered from 1. The item's cleaned body is carried under that
 * same number. Returns the item count, 0 when the feed fails (logged and counted), or -1 when a
 * stop is requested.
 */
#include "collect/feed_source.h"

#include <utility>

#include "collect/article_extractor.h"
#include "collect/feed_parser.h"
#include "collect/http_client.h"
#include "foundation/failure_text.h"

namespace qm {
namespace {

constexpr int kFeedTimeoutSeconds = 10;
constexpr int kFirstErrorStatus = 400;

// 不是有效的订阅源
const Text kNotAFeed = "\xB2\xBB\xCA\xC7\xD3\xD0\xD0\xA7\xB5\xC4\xB6\xA9\xD4\xC4\xD4\xB4";

}  // namespace

int gatherFeedLinks(CollectContext& ctx, const Text& address, CarriedArticles& carried) {
    HttpRequestParams request;
    request.url = address;
    request.timeoutSeconds = kFeedTimeoutSeconds;
    request.stop = ctx.stop;
    request.maxBodyBytes = static_cast<long long>(kMaxFeedBytes);
    const ByteArray body = httpRequest(request);
    // A stop during the fetch returns -1 before anything is logged or queued.
    if (ctx.stop.stop_requested()) return -1;

    ParsedFeed feed;
    // A failed fetch or an error status leaves feed invalid, so it is reported like a document
    // that is no feed.
    if (request.outcome == HttpOutcome::Ok && request.status < kFirstErrorStatus) {
        feed = parseFeed(body.bytes);
    }
    if (!feed.valid) {
        ctx.log.append_log(failure_line(address, kNotAFeed));
        if (ctx.failures != nullptr) ++*ctx.failures;
        return 0;
    }
    for (FeedItem& item : feed.items) {
        ArticleRow row;
        // Copied, not moved: the title is passed again to cleanArticle below.
        row.cells[1] = item.title;
        row.cells[2] = std::move(item.link);
        const int index = ctx.queue.addRow(std::move(row));
        // Row number is queue index plus one (index 0 shows as 1) and is also the key carried
        // below.
        ctx.queue.setCell(index, 0, to_text(index + 1));
        carried.carry(index + 1, cleanArticle(std::move(item.title), std::move(item.body)));
    }
    return static_cast<int>(feed.items.size());
}

}  // namespace qm
