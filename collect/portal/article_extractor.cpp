#include "collect/portal/article_extractor.h"

#include <boost/regex.hpp>

#include "collect/http/http_client.h"
#include "collect/pool/article_pool.h"
#include "foundation/failure_actions.h"
#include "foundation/gbk_literals.h"

namespace qm {
namespace {

constexpr int kArticleTimeoutSeconds = 5;
constexpr int kMinTitleBytes = 20;
constexpr int kMinBodyBytes = 201;

const Text kTitleStart = "<title>";
const Text& titleEnd() {
    return QM_GBK("-搜狐");
}
const Text& fullWidthColon() {
    return QM_GBK("：");
}
const Text kMediaMarker = "media_span_url('http";
const Text kBodyStart = "<div itemprop=\"articleBody\">";
const Text kScriptEnd = "<SCRIPT";
const Text& seoEnd() {
    return QM_GBK("<!-- seo标签描述 -->\r");
}
const Text kLowerBlockPattern = "<s.*?>.*?<\\/s.*?>";
const Text kUpperBlockPattern = "<S.*?>.*?<\\/S.*?>";
const Text& logPrefix() {
    return QM_GBK("采集内容");
}

}  // namespace

Text deletePatternMatches(const Text& text, const Text& pattern) {
    try {
        // mod_s: the dot matches every character, CR and LF included. The subject is
        // matched byte by byte: the patterns' markup characters never occur as the
        // trail byte of a GBK character.
        const boost::regex expression(pattern, boost::regex::perl | boost::regex::mod_s);
        return boost::regex_replace(text, expression, "");
    } catch (const std::exception&) {
        // An invalid pattern, or a subject too complex to match within the library's
        // limits: nothing trustworthy is left to return.
        return {};
    }
}

ArticleParts parseArticlePage(const Text& page) {
    Text title = text_between(page, kTitleStart, titleEnd());
    title = replace_text(title, ":", "");
    title = replace_text(title, fullWidthColon(), "");
    if (byte_length(title) < kMinTitleBytes) return {};

    const bool mediaLayout = find_text(page, kMediaMarker, 1, true) != -1;
    Text body = text_between(page, kBodyStart, mediaLayout ? kScriptEnd : seoEnd(), 1, true);
    return cleanArticle(std::move(title), std::move(body));
}

ArticleParts cleanArticle(Text title, Text body) {
    if (byte_length(title) < kMinTitleBytes) return {};
    body = deletePatternMatches(body, kLowerBlockPattern);
    body = deletePatternMatches(body, kUpperBlockPattern);
    if (byte_length(body) < kMinBodyBytes) return {};
    return {std::move(title), std::move(body)};
}

HttpRequestParams articleRequest(const Text& address, std::stop_token stop) {
    HttpRequestParams request;
    request.url = address;
    request.timeoutSeconds = kArticleTimeoutSeconds;
    request.stop = std::move(stop);
    return request;
}

Text storeArticle(CollectContext& ctx, const ArticleParts& article, int number) {
    if (article.title.empty()) return {};
    // Counted and logged only once the file exists, so the count never includes an
    // article that readers of the pool cannot find.
    const int written = writePoolArticle(ctx.runDirectory, article.title, article.body);
    if (written == kPoolTitleRefused) return {};
    if (written != 0) {
        reportFailure(ctx, Status::fromErrno(poolFilePath(ctx.runDirectory, article.title),
                                             failure_action::kWriteFailed, written));
        ctx.poolFailed = true;
        return {};
    }
    ++ctx.collectedCount;
    ctx.log.append_log(logPrefix() + to_text(number) + fullWidthColon() + article.title + "\r\n");
    return article.title;
}

Text extractArticle(CollectContext& ctx, const Text& address, int number) {
    HttpRequestParams request = articleRequest(address, ctx.stop);
    const Text page = to_text(httpRequest(request));
    if (ctx.stop.stop_requested()) return {};
    return storeArticle(ctx, parseArticlePage(page), number);
}

}  // namespace qm
