// Publishing across interrupted passes: a pass stopped after its records are stored,
// a page that cannot be written, a save the database refuses, a database without its
// fields, a library file replaced by the operator, and what a crashed writer left in a
// site folder. Each "process" is a fresh run context over the same run directory, as
// a restarted program would be; the results are read with SQLite and the file system.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>

#include "engine/pass/generation_pass.h"
#include "engine/run/run_context.h"
#include "run_fixture.h"

namespace qm {
namespace {

namespace fs = runtest::fs;
using runtest::g;
using runtest::RunDir;

// One run of the program: its own log, context and clock. A log line that begins with
// stopAt requests the stop (the stop lands between two pages).
struct Process {
    class Log : public RecordingRunLog {
      public:
        void append_log(const Text& text) override {
            RecordingRunLog::append_log(text);
            if (!stopAt.empty() && text.rfind(stopAt, 0) == 0) stop.request_stop();
        }
        Text stopAt;
        std::stop_source stop;
    };

    explicit Process(const RunDir& dir, const std::vector<std::string>& sites)
        : run(log, controls, clock, {dir.runText(), "http://127.0.0.1:9", "0"}) {
        run.siteList().setRowCount(static_cast<int>(sites.size()));
        for (std::size_t i = 0; i < sites.size(); ++i)
            run.siteList().setCell(static_cast<int>(i), 1, sites[i]);
    }

    void pass(GenerationMode mode) {
        WorkerScope scope{run, log, log.stop.get_token()};
        runGenerationPass(scope, mode);
        run.closeDatabase();  // as the stop routine and the next site do
    }

    // The lines that contain part.
    std::vector<Text> linesWith(const Text& part) {
        std::vector<Text> out;
        for (const Text& line : log.appended())
            if (line.find(part) != Text::npos) out.push_back(line);
        return out;
    }

    Log log;
    RecordingRunControls controls;
    FakeClock clock;
    RunContext run;
};

class PublishRecoveryTest : public ::testing::Test {
  protected:
    // A custom-article site taking `count` per pass from a library of `files` files.
    void customSite(const std::string& domain, int count, int files) {
        SiteSettings s = dir.site(domain, count);
        s.news = false;
        s.customFolder = library().string();
        dir.addSite(s);
        for (int i = 1; i <= files; ++i) addLibraryFile("art" + std::to_string(i));
    }
    void addLibraryFile(const std::string& stem) {
        runtest::writeBytes(library() / (stem + ".txt"), g("正文，") + stem);
    }
    fs::path library() const { return dir.root() / "lib"; }

    // Every record has its page with its title, no page lacks a record, no title is
    // stored twice, and published titles and the library's files are disjoint.
    void expectRecordsAndPagesAgree(const std::string& domain) {
        const auto rows = dir.rows(domain);
        std::set<std::string> titles, pages;
        for (const auto& row : rows) {
            EXPECT_TRUE(titles.insert(row.title).second) << "published twice: " << row.title;
            const std::string page = dir.page(domain, "html/" + row.articleId + ".html");
            EXPECT_NE(page.find("[" + utf8_to_gbk(row.title) + "]"), std::string::npos)
                << "page of " << row.articleId;
            pages.insert(row.articleId + ".html");
        }
        for (const std::string& name : dir.pages(domain, "html"))
            EXPECT_EQ(pages.count(name), 1u) << "page without a record: " << name;
        for (const std::string& name : runtest::fileNames(library()))
            EXPECT_EQ(titles.count(name.substr(0, name.size() - 4)), 0u) << name;
    }

