// Kept bodies and the site rebuild over a real run directory: SQLite site databases,
// templates, the article pool, a custom library and the site folders on disk.
#include "engine/pass/site_rebuild.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "engine/pass/generation_pass.h"
#include "engine/run/run_context.h"
#include "engine/store/article_bodies.h"
#include "engine/task/rebuild_requests.h"
#include "run_fixture.h"

namespace qm {
namespace {

using runtest::g;
using runtest::readBytes;
using runtest::RunDir;
using runtest::writeBytes;
namespace fs = std::filesystem;

// The article template before and after the operator's change. The body and the
// long-tail text stand between markers so a test can take them out of a page.
const std::string kOldArticle =
    "OLD<h1>{文章标题}</h1><!--B-->{文章内容}<!--/B--><!--L-->{长尾词}<!--/L-->"
    "{最新文章}{最新文章}{随机文章}<p>END-OLD</p>";
const std::string kNewArticle =
    "<header>NEW {网站标题}</header><h2>{文章标题}</h2>{当前栏目}<!--B-->{文章内容}<!--/B-->"
    "<!--L-->{长尾词}<!--/L--><ul>{最新文章}{最新文章}</ul><p>END-NEW</p>";

std::string between(const std::string& page, const std::string& open, const std::string& close) {
    const std::size_t from = page.find(open);
    const std::size_t to = page.find(close, from == std::string::npos ? 0 : from);
    if (from == std::string::npos || to == std::string::npos) return "<none>";
    return page.substr(from + open.size(), to - from - open.size());
}

// The article pages of a site by file name.
std::map<std::string, std::string> articlePages(const RunDir& dir, const std::string& domain) {
    std::map<std::string, std::string> pages;
    for (const std::string& name : dir.pages(domain, "html"))
        pages[name] = dir.page(domain, "html/" + name);
    return pages;
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

int count(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

void execute(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Records log lines and hands each to a test's hook, to act in the middle of the work.
class HookedLog : public RecordingRunLog {
  public:
    void append_log(const Text& text) override {
        RecordingRunLog::append_log(text);
        if (onLine) onLine(gbk_to_utf8(text));
    }
    std::function<void(const std::string&)> onLine;
};

class SiteRebuildTest : public ::testing::Test {
  protected:
    SiteRebuildTest() : run(log, controls, clock, options()) {
        dir.writeTemplate("内容页.htm", kOldArticle);
        dir.writeTemplate("栏目页.htm", "OLD-COLUMN {当前栏目}{随机文章}");
        dir.writeTemplate("首页.htm", "OLD-HOME {最新文章}");
        fs::create_directories(dir.root() / "words");
        writeBytes(dir.root() / "words" / "w.txt", g("长尾一\r\n长尾二\r\n长尾三\r\n长尾四"));
    }

    RunOptions options() const {
        RunOptions o;
        o.runDir = dir.runText();
        o.portalUrl = "http://127.0.0.1:9";
        o.intervalText = "0";
        o.noPauses = true;
        return o;
    }

    // A site that draws links into its bodies and long-tail words onto its pages.
    SiteSettings linkingSite(const std::string& domain, int n) const {
        SiteSettings s = dir.site(domain, n);
        s.news = true;
        s.internalLinks = true;
        s.internalLinkCount = "2";
        s.keywordLinks = true;
        s.keywordLinkCount = "2";
        s.longTail = true;
        s.longTailCount = "3";
        s.longTailFolder = (dir.root() / "words").string();
        return s;
    }

    void setSites(const std::vector<std::string>& names) {
        run.siteList().setRowCount(static_cast<int>(names.size()) + 1);
        for (std::size_t i = 0; i < names.size(); ++i) {
            run.siteList().setCell(static_cast<int>(i), 0, to_text(static_cast<int>(i) + 1));
            run.siteList().setCell(static_cast<int>(i), 1, names[i]);
        }
    }

    // n news articles in the pool and the queue, numbered from first; bodies with many
    // commas, so links are drawn into them.
    void queueNews(int n, int first) {
        for (int i = first; i < first + n; ++i) {
            const Text title = g("新闻") + to_text(i);
            dir.poolArticle(title, g("第") + to_text(i) + g("篇，甲，乙，丙，丁，戊，己，完。"));
            ArticleRow row;
            row.cells[1] = title;
            run.articleQueue().addRow(row);
        }
    }

    void pass(GenerationMode mode) {
        WorkerScope scope{run, log, {}};
        runGenerationPass(scope, mode);
    }

    RebuildResult rebuild(const std::string& domain, std::stop_token stop = {}) {
        WorkerScope scope{run, log, std::move(stop)};
        return rebuildSite(scope, domain);
    }

    std::string logText() { return gbk_to_utf8(log.read_log()); }

    RunDir dir;
    HookedLog log;
    RecordingRunControls controls;
    FakeClock clock;
    RunContext run;
};

TEST_F(SiteRebuildTest, ANewTemplateReachesEveryPageWithTheBodyAsPublished) {
    // News articles over two passes, then the operator turns the site to custom
    // articles from a library and it publishes two passes of those.
    SiteSettings site = linkingSite("a.test", 4);
    dir.addSite(site);
    setSites({"a.test"});
    queueNews(4, 1);
    pass(GenerationMode::News);
    queueNews(4, 5);
    pass(GenerationMode::News);
    fs::create_directories(dir.root() / "lib");
    for (int i = 1; i <= 6; ++i)
        writeBytes(dir.root() / "lib" / ("c" + std::to_string(i) + ".txt"),
                   g("自定义") + to_text(i) + g("，一，二，三，四，五，完。"));
    site.news = false;
    site.customFolder = (dir.root() / "lib").string();
    site.generateCount = "3";
    ASSERT_TRUE(writeProfile(dir.runText(), site));
    pass(GenerationMode::Custom);
    pass(GenerationMode::Custom);
    ASSERT_EQ(dir.rows("a.test").size(), 14u);
    EXPECT_EQ(count(dir.database("a.test"), "SELECT COUNT(*) FROM article_bodies"), 14);
    const std::map<std::string, std::string> before = articlePages(dir, "a.test");
    ASSERT_EQ(before.size(), 14u);

    dir.writeTemplate("内容页.htm", kNewArticle);
    dir.writeTemplate("栏目页.htm", "NEW-COLUMN {当前栏目}{随机文章}");
    dir.writeTemplate("首页.htm", "NEW-HOME {最新文章}");
    const RebuildResult result = rebuild("a.test");
    EXPECT_TRUE(result.done) << logText();
    EXPECT_EQ(result.articlePages, 14);
    EXPECT_EQ(result.keptAsTheyWere, 0);

    int linked = 0;
    for (const auto& [name, old] : before) {
        const std::string now = dir.page("a.test", "html/" + name);
        EXPECT_EQ(now.rfind("<header>NEW ", 0), 0u) << name;
        EXPECT_NE(now.find("<p>END-NEW</p>"), std::string::npos) << name;
        EXPECT_EQ(now.find("OLD"), std::string::npos) << name;
        // The body with its drawn links, and the long-tail words, byte for byte.
        EXPECT_EQ(between(now, "<!--B-->", "<!--/B-->"), between(old, "<!--B-->", "<!--/B-->"))
            << name;
        EXPECT_EQ(between(now, "<!--L-->", "<!--/L-->"), between(old, "<!--L-->", "<!--/L-->"))
            << name;
        if (between(old, "<!--B-->", "<!--/B-->").find("<a href=") != std::string::npos) ++linked;
    }
    EXPECT_GT(linked, 10) << "the bodies were meant to carry drawn links";
    for (const std::string& name : dir.pages("a.test", "list"))
        EXPECT_EQ(dir.page("a.test", "list/" + name).rfind(g("NEW-COLUMN"), 0), 0u) << name;
    EXPECT_EQ(dir.page("a.test", "index.html").rfind("NEW-HOME", 0), 0u);
    EXPECT_NE(logText().find("重建完成：a.test，文章页 14 个"), std::string::npos) << logText();
}

TEST_F(SiteRebuildTest, AnArticlePageListsTheArticlesPublishedBeforeIt) {
    dir.addSite(linkingSite("a.test", 6));
    setSites({"a.test"});
    queueNews(6, 1);
    pass(GenerationMode::News);
    dir.writeTemplate("内容页.htm", "{文章标题}|{最新文章}{发布时间}|{最新文章}|");
    ASSERT_TRUE(rebuild("a.test").done);
    const std::regex link("/html/([0-9]+)\\.html");
    std::map<int, std::vector<int>> listed;
    for (int id = 1; id <= 6; ++id) {
        const std::string page = dir.page("a.test", "html/" + std::to_string(id) + ".html");
        for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it)
            listed[id].push_back(std::stoi((*it)[1].str()));
    }
    // The two records before each; the oldest record of a list is never shown, as the
    // last row of LatestArticles never is.
    EXPECT_EQ(listed[6], (std::vector<int>{5, 4}));
    EXPECT_EQ(listed[4], (std::vector<int>{3, 2}));
    EXPECT_EQ(listed[3], (std::vector<int>{2}));
    EXPECT_TRUE(listed[2].empty());
    EXPECT_TRUE(listed[1].empty());
}

TEST_F(SiteRebuildTest, PagesPublishedBeforeBodiesWereKeptStayAsTheyAre) {
    // A database of the earlier layout (no table of bodies) with three records whose
    // pages an earlier version made.
    dir.addSite(linkingSite("a.test", 2), 3);
    setSites({"a.test"});
    for (int id = 1; id <= 3; ++id)
        writeBytes(dir.www() / "a.test" / "html" / (std::to_string(id) + ".html"),
                   "page made before bodies were kept " + std::to_string(id));
    queueNews(2, 1);
    pass(GenerationMode::News);
    // The first pass on it extended it.
    EXPECT_EQ(count(dir.database("a.test"), "SELECT COUNT(*) FROM article_bodies"), 2);

    dir.writeTemplate("内容页.htm", kNewArticle);
    const RebuildResult result = rebuild("a.test");
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.articlePages, 2);
    EXPECT_EQ(result.keptAsTheyWere, 3);
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(dir.page("a.test", "html/" + std::to_string(id) + ".html"),
                  "page made before bodies were kept " + std::to_string(id));
    for (int id = 4; id <= 5; ++id)
        EXPECT_EQ(dir.page("a.test", "html/" + std::to_string(id) + ".html").rfind("<header>", 0),
                  0u);
    EXPECT_NE(logText().find("a.test：3 篇文章在保存正文之前发布，页面保持原样"), std::string::npos)
        << logText();
}

TEST_F(SiteRebuildTest, ABodyThatCannotBeKeptKeepsItsRecordOutToo) {
    // A custom site whose database refuses bodies: the records and notes go with them,
    // so the library files stay for the next pass and no page is written for them.
    fs::create_directories(dir.root() / "lib");
    for (int i = 1; i <= 3; ++i)
        writeBytes(dir.root() / "lib" / ("c" + std::to_string(i) + ".txt"), g("正文，完。"));
    SiteSettings site = dir.site("a.test", 3);
    site.news = false;
    site.customFolder = (dir.root() / "lib").string();
    dir.addSite(site);
    setSites({"a.test"});
    execute(dir.database("a.test"),
            "CREATE TABLE article_bodies (record_id INTEGER PRIMARY KEY, body_size INTEGER NOT "
            "NULL, body BLOB, long_tail BLOB);"
            "CREATE TRIGGER refuse BEFORE INSERT ON article_bodies BEGIN SELECT RAISE(ABORT, "
            "'bodies refused'); END;");
    pass(GenerationMode::Custom);
    EXPECT_TRUE(dir.rows("a.test").empty());
    const int notes = count(dir.database("a.test"), "SELECT COUNT(*) FROM owed_pages");
    EXPECT_TRUE(notes == -1 || notes == 0) << notes << " notes (-1: no table)";
    EXPECT_TRUE(dir.pages("a.test", "html").empty());
    EXPECT_EQ(runtest::fileNames(dir.root() / "lib").size(), 3u);
    EXPECT_NE(logText().find("bodies refused"), std::string::npos) << logText();

    // Once the database takes bodies again, the next pass publishes them.
    execute(dir.database("a.test"), "DROP TRIGGER refuse");
    pass(GenerationMode::Custom);
    EXPECT_EQ(dir.rows("a.test").size(), 3u);
    EXPECT_EQ(dir.pages("a.test", "html").size(), 3u);
}

TEST_F(SiteRebuildTest, ANoteFromBeforeBodiesWereKeptGetsItsBodyKeptWithItsPage) {
    // An interrupted pass of an earlier version left a record whose page is owed, with
    // its note but no body.
    dir.addSite(linkingSite("a.test", 1), 1);
    setSites({"a.test"});
    execute(dir.database("a.test"),
            "CREATE TABLE owed_pages (record_id INTEGER PRIMARY KEY, body BLOB, library_file "
            "BLOB, page_written INTEGER NOT NULL DEFAULT 0);"
            "INSERT INTO owed_pages VALUES (1, X'" +
                std::string("d5fdcec4") + "', X'', 0);");
    pass(GenerationMode::News);  // nothing queued: only the owed page is due
    EXPECT_EQ(count(dir.database("a.test"), "SELECT COUNT(*) FROM article_bodies"), 1);
    const std::string page = dir.page("a.test", "html/1.html");
    EXPECT_NE(page.find(g("正文")), std::string::npos);
    dir.writeTemplate("内容页.htm", kNewArticle);
    const RebuildResult result = rebuild("a.test");
    EXPECT_EQ(result.articlePages, 1);
    EXPECT_EQ(between(dir.page("a.test", "html/1.html"), "<!--B-->", "<!--/B-->"),
              between(page, "<!--B-->", "<!--/B-->"));
}

TEST_F(SiteRebuildTest, RequestsAreCarriedOutOnceAndFiledAgainMeanwhileStay) {
    dir.addSite(linkingSite("a.test", 2));
    dir.addSite(linkingSite("b.test", 2));
    setSites({"a.test", "b.test"});
    queueNews(4, 1);
    pass(GenerationMode::News);
    dir.writeTemplate("内容页.htm", kNewArticle);

    ASSERT_TRUE(fileRebuildRequest(dir.runText(), "a.test"));
    ASSERT_TRUE(fileRebuildRequest(dir.runText(), "a.test"));  // once is enough
    ASSERT_EQ(pendingRebuildRequests(dir.runText()).size(), 1u);
    WorkerScope scope{run, log, {}};
    EXPECT_TRUE(runRebuildRequests(scope));
    EXPECT_EQ(dir.page("a.test", "html/1.html").rfind("<header>", 0), 0u);
    EXPECT_EQ(dir.page("b.test", "html/1.html").rfind("OLD", 0), 0u);
    EXPECT_TRUE(pendingRebuildRequests(dir.runText()).empty());

    // "all" rebuilds every site of the list once, even when it is also named alone.
    ASSERT_TRUE(fileRebuildRequest(dir.runText(), "b.test"));
    ASSERT_TRUE(fileRebuildRequest(dir.runText(), Text()));
    log.clear_log();
    EXPECT_TRUE(runRebuildRequests(scope));
    EXPECT_EQ(dir.page("b.test", "html/1.html").rfind("<header>", 0), 0u);
    const std::string text = logText();
    EXPECT_EQ(occurrences(text, "重建网站："), 2) << text;
    EXPECT_TRUE(pendingRebuildRequests(dir.runText()).empty());

    // The same request filed again while its rebuild runs is a new one: it stays.
    ASSERT_TRUE(fileRebuildRequest(dir.runText(), "a.test"));
    log.onLine = [&](const std::string& line) {
        if (line.rfind("重建网站：a.test", 0) == 0) {
            EXPECT_TRUE(fileRebuildRequest(dir.runText(), "a.test"));
        }
    };
    EXPECT_TRUE(runRebuildRequests(scope));
    log.onLine = nullptr;
    ASSERT_EQ(pendingRebuildRequests(dir.runText()).size(), 1u);
    EXPECT_FALSE(pendingRebuildRequests(dir.runText())[0].taken);
    EXPECT_TRUE(runRebuildRequests(scope));

    // A request folder that is a link someone planted is refused: nothing is written
    // where it points.
    {
        RunDir other;
        const fs::path elsewhere = other.root() / "elsewhere";
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, other.run() / "rebuild-requests");
        const Status refused = fileRebuildRequest(other.runText(), "a.test");
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.errorNumber(), ELOOP);
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }

