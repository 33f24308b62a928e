// Site index: the files that tell search engines and feed readers about a site's
// pages, written into the site folder after the generation pass has served the site:
//
// - sitemap.xml (sitemaps.org 0.9): the home page "/" when index.html exists, each
//   column page list/<c>.html that exists, and every record of the site database
//   whose article page html/<文章ID>.html exists, oldest first, with <lastmod> from
//   its 时间. Above 50,000 addresses sitemap.xml is the index of sitemap-1.xml,
//   sitemap-2.xml, ... (engine/site_index/sitemap_writer.h).
// - robots.txt, naming the sitemap, unless the folder holds one that Quillmoor did
//   not write (engine/site_index/robots_file.h).
// - feed.xml (RSS 2.0): the newest 20 articles whose pages exist.
// Addresses are absolute, http://<domain>/...; texts are UTF-8, escaped for XML. A
// page that several records name is named once.
//
// The database is read record by record through its own read-only connection (memory
// does not grow with the site). A database that cannot be read leaves sitemap.xml and
// feed.xml as they were (the pass has reported it already). Each file is written
// whole, and a file whose bytes come out the same is left as it was; one that cannot
// be written is logged as "错误提示：<path> 写入失败" and the others are still
// written. Nothing is logged when all goes well.
//
// Runs on the task worker after the site's pages; it lists html/ on a helper thread
// of its own, joined before it returns. A locked database is waited for through the
// run's clock; a requested stop ends the work at once, leaving the files as they
// were: the result is then false.
#pragma once

#include "engine/pages/page_render.h"
#include "engine/run/run_context.h"
#include "foundation/text_kit.h"

namespace qm {

bool writeSiteIndex(WorkerScope& scope, const SiteValues& site, const Text& installFolder);

}  // namespace qm
