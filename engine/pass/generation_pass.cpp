#include "engine/pass/generation_pass.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "collect/pool/article_pool.h"
#include "engine/layout/site_layout.h"
#include "engine/pages/date_format.h"
#include "engine/pass/library_release.h"
#include "engine/profile/site_profile.h"
#include "engine/run/failure_report.h"
#include "engine/site_index/site_index.h"
#include "foundation/failure_actions.h"
#include "foundation/flush_points.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/text_cleanup.h"

namespace qm {
namespace {

constexpr std::chrono::milliseconds kAfterOpenWait{1000};
constexpr std::chrono::milliseconds kPerArticleWait{10};
// Long-tail files whose size in kB divided by 1024 exceeds this are not read.
constexpr int kLongTailLimitMb = 50;
// Queue column that keeps a custom article's own file name (the title has every
// ".txt" removed, so the file cannot be found again from the title alone).
constexpr int kFileNameColumn = 2;
// Queue column that holds a custom article's text, read when the queue is filled.
constexpr int kBodyColumn = 3;

// The next draw of the worker's generator, which the pass seeds once when it starts:
// seeded before every draw, draws within one millisecond come out nearly the same.
int drawInt(int low, int high) {
    return random_int(low, high);
}

// A site of the pass's mode with a usable profile.
struct SiteJob {
    SiteValues values;
    Text installFolder;
    Text customFolder;
    int wanted = 0;  // 生成数量
};

// Reads and checks the site's profile; nothing when the site is skipped (with the
// log line of an incomplete profile where one is due).
std::optional<SiteJob> readSite(WorkerScope& scope, GenerationMode mode, const Text& name) {
    const Text& runDir = scope.run.runDir();
    const std::optional<ByteArray> file = readRegularFile(profilePath(runDir, name));
    const SiteProfile profile = parseProfile(file ? to_text(*file) : Text());
    const Text incomplete =
        failureLine(Status::failure(name, failure_action::kProfileIncomplete, Text()));
    if (profile.text.empty()) {
        scope.log.append_log(incomplete);
        return std::nullopt;
    }
    const Text& gate = mode == GenerationMode::News ? profile_key::kNews : profile_key::kCustom;
    if (!profile.flag(gate)) return std::nullopt;
    if (!profile.isComplete()) {
        scope.log.append_log(incomplete);
        return std::nullopt;
    }

    SiteJob job;
    SiteValues& v = job.values;
    v.runDir = runDir;
    v.domain = profile.field(0);
    v.templateName = profile.field(3);
    v.title = profile.field(4);
    v.keywords = profile.field(5);
    v.description = profile.field(6);
    v.columns = columnNames(profile.field(7));
    v.longTail = profile.flag(profile_key::kLongTail);
    v.internalLinks = profile.flag(profile_key::kInternalLinks);
    v.keywordLinks = profile.flag(profile_key::kKeywordLinks);
    v.longTailCount = to_int(profile.profileValue(profile_key::kLongTailCount));
    v.internalLinkCount = to_int(profile.profileValue(profile_key::kInternalLinkCount));
    v.keywordLinkCount = to_int(profile.profileValue(profile_key::kKeywordLinkCount));
    if (v.longTail)
        v.longTailWords = longTailWords(profile.profileValue(profile_key::kLongTailFolder));
    job.installFolder = profile.field(2);
    job.customFolder = profile.profileValue(profile_key::kCustomFolder);
    job.wanted = to_int(profile.profileValue(profile_key::kGenerateCount));
    // The editor never writes such values, but a profile edited by hand may: a domain
    // or template name that is not one name would lead the site's database, pages or
    // templates out of their folders, and an empty install folder would put the site
    // folder wherever the program happens to run.
    if (!isUsableDomainFileName(v.domain) || !isUsableTemplateName(v.templateName) ||
        job.installFolder.empty()) {
        scope.log.append_log(incomplete);
        return std::nullopt;
    }
    return job;
}

// Lists the first `wanted` (all with 0 or less) "*.txt" files of the library into the
// queue: the title in column 1, the file's own name in kFileNameColumn and its text in
// kBodyColumn. A file that cannot be read (not a regular file, a name that does not
// survive the GBK round trip, a failed read) is reported and left where it is: taking
// it would publish an empty article and delete the operator's file unread. A file
// that an earlier pass has published already (owed names it) is not taken again.
void fillQueueFromLibrary(WorkerScope& scope, const Text& folder, int wanted,
                          const std::set<Text>& owed) {
    ArticleQueue& queue = scope.run.articleQueue();
    queue.clear();
    std::set<Text> listed;
    for (const Text& file : list_files(folder, "*.txt", false)) {
        // Two names on disk may read back as the same GBK name; it is taken once.
        if (!listed.insert(file).second) continue;
        const Text path = join_path(folder, file);
        if (owed.count(path) != 0) continue;
        // With a count of 0 or less nothing is taken, so no text is read.
        const std::optional<ByteArray> text =
            wanted > 0 ? readRegularFile(path)
                       : (regularFileSize(path) < 0 ? std::nullopt
                                                    : std::optional<ByteArray>(ByteArray()));
        if (!text) {
            scope.log.append_log(
                failureLine(Status::failure(path, failure_action::kReadFailed, Text())));
            continue;
        }
        ArticleRow row;
        row.cells[1] = replace_text(file, ".txt", "");
        row.cells[kFileNameColumn] = file;
        row.cells[kBodyColumn] = to_text(*text);
        const int number = queue.addRow(std::move(row)) + 1;
        if (number == wanted) break;
    }
}

// The pool article of a title; empty when there is no such regular file.
Text poolBody(const Text& runDir, const Text& title) {
    const Text path = poolFilePath(runDir, title);
    if (regularFileSize(path) < 0) return Text();
    return readPoolArticle(runDir, title);
}

// Whether the site can turn a stored record into its article page: the template set
// has its article template, the database its fields, and the html folder takes files.
// Each reason it cannot is logged; the site then takes no article, so no record is
// ever stored without a page to go with it.
bool canPublish(WorkerScope& scope, const SiteJob& job, const TemplateSet& templates) {
    const SiteValues& site = job.values;
    bool ready = true;
    if (!templates.article) {
        reportFailure(scope, templatePath(site.runDir, site.templateName, kArticleTemplate),
                      failure_action::kCannotRead, failure_action::kNoSuchFile);
        ready = false;
    }
    // A database that cannot be opened is reported when it is queried ("打开数据源失败。").
    const DbRecordSet& records = scope.run.dbRecordSet();
    if (!records.isOpen()) {
        ready = false;
    } else {
        for (const Text* field : {&kFieldColumn, &kFieldTime, &kFieldTitle, &kFieldArticleId}) {
            if (records.hasField(*field)) continue;
            reportFailure(scope, siteDatabasePath(site.runDir, site.domain),
                          failure_action::kCannotSaveArticles,
                          kArticleTable + failure_action::kMissingField + *field);
            ready = false;
        }
    }
    const Text html = articlePageFolder(job.installFolder, site.domain);
    if (const Status probe = checkPageFolder(html); !probe) {
        reportFailure(scope, probe);
        ready = false;
    }
    return ready;
}

// Takes up to job.wanted articles from the queue into pending records, each with the
// note of the page it is owed (its text and, for a custom article, its library file).
// The number taken; -1 when stopped (the pending records are discarded then).
int takeArticles(WorkerScope& scope, GenerationMode mode, const SiteJob& job, int base) {
    RunContext& run = scope.run;
    DbRecordSet& records = run.dbRecordSet();
    ArticleQueue& queue = run.articleQueue();
    const bool news = mode == GenerationMode::News;
    const int columnCount = static_cast<int>(job.values.columns.size());
    int taken = 0;
    for (int i = 1; i <= job.wanted; ++i) {
        if (queue.rowCount() == 0) break;
        const int row = news ? drawInt(1, queue.rowCount()) - 1 : 0;
        const int column = drawInt(1, columnCount);
        const Text title = queue.cell(row, 1);
        records.addNew();
        records.writeField(kFieldColumn, to_text(column));
        records.writeField(kFieldTime, format_datetime(current_time(), 1, 1));
        records.writeField(kFieldTitle, title);
        records.writeField(kFieldArticleId, to_text(base + i));
        if (news)
            records.oweArticlePage(poolBody(run.runDir(), title), Text());
        else
            records.oweArticlePage(queue.cell(row, kBodyColumn),
                                   join_path(job.customFolder, queue.cell(row, kFileNameColumn)));
        queue.removeRow(row);
        taken = i;
        if (run.pause(kPerArticleWait, scope.stop) == WaitResult::Stopped) return -1;
    }
    return scope.stop.stop_requested() ? -1 : taken;
}

// Writes a page whole (a temporary file beside it, renamed over it) through the run's
// file-system port, unflushed: the pass's flush point makes it durable.
Status writePageThroughPort(WorkerScope& scope, const Text& path, const RenderedPage& page) {
    const Status status =
        writeFileReplace(scope.run.fileSystem(), native_path(path), page.fileBytes().bytes, false);
    if (status) return status;
    return Status::fromErrno(path, failure_action::kWriteFailed, status.errorNumber());
}

// Opens the site database at path through the run's VFS, with deferred durability (a
// database that refuses it keeps durable commits, which is only slower).
Status openDeferred(WorkerScope& scope, DbConnection& connection, const Text& path) {
    connection.setVfs(scope.run.databaseVfs());
    Status opened = connection.openAccess(path, Text());
    if (opened) connection.deferDurability();
    return opened;
}

// The records of the owed pages that LatestArticles does not hold (more were taken
// than it shows, or a note is left from an earlier pass), newest first, read as the
// result tables are.
ResultTable recordsBeyondLatest(WorkerScope& scope, const std::vector<OwedPage>& owed) {
    RunContext& run = scope.run;
    std::set<Text> shown;
    for (int r = 1; r <= run.latestArticles().recordCount(); ++r)
        shown.insert(run.latestArticles().cell(r, kPosId));
    Text ids;
    for (const OwedPage& page : owed) {
        const Text id = std::to_string(page.recordId);
        if (page.pageWritten || shown.count(id) != 0) continue;
        ids += (ids.empty() ? "" : ",") + id;
    }
    ResultTable rows;
    if (ids.empty()) return rows;
    queryIntoTable(run.dbConnection(), run.dbRecordSet(),
                   "SELECT * FROM " + kArticleTable + " WHERE ID IN (" + ids + ") ORDER BY ID DESC",
                   rows, scope.log);
    run.dbRecordSet().close();
    return rows;
}

// A table whose row 1 is row r of rows and whose further rows are the records of
// latest: the article page of a record that LatestArticles does not hold lists the
// newest articles after itself.
ResultTable articleFirst(const ResultTable& rows, int r, const ResultTable& latest) {
    ResultTable table;
    const int columns = rows.columnCount();
    table.resize(latest.recordCount() + 2, columns);
    for (int c = 0; c < columns; ++c) {
        table.setCell(0, c, rows.cell(0, c));
        table.setCell(1, c, rows.cell(r, c));
        for (int k = 1; k <= latest.recordCount(); ++k) table.setCell(k + 1, c, latest.cell(k, c));
    }
    return table;
}

// The row of recordId in table (by its ID field); 0 when it has none.
int rowOf(const ResultTable& table, long long recordId) {
    const Text id = std::to_string(recordId);
    for (int r = 1; r <= table.recordCount(); ++r)
        if (table.cell(r, kPosId) == id) return r;
    return 0;
}

// What writing the owed article pages came to.
struct ArticlePages {
    std::vector<long long> written;  // records whose pages are now written
    std::vector<long long> dropped;  // notes of records that no longer exist
    bool failed = false;             // a page could not be written
};

// Writes the page of every owed record that has none yet, newest first. Nothing when
// stopped.
std::optional<ArticlePages> writeArticlePages(WorkerScope& scope, const SiteJob& job,
                                              const LoadedTemplate& tpl,
                                              const std::vector<OwedPage>& owed) {
    RunContext& run = scope.run;
    const SiteValues& site = job.values;
    const ResultTable& latest = run.latestArticles();
    const ResultTable& random = run.randomArticles();
    const ResultTable beyond = recordsBeyondLatest(scope, owed);
    ArticlePages result;
    for (const OwedPage& note : owed) {
        if (note.pageWritten) continue;
        if (scope.stop.stop_requested()) return std::nullopt;
        std::optional<RenderedPage> page;
        Text id;
        if (const int r = rowOf(latest, note.recordId); r > 0) {
            id = latest.cell(r, kPosArticleId);
            if (isPageId(id)) page = renderArticlePage(tpl, site, latest, random, r, note.body);
        } else if (const int b = rowOf(beyond, note.recordId); b > 0) {
            id = beyond.cell(b, kPosArticleId);
            if (isPageId(id))
                page = renderArticlePage(tpl, site, articleFirst(beyond, b, latest), random, 1,
                                         note.body);
        }
        if (!page) {
            // The record is gone or its id cannot name a page: nothing is owed to it,
            // and its library file stays where it is.
            result.dropped.push_back(note.recordId);
            continue;
        }
        const Text path = articlePagePath(job.installFolder, site.domain, id);
        if (const Status written = writePageThroughPort(scope, path, *page); !written) {
            // The rest would fail alike; they stay owed for the next pass.
            reportFailure(scope, written);
            result.failed = true;
            break;
        }
        result.written.push_back(note.recordId);
        scope.run.passReport().pageWritten();
        scope.log.append_log(QM_GBK("生成文章：") + articlePageLogName(site.domain, id) + "\r\n");
    }
    return result;
}

// Writes one page whole and logs it with logLine; a page that cannot be written is
// reported instead of logged as made.
void writePage(WorkerScope& scope, const RenderedPage& page, const Text& path,
               const Text& logLine) {
    if (const Status written = writePageThroughPort(scope, path, page); written) {
        scope.log.append_log(logLine + "\r\n");
        scope.run.passReport().pageWritten();
    } else {
        reportFailure(scope, written);
    }
}

// The column pages and the home page. False when stopped.
bool writeListPages(WorkerScope& scope, const SiteJob& job, const TemplateSet& templates) {
    RunContext& run = scope.run;
    const SiteValues& site = job.values;
    const ResultTable& latest = run.latestArticles();
    const ResultTable& random = run.randomArticles();
    if (templates.column) {
        const int columnCount = static_cast<int>(site.columns.size());
        for (int c = 1; c <= columnCount; ++c) {
            if (scope.stop.stop_requested()) return false;
            const RenderedPage page = renderColumnPage(*templates.column, site, latest, random, c);
            writePage(scope, page, columnPagePath(job.installFolder, site.domain, c),
                      QM_GBK("生成栏目：") + columnPageLogName(site.domain, c));
        }
    }
    if (templates.home) {
        if (scope.stop.stop_requested()) return false;
        const RenderedPage page = renderHomePage(*templates.home, site, latest, random);
        writePage(scope, page, homePagePath(job.installFolder, site.domain),
                  QM_GBK("生成首页：") + site.domain);
    }
    return true;
}

// What publishing one site left for the later stages of the pass: the notes it holds
// and which of their pages are on disk or will be once the pass flushes.
struct PublishedSite {
    int reportSite = -1;  // the site's record in the pass report
    Text domain;
    Text database;
    Text folder;                            // the site folder
    std::vector<long long> writtenEarlier;  // pages an earlier pass wrote and flushed
    std::vector<long long> writtenNow;      // pages written by this pass, not yet flushed
    std::vector<long long> dropped;         // notes of records that no longer exist
    // After the release stage: library files removed (by their folder) and files that
    // could not be removed although their pages are written.
    std::map<Text, std::vector<long long>> removedIn;
    std::vector<long long> kept;
};

// Publishes one site: takes its articles (the records and their notes committed
// together, durable only at the pass's flush point) and writes every owed page, the
// column pages, the home page and the site index. A site that holds notes afterwards
// goes into published. False when stopped.
bool publishSite(WorkerScope& scope, GenerationMode mode, const Text& name,
                 std::vector<PublishedSite>& published) {
    std::optional<SiteJob> job = readSite(scope, mode, name);
    if (!job) return !scope.stop.stop_requested();
    RunContext& run = scope.run;
    const SiteValues& site = job->values;
    const bool news = mode == GenerationMode::News;
    run.passReport().beginSite(site.domain, news);
    const Text folder = siteFolder(job->installFolder, site.domain);
    const Text database = siteDatabasePath(run.runDir(), site.domain);
    DbConnection& connection = run.dbConnection();
    DbRecordSet& records = run.dbRecordSet();
    run.closeDatabase();

    if (run.firstVisit(folder)) {
        for (const Text& sub : siteWriteFolders(job->installFolder, site.domain))
            remove_stale_temporaries(sub);
    }

    // The notes of pages owed from earlier passes name library files that are
    // published already; the queue is filled without them.
    static_cast<void>(openDeferred(scope, connection, database));
    std::vector<OwedPage> owed = connection.owedPages();
    if (!news) {
        std::set<Text> owedFiles;
        for (const OwedPage& note : owed)
            if (!note.libraryFile.empty()) owedFiles.insert(note.libraryFile);
        fillQueueFromLibrary(scope, job->customFolder, job->wanted, owedFiles);
        if (run.articleQueue().rowCount() == 0 && owed.empty()) {
            run.closeDatabase();
            scope.log.append_log(QM_GBK("重要提醒：") + site.domain + QM_GBK(" 自定义文章库不足") +
                                 "\r\n");
            return true;
        }
    }

    records.attach(connection);
    records.open(kArticleTable, kDbSourceTable);
    const int base = records.recordCount();
    const TemplateSet templates = loadTemplateSet(site.runDir, site.templateName);
    const bool ready = canPublish(scope, *job, templates);
    if (run.pause(kAfterOpenWait, scope.stop) == WaitResult::Stopped) return false;

    // The articles taken: the records and their notes are stored together or not at all.
    if (ready) {
        const int taken = takeArticles(scope, mode, *job, base);
        if (taken < 0) return false;
        if (const Status saved = taken > 0 ? records.update() : Status::ok(); !saved)
            reportFailure(scope, saved);
        else
            run.passReport().articlesTaken(taken);
    }

    // The newest and a random selection of the records, for the lists pages show.
    records.close();
    ResultTable& latest = run.latestArticles();
    ResultTable& random = run.randomArticles();
    latest.clear();
    random.clear();
    queryIntoTable(connection, records, news ? kLatestQuery300 : kLatestQuery500, latest,
                   scope.log);
    records.close();
    queryIntoTable(connection, records, news ? kRandomQuery300 : kRandomQuery500, random,
                   scope.log);
    records.close();
    process_events();

    // The article pages, for every record owed one: this pass's and any an interrupted
    // pass left. The list pages follow only when every article page could be written, so
    // they never link to a page that is missing.
    owed = connection.owedPages();
    ArticlePages pages;
    if (ready && templates.article) {
        std::optional<ArticlePages> written =
            writeArticlePages(scope, *job, *templates.article, owed);
        if (!written) return false;
        pages = std::move(*written);
    }
    if (!pages.failed) {
        if (!writeListPages(scope, *job, templates)) return false;
        if (run.siteIndex() && !writeSiteIndex(scope, site, job->installFolder)) return false;
    }
    connection.close();

    PublishedSite done;
    for (const OwedPage& note : owed)
        if (note.pageWritten) done.writtenEarlier.push_back(note.recordId);
    done.writtenNow = std::move(pages.written);
    done.dropped = std::move(pages.dropped);
    if (!done.writtenEarlier.empty() || !done.writtenNow.empty() || !done.dropped.empty()) {
        done.reportSite = run.passReport().currentSite();
        done.domain = site.domain;
        done.database = database;
        done.folder = folder;
        published.push_back(std::move(done));
    }
    return true;
}

// Whether the flush of the file system that holds the site's database succeeded; a
// failure is reported once per database folder (the first site that meets it).
bool databaseFlushed(WorkerScope& scope, const PublishedSite& site,
                     const std::map<Text, int>& flushed, std::set<Text>& reported) {
    const Text databaseFolder = parentFolder(site.database);
    const int error = flushed.at(databaseFolder);
    if (error != 0 && reported.insert(databaseFolder).second)
        reportSiteFailure(scope, site.reportSite,
                          Status::fromErrno(databaseFolder, failure_action::kWriteFailed, error));
    return error == 0;
}

// The first flush point: every file system that holds a published site's folder or
// database is flushed once. At its end the records and notes of every site, and the
// pages written for them, are durable. A site whose folder could not be flushed keeps
// only the pages of earlier passes as on disk (the others are owed again); a site
// whose database could not be flushed lets nothing go.
void flushPublished(WorkerScope& scope, std::vector<PublishedSite>& published) {
    TextList folders;
    for (const PublishedSite& site : published) {
        folders.push_back(site.folder);
        folders.push_back(parentFolder(site.database));
    }
    const std::map<Text, int> flushed = flushFileSystems(scope.run.fileSystem(), folders);
    std::set<Text> reported;
    for (PublishedSite& site : published) {
        if (!databaseFlushed(scope, site, flushed, reported)) {
            site.writtenEarlier.clear();
            site.writtenNow.clear();
            site.dropped.clear();
        } else if (const int folderError = flushed.at(site.folder); folderError != 0) {
            reportSiteFailure(
                scope, site.reportSite,
                Status::fromErrno(site.folder, failure_action::kWriteFailed, folderError));
            site.writtenNow.clear();
        }
    }
}

// Lets go of what the durable pages no longer need, site by site: the notes of
// records whose pages are on disk are dropped, except where a custom article's library
// file is removed (library_release.h), whose notes wait for the library folders' flush;
// a file that cannot be removed is reported and its note stays, marked as written, so
// the file is never taken again and its page is not rebuilt. Each database's log is
// then copied into it, unflushed: the second flush point makes that durable before the
// database is written again. False when stopped (the rest is left to the next pass).
bool releasePublished(WorkerScope& scope, std::vector<PublishedSite>& published) {
    DbConnection connection;
    for (PublishedSite& site : published) {
        if (scope.stop.stop_requested()) return false;
        std::set<long long> onDisk(site.writtenEarlier.begin(), site.writtenEarlier.end());
        onDisk.insert(site.writtenNow.begin(), site.writtenNow.end());
        if (onDisk.empty() && site.dropped.empty()) continue;
        if (const Status opened = openDeferred(scope, connection, site.database); !opened) {
            reportSiteFailure(scope, site.reportSite,
                              opened.withAction(failure_action::kSaveFailed));
            continue;
        }
        std::vector<long long> settled = site.dropped;
        for (const OwedPage& note : connection.owedPages()) {
            if (onDisk.count(note.recordId) == 0) continue;
            if (note.libraryFile.empty()) {
                settled.push_back(note.recordId);
                continue;
            }
            const LibraryReleaseResult release =
                releaseLibraryFile(scope.run.fileSystem(), note.libraryFile, note.body);
            switch (release.outcome) {
                case LibraryRelease::Removed:
                    site.removedIn[parentFolder(note.libraryFile)].push_back(note.recordId);
                    break;
                case LibraryRelease::Failed:
                    reportSiteFailure(scope, site.reportSite, release.status);
                    if (!note.pageWritten) site.kept.push_back(note.recordId);
                    break;
                case LibraryRelease::Changed:
                case LibraryRelease::Missing:
                    settled.push_back(note.recordId);
                    break;
            }
        }
        reportSiteFailure(scope, site.reportSite, connection.settleOwedPages(settled));
        connection.checkpointWithoutFlush();
        connection.close();
    }
    return true;
}

// The second flush point: the databases' file systems (the logs copied into them) and
// those of the library folders that lost files. Then the notes of removed files are
// dropped and the files that stayed are marked, without waiting: a note left by a
// crash names a file that is gone, which the next pass settles. When the release stage
// was stopped (dropNotes false) the flush still runs, since logs were copied, and the
// notes are left to the next pass.
void settleReleased(WorkerScope& scope, std::vector<PublishedSite>& published, bool dropNotes) {
    TextList folders;
    for (const PublishedSite& site : published) {
        folders.push_back(parentFolder(site.database));
        for (const auto& [libraryFolder, notes] : site.removedIn) folders.push_back(libraryFolder);
    }
    if (folders.empty()) return;
    const std::map<Text, int> flushed = flushFileSystems(scope.run.fileSystem(), folders);
    if (!dropNotes) return;
    std::set<Text> reported;
    DbConnection connection;
    for (PublishedSite& site : published) {
        if (!databaseFlushed(scope, site, flushed, reported)) continue;
        std::vector<long long> settled;
        for (const auto& [libraryFolder, notes] : site.removedIn) {
            if (const int error = flushed.at(libraryFolder); error != 0) {
                reportSiteFailure(
                    scope, site.reportSite,
                    Status::fromErrno(libraryFolder, failure_action::kWriteFailed, error));
            } else {
                settled.insert(settled.end(), notes.begin(), notes.end());
            }
        }
        if (settled.empty() && site.kept.empty()) continue;
        Status saved = openDeferred(scope, connection, site.database);
        if (saved) saved = connection.settleOwedPages(settled);
        if (saved) saved = connection.markPagesWritten(site.kept);
        reportSiteFailure(scope, site.reportSite, saved);
        connection.close();
    }
}

}  // namespace

TextList longTailWords(const Text& folder) {
    const TextList files = list_files(folder, "*.txt", true);
    if (files.empty()) return {};
    const Text& file = files[drawInt(1, static_cast<int>(files.size())) - 1];
    if (fileSizeKb(file) / 1024 > kLongTailLimitMb) return {};
    // The kilobyte rule sees only the low 32 bits of the size: a file of 4 GB and a
    // few bytes would pass it and be read whole.
    if (regularFileSize(file) > static_cast<long long>(kLongTailLimitMb + 1) * 1024 * 1024)
        return {};
    const std::optional<ByteArray> bytes = readRegularFile(file);
    if (!bytes) return {};
    return split_text(to_text(*bytes), "\r\n");
}

// The pass, in its stages. Publishing writes every site's records, notes and pages
// without waiting for the disk; the first flush point makes all of them durable; the
// release stage lets go of what they no longer need (library files taken and removed,
// notes dropped); the second flush point makes the removals durable before the notes
// that name them are dropped. A stop or a crash anywhere leaves either what was there
// before or notes that the next pass completes: a record is durable before its library
// file goes, a page before its note goes, and a library file goes only after both.
void runGenerationPass(WorkerScope& scope, GenerationMode mode) {
    init_components();
    seed_random();  // once; every draw of the pass is a successive draw (drawInt)
    // A database's log copied by an earlier process that stopped before flushing is made
    // durable before this process writes to any database (which would reuse the log).
    const Text databases = dataFolder(scope.run.runDir());
    if (scope.run.firstVisit(databases)) flushFileSystems(scope.run.fileSystem(), {databases});
    std::vector<PublishedSite> published;
    bool stopped = false;
    for (const Text& name : scope.run.siteList().siteNames()) {
        if (scope.stop.stop_requested()) break;
        if (name.empty()) continue;
        if (!publishSite(scope, mode, name, published)) {
            stopped = true;
            break;
        }
    }
    if (!stopped && !scope.stop.stop_requested() && !published.empty()) {
        flushPublished(scope, published);
        // Once a log was copied, the databases are flushed before anything writes to
        // them again, stopped or not (settleReleased flushes in either case).
        const bool released = releasePublished(scope, published);
        settleReleased(scope, published, released);
    }
    release_components();
}

}  // namespace qm