    int owedNotes(const std::string& domain) {
        sqlite3* db = nullptr;
        int count = 0;
        if (sqlite3_open_v2(dir.database(domain).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM owed_pages", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return count;
    }

    void sql(const std::string& domain, const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.database(domain).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    RunDir dir;
};

TEST_F(PublishRecoveryTest, AStopAfterStoringIsFinishedByTheNextProcess) {
    customSite("own.test", 10, 12);
    {
        Process first(dir, {"own.test"});
        first.log.stopAt = g("生成文章：");
        first.pass(GenerationMode::Custom);
        // Stored, one page written, and every file still in the library.
        EXPECT_EQ(dir.rows("own.test").size(), 10u);
        EXPECT_EQ(dir.pages("own.test", "html").size(), 1u);
        EXPECT_EQ(runtest::fileNames(library()).size(), 12u);
        EXPECT_EQ(owedNotes("own.test"), 10);
    }
    Process second(dir, {"own.test"});
    second.pass(GenerationMode::Custom);

    // The ten owed pages are written and their files removed; the two files the first
    // pass did not take are taken now, and nothing is taken twice.
    EXPECT_EQ(dir.rows("own.test").size(), 12u);
    EXPECT_TRUE(runtest::fileNames(library()).empty());
    EXPECT_EQ(dir.pages("own.test", "html").size(), 12u);
    EXPECT_EQ(owedNotes("own.test"), 0);
    EXPECT_EQ(second.linesWith(g("生成文章：")).size(), 12u);
    EXPECT_EQ(second.run.failures.load(), 0);
    expectRecordsAndPagesAgree("own.test");
}

TEST_F(PublishRecoveryTest, NewsPagesOwedAfterAStopKeepTheirBodiesWhenThePoolIsGone) {
    dir.addSite(dir.site("news.test", 4));
    {
        Process first(dir, {"news.test"});
        for (int i = 1; i <= 4; ++i) {
            const Text title = g("新闻第") + to_text(i);
            dir.poolArticle(title, g("新闻正文") + to_text(i));
            ArticleRow row;
            row.cells[1] = title;
            first.run.articleQueue().addRow(row);
        }
        first.log.stopAt = g("生成文章：");
        first.pass(GenerationMode::News);
        EXPECT_EQ(dir.pages("news.test", "html").size(), 1u);
    }
    fs::remove_all(dir.run() / "临时文章库");  // the next collection empties the pool

    Process second(dir, {"news.test"});
    second.pass(GenerationMode::News);

    const auto rows = dir.rows("news.test");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        const std::string page =
            gbk_to_utf8(dir.page("news.test", "html/" + row.articleId + ".html"));
        EXPECT_NE(page.find("新闻正文" + row.title.substr(row.title.size() - 1)), std::string::npos)
            << page;
    }
    EXPECT_EQ(owedNotes("news.test"), 0);
    EXPECT_EQ(dir.pages("news.test", "list").size(), 2u);
}

TEST_F(PublishRecoveryTest, EveryArticleTakenGetsItsPageBeyondTheResultTables) {
    customSite("many.test", 520, 520);
    Process process(dir, {"many.test"});
    process.pass(GenerationMode::Custom);

    EXPECT_EQ(dir.rows("many.test").size(), 520u);
    EXPECT_EQ(dir.pages("many.test", "html").size(), 520u);
    EXPECT_TRUE(runtest::fileNames(library()).empty());
    EXPECT_EQ(owedNotes("many.test"), 0);
    expectRecordsAndPagesAgree("many.test");
    // The oldest article, which the 500 newest do not show, lists the newest after it.
    const std::string oldest = gbk_to_utf8(dir.page("many.test", "html/1.html"));
    EXPECT_NE(oldest.find("正文，"), std::string::npos);
}

TEST_F(PublishRecoveryTest, APageThatCannotBeWrittenKeepsItsArticleOwed) {
    customSite("full.test", 3, 3);
    fs::create_directories(dir.www() / "full.test" / "html" / "2.html");  // in the way
    {
        Process first(dir, {"full.test"});
        first.pass(GenerationMode::Custom);
        const auto failures = first.linesWith(g("错误提示："));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("/full.test/html/2.html " + g("写入失败：")), Text::npos)
            << gbk_to_utf8(failures[0]);
        EXPECT_EQ(first.run.failures.load(), 1);
        // The list pages would link to the missing page: they wait too.
        EXPECT_TRUE(dir.pages("full.test", "list").empty());
        // The newest page came first and is on disk: its file is let go; the two
        // articles still owed keep theirs.
        EXPECT_EQ(dir.pages("full.test", "html"), (std::vector<std::string>{"2.html", "3.html"}));
        EXPECT_EQ(runtest::fileNames(library()).size(), 2u);
        EXPECT_EQ(owedNotes("full.test"), 2);
    }
    fs::remove(dir.www() / "full.test" / "html" / "2.html");

    Process second(dir, {"full.test"});
    second.pass(GenerationMode::Custom);
    EXPECT_EQ(dir.rows("full.test").size(), 3u);
    EXPECT_TRUE(runtest::fileNames(library()).empty());
    EXPECT_EQ(dir.pages("full.test", "list").size(), 2u);
    expectRecordsAndPagesAgree("full.test");
}

TEST_F(PublishRecoveryTest, ASaveTheDatabaseRefusesLosesNoFile) {
    customSite("refuse.test", 5, 3);
    sql("refuse.test",
        "CREATE TRIGGER no_more BEFORE INSERT ON 表1 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    {
        Process first(dir, {"refuse.test"});
        first.pass(GenerationMode::Custom);
        const Text db = g(dir.database("refuse.test").string());
        EXPECT_EQ(first.linesWith(g("错误提示：")),
                  (std::vector<Text>{g("错误提示：") + db + g(" 保存失败：refused\r\n")}));
        EXPECT_EQ(first.run.failures.load(), 1);
    }
    EXPECT_TRUE(dir.rows("refuse.test").empty());
    EXPECT_EQ(runtest::fileNames(library()).size(), 3u);

    sql("refuse.test", "DROP TRIGGER no_more");
    Process second(dir, {"refuse.test"});
    second.pass(GenerationMode::Custom);
    EXPECT_EQ(dir.rows("refuse.test").size(), 3u);
    EXPECT_TRUE(runtest::fileNames(library()).empty());
    expectRecordsAndPagesAgree("refuse.test");
}

TEST_F(PublishRecoveryTest, ADatabaseWithoutTheFieldsTakesNothing) {
    customSite("bare.test", 5, 2);
    fs::remove(dir.database("bare.test"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.database("bare.test").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE 表1 (ID INTEGER PRIMARY KEY, 栏目 TEXT, 备注 TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    Process process(dir, {"bare.test"});
    process.pass(GenerationMode::Custom);

    const Text prefix =
        g("错误提示：" + dir.database("bare.test").string() + " 无法保存文章：表1缺少字段");
    EXPECT_EQ(process.linesWith(g("错误提示：")),
              (std::vector<Text>{prefix + g("时间\r\n"), prefix + g("标题\r\n"),
                                 prefix + g("文章ID\r\n")}));
    EXPECT_EQ(runtest::fileNames(library()).size(), 2u);
    EXPECT_TRUE(dir.pages("bare.test", "html").empty());
}

TEST_F(PublishRecoveryTest, ALibraryFileReplacedByTheOperatorIsANewArticle) {
    customSite("edit.test", 2, 2);
    {
        Process first(dir, {"edit.test"});
        first.log.stopAt = g("生成文章：");
        first.pass(GenerationMode::Custom);
    }
    // Both files are published already; the operator writes a new text into one.
    const TextList names = list_files(library().string(), "*.txt", false);
    ASSERT_EQ(names.size(), 2u);
    runtest::writeBytes(library() / names[0], g("新写的文章，完。"));
    {
        Process second(dir, {"edit.test"});
        second.pass(GenerationMode::Custom);
        EXPECT_EQ(dir.rows("edit.test").size(), 2u);
        EXPECT_EQ(runtest::fileNames(library()), (std::vector<std::string>{names[0]}));
    }
    Process third(dir, {"edit.test"});
    third.pass(GenerationMode::Custom);
    const auto rows = dir.rows("edit.test");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(gbk_to_utf8(dir.page("edit.test", "html/3.html")).find("新写的文章"),
              std::string::npos);
    EXPECT_TRUE(runtest::fileNames(library()).empty());
}

// A process id that no process has: a child that has ended and been reaped.
pid_t endedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(PublishRecoveryTest, TemporaryFilesOfEndedWritersAreRemovedOnTheFirstVisit) {
    dir.addSite(dir.site("tidy.test", 0));
    const fs::path site = dir.www() / "tidy.test";
    const std::string dead = std::to_string(endedProcessId());
    const std::string alive = std::to_string(getppid());
    const std::map<fs::path, bool> files = {
        {site / ("." + std::string("index.html.tmp") + dead + ".0"), false},
        {site / "html" / (".7.html.tmp" + dead + ".12"), false},
        {site / "list" / (".1.html.tmp" + alive + ".3"), true},  // a writer that runs
        {site / "html" / ".notes.tmp", true},                    // not a writer's name
        {site / "html" / ("7.html.tmp" + dead + ".1"), true},    // not hidden
    };
    for (const auto& [path, kept] : files) runtest::writeBytes(path, "x");

    Process process(dir, {"tidy.test"});
    process.pass(GenerationMode::News);
    for (const auto& [path, kept] : files) EXPECT_EQ(fs::exists(path), kept) << path;

    // Only the first visit in a process tidies.
    runtest::writeBytes(site / ("." + std::string("index.html.tmp") + dead + ".9"), "x");
    process.pass(GenerationMode::News);
    EXPECT_TRUE(fs::exists(site / ("." + std::string("index.html.tmp") + dead + ".9")));
}

}  // namespace
}  // namespace qm
