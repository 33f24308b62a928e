#include "collect/collection/link_collector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "collect/article_sources.h"
#include "collect/feeds/feed_source.h"
#include "collect/http/http_client.h"
#include "collect/pool/article_pool.h"
#include "collect/portal/article_extractor.h"
#include "collect/portal/carried_articles.h"
#include "collect/portal/parallel_extraction.h"
#include "foundation/failure_actions.h"
#include "foundation/gbk_literals.h"
#include "foundation/regex_object.h"

namespace qm {
namespace {

using std::chrono::milliseconds;

constexpr int kListTimeoutSeconds = 10;
constexpr int kMinLinksPerPage = 11;
constexpr int kLowestListPage = 1;

const Text kLinkPattern =
    "<div class='scroll_news'><a href='(.*?)' class='news' target=_blank>(.*?)</a></div>";
const Text kMaxPageStart = "var maxPage = ";
const Text kMaxPageEnd = ";";

// Log lines.
const Text& logCollectLinks() {
    return QM_GBK("开始采集链接\r\n");
}
const Text& logLinksFound() {
    return QM_GBK("采集到链接：");
}
const Text& logCollectArticles() {
    return QM_GBK("开始采集新闻内容\r\n");
}
const Text& logDone() {
    return QM_GBK("采集完成\r\n");
}

HttpRequestParams listPageRequest(const Text& url, std::stop_token stop) {
    HttpRequestParams request;
    request.url = url;
    request.timeoutSeconds = kListTimeoutSeconds;
    request.stop = std::move(stop);
    return request;
}

Text withoutTrailingSlash(Text url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A pause around the pool's reset; none with ctx.noPauses. False when stopped.
bool pause(CollectContext& ctx, milliseconds duration) {
    if (ctx.noPauses) return !ctx.stop.stop_requested();
    return ctx.clock.wait_for(duration, ctx.stop) != WaitResult::Stopped;
}

// Removes the pool of an earlier pass and creates it empty. False when stopped, or
// when the pool cannot be emptied or created (reported): articles of an earlier pass
// that stayed behind would be handed over as new ones.
bool resetPool(CollectContext& ctx) {
    const Text folder = poolFolder(ctx.runDirectory);
    if (const int error = remove_directory_status(folder); error != 0 && error != ENOENT) {
        reportFailure(ctx, Status::fromErrno(folder, failure_action::kEmptyFailed, error));
        return false;
    }
    if (!pause(ctx, milliseconds(200))) return false;
    if (!make_directory(folder)) {
        reportFailure(ctx, Status::fromErrno(folder, failure_action::kWriteFailed, errno));
        return false;
    }
    return pause(ctx, milliseconds(50));
}

// The text of a list page that came back (its request with the out fields written),
// or empty when it could not be fetched: unreachable, timed out or answered with an
// HTTP error status, which is reported once, as a failure of the pass ("错误提示：
// <address> <reason>"). Nothing is reported for a stopped run.
Text listPageText(CollectContext& ctx, const HttpRequestParams& request, const ByteArray& body) {
    if (ctx.stop.stop_requested() || request.outcome == HttpOutcome::Stopped) return {};
    const Status fetched = httpStatus(request);
    if (fetched) return to_text(body);
    reportFailure(ctx, fetched);
    return {};
}

// The number of list pages the portal's first list page gives: 0 when it gives none
// or cannot be fetched. Nothing when stopped.
std::optional<long long> portalPageCount(CollectContext& ctx, const Text& portalUrl) {
    HttpRequestParams request = listPageRequest(firstListPageUrl(portalUrl), ctx.stop);
    const ByteArray body = httpRequest(request);
    if (ctx.stop.stop_requested()) return std::nullopt;
    return to_int(text_between(listPageText(ctx, request, body), kMaxPageStart, kMaxPageEnd));
}

// The walk over the portal's list pages, from page `from` down to page 1, until the
// queue lists `wanted` rows. Page numbers below 1 do not exist: a portal that is down
// or has changed its layout ends the walk instead of sending it on for ever. When it
// is over, ended() logs what the source listed (linksListed).
class PortalWalk : public ListWalk {
  public:
    PortalWalk(CollectContext& ctx, Text portalUrl, long long from, long long wanted, int before)
        : ctx_(ctx),
          portalUrl_(std::move(portalUrl)),
          page_(from),
          wanted_(wanted),
          before_(before) {}

    std::optional<HttpRequestParams> nextPage() override {
        if (page_ < kLowestListPage || ctx_.queue.rowCount() >= wanted_) return std::nullopt;
        return listPageRequest(listPageUrl(portalUrl_, static_cast<int>(page_--)), ctx_.stop);
    }
    void pageFetched(const HttpRequestParams& request, const ByteArray& body) override {
        parseListPage(ctx_.queue, listPageText(ctx_, request, body));
    }
    bool ended() override;

  private:
    CollectContext& ctx_;
    Text portalUrl_;
    long long page_;
    long long wanted_;
    int before_;
};

// Walks the list pages one after the other. False when stopped.
bool walkOneByOne(CollectContext& ctx, ListWalk& walk) {
    while (std::optional<HttpRequestParams> request = walk.nextPage()) {
        const ByteArray body = httpRequest(*request);
        if (ctx.stop.stop_requested()) return false;
        walk.pageFetched(*request, body);
    }
    return true;
}

// Counts and logs the links one source listed (the rows after `before`): "采集到链接：
// <links>". True when articles are to be extracted from them, which is logged too.
bool linksListed(CollectContext& ctx, int before) {
    const int links = ctx.queue.rowCount() - before;
    ctx.linksFound += links;
    ctx.log.append_log(logLinksFound() + to_text(links) + "\r\n");
    if (links == 0 || ctx.collectedCount.load() >= ctx.collectTarget.load()) return false;
    ctx.log.append_log(logCollectArticles());
    return true;
}

bool PortalWalk::ended() {
    return linksListed(ctx_, before_);
}

// Keeps the real title of a pool file under the name the pool's listing gives that
// file, so the hand-over finds it again.
void rememberTitle(std::map<Text, Text>& titleOfFile, const Text& title) {
    titleOfFile[listedPoolName(title)] = title;
}

// Extracts articles from the rows until the target is stored, over ctx.connections
// connections (the result is the same for any number); a row that carries its
// article is stored without a request. Keeps, for every pool file written, the real
// title it was written for. False when stopped.
bool extractArticles(CollectContext& ctx, const ExtractionRows& rows,
                     std::map<Text, Text>& titleOfFile) {
    if (ctx.connections > 1) {
        return extractArticlesInParallel(
            ctx, rows, [&titleOfFile](const Text& title) { rememberTitle(titleOfFile, title); });
    }
    const int last = std::min(rows.last, ctx.queue.rowCount());
    for (int i = rows.first; i <= last; ++i) {
        if (ctx.stop.stop_requested()) return false;
        const ArticleParts* carried = rows.carriedAt(i);
        const Text title = carried != nullptr ? storeArticle(ctx, *carried, i)
                                              : extractArticle(ctx, ctx.queue.cell(i - 1, 2), i);
        if (ctx.stop.stop_requested()) return false;
        if (!title.empty()) rememberTitle(titleOfFile, title);
        if (ctx.poolFailed) break;  // the pool takes nothing more; hand over what it has
        if (ctx.collectedCount.load() >= ctx.collectTarget.load()) break;
    }
    return true;
}

// Takes the links of one source into the queue (a portal until the queue lists as
// many more rows as articles are still missing, a feed all its items), then extracts
// their articles until the target is stored. Over more than one connection a portal's
// articles are fetched while its walk goes on. False when stopped.
bool collectFrom(CollectContext& ctx, const ArticleSource& source, CarriedArticles& carried,
                 std::map<Text, Text>& titleOfFile) {
    const int before = ctx.queue.rowCount();
    if (source.kind == SourceKind::Portal) {
        const long long missing = std::max(
            0LL, static_cast<long long>(ctx.collectTarget.load()) - ctx.collectedCount.load());
        const std::optional<long long> pages = portalPageCount(ctx, source.address);
        if (!pages) return false;
        PortalWalk walk(ctx, source.address, *pages - 1, before + missing, before);
        if (ctx.connections > 1) {
            return extractArticlesInParallel(
                ctx, ExtractionRows{before + 1, std::numeric_limits<int>::max(), &carried},
                [&titleOfFile](const Text& title) { rememberTitle(titleOfFile, title); }, &walk);
        }
        if (!walkOneByOne(ctx, walk)) return false;
        if (!walk.ended()) return true;
    } else {
        if (gatherFeedLinks(ctx, source.address, carried) < 0) return false;
        if (!linksListed(ctx, before)) return true;
    }
    return extractArticles(ctx, ExtractionRows{before + 1, ctx.queue.rowCount(), &carried},
                           titleOfFile);
}

// Refills the queue with the titles of the pool's articles, in the order the folder
// lists them: at most collectTarget rows, all of them with a target of 0.
void handOverTitles(CollectContext& ctx, const std::map<Text, Text>& titleOfFile) {
    ctx.queue.clear();
    const int target = ctx.collectTarget.load();
    for (const Text& name : list_files(poolFolder(ctx.runDirectory), "*.txt", false)) {
        const auto known = titleOfFile.find(name);
        const Text title = known != titleOfFile.end() ? known->second : replace_text(name, ".txt");
        ArticleRow row;
        row.cells[1] = title;
        const int number = ctx.queue.addRow(std::move(row)) + 1;
        if (number == target) break;
    }
}

}  // namespace

Text firstListPageUrl(const Text& portalUrl) {
    return withoutTrailingSlash(portalUrl) + "/news_flash.shtml";
}

Text listPageUrl(const Text& portalUrl, int n) {
    return withoutTrailingSlash(portalUrl) + "/news_flash_" + to_text(n) + ".shtml";
}

void parseListPage(ArticleQueue& queue, const Text& page) {
    RegexObject links;
    links.create(kLinkPattern, page, /*caseSensitive=*/false, /*multiline=*/false,
                 /*global=*/true, /*quoteEscape=*/true);
    const int count = links.matchCount();
    if (count < kMinLinksPerPage) return;
    for (int m = 1; m <= count; ++m) {
        ArticleRow row;
        row.cells[2] = links.submatchText(m, 1);
        row.cells[1] = links.submatchText(m, 2);
        const int index = queue.addRow(std::move(row));
        queue.setCell(index, 0, to_text(index + 1));
    }
}

void collectNews(CollectContext& ctx) {
    if (ctx.stop.stop_requested()) return;
    ctx.log.append_log(logCollectLinks());
    ctx.queue.clear();
    ctx.linksFound = 0;
    const std::vector<ArticleSource> sources = articleSources(ctx);
    if (!resetPool(ctx)) return;

    // Sources in order, each one only while articles are still missing (the first is
    // always asked, as the one portal always was).
    CarriedArticles carried;
    std::map<Text, Text> titleOfFile;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i > 0 && (ctx.poolFailed || ctx.collectedCount.load() >= ctx.collectTarget.load())) {
            break;
        }
        if (!collectFrom(ctx, sources[i], carried, titleOfFile)) return;
    }
    handOverTitles(ctx, titleOfFile);
    ctx.log.append_log(logDone());
}

}  // namespace qm
