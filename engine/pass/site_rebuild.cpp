#include "engine/pass/site_rebuild.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/layout/site_layout.h"
#include "engine/pass/site_job.h"
#include "engine/run/failure_report.h"
#include "engine/site_index/site_index.h"
#include "foundation/failure_actions.h"
#include "foundation/flush_points.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/text_cleanup.h"

namespace qm {
namespace {

// Records read, and their bodies fetched, at a time.
constexpr std::size_t kBatch = 256;
// Pages waiting for a worker, per worker: enough to keep every core busy while the
// next batch is read, few enough that memory stays small.
constexpr std::size_t kQueuedPerWorker = 64;

// One article page to make: its table (row 1 its record, then those before it) and its
// kept body, unpacked by the worker that makes the page.
struct PageJob {
    ResultTable rows;
    Text articleId;
    PackedBody body;
};

// Renders and writes article pages on every core. The first failure ends the work;
// the pages queued after it are not written.
class PageWriters {
  public:
    PageWriters(const LoadedTemplate& tpl, const SiteJob& job, const ResultTable& random,
                FileSystem& fs, PassReport& report)
        : tpl_(tpl), job_(job), random_(random), fs_(fs), report_(report) {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        limit_ = kQueuedPerWorker * cores;
        for (unsigned i = 0; i < cores; ++i) threads_.emplace_back([this] { work(); });
    }
    ~PageWriters() { finish(); }
    PageWriters(const PageWriters&) = delete;
    PageWriters& operator=(const PageWriters&) = delete;

    // Queues a page, waiting while the queue is full. False once a page has failed.
    bool add(PageJob job) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return queue_.size() < limit_ || failure_; });
        if (failure_) return false;
        queue_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }
    // Writes what is queued (unless a page failed) and ends the workers.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    long long written() const { return written_.load(); }
    // Pages left as they were because their kept body did not unpack.
    long long unreadable() const { return unreadable_.load(); }
    // The first failure; ok when none.
    Status failure() const {
        std::lock_guard lock(mutex_);
        return failure_ ? *failure_ : Status::ok();
    }

  private:
    void work() {
        for (;;) {
            PageJob job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closed_ || failure_; });
                if (failure_ || queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            space_.notify_one();
            const std::optional<PublishedBody> body = job.body.unpack();
            if (!body) {
                // A body that does not unpack: the page stays as it is.
                ++unreadable_;
                continue;
            }
            const RenderedPage page =
                renderArticlePage(tpl_, job_.values, job.rows, random_, 1, *body);
            const Text path =
                articlePagePath(job_.installFolder, job_.values.domain, job.articleId);
            if (const Status status = writePageThroughPort(fs_, path, page); !status) {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = status;
                space_.notify_all();
                ready_.notify_all();
                return;
            }
            ++written_;
            report_.pageWritten();
        }
    }

    const LoadedTemplate& tpl_;
    const SiteJob& job_;
    const ResultTable& random_;
    FileSystem& fs_;
    PassReport& report_;
    std::size_t limit_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable space_;
    std::deque<PageJob> queue_;
    std::optional<Status> failure_;
    bool closed_ = false;
    std::atomic<long long> written_{0};
    std::atomic<long long> unreadable_{0};
    std::vector<std::thread> threads_;
};

// Reads the records of the open 表1 oldest first and queues the page of each that has a
// kept body; counts those that have none. False when stopped or a page failed.
bool queueArticlePages(WorkerScope& scope, const SiteJob& job, int tableRows, PageWriters& writers,
                       const RebuildListener& listener, RebuildResult& result) {
    RunContext& run = scope.run;
    DbRecordSet& records = run.dbRecordSet();
    const int fields = records.fieldCount();
    std::vector<int> types;
    std::vector<Text> names;
    for (int f = 0; f < fields; ++f) {
        types.push_back(records.fieldType(f));
        names.push_back(records.fieldName(f));
    }
    RebuildProgress progress{job.values.domain, 0, records.recordCount()};
    std::deque<std::vector<Text>> before;  // the records before the current one, newest first
    std::vector<std::pair<long long, ResultTable>> batch;

    const auto sendBatch = [&]() {
        std::vector<long long> ids;
        for (const auto& [id, rows] : batch) ids.push_back(id);
        std::map<long long, PackedBody> bodies;
        if (const Status read = run.dbConnection().packedArticleBodies(ids, bodies); !read) {
            reportFailure(scope, read.withAction(failure_action::kCannotRead));
            return false;
        }
        for (auto& [id, rows] : batch) {
            const auto body = bodies.find(id);
            if (body == bodies.end()) {
                ++result.keptAsTheyWere;
                continue;
            }
            PageJob page{std::move(rows), Text(), std::move(body->second)};
            page.articleId = page.rows.cell(1, kPosArticleId);
            if (!writers.add(std::move(page))) return false;
        }
        progress.walked += static_cast<long long>(batch.size());
        batch.clear();
        if (listener) listener(progress);
        return !scope.stop.stop_requested();
    };

    Text cell;
    for (records.moveFirst(); !records.atEnd(); records.moveNext()) {
        std::vector<Text> row;
        row.reserve(static_cast<std::size_t>(fields));
        for (int f = 0; f < fields; ++f) {
            records.readField(f, cell);
            row.push_back(resultCell(cell, types[static_cast<std::size_t>(f)]));
        }
        const Text& id = row[static_cast<std::size_t>(kPosArticleId)];
        if (isPageId(id)) {
            ResultTable rows;
            rows.resize(static_cast<int>(before.size()) + 2, fields);
            for (int f = 0; f < fields; ++f) {
                rows.setCell(0, f, names[static_cast<std::size_t>(f)]);
                rows.setCell(1, f, row[static_cast<std::size_t>(f)]);
                for (std::size_t k = 0; k < before.size(); ++k)
                    rows.setCell(static_cast<int>(k) + 2, f,
                                 before[k][static_cast<std::size_t>(f)]);
            }
            batch.emplace_back(
                std::strtoll(row[static_cast<std::size_t>(kPosId)].c_str(), nullptr, 10),
                std::move(rows));
        }
        before.push_front(std::move(row));
        if (static_cast<int>(before.size()) > tableRows - 1) before.pop_back();
        if (batch.size() >= kBatch && !sendBatch()) return false;
    }
    return sendBatch();
}

