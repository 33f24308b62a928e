#include "engine/site_index/site_index.h"

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "collect/feeds/html_text.h"
#include "engine/layout/site_layout.h"
#include "engine/run/failure_report.h"
#include "engine/site_index/article_records.h"
#include "engine/site_index/feed_text.h"
#include "engine/site_index/index_file.h"
#include "engine/site_index/page_listing.h"
#include "engine/site_index/record_dates.h"
#include "engine/site_index/robots_file.h"
#include "engine/site_index/sitemap_writer.h"
#include "engine/site_index/xml_text.h"
#include "engine/store/site_database.h"
#include "foundation/page_files.h"

namespace qm {
namespace {

// A locked database is retried every 10 ms for up to 2 s.
constexpr std::chrono::milliseconds kBusyStep{10};
constexpr int kBusyRetries = 200;
// Records between two looks at the stop request.
constexpr unsigned kStopCheckEvery = 4096;

enum class Outcome { Done, Stopped };

struct SiteIndexJob {
    const SiteValues& site;
    Text folder;  // <install folder>/<domain>
    Text installFolder;
    std::string address;  // http://<host>
};

void writeRobots(WorkerScope& scope, const SiteIndexJob& job) {
    const Text path = join_path(job.folder, kRobotsFile);
    const std::string text = robotsText(job.address);
    std::string current;
    const RobotsFile state = inspectRobotsFile(path, current);
    if (state == RobotsFile::Operators || (state == RobotsFile::Ours && current == text)) return;
    // A file that appears meanwhile is not replaced when there was none.
    const Status written = writeIndexFile(path, text, state == RobotsFile::Absent);
    if (written || inspectRobotsFile(path, current) == RobotsFile::Operators) return;
    reportFailure(scope, written);
}

// A sitemap with the home page and the column pages that exist.
std::unique_ptr<SitemapWriter> startSitemap(const SiteIndexJob& job) {
    auto sitemap = std::make_unique<SitemapWriter>(job.folder, job.address);
    const SiteValues& site = job.site;
    if (regularFileSize(homePagePath(job.installFolder, site.domain)) >= 0)
        sitemap->add(homePageAddress(), "");
    const int columns = static_cast<int>(site.columns.size());
    for (int c = 1; c <= columns; ++c) {
        if (regularFileSize(columnPagePath(job.installFolder, site.domain, c)) >= 0)
            sitemap->add(columnPageAddress(c), "");
    }
    return sitemap;
}

// Adds the article pages of the records to the sitemap, oldest first, each page
// once; named receives the numbers of the pages added. With listed, only pages the
// listing found; without, every numbered page, for the caller to check against the
// listing afterwards. Pages whose ids have no number are looked up on disk.
WalkEnd addArticles(WorkerScope& scope, ArticleRecords& records, const Text& htmlFolder,
                    const PageListing* listed, SitemapWriter& sitemap, PageBits& named,
                    bool& stopped) {
    std::string path;
    std::string lastmod;
    unsigned seen = 0;
    return records.walk(RecordOrder::OldestFirst, false, [&](const ArticleRecord& record) {
        if (++seen % kStopCheckEvery == 0 && scope.stop.stop_requested()) {
            stopped = true;
            return false;
        }
        const std::string_view id = record.articleId;
        if (!isPageId(id)) return true;
        if (const std::optional<std::uint32_t> n = PageBits::numberOf(id)) {
            if (listed && !listed->listed().contains(*n)) return true;
            if (!named.insert(*n)) return true;  // another record of the same page
        } else if (!articlePageOnDisk(htmlFolder, id)) {
            return true;
        }
        path.clear();
        appendArticlePageAddress(path, id);
        lastmod.clear();
        appendW3cDay(lastmod, record.time);
        return sitemap.add(path, lastmod);
    });
}

// On a large site, listing html/ and walking the records each take a good share of
// the time, so the listing runs on a thread of its own while the walk adds the page
// of every record. When the listing then holds all of those pages (the usual case:
// every record has its page), that sitemap stands; otherwise it is written again
// from the listing. pages receives the listing either way.
Outcome writeSitemap(WorkerScope& scope, const SiteIndexJob& job, ArticleRecords& records,
                     std::optional<PageListing>& pages) {
    const Text html = articlePageFolder(job.installFolder, job.site.domain);
    std::unique_ptr<SitemapWriter> sitemap = startSitemap(job);
    PageBits named;
    bool stopped = false;
    WalkEnd end = WalkEnd::Failed;
    {
        std::jthread lister;
        try {
            lister = std::jthread([&pages, &html] { pages.emplace(html); });
        } catch (const std::system_error&) {
            pages.emplace(html);  // no thread to be had: list first
        }
        const PageListing* listed = lister.joinable() ? nullptr : &*pages;
        end = addArticles(scope, records, html, listed, *sitemap, named, stopped);
    }  // the listing is complete here
    if (!stopped && end != WalkEnd::Failed && !named.subsetOf(pages->listed())) {
        sitemap.reset();
        sitemap = startSitemap(job);
        named = PageBits();
        end = addArticles(scope, records, html, &*pages, *sitemap, named, stopped);
    }
    if (stopped || scope.stop.stop_requested()) return Outcome::Stopped;
    if (end == WalkEnd::Failed) return Outcome::Done;  // the earlier sitemap stays
    if (!sitemap->finish()) reportFailure(scope, sitemap->failure());
    return Outcome::Done;
}

Outcome writeFeed(WorkerScope& scope, const SiteIndexJob& job, ArticleRecords& records,
                  const PageListing& pages) {
    std::vector<FeedItem> items;
    unsigned seen = 0;
    bool stopped = false;
    const WalkEnd end =
        records.walk(RecordOrder::NewestFirst, true, [&](const ArticleRecord& record) {
            if (++seen % kStopCheckEvery == 0 && scope.stop.stop_requested()) {
                stopped = true;
                return false;
            }
            if (!isPageId(record.articleId) || !pages.exists(record.articleId)) return true;
            FeedItem item;
            item.link = job.address + articlePageAddress(record.articleId);
            for (const FeedItem& earlier : items)
                if (earlier.link == item.link) return true;  // an older record of that page
            // A stored title is HTML source: decoded once, then escaped for XML.
            item.title = xmlText(htmlDecodedText(record.title));
            if (const std::optional<RecordDay> day = parseRecordDay(record.time))
                item.pubDate = rfc822Day(*day);
            items.push_back(std::move(item));
            return items.size() < static_cast<std::size_t>(kFeedArticles);
        });
    if (stopped || scope.stop.stop_requested()) return Outcome::Stopped;
    if (end == WalkEnd::Failed) return Outcome::Done;  // the earlier feed stays

    FeedChannel channel;
    channel.title = xmlTextFromGbk(job.site.title);
    channel.link = job.address + homePageAddress();
    channel.description =
        xmlTextFromGbk(job.site.description.empty() ? job.site.title : job.site.description);
    channel.self = job.address + feedAddress();
    const Text path = join_path(job.folder, kFeedFile);
    reportFailure(scope, writeIndexFile(path, feedText(channel, items)));
    return Outcome::Done;
}

}  // namespace

bool writeSiteIndex(WorkerScope& scope, const SiteValues& site, const Text& installFolder) {
    if (scope.stop.stop_requested()) return false;
    const SiteIndexJob job{site, siteFolder(installFolder, site.domain), installFolder,
                           siteAddress(site.domain)};
    writeRobots(scope, job);

    ArticleRecords records(siteDatabasePath(site.runDir, site.domain), [&scope](int retries) {
        return retries < kBusyRetries &&
               scope.run.clock().wait_for(kBusyStep, scope.stop) == WaitResult::Elapsed;
    });
    std::optional<PageListing> pages;
    if (writeSitemap(scope, job, records, pages) == Outcome::Stopped) return false;
    return writeFeed(scope, job, records, *pages) == Outcome::Done;
}

}  // namespace qm
