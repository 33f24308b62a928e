// Feed sources: the items of one RSS or Atom feed as links of the ArticleQueue.
//
// gatherFeedLinks fetches the feed (10-second time-out a phase, the HTTP client's
// deadline and 64 MB body limit), reads it (collect/feeds/feed_parser.h, with the charset of
// the response's Content-Type) and appends one row per entry, in document order:
// column 0 the row's 1-based number, column 1 the entry's title as HTML source (the
// feed's plain text escaped, collect/feeds/html_text.h), column 2 its link. Every row carries
// its article (collect/portal/carried_articles.h): that title and the entry's sanitised body
// held to the rules of the pool (cleanArticle), or nothing when the entry's text falls
// short, so no entry's page is ever requested. The body is made safe only when the
// row's turn comes: the entries a pass does not take cost no sanitising. A feed that cannot be
// fetched in time adds no row and is reported once: "错误提示：<address> 超时"; one that cannot be
// fetched otherwise, answers with an HTTP error status, is too large or is no feed
// likewise, with "不是有效的订阅源". Both are counted in ctx.failures.
//
// Runs on the task worker; the context and carried are borrowed for the call.
#pragma once

#include "collect/collect_context.h"
#include "collect/portal/carried_articles.h"
#include "foundation/text_kit.h"

namespace qm {

// Returns the number of rows added; -1 when the run was stopped.
int gatherFeedLinks(CollectContext& ctx, const Text& address, CarriedArticles& carried);

}  // namespace qm
