#include "engine/pass/generation_pass.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "collect/pool/article_pool.h"
#include "engine/layout/site_layout.h"
#include "engine/pages/date_format.h"
#include "engine/pass/library_release.h"
#include "engine/pass/site_job.h"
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

// The records of the notes whose pages are not written yet.
std::vector<long long> unwrittenRecords(const std::vector<OwedPage>& owed) {
    std::vector<long long> ids;
    for (const OwedPage& note : owed)
        if (!note.pageWritten) ids.push_back(note.recordId);
    return ids;
}

// Fills bodies with the kept body of every owed page not yet written, drawing (from
// RandomArticles) and storing the bodies that are not kept yet. Inside the transaction
// that stored this pass's records (held), which it commits; otherwise in one of its own
// when there is anything to store. A failure is the store's; the transaction is rolled
// back then, and bodies no longer says what is kept (the caller reads it again).
Status keepBodies(WorkerScope& scope, const SiteValues& site, const std::vector<OwedPage>& owed,
                  std::map<long long, PublishedBody>& bodies, bool held) {
    DbConnection& connection = scope.run.dbConnection();
    Status status = connection.articleBodies(unwrittenRecords(owed), bodies);
    bool open = held;
    for (const OwedPage& note : owed) {
        if (!status) break;
        if (note.pageWritten || bodies.count(note.recordId) != 0) continue;
        if (!open) {
            status = connection.beginTransaction();
            open = static_cast<bool>(status);
            if (!status) break;
        }
        PublishedBody drawn = drawArticleBody(note.body, site, scope.run.randomArticles());
        status = connection.storeArticleBody(note.recordId, drawn);
        if (status) bodies.emplace(note.recordId, std::move(drawn));
    }
    if (status && open) status = connection.commitTransaction();
    return status;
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
                                              const std::vector<OwedPage>& owed,
                                              const std::map<long long, PublishedBody>& bodies) {
    RunContext& run = scope.run;
    const SiteValues& site = job.values;
    const ResultTable& latest = run.latestArticles();
    const ResultTable& random = run.randomArticles();
    const ResultTable beyond = recordsBeyondLatest(scope, owed);
    ArticlePages result;
    for (const OwedPage& note : owed) {
        if (note.pageWritten) continue;
        if (scope.stop.stop_requested()) return std::nullopt;
        // The kept body when there is one (it could not be kept only when storing failed,
        // which was reported); the page is written either way.
        const auto kept = bodies.find(note.recordId);
        const auto render = [&](const ResultTable& rows, int r) {
            return kept != bodies.end()
                       ? renderArticlePage(tpl, site, rows, random, r, kept->second)
                       : renderArticlePage(tpl, site, rows, random, r, note.body);
        };
        std::optional<RenderedPage> page;
        Text id;
        if (const int r = rowOf(latest, note.recordId); r > 0) {
            id = latest.cell(r, kPosArticleId);
            if (isPageId(id)) page = render(latest, r);
        } else if (const int b = rowOf(beyond, note.recordId); b > 0) {
            id = beyond.cell(b, kPosArticleId);
            if (isPageId(id)) page = render(articleFirst(beyond, b, latest), 1);
        }
        if (!page) {
            // The record is gone or its id cannot name a page: nothing is owed to it,
            // and its library file stays where it is.
            result.dropped.push_back(note.recordId);
            continue;
        }
        const Text path = articlePagePath(job.installFolder, site.domain, id);
        if (const Status written = writePageThroughPort(scope.run.fileSystem(), path, *page);
            !written) {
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

    // The articles taken: the records, their notes and the bodies their pages are made
    // of are stored together or not at all. The transaction stays open while the result
    // tables are read, since the bodies' internal links are drawn from them.
    int taken = 0;
    bool held = false;
    if (ready) {
        taken = takeArticles(scope, mode, *job, base);
        if (taken < 0) return false;
        if (taken > 0) {
            Status saved = connection.beginTransaction();
            if (saved) saved = records.update();
            if (saved)
                held = true;
            else
                reportFailure(scope, saved);
        }
    }
    readResultTables(scope, news);

    // Every owed page whose body is not kept yet (this pass's, or a note older than
    // kept bodies) has it drawn and kept before its page is written.
    owed = connection.owedPages();
    std::map<long long, PublishedBody> bodies;
    if (ready) {
        const Status kept = keepBodies(scope, job->values, owed, bodies, held);
        if (!kept) {
            reportFailure(scope, kept);
            if (held) {
                // The records are not stored: the tables must not list them.
                readResultTables(scope, news);
                owed = connection.owedPages();
            }
            // Rolled back: what is kept is what the database says.
            connection.articleBodies(unwrittenRecords(owed), bodies);
        } else if (held) {
            run.passReport().articlesTaken(taken);
        }
    }

    // The article pages, for every record owed one: this pass's and any an interrupted
    // pass left. The list pages follow only when every article page could be written, so
    // they never link to a page that is missing.
    ArticlePages pages;
    if (ready) {
        std::optional<ArticlePages> written =
            writeArticlePages(scope, *job, *templates.article, owed, bodies);
        if (!written) return false;
        pages = std::move(*written);
    }
    if (!pages.failed && !writeListPages(scope, *job, templates)) return false;
    // The site index reads the database with a connection of its own.
    connection.close();
    if (!pages.failed && run.siteIndex() && !writeSiteIndex(scope, site, job->installFolder))
        return false;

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
// the file is never taken again and its page is not rebuilt. A database's log that has
// grown (RunContext::checkpointFrames) is then copied into it and emptied, with the one
// flush of the database file that this takes. False when stopped (the rest
// is left to the next pass).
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
        connection.checkpointLog(scope.run.checkpointFrames());
        connection.close();
    }
    return true;
}

// The second flush point: the databases' file systems (logs emptied by the release
// stage, so that no log starts again over frames a power cut could bring back) and
// those of the library folders that lost files. Then the notes of removed files are
// dropped and the files that stayed are marked, without waiting: a note left by a
// crash names a file that is gone, which the next pass settles. When the release stage
// was stopped (dropNotes false) the flush still runs, and the notes are left to the
// next pass.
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
    // What an earlier process left unflushed (it was killed between its flush points; a
    // log it emptied) is made durable before this process writes to any database: a
    // log that reads as empty is started again without flushing its header.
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
    // A site left by a stop lets its database go: the connection holds it alone.
    scope.run.closeDatabase();
    if (!stopped && !scope.stop.stop_requested() && !published.empty()) {
        flushPublished(scope, published);
        // Once a log was emptied, the databases are flushed before anything writes to
        // them again, stopped or not (settleReleased flushes in either case).
        const bool released = releasePublished(scope, published);
        settleReleased(scope, published, released);
    }
    release_components();
}

}  // namespace qm
