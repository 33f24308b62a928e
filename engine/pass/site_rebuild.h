// Rebuilding a site from its records: a changed template set reaches every page.
//
// Every article page whose record has a kept body (engine/store/article_bodies.h) is
// rendered again with the site's current templates: the body and long-tail text exactly
// as kept, the rest filled as a page rendered now gets it. "{最新文章}" lists the
// records published before the article, as it did when the article was new (the page
// is rendered as the first row of a table of its record and the ones before it, at
// most as many as LatestArticles holds). Then the column pages and the home page from
// the current result tables, and the site index when the run writes one or the site
// folder has a sitemap. Pages of records from before bodies were kept stay as they are
// and are counted ("<n> 篇文章在保存正文之前发布，页面保持原样").
//
// Each page is replaced whole (temporary file and rename), so a stop or a crash leaves
// every page old or new; the site folder's file system is flushed once at the end. A
// rebuild that is run again does the whole job again. Article pages are rendered and
// written on every core; the records are read in batches, so memory does not grow with
// the site. The first page that cannot be written ends the article pages (the rest
// would fail alike) and the list pages are left as they were.
//
// Log lines: "重建网站：<domain>" at the start, "重建完成：<domain>，文章页 <n> 个" at the
// end, failures as the pass reports them. A requested stop (scope.stop) ends the work
// between pages. Runs on the task worker (or the thread that owns the run context):
// it uses the context's database objects and result tables; the file-system port must
// be safe from several threads (the real one is).
#pragma once

#include <functional>

#include "engine/run/run_context.h"
#include "foundation/text_kit.h"

namespace qm {

// How far a rebuild has come: article records walked of the site's total.
struct RebuildProgress {
    Text domain;
    long long walked = 0;
    long long total = 0;
};
using RebuildListener = std::function<void(const RebuildProgress&)>;

struct RebuildResult {
    bool done = false;             // every page that could be made again was written
    bool stopped = false;          // a stop ended it
    long long articlePages = 0;    // article pages written
    long long keptAsTheyWere = 0;  // records published before bodies were kept
};

// Rebuilds the site whose profile is named name. Not done when the profile is missing or
// incomplete (its log line), the database cannot be opened, a page cannot be written or
// the site folder cannot be flushed (each reported), or when stopped. listener, when
// set, hears of progress after every batch of records.
RebuildResult rebuildSite(WorkerScope& scope, const Text& name,
                          const RebuildListener& listener = {});

}  // namespace qm
