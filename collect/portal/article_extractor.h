// Article extraction: one article address in, at most one pool file out.
//
// extractArticle downloads the article page (5-second time-out), takes the headline
// between "<title>" and "-搜狐" (colons removed, at least 20 bytes) and the body
// between the article-body marker and its end marker, deletes script, style and other
// "<s...>" / "<S...>" blocks from the body, and stores a body of more than 200 bytes in
// the pool under the headline. Only an article whose file was written is counted in
// collectedCount and logged ("采集内容" + number + "：" + title + "\r\n"). A pool file
// that cannot be written is logged as a failure ("错误提示：<path> 写入失败：<reason>")
// and sets ctx.poolFailed.
//
// Runs on the task worker; the context is borrowed for the call.
#pragma once

#include "collect/collect_context.h"
#include "collect/http/http_client.h"
#include "foundation/text_kit.h"

namespace qm {

// The parts of an article page worth storing; both empty when the page is rejected
// (title under 20 bytes, or body of 200 bytes or less after cleaning).
struct ArticleParts {
    Text title;
    Text body;
};

// Cuts title and cleaned body out of an article page (GBK text). Pure; any thread.
ArticleParts parseArticlePage(const Text& page);

// The article of a title and a body from any source (GBK texts): the body cleaned by
// the two block patterns, both held to the lengths of the pool (title at least 20
// bytes, cleaned body more than 200). Both empty when rejected. Pure; any thread.
ArticleParts cleanArticle(Text title, Text body);

// text with every match of pattern removed (Perl syntax, case-sensitive, the dot
// matching every character including CR and LF; matches left to right, never
// overlapping). Empty text when the pattern is invalid or matching gives up (too
// complex a subject). Any thread.
Text deletePatternMatches(const Text& text, const Text& pattern);

// The request for an article page: address, the 5-second time-out, the stop; every
// other parameter keeps its default.
HttpRequestParams articleRequest(const Text& address, std::stop_token stop);

// Stores a parsed article of link number `number` in the pool: writes the file, then
// counts and logs it; a write failure is logged and sets ctx.poolFailed. Returns the
// stored title (empty when nothing was stored: a rejected page, a refused title, a
// failed write).
Text storeArticle(CollectContext& ctx, const ArticleParts& article, int number);

// Fetches address and stores its article in the pool; number is the link's 1-based
// row in the ArticleQueue, used in the log line. Returns the stored title (empty when
// nothing was stored).
Text extractArticle(CollectContext& ctx, const Text& address, int number);

}  // namespace qm
