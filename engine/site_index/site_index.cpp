#include "engine/site_index/site_index.h"

#include <chrono>
#include <vector>

#include "engine/gbk_literals.h"
#include "engine/generation_pass.h"
#include "engine/page_files.h"
#include "engine/site_database.h"
#include "engine/site_index/article_pages.h"
#include "engine/site_index/article_records.h"
#include "engine/site_index/feed_text.h"
#include "engine/site_index/index_file.h"
#include "engine/site_index/record_dates.h"
#include "engine/site_index/robots_file.h"
#include "engine/site_index/sitemap_writer.h"
#include "engine/site_index/xml_text.h"

namespace qm {
namespace {

// A locked database is retried every 10 ms for up to 2 s.
constexpr std::chrono::milliseconds kBusyStep{10};
constexpr int kBusyRetries = 200;
// Records between two looks at the stop request.
constexpr unsigned kStopCheckEvery = 4096;

enum class Outcome { Done, Stopped };

// The one place a file of the site index is reported as not written.
void reportWriteFailure(WorkerScope& scope, const Text& path) {
    scope.log.append_log(QM_GBK("错误提示：") + path + QM_GBK(" 写入失败") + "\r\n");
}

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
    if (writeIndexFile(path, text, state == RobotsFile::Absent)) return;
    if (inspectRobotsFile(path, current) == RobotsFile::Operators) return;
    reportWriteFailure(scope, path);
}

Outcome writeSitemap(WorkerScope& scope, const SiteIndexJob& job, ArticleRecords& records,
                     const ArticlePages& pages) {
    SitemapWriter sitemap(job.folder, job.address);
    const SiteValues& site = job.site;
    if (regularFileSize(homePagePath(job.installFolder, site.domain)) >= 0) sitemap.add("/", "");
    const int columns = static_cast<int>(site.columns.size());
    for (int c = 1; c <= columns; ++c) {
        if (regularFileSize(columnPagePath(job.installFolder, site.domain, c)) >= 0)
            sitemap.add("/list/" + std::to_string(c) + ".html", "");
    }

    std::string path;
    std::string lastmod;
    unsigned seen = 0;
    bool stopped = false;
    const WalkEnd end =
        records.walk(RecordOrder::OldestFirst, false, [&](const ArticleRecord& record) {
            if (++seen % kStopCheckEvery == 0 && scope.stop.stop_requested()) {
                stopped = true;
                return false;
            }
            if (!isPageId(record.articleId) || !pages.exists(record.articleId)) return true;
            path.assign("/html/").append(record.articleId).append(".html");
            lastmod.clear();
            appendW3cDay(lastmod, record.time);
            return sitemap.add(path, lastmod);
        });
    if (stopped || scope.stop.stop_requested()) return Outcome::Stopped;
    if (end == WalkEnd::Failed) return Outcome::Done;  // the earlier sitemap stays
    if (!sitemap.finish()) reportWriteFailure(scope, sitemap.failedPath());
    return Outcome::Done;
}

Outcome writeFeed(WorkerScope& scope, const SiteIndexJob& job, ArticleRecords& records,
                  const ArticlePages& pages) {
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
            item.title = xmlText(record.title);
            item.link = job.address + "/html/" + std::string(record.articleId) + ".html";
            if (const std::optional<RecordDay> day = parseRecordDay(record.time))
                item.pubDate = rfc822Day(*day);
            items.push_back(std::move(item));
            return items.size() < static_cast<std::size_t>(kFeedArticles);
        });
    if (stopped || scope.stop.stop_requested()) return Outcome::Stopped;
    if (end == WalkEnd::Failed) return Outcome::Done;  // the earlier feed stays

    FeedChannel channel;
    channel.title = xmlTextFromGbk(job.site.title);
    channel.link = job.address + "/";
    channel.description =
        xmlTextFromGbk(job.site.description.empty() ? job.site.title : job.site.description);
    channel.self = job.address + "/" + kFeedFile;
    const Text path = join_path(job.folder, kFeedFile);
    if (!writeIndexFile(path, feedText(channel, items))) reportWriteFailure(scope, path);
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
    const ArticlePages pages(join_path(job.folder, "html"));
    if (writeSitemap(scope, job, records, pages) == Outcome::Stopped) return false;
    return writeFeed(scope, job, records, pages) == Outcome::Done;
}

}  // namespace qm