// How many records the table of an article page holds: enough for every "{最新文章}"
// slot of the template and the row that is never listed, at most what LatestArticles
// holds.
int articleTableRows(const LoadedTemplate& tpl, bool news) {
    const int slots = countOccurrences(tpl.text, QM_GBK("{最新文章}"));
    return std::min(slots + 2, news ? 300 : 500);
}

// The log line of records kept as they were, for domain and their count n.
Text keptAsTheyWereLine(const Text& domain, long long n) {
    return domain + QM_GBK("：") + std::to_string(n) +
           QM_GBK(" 篇文章在保存正文之前发布，页面保持原样") + "\r\n";
}

}  // namespace

RebuildResult rebuildSite(WorkerScope& scope, const Text& name, const RebuildListener& listener) {
    RebuildResult result;
    const std::optional<SiteJob> job = readSite(scope, std::nullopt, name);
    if (!job) return result;
    RunContext& run = scope.run;
    const SiteValues& site = job->values;
    // A site served by both kinds of pass last had its pages made by the custom one.
    const bool news = !job->customSite;
    run.passReport().beginSite(site.domain, news);
    scope.log.append_log(QM_GBK("重建网站：") + site.domain + "\r\n");
    const Text folder = siteFolder(job->installFolder, site.domain);
    // What an earlier rebuild that was killed left (its temporary files) goes first; the
    // files of writers that still run are left alone.
    for (const Text& sub : siteWriteFolders(job->installFolder, site.domain))
        remove_stale_temporaries(sub);

    run.closeDatabase();
    DbConnection& connection = run.dbConnection();
    if (const Status opened =
            openDeferred(scope, connection, siteDatabasePath(run.runDir(), site.domain));
        !opened) {
        reportFailure(scope, opened);
        return result;
    }
    readResultTables(scope, news);
    const TemplateSet templates = loadTemplateSet(site.runDir, site.templateName);

    bool complete = true;
    if (!templates.article) {
        reportFailure(scope, templatePath(site.runDir, site.templateName, kArticleTemplate),
                      failure_action::kCannotRead, failure_action::kNoSuchFile);
        complete = false;
    } else if (const Status probe =
                   checkPageFolder(articlePageFolder(job->installFolder, site.domain));
               !probe) {
        reportFailure(scope, probe);
        complete = false;
    } else {
        DbRecordSet& records = run.dbRecordSet();
        records.attach(connection);
        if (!records.open(kArticleTable, kDbSourceTable)) {
            reportFailure(scope, Status::failure(siteDatabasePath(run.runDir(), site.domain),
                                                 failure_action::kCannotRead, Text()));
            run.closeDatabase();
            return result;
        }
        PageWriters writers(*templates.article, *job, run.randomArticles(), run.fileSystem(),
                            run.passReport());
        const bool queued = queueArticlePages(
            scope, *job, articleTableRows(*templates.article, news), writers, listener, result);
        writers.finish();
        records.close();
        result.articlePages = writers.written();
        result.keptAsTheyWere += writers.unreadable();
        if (const Status failed = writers.failure(); !failed) {
            reportFailure(scope, failed);
            run.closeDatabase();
            return result;
        }
        if (!queued) {
            result.stopped = scope.stop.stop_requested();
            run.closeDatabase();
            return result;
        }
    }

    if (!writeListPages(scope, *job, templates)) {
        result.stopped = true;
        run.closeDatabase();
        return result;
    }
    run.closeDatabase();
    const bool index = run.siteIndex() || regularFileSize(join_path(folder, kSitemapFile)) >= 0;
    if (index && !writeSiteIndex(scope, site, job->installFolder)) {
        result.stopped = true;
        return result;
    }
    const std::map<Text, int> flushed = flushFileSystems(run.fileSystem(), {folder});
    if (const int error = flushed.at(folder); error != 0) {
        reportFailure(scope, Status::fromErrno(folder, failure_action::kWriteFailed, error));
        complete = false;
    }
    if (result.keptAsTheyWere > 0)
        scope.log.append_log(keptAsTheyWereLine(site.domain, result.keptAsTheyWere));
    scope.log.append_log(QM_GBK("重建完成：") + site.domain + QM_GBK("，文章页 ") +
                         std::to_string(result.articlePages) + QM_GBK(" 个") + "\r\n");
    result.done = complete;
    return result;
}

}  // namespace qm
