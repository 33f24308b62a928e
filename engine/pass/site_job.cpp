/*
 * Reads a site's profile into a SiteJob after checking it, and supplies what the generation pass
 * and the site rebuild share once the site is accepted. openDeferred opens the site database and
 * readResultTables fills LatestArticles and RandomArticles from it. writeListPages renders the
 * column pages and the home page from those two tables, and writePage writes each one through
 * writePageThroughPort. Callers therefore open the database and read the tables before writing
 * list pages. Every failure is logged or reported and does not end the caller.
 */
#include "engine/pass/site_job.h"

#include "engine/layout/site_layout.h"
#include "engine/profile/site_profile.h"
#include "engine/run/failure_report.h"
#include "foundation/failure_actions.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/text_cleanup.h"

namespace qm {
namespace {

// Long-tail files whose size in kB divided by 1024 exceeds this are not read.
constexpr int kLongTailLimitMb = 50;

}  // namespace

std::optional<SiteJob> readSite(WorkerScope& scope, std::optional<GenerationMode> mode,
                                const Text& name) {
    const Text& runDir = scope.run.runDir();
    const std::optional<ByteArray> file = readRegularFile(profilePath(runDir, name));
    const SiteProfile profile = parseProfile(file ? to_text(*file) : Text());
    // One failure line built up front serves all three exits where a profile is rejected.
    const Text incomplete =
        failureLine(Status::failure(name, failure_action::kProfileIncomplete, Text()));
    if (profile.text.empty()) {
        scope.log.append_log(incomplete);
        return std::nullopt;
    }
    // The mode gate comes before the completeness check, so a site of the other kind returns
    // nothing without a log line even when its profile is also incomplete.
    if (mode) {
        const Text& gate =
            *mode == GenerationMode::News ? profile_key::kNews : profile_key::kCustom;
        if (!profile.flag(gate)) return std::nullopt;
    }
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
    // The word file is read only for long-tail sites, and each call may pick a different file.
    if (v.longTail)
        v.longTailWords = longTailWords(profile.profileValue(profile_key::kLongTailFolder));
    job.installFolder = profile.field(2);
    job.customFolder = profile.profileValue(profile_key::kCustomFolder);
    job.wanted = to_int(profile.profileValue(profile_key::kGenerateCount));
    job.newsSite = profile.flag(profile_key::kNews);
    job.customSite = profile.flag(profile_key::kCustom);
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

TextList longTailWords(const Text& folder) {
    const TextList files = list_files(folder, "*.txt", true);
    if (files.empty()) return {};
    // Draws a 1-based position and shifts it to a 0-based index into files.
    const Text& file = files[random_int(1, static_cast<int>(files.size())) - 1];
    // Integer division lets sizes below 51 × 1024 kB through this test: 52223 kB / 1024 = 50
    // passes, while 52224 kB / 1024 = 51 is rejected.
    if (fileSizeKb(file) / 1024 > kLongTailLimitMb) return {};
    // The kilobyte rule sees only the low 32 bits of the size: a file of 4 GB and a
    // few bytes would pass it and be read whole.
    if (regularFileSize(file) > static_cast<long long>(kLongTailLimitMb + 1) * 1024 * 1024)
        return {};
    const std::optional<ByteArray> bytes = readRegularFile(file);
    if (!bytes) return {};
    return split_text(to_text(*bytes), "\r\n");
}

Status writePageThroughPort(FileSystem& fs, const Text& path, const RenderedPage& page) {
    const Status status = writeFileReplace(fs, native_path(path), page.fileBytes().bytes, false);
    if (status) return status;
    // A failure is returned again with this path and the write-failed action, keeping the error
    // number of the port's status.
    return Status::fromErrno(path, failure_action::kWriteFailed, status.errorNumber());
}

Status openDeferred(WorkerScope& scope, DbConnection& connection, const Text& path) {
    connection.setVfs(scope.run.databaseVfs());
    // The exclusive mode is set before openAccess so that it applies to this open.
    connection.setExclusive(true);
    Status opened = connection.openAccess(path, Text());
    // Deferred durability is requested only on an open connection, and an open failure is returned
    // unchanged.
    if (opened) connection.deferDurability();
    return opened;
}

void readResultTables(WorkerScope& scope, bool news) {
    RunContext& run = scope.run;
    DbConnection& connection = run.dbConnection();
    DbRecordSet& records = run.dbRecordSet();
    // Clearing both tables first means that a query failing in queryIntoTable leaves them empty
    // rather than holding the previous site's rows.
    records.close();
    run.latestArticles().clear();
    run.randomArticles().clear();
    queryIntoTable(connection, records, news ? kLatestQuery300 : kLatestQuery500,
                   run.latestArticles(), scope.log);
    records.close();
    queryIntoTable(connection, records, news ? kRandomQuery300 : kRandomQuery500,
                   run.randomArticles(), scope.log);
    records.close();
    process_events();
}

void writePage(WorkerScope& scope, const RenderedPage& page, const Text& path,
               const Text& logLine) {
    // Only a page written in full gets its log line and its count in the pass report; a failure is
    // reported instead.
    if (const Status written = writePageThroughPort(scope.run.fileSystem(), path, page); written) {
        scope.log.append_log(logLine + "\r\n");
        scope.run.passReport().pageWritten();
    } else {
        reportFailure(scope, written);
    }
}

bool writeListPages(WorkerScope& scope, const SiteJob& job, const TemplateSet& templates) {
    RunContext& run = scope.run;
    const SiteValues& site = job.values;
    const ResultTable& latest = run.latestArticles();
    const ResultTable& random = run.randomArticles();
    if (templates.column) {
        const int columnCount = static_cast<int>(site.columns.size());
        // Column pages are numbered from 1, and a stop is checked before each page, so no column
        // page is begun once a stop is requested.
        for (int c = 1; c <= columnCount; ++c) {
            if (scope.stop.stop_requested()) return false;
            const RenderedPage page = renderColumnPage(*templates.column, site, latest, random, c);
            writePage(scope, page, columnPagePath(job.installFolder, site.domain, c),
                      QM_GBK("生成栏目：") + columnPageLogName(site.domain, c));
        }
    }
    if (templates.home) {
        // The home page is written after all column pages, and the stop check here can cut the
        // pass short before it.
        if (scope.stop.stop_requested()) return false;
        const RenderedPage page = renderHomePage(*templates.home, site, latest, random);
        writePage(scope, page, homePagePath(job.installFolder, site.domain),
                  QM_GBK("生成首页：") + site.domain);
    }
    return true;
}

}  // namespace qm
