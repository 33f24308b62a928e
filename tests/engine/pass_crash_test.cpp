// Power cuts during generation passes. A process runs a news pass and two custom passes
// over three sites with its files and databases on a port that forgets what was not
// flushed; the power goes at a chosen operation (every flush, the operations around
// it, every rename and removal, a sample of the writes); the folder is rewritten to
// what the disk kept, and a restarted process runs clean passes on the real file
// system. Whatever the crash point, the operator's data must come out whole: every
// record has its page and every page its record, no title is published twice, no
// library file is lost, no note is left and every database passes its integrity check.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "engine/pass/generation_pass.h"
#include "engine/run/run_context.h"
#include "engine/store/port_vfs.h"
#include "foundation/crash_file_system.h"
#include "run_fixture.h"

namespace qm {
namespace {

namespace fs = runtest::fs;
using runtest::g;
using runtest::RunDir;

const std::vector<std::string> kCustomSites = {"c1.test", "c2.test"};
const std::string kNewsSite = "n1.test";

fs::path library(const RunDir& dir, const std::string& domain) {
    return dir.root() / ("lib-" + domain);
}

// Turns a site database to WAL mode, as the shipped empty database is: its first log is
// then started by the pass.
void walMode(const fs::path& database) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(fs::exists(database.string() + "-wal"));
}

// Two custom sites (two articles a pass from libraries of five and three files) and a
// news site (two a pass from a queue of four pool articles), their databases in WAL mode
// but the second custom site's.
void layOut(RunDir& dir) {
    int files = 5;
    for (const std::string& domain : kCustomSites) {
        SiteSettings s = dir.site(domain, 2);
        s.news = false;
        s.customFolder = library(dir, domain).string();
        dir.addSite(s);
        for (int i = 1; i <= files; ++i)
            runtest::writeBytes(library(dir, domain) / ("a" + std::to_string(i) + ".txt"),
                                g("正文，") + domain + std::to_string(i));
        files = 3;
    }
    dir.addSite(dir.site(kNewsSite, 2));
    for (int i = 1; i <= 4; ++i) dir.poolArticle("n" + to_text(i), g("新闻正文") + to_text(i));
    walMode(dir.database(kCustomSites[0]));
    walMode(dir.database(kNewsSite));
}

struct Process {
    explicit Process(const RunDir& dir) : run(log, controls, clock, settingsFor(dir)) {
        const std::vector<std::string> sites = {kCustomSites[0], kNewsSite, kCustomSites[1]};
        run.siteList().setRowCount(static_cast<int>(sites.size()));
        for (std::size_t i = 0; i < sites.size(); ++i)
            run.siteList().setCell(static_cast<int>(i), 1, sites[i]);
    }
    static RunContext::Settings settingsFor(const RunDir& dir) {
        RunContext::Settings settings;
        settings.runDir = dir.runText();
        settings.portalUrl = "http://127.0.0.1:9";
        settings.noPauses = true;
        return settings;
    }
    void pass(GenerationMode mode) {
        WorkerScope scope{run, log, std::stop_token{}};
        runGenerationPass(scope, mode);
        run.closeDatabase();
    }
    void queueNews() {
        for (int i = 1; i <= 4; ++i) {
            ArticleRow row;
            row.cells[1] = "n" + to_text(i);
            run.articleQueue().addRow(row);
        }
    }