    // A request the runner took but did not finish (a crash) is done by the next one.
    ASSERT_TRUE(fileRebuildRequest(dir.runText(), "a.test"));
    const fs::path requests = dir.run() / "rebuild-requests";
    fs::rename(requests / "site.a.test", requests / "taken.site.a.test");
    ASSERT_EQ(pendingRebuildRequests(dir.runText()).size(), 1u);
    EXPECT_TRUE(pendingRebuildRequests(dir.runText())[0].taken);
    EXPECT_TRUE(runRebuildRequests(scope));
    EXPECT_TRUE(fs::is_empty(requests));
}

TEST_F(SiteRebuildTest, AStoppedRebuildLeavesEveryPageOldOrNewAndTheNextFinishes) {
    dir.addSite(linkingSite("a.test", 300));
    setSites({"a.test"});
    queueNews(300, 1);
    pass(GenerationMode::News);
    dir.writeTemplate("内容页.htm", kNewArticle);
    // Stopped as soon as it has walked its first batch of records.
    std::stop_source stop;
    WorkerScope scope{run, log, stop.get_token()};
    const RebuildResult stopped =
        rebuildSite(scope, "a.test", [&](const RebuildProgress&) { stop.request_stop(); });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.done);
    int fresh = 0;
    for (const auto& [name, page] : articlePages(dir, "a.test")) {
        const bool old = page.rfind("OLD", 0) == 0 && page.find("END-OLD") != std::string::npos;
        const bool made =
            page.rfind("<header>", 0) == 0 && page.find("END-NEW") != std::string::npos;
        EXPECT_TRUE(old || made) << name;
        fresh += made ? 1 : 0;
    }
    EXPECT_GT(fresh, 0);
    EXPECT_LT(fresh, 300);
    const RebuildResult again = rebuild("a.test");
    EXPECT_TRUE(again.done);
    EXPECT_EQ(again.articlePages, 300);
    for (const auto& [name, page] : articlePages(dir, "a.test"))
        EXPECT_EQ(page.rfind("<header>", 0), 0u) << name;
}

