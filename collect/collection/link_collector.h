// NewsCollector: one collection run of a task pass.
//
// collectNews empties the ArticleQueue and the article pool, then takes the run's
// article sources in order (collect/article_sources.h: the portal ctx.portalUrl alone
// unless the run directory lists sources) until ctx.collectedCount reaches
// ctx.collectTarget; the first source is always asked, every later one only while
// articles are missing. A portal source walks its list pages (its base address +
// "/news_flash.shtml" for the page count, then "/news_flash_<n>.shtml" from the newest
// page down to page 1) until the queue lists as many more links as articles are
// missing; a feed source lists all its items (collect/feeds/feed_source.h). After each
// source's links ("采集到链接：<links of this source>") its articles are extracted
// ("开始采集新闻内容", then "采集内容<row>：<title>" per article) until the target is
// reached. Finally the queue is refilled with the titles of the stored articles
// (column 1; at most collectTarget rows, every article with a target of 0). Progress
// goes to ctx.log; ctx.linksFound receives the number of links all sources gave.
// Article pages are fetched over ctx.connections connections at once
// (collect/portal/parallel_extraction.h), with the result of fetching them one by one; over
// more than one, a portal's article pages are fetched while its walk goes on (the walk
// itself still takes one list page after the other), and the pool, the log and the
// addresses requested are those of the walk done first. A list page that cannot be
// fetched (unreachable, timed out, an HTTP error status) gives no links and is
// reported once as a failure of the pass, "错误提示：<address> <reason>" (超时, 无法访问,
// or 服务器返回 <status>), counted in ctx.failures; the walk goes on. With
// ctx.noPauses the pauses around the pool's reset are skipped.
//
// A stop requested on ctx.stop ends the run promptly, wherever it is; no pool file is
// left half-written. Every wait goes through ctx.clock.
//
// Runs on the task worker; the context is borrowed for the call.
#pragma once

#include "collect/collect_context.h"
#include "collect/pool/article_queue.h"
#include "foundation/text_kit.h"

namespace qm {

void collectNews(CollectContext& ctx);

// Appends the links of one list page to the queue: column 0 the row's 1-based number,
// column 1 the link title, column 2 the address. A page of 10 links or fewer adds
// nothing.
void parseListPage(ArticleQueue& queue, const Text& page);

// The addresses of the portal's first list page and of its list page n.
Text firstListPageUrl(const Text& portalUrl);
Text listPageUrl(const Text& portalUrl, int n);

}  // namespace qm