    RecordingRunLog log;
    RecordingRunControls controls;
    FakeClock clock;
    RunContext run;
};

// The passes of the process that loses its power.
void runPasses(Process& process) {
    process.queueNews();
    process.pass(GenerationMode::News);
    process.pass(GenerationMode::Custom);
    process.pass(GenerationMode::Custom);
}

// Runs the passes on a crash port over dir's folder, the power going at operation
// crashAt (never with 0), the site databases' logs copied into them after every pass
// (checkpointFrames 0) or only once they have grown (the default); afterwards the
// folder holds what the disk kept. The operations the port saw.
std::vector<FsOperationRecord> runOnCrashPort(RunDir& dir, long long crashAt,
                                              bool entriesWrittenBack, int checkpointFrames) {
    CrashFileSystem port(dir.root().string());
    std::vector<FsOperationRecord> operations;
    {
        PortVfs vfs(port);
        Process process(dir);
        process.run.useFileSystem(port, vfs.name());
        process.run.setCheckpointFrames(checkpointFrames);
        if (crashAt > 0) port.crashAtOperation(crashAt);
        runPasses(process);
        operations = port.operations();
    }
    if (entriesWrittenBack) port.persistEntries();
    port.crash();
    return operations;
}

struct Checks {
    int count = 0;
    void expect(bool holds, const std::string& what) {
        ++count;
        EXPECT_TRUE(holds) << what;
    }
};

int scalar(const fs::path& database, const char* sql, std::string* text = nullptr) {
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            value = sqlite3_column_int(st, 0);
            if (text && sqlite3_column_text(st, 0))
                *text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// The invariant, after a restart and clean passes. When the file system wrote names
// back without their data, a page renamed into place before the flush may come back
// empty or without its record; what must hold even then is the operator's part: no
// library file lost, none published twice, databases whole, no note left.
void checkInvariant(RunDir& dir, Checks& checks, const std::string& label,
                    bool entriesWrittenBack = false) {
    for (const std::string& domain : {kCustomSites[0], kCustomSites[1], kNewsSite}) {
        const std::string where = label + " " + domain + ": ";
        std::set<std::string> titles;
        std::set<std::string> pages;
        for (const auto& row : dir.rows(domain)) {
            checks.expect(titles.insert(row.title).second, where + "published twice " + row.title);
            if (entriesWrittenBack) continue;
            const std::string page = dir.page(domain, "html/" + row.articleId + ".html");
            checks.expect(page.find("[" + utf8_to_gbk(row.title) + "]") != std::string::npos,
                          where + "no page for record " + row.articleId);
            pages.insert(row.articleId + ".html");
        }
        if (!entriesWrittenBack)
            for (const std::string& name : dir.pages(domain, "html"))
                checks.expect(pages.count(name) == 1, where + "page without a record " + name);
        std::string integrity;
        scalar(dir.database(domain), "PRAGMA integrity_check", &integrity);
        checks.expect(integrity == "ok", where + "integrity " + integrity);
        checks.expect(scalar(dir.database(domain), "SELECT COUNT(*) FROM owed_pages") <= 0,
                      where + "notes left");
        if (domain == kNewsSite) continue;
        // Every library file is published once or still in the library, never both,
        // and nothing is left under a taken name.
        const int files = domain == kCustomSites[0] ? 5 : 3;
        std::set<std::string> left;
        for (const std::string& name : runtest::fileNames(library(dir, domain))) {
            checks.expect(name.size() > 4 && name.substr(name.size() - 4) == ".txt",
                          where + "stray file " + name);
            left.insert(name.substr(0, name.size() - 4));
        }
        for (int i = 1; i <= files; ++i) {
            const std::string stem = "a" + std::to_string(i);
            checks.expect(titles.count(stem) + left.count(stem) == 1,
                          where + "library file " + stem + (left.count(stem) ? " both" : " lost"));
        }
    }
}

// With the logs copied into the databases after every pass, and only once they have
// grown: a log that starts fresh has its header written unflushed in either case, and a
// log copied into its database starts again with its header flushed in the first.
class PassCrashTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Checkpoints, PassCrashTest, ::testing::Values(0, kDefaultCheckpointFrames),
                         [](const auto& param) {
                             return param.param == 0 ? std::string("AfterEveryPass")
                                                    : std::string("WhenTheLogHasGrown");
                         });

TEST_P(PassCrashTest, APowerCutAtAnyPointLosesNothingAndPublishesNothingTwice) {
    // The operations of an undisturbed run pick the crash points.
    std::vector<FsOperationRecord> operations;
    {
        RunDir dir;
        layOut(dir);
        operations = runOnCrashPort(dir, 0, false, GetParam());
        ASSERT_FALSE(operations.empty());
    }
    const std::uint32_t flushes = FsOperation::SyncFileSystem | FsOperation::SyncFolder |
                                  FsOperation::Sync | FsOperation::SyncData;
    std::set<long long> points;
    int writes = 0;
    for (const FsOperationRecord& op : operations) {
        const auto kind = static_cast<std::uint32_t>(op.kind);
        if (kind & flushes) {
            points.insert(op.number);
            points.insert(op.number + 1);
        } else if (op.kind == FsOperation::Rename || op.kind == FsOperation::Remove) {
            points.insert(op.number);
        } else if (op.kind == FsOperation::Write && ++writes % 5 == 0) {
            points.insert(op.number);
        }
    }
    points.insert(static_cast<long long>(operations.size()));

    // Each point twice: the disk keeps only what was flushed, or it also wrote back
    // every name (not the data) on its own.
    Checks checks;
    int crashes = 0;
    for (const bool entriesWrittenBack : {false, true}) {
        for (const long long point : points) {
            RunDir dir;
            layOut(dir);
            runOnCrashPort(dir, point, entriesWrittenBack, GetParam());
            ++crashes;
            Process restarted(dir);
            restarted.pass(GenerationMode::News);
            for (int i = 0; i < 3; ++i) restarted.pass(GenerationMode::Custom);
            checkInvariant(dir, checks,
                           "crash at operation " + std::to_string(point) +
                               (entriesWrittenBack ? " (names written back)" : ""),
                           entriesWrittenBack);
            if (HasFailure()) break;
        }
    }
    std::printf("crash points: %zu of %zu operations, %d crashes; invariant checks passed: %d\n",
                points.size(), operations.size(), crashes, checks.count);
}

}  // namespace
}  // namespace qm