TEST_F(SiteRebuildTest, ASiteThatCannotBeRebuiltSaysWhy) {
    dir.addSite(linkingSite("a.test", 1));
    setSites({"a.test"});
    queueNews(1, 1);
    pass(GenerationMode::News);
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* said;
    } cases[] = {
        {"no article template", [&] { dir.removeTemplate("内容页.htm"); }, "内容页.htm 无法读取"},
        {"no database", [&] { fs::remove(dir.database("a.test")); }, "a.test.mdb 无法读取"},
        {"no profile", [&] { fs::remove(dir.run() / "数据库" / "list" / "a.test.txt"); },
         "a.test 配置不完整"},
    };
    for (const Case& c : cases) {
        c.breakIt();
        log.clear_log();
        const RebuildResult result = rebuild("a.test");
        EXPECT_FALSE(result.done) << c.name;
        EXPECT_NE(logText().find(c.said), std::string::npos) << c.name << ": " << logText();
    }
}

// A kept body comes back only as it was packed: a stored size that lies, bytes that are
// not a packed body or a size zlib could never produce from them give nothing (and
// allocate nothing of the size claimed).
TEST(KeptBodyPacking, ABodyUnpacksOnlyAsItWasPacked) {
    const Text body = g("正文，") + std::string(5000, 'x') + g("，完。");
    const std::optional<std::string> packed = packBody(body);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), body.size() / 4);
    EXPECT_EQ(unpackBody(*packed, static_cast<long long>(body.size())), body);
    EXPECT_EQ(unpackBody(*packBody(Text()), 0), Text());
    const struct {
        const char* name;
        std::string bytes;
        long long size;
    } refused[] = {
        {"a size too small", *packed, static_cast<long long>(body.size()) - 1},
        {"a size too large", *packed, static_cast<long long>(body.size()) + 1},
        {"a size no packing reaches", *packed, 1LL << 40},
        {"a negative size", *packed, -1},
        {"bytes cut short", packed->substr(0, packed->size() / 2),
         static_cast<long long>(body.size())},
        {"no packed body", "plain text, not packed", 22},
        {"nothing", std::string(), 10},
    };
    for (const auto& c : refused) EXPECT_FALSE(unpackBody(c.bytes, c.size)) << c.name;
}

}  // namespace
}  // namespace qm
