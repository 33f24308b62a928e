#include "collect/feeds/feed_source.h"

#include <utility>

#include "collect/feeds/feed_parser.h"
#include "collect/feeds/html_text.h"
#include "collect/http/http_client.h"
#include "collect/portal/article_extractor.h"
#include "foundation/failure_actions.h"

namespace qm {
namespace {

constexpr int kFeedTimeoutSeconds = 10;
constexpr int kFirstErrorStatus = 400;

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The charset parameter of the Content-Type among the response header lines (each
// ending CR LF), as the server spells it, without quotes; empty when there is none.
std::string contentTypeCharset(const Text& headerLines) {
    // Lower case has the same length, so positions found in it hold in the original.
    const std::string lower = lowerAscii(headerLines);
    std::size_t at = 0;
    while (at < lower.size()) {
        std::size_t end = lower.find("\r\n", at);
        if (end == std::string::npos) end = lower.size();
        const std::size_t lineStart = at;
        at = end + 2;
        if (lower.compare(lineStart, 13, "content-type:") != 0) continue;
        std::size_t first = lower.find("charset=", lineStart);
        if (first == std::string::npos || first >= end) return {};
        first += 8;
        std::size_t last = first;
        while (last < end && lower[last] != ';' && !isSpace(lower[last])) ++last;
        if (last - first >= 2 && (lower[first] == '"' || lower[first] == '\'')) {
            ++first;
            --last;
        }
        return headerLines.substr(first, last - first);
    }
    return {};
}

}  // namespace

int gatherFeedLinks(CollectContext& ctx, const Text& address, CarriedArticles& carried) {
    HttpRequestParams request;
    request.url = address;
    request.timeoutSeconds = kFeedTimeoutSeconds;
    request.stop = ctx.stop;
    request.maxBodyBytes = static_cast<long long>(kMaxFeedBytes);
    const ByteArray body = httpRequest(request);
    if (ctx.stop.stop_requested()) return -1;

    ParsedFeed feed;
    if (request.outcome == HttpOutcome::Ok && request.status < kFirstErrorStatus) {
        feed =
            parseFeed(body.bytes, FeedOrigin{address, contentTypeCharset(request.responseHeaders)});
    }
    if (!feed.valid) {
        // A feed that timed out says so; any other fault is that it is no usable feed.
        const bool timedOut = request.outcome == HttpOutcome::TimedOut;
        reportFailure(ctx, timedOut ? httpStatus(request)
                                    : Status::failure(address, failure_action::kNotAFeed, Text()));
        return 0;
    }
    for (FeedEntry& entry : feed.entries) {
        // A feed's title is plain text; the queue, the pool and the pages hold titles
        // as HTML source (collect/feeds/html_text.h).
        Text title = htmlEscapedText(entry.title);
        ArticleRow row;
        row.cells[1] = title;
        row.cells[2] = std::move(entry.link);
        const int index = ctx.queue.addRow(std::move(row));
        ctx.queue.setCell(index, 0, to_text(index + 1));
        carried.carry(index + 1, [title = std::move(title), entry = std::move(entry)] {
            return cleanArticle(title, feedEntryBody(entry));
        });
    }
    return static_cast<int>(feed.entries.size());
}

}  // namespace qm
