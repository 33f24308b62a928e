// The site index after real generation passes over a run directory on disk:
// sitemap.xml (and its parts), robots.txt and feed.xml, read back with libxml2.
#include "engine/site_index/site_index.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <cerrno>

#include <map>
#include <regex>
#include <set>

#include "engine/pages/date_format.h"
#include "engine/pass/generation_pass.h"
#include "engine/run/run_context.h"
#include "engine/site_index/robots_file.h"
#include "foundation/failure_text.h"
#include "run_fixture.h"
#include "xml_reader.h"

namespace qm {
namespace {

namespace fs = runtest::fs;
using runtest::g;
using runtest::RunDir;
using xmltest::XmlFile;

// The first line of every robots.txt the pass owns; robotsFor begins with it, and the robots cases
// tell the pass's own file from an operator's by whether the file starts with this line.
const std::string kMarker =
    "# Written by Quillmoor after each pass. Remove this line to keep your own version.";

// Each test builds a run over a fresh RunDir, adds sites and queued articles, runs one or more
// generation passes, and then reads the written sitemap, feed and robots files back from the site
// folders.
class SiteIndexPassTest : public ::testing::Test {
  protected:
    SiteIndexPassTest()
        : run(log, controls, clock,
              {dir.runText(), "http://127.0.0.1:9", "0", kDefaultConnections, true}) {
        run.dbConnection().setBusyTimeout(0);  // the pass's own connection fails at once
    }

    // Replaces the whole site list: column 0 holds the 1-based row number as text and column 1 the
    // domain, so {"a.test","b.test"} gives rows ("1","a.test") and ("2","b.test"). Calling it
    // again between passes chooses which sites the next pass covers.
    void setSites(const std::vector<std::string>& names) {
        SiteList& sites = run.siteList();
        sites.setRowCount(static_cast<int>(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            sites.setCell(static_cast<int>(i), 0, to_text(static_cast<int>(i) + 1));
            sites.setCell(static_cast<int>(i), 1, names[i]);
        }
    }

    // The pool holds the body "正文，" plus the title, and the queued row carries the title in cell
    // 1, so one pass turns each call into one new record and page.
    void queueArticle(const Text& title) {
        dir.poolArticle(title, g("正文，") + title);
        ArticleRow row;
        row.cells[1] = title;
        run.articleQueue().addRow(row);
    }

    // Remembers how long the log is before the pass, so lines() and failures() see only what this
    // pass wrote. The default stop token never requests a stop.
    void pass(GenerationMode mode, std::stop_token stop = {}) {
        mark = log.appended().size();
        WorkerScope scope{run, log, std::move(stop)};
        runGenerationPass(scope, mode);
    }

    // The log lines appended since the start of the latest pass().
    std::vector<Text> lines() {
        const std::vector<Text> all = log.appended();
        return std::vector<Text>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }
    // rfind with position 0 is a starts-with test: only lines that begin with the failure prefix
    // count as failures.
    std::vector<Text> failures() {
        std::vector<Text> out;
        for (const Text& line : lines())
            if (line.rfind(g("错误提示："), 0) == 0) out.push_back(line);
        return out;
    }

    fs::path site(const std::string& domain) const { return dir.www() / domain; }
    std::string file(const std::string& domain, const std::string& name) const {
        return (site(domain) / name).string();
    }

    // Records from..to added straight to the database in one transaction, each with
    // the given day; with pages, an empty page html/<id>.html for each.
    void addRecords(const std::string& domain, int from, int to, bool pages) {
        // An ASSERT_EQ that fails returns from this void helper at once and skips the rest of its
        // steps.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.database(domain).c_str(), &db), SQLITE_OK);
        // One transaction for all inserts, so the 50,001 rows of the large test are not committed
        // one by one.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO 表1 (栏目, 时间, 标题, 文章ID) VALUES ('1', ?, ?, ?)",
                           -1, &insert, nullptr);
        for (int i = from; i <= to; ++i) {
            const std::string title = "t" + std::to_string(i);
            const std::string id = std::to_string(i);
            // Every record gets the same day, written without zero padding, while the large test
            // reads its lastmod back as 2024-03-05.
            sqlite3_bind_text(insert, 1, "2024-3-5", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, id.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
            // The temporary ofstream creates an empty file and closes it at once; that file is
            // enough for the record to count as having a page.
            if (pages) std::ofstream(site(domain) / "html" / (id + ".html"));
        }
        sqlite3_finalize(insert);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // One record with the given article id, straight into the database.
    void addRecord(const std::string& domain, const std::string& articleId) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.database(domain).c_str(), &db), SQLITE_OK);
        // The id goes straight into the SQL text. The callers pass ids such as "7", "abc", "" and
        // "0007", none of which contains a quote.
        const std::string sql =
            "INSERT INTO 表1 (栏目, 时间, 标题, 文章ID) VALUES ('1', '2024-03-05', 'x', '" +
            articleId + "')";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Names of hidden (temporary) files anywhere in the site folder.
    std::vector<std::string> temporaryFiles(const std::string& domain) const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(site(domain)))
            if (e.path().filename().string().rfind(".", 0) == 0) out.push_back(e.path());
        return out;
    }

    // The file in the site folder that an address of the site names.
    fs::path fileOf(const std::string& domain, const std::string& address) const {
        const std::string prefix = "http://" + domain + "/";
        if (address.rfind(prefix, 0) != 0) return {};
        const std::string rest = address.substr(prefix.size());
        return site(domain) / (rest.empty() ? "index.html" : rest);
    }

    // Members are built in declaration order, so dir, log, controls and clock exist before run's
    // constructor takes references to them and reads dir.runText().
    RunDir dir;
    RecordingRunLog log;
    // Index into log.appended() at which the latest pass began.
    std::size_t mark = 0;
    RecordingRunControls controls;
    FakeClock clock;
    RunContext run;
};

std::string robotsFor(const std::string& domain) {
    return kMarker + "\nUser-agent: *\nAllow: /\nSitemap: http://" + domain + "/sitemap.xml\n";
}

// A stored title is HTML source (a portal's as its page wrote it, a feed's escaped):
// feed.xml shows the text it stands for, escaped for XML once.
TEST_F(SiteIndexPassTest, FeedTitlesAreStoredHtmlDecodedOnce) {
    const std::string d = "t.test";
    dir.addSite(dir.site(d, 1), 0);
    setSites({d});
    // Named, numeric and escaped entities mixed with a bare ampersand; decoding once gives the
    // expected title below.
    queueArticle("AT&amp;T &lt;script&gt;x&lt;/script&gt; caf&eacute; &#20013; a & b");
    pass(GenerationMode::News);
    const XmlFile feed(file(d, "feed.xml"));
    ASSERT_TRUE(feed.parsed());
    EXPECT_EQ(feed.texts("/rss/channel/item/title"),
              std::vector<std::string>{"AT&T <script>x</script> café 中 a & b"});
    const std::string bytes = runtest::readBytes(site(d) / "feed.xml");
    // "&amp;amp;" would show a stored "&amp;" escaped again without first being decoded.
    EXPECT_EQ(bytes.find("&amp;amp;"), std::string::npos) << bytes;
}

TEST_F(SiteIndexPassTest, AfterAPassTheFilesNameEveryPageThatExistsAndNoOther) {
    const std::string d = "x.test";
    dir.addSite(dir.site(d, 3), 2);  // two earlier records, 1 and 2
    // Record 1 has a page from an earlier pass, record 2 has none, and 77.html has no record. The
    // three queued articles become records 3, 4 and 5.
    runtest::writeBytes(site(d) / "html" / "1.html", "page of an earlier pass");
    runtest::writeBytes(site(d) / "html" / "77.html", "a page without a record");
    setSites({d});
    // A title holding every character that needs escaping in XML, plus characters outside ASCII,
    // to check that they survive into feed.xml.
    const Text marked = g("油价&股市<涨>\"跌\"'平'，表丂亅昞");
    for (const Text& title : {marked, Text("plain"), g("第三篇")}) queueArticle(title);

    pass(GenerationMode::News);
    EXPECT_TRUE(failures().empty()) << gbk_to_utf8(failures().front());

    // sitemap.xml: home, both columns, and the records with pages (2 has none).
    const XmlFile sitemap(file(d, "sitemap.xml"));
    ASSERT_TRUE(sitemap.parsed());
    EXPECT_EQ(sitemap.root(), "urlset");
    EXPECT_EQ(sitemap.encoding(), "UTF-8");
    const std::vector<std::string> locs = sitemap.texts("/s:urlset/s:url/s:loc");
    const std::string at = "http://x.test";
    // Home first, then the column lists, then the records that have pages in ascending id: 2 has
    // no page and 77 has no record, so neither appears.
    EXPECT_EQ(locs, (std::vector<std::string>{at + "/", at + "/list/1.html", at + "/list/2.html",
                                              at + "/html/1.html", at + "/html/3.html",
                                              at + "/html/4.html", at + "/html/5.html"}));
    // Each listed address must name a regular file in the site folder.
    for (const std::string& loc : locs) EXPECT_TRUE(fs::is_regular_file(fileOf(d, loc))) << loc;
    // Record 1 keeps the day it was stored with in the earlier pass, the records made by this pass
    // carry today's date, and the home page has no lastmod at all.
    EXPECT_EQ(sitemap.texts("//s:url[s:loc='" + at + "/html/1.html']/s:lastmod"),
              std::vector<std::string>{"2024-01-01"});
    const std::string today = gbk_to_utf8(format_datetime(current_time(), 1, 1));
    EXPECT_EQ(sitemap.texts("//s:url[s:loc='" + at + "/html/5.html']/s:lastmod"),
              std::vector<std::string>{today});
    EXPECT_TRUE(sitemap.texts("//s:url[s:loc='" + at + "/']/s:lastmod").empty());

    // feed.xml: newest first, every article with a page, titles as stored.
    const XmlFile feed(file(d, "feed.xml"));
    ASSERT_TRUE(feed.parsed());
    EXPECT_EQ(feed.root(), "rss");
    EXPECT_EQ(feed.texts("/rss/@version"), std::vector<std::string>{"2.0"});
    EXPECT_EQ(feed.texts("/rss/channel/title"), std::vector<std::string>{"标题x.test"});
    EXPECT_EQ(feed.texts("/rss/channel/link"), std::vector<std::string>{at + "/"});
    EXPECT_EQ(feed.texts("/rss/channel/description"), std::vector<std::string>{"d"});
    EXPECT_EQ(feed.texts("/rss/channel/atom:link/@href"),
              std::vector<std::string>{at + "/feed.xml"});
    std::map<std::string, std::string> titles;  // article id -> stored title
    for (const auto& row : dir.rows(d)) titles[row.articleId] = row.title;
    std::vector<std::string> wantTitles, wantLinks;
    // Newest first: 5, 4, 3, then 1, with 2 skipped for want of a page. The guid repeats the link.
    for (const char* id : {"5", "4", "3", "1"}) {
        wantTitles.push_back(titles[id]);
        wantLinks.push_back(at + "/html/" + id + ".html");
    }
    EXPECT_EQ(feed.texts("/rss/channel/item/title"), wantTitles);
    EXPECT_EQ(feed.texts("/rss/channel/item/link"), wantLinks);
    EXPECT_EQ(feed.texts("/rss/channel/item/guid"), wantLinks);
    EXPECT_EQ(feed.texts("/rss/channel/item/guid/@isPermaLink").size(), 4u);
    std::set<std::string> feedTitles;
    for (const std::string& t : feed.texts("/rss/channel/item/title")) feedTitles.insert(t);
    EXPECT_EQ(feedTitles.count("油价&股市<涨>\"跌\"'平'，表丂亅昞"), 1u);
    // Records store only a day, so every pubDate is at midnight with a numeric zone offset.
    const std::regex rfc822(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} 00:00:00 [+-]\d{4})");
    const auto dates = feed.texts("/rss/channel/item/pubDate");
    ASSERT_EQ(dates.size(), 4u);
    for (const std::string& date : dates) EXPECT_TRUE(std::regex_match(date, rfc822)) << date;
    // The last item is record 1, stored on 2024-01-01, which was a Monday.
    EXPECT_EQ(dates[3].substr(0, 16), "Mon, 01 Jan 2024");

    EXPECT_EQ(runtest::readBytes(site(d) / "robots.txt"), robotsFor(d));
    EXPECT_TRUE(temporaryFiles(d).empty());

    // A site that takes no article in a later pass still gets its files, and the
    // page of a removed article drops out of them.
    fs::remove(site(d) / "html" / "3.html");
    fs::remove(site(d) / "sitemap.xml");
    pass(GenerationMode::News);
    const XmlFile again(file(d, "sitemap.xml"));
    EXPECT_EQ(again.texts("/s:urlset/s:url/s:loc").size(), 6u);
    EXPECT_TRUE(again.texts("//s:url[s:loc='" + at + "/html/3.html']").empty());
    EXPECT_EQ(XmlFile(file(d, "feed.xml")).texts("/rss/channel/item/link").size(), 3u);
}

TEST_F(SiteIndexPassTest, CustomArticleSitesGetTheFilesToo) {
    SiteSettings s = dir.site("own.test", 2);
    // With news off, the pass takes its articles from the text files in customFolder; "a&b.txt"
    // becomes the item titled "a&b".
    s.news = false;
    const fs::path lib = dir.root() / "lib";
    s.customFolder = lib.string();
    s.description.clear();
    dir.addSite(s);
    runtest::writeBytes(lib / "a&b.txt", g("正文，一"));
    setSites({"own.test"});

    pass(GenerationMode::Custom);

    const XmlFile feed(file("own.test", "feed.xml"));
    EXPECT_EQ(feed.texts("/rss/channel/item/title"), std::vector<std::string>{"a&b"});
    // Without a description the channel describes itself by the site title.
    EXPECT_EQ(feed.texts("/rss/channel/description"), std::vector<std::string>{"标题own.test"});
    // Four addresses in this site's sitemap.
    EXPECT_EQ(XmlFile(file("own.test", "sitemap.xml")).texts("/s:urlset/s:url/s:loc").size(), 4u);
    EXPECT_EQ(runtest::readBytes(site("own.test") / "robots.txt"), robotsFor("own.test"));
}

TEST_F(SiteIndexPassTest, AboveFiftyThousandAddressesTheSitemapIsAnIndexOfParts) {
    const std::string d = "big.test";
    dir.addSite(dir.site(d, 1));
    // 50,001 article pages plus the home page and two column pages make 50,004 addresses, more
    // than the 50,000 a single sitemap may hold, so the sitemap becomes an index of two parts.
    addRecords(d, 1, 50001, true);
    // Newer records that name no further page: one of an earlier page, ids that name
    // no page file at all, one with leading zeros whose page does not exist.
    for (const char* id : {"7", "abc", "", "0007"}) addRecord(d, id);
    setSites({d});

    pass(GenerationMode::News);  // no article to take: the site is served all the same
    ASSERT_TRUE(failures().empty());

    const XmlFile sitemap(file(d, "sitemap.xml"));
    ASSERT_TRUE(sitemap.parsed());
    EXPECT_EQ(sitemap.root(), "sitemapindex");
    EXPECT_EQ(sitemap.texts("/s:sitemapindex/s:sitemap/s:loc"),
              (std::vector<std::string>{"http://big.test/sitemap-1.xml",
                                        "http://big.test/sitemap-2.xml"}));
    std::set<std::string> named;
    std::size_t total = 0;
    for (const char* part : {"sitemap-1.xml", "sitemap-2.xml"}) {
        // The two limits of the sitemap protocol: 50 MiB and 50,000 addresses for each part.
        EXPECT_LE(fs::file_size(site(d) / part), 50u * 1024 * 1024);
        const XmlFile file(this->file(d, part));
        ASSERT_TRUE(file.parsed()) << part;
        const auto locs = file.texts("/s:urlset/s:url/s:loc");
        EXPECT_LE(locs.size(), 50000u);
        total += locs.size();
        named.insert(locs.begin(), locs.end());
    }
    // The home page, two column pages and 50,001 articles, each once.
    EXPECT_EQ(total, 50004u);
    EXPECT_EQ(named.size(), 50004u);
    for (const char* loc : {"http://big.test/", "http://big.test/list/2.html",
                            "http://big.test/html/1.html", "http://big.test/html/50001.html"})
        EXPECT_EQ(named.count(loc), 1u) << loc;
    const XmlFile part1(file(d, "sitemap-1.xml"));
    EXPECT_EQ(part1.texts("//s:url[s:loc='http://big.test/html/7.html']/s:lastmod"),
              std::vector<std::string>{"2024-03-05"});

    // The feed holds 20 items: record 7 first as the newest record with a page, then 50001 down to
    // 49983, which is 19 more.
    const auto links = XmlFile(file(d, "feed.xml")).texts("/rss/channel/item/link");
    ASSERT_EQ(links.size(), 20u);
    EXPECT_EQ(links[0], "http://big.test/html/7.html");  // the newest record with a page
    EXPECT_EQ(links[1], "http://big.test/html/50001.html");
    EXPECT_EQ(links.back(), "http://big.test/html/49983.html");
    EXPECT_TRUE(temporaryFiles(d).empty());
}

TEST_F(SiteIndexPassTest, ARobotsTxtQuillmoorDidNotWriteIsLeftUntouched) {
    struct Case {
        const char* what;
        std::string domain;
        // The test calls before with the path of the site's robots.txt; it sets up what stands
        // there before the pass.
        std::function<void(const fs::path&)> before;  // given robots.txt's path
        // check receives the same path and the inode recorded before the pass, as text, or "" if
        // nothing was there.
        std::function<void(const fs::path&, const std::string& was)> check;
    };
    const std::string own = "User-agent: *\nDisallow: /private/\n";
    // Builds a check that expects the file to hold exactly text after the pass.
    auto keeps = [](const std::string& text) {
        return [text](const fs::path& p, const std::string&) {
            EXPECT_EQ(runtest::readBytes(p), text);
        };
    };
    // A file counts as the pass's own only when the marker is its first line. It is then rewritten
    // if its content differs from the current robotsFor text, CR LF line ends included, and left
    // as it is if equal. Links, folders and the operator's files are never touched.
    const std::vector<Case> cases = {
        {"none yet", "a.test", [](const fs::path&) {}, keeps(robotsFor("a.test"))},
        {"the operator's", "b.test", [&](const fs::path& p) { runtest::writeBytes(p, own); },
         keeps(own)},
        {"the operator's, mentioning Quillmoor further down", "c.test",
         [&](const fs::path& p) { runtest::writeBytes(p, own + kMarker + "\n"); },
         keeps(own + kMarker + "\n")},
        {"a link to a file of ours elsewhere", "d.test",
         [&](const fs::path& p) {
             runtest::writeBytes(dir.root() / "shared-robots.txt", robotsFor("other.test"));
             fs::create_symlink(dir.root() / "shared-robots.txt", p);
         },
         [&](const fs::path& p, const std::string&) {
             EXPECT_TRUE(fs::is_symlink(p));
             EXPECT_EQ(runtest::readBytes(dir.root() / "shared-robots.txt"),
                       robotsFor("other.test"));
         }},
        {"a folder", "e.test", [](const fs::path& p) { fs::create_directories(p / "x"); },
         [](const fs::path& p, const std::string&) { EXPECT_TRUE(fs::is_directory(p)); }},
        {"ours, for an earlier address", "f.test",
         [](const fs::path& p) { runtest::writeBytes(p, robotsFor("old.test")); },
         keeps(robotsFor("f.test"))},
        {"ours with CR LF line ends", "g.test",
         [](const fs::path& p) { runtest::writeBytes(p, kMarker + "\r\nDisallow: /\r\n"); },
         keeps(robotsFor("g.test"))},
        {"ours and current: not rewritten", "h.test",
         [](const fs::path& p) { runtest::writeBytes(p, robotsFor("h.test")); },
         [](const fs::path& p, const std::string& was) {
             struct stat st {};
             ASSERT_EQ(stat(p.c_str(), &st), 0);
             // The same inode as before the pass shows that the file was not replaced.
             EXPECT_EQ(std::to_string(st.st_ino), was);
             EXPECT_EQ(runtest::readBytes(p), robotsFor("h.test"));
         }},
    };
    std::vector<std::string> names;
    std::vector<std::string> inodes;
    for (const Case& c : cases) {
        dir.addSite(dir.site(c.domain, 1));
        c.before(site(c.domain) / "robots.txt");
        struct stat st {};
        // lstat records the inode of the link itself rather than of its target; "" marks a case
        // with nothing there yet.
        inodes.push_back(lstat((site(c.domain) / "robots.txt").c_str(), &st) == 0
                             ? std::to_string(st.st_ino)
                             : "");
        names.push_back(c.domain);
    }
    setSites(names);

    pass(GenerationMode::News);

    EXPECT_TRUE(failures().empty()) << gbk_to_utf8(failures().front());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].check(site(cases[i].domain) / "robots.txt", inodes[i]);
        // Whatever stands at robots.txt, every site still gets its sitemap.
        EXPECT_TRUE(fs::is_regular_file(site(cases[i].domain) / "sitemap.xml"));
    }
}

TEST_F(SiteIndexPassTest, AFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
    const std::string d = "w.test";
    dir.addSite(dir.site(d, 1));
    setSites({d});
    queueArticle("one");
    // A folder in the place of a file cannot be replaced by it.
    fs::create_directories(site(d) / "sitemap.xml" / "x");
    fs::create_directories(site(d) / "feed.xml" / "x");

    pass(GenerationMode::News);

    const std::string folder = dir.wwwText() + "/" + d;
    // Each failing file is reported once, under its full path, and the run's failure counter
    // counts both, while robots.txt and the page are still written.
    EXPECT_EQ(failures(),
              (std::vector<Text>{
                  failure_line(folder + "/sitemap.xml", g("写入失败"), failure_reason(EISDIR)),
                  failure_line(folder + "/feed.xml", g("写入失败"), failure_reason(EISDIR))}));
    EXPECT_EQ(run.failures.load(), 2);
    EXPECT_EQ(runtest::readBytes(site(d) / "robots.txt"), robotsFor(d));
    EXPECT_TRUE(fs::is_regular_file(site(d) / "html" / "1.html"));
    EXPECT_TRUE(temporaryFiles(d).empty());
}

TEST_F(SiteIndexPassTest, AnUnreadableDatabaseKeepsTheEarlierFiles) {
    dir.addSite(dir.site("dmg.test", 1));
    dir.addSite(dir.site("lock.test", 1));
    setSites({"dmg.test", "lock.test"});
    queueArticle("one");
    queueArticle("two");
    pass(GenerationMode::News);
    ASSERT_TRUE(failures().empty());
    const std::string sitemap = runtest::readBytes(site("dmg.test") / "sitemap.xml");
    const std::string feed = runtest::readBytes(site("dmg.test") / "feed.xml");
    // A check that the first pass produced a sitemap listing the page of record 1.
    ASSERT_NE(sitemap.find("/html/1.html"), std::string::npos);

    // A damaged database: the pass reports it; the sitemap and feed stay as they were.
    runtest::writeBytes(dir.database("dmg.test"),
                        "SQLite format 3" + std::string(1, '\0') + std::string(4000, '\xA5'));
    setSites({"dmg.test"});
    pass(GenerationMode::News);
    // The files stay byte for byte as they were, and no failure line is logged for the damaged
    // database.
    EXPECT_EQ(runtest::readBytes(site("dmg.test") / "sitemap.xml"), sitemap);
    EXPECT_EQ(runtest::readBytes(site("dmg.test") / "feed.xml"), feed);
    EXPECT_TRUE(failures().empty());

    // A database another program holds locked: waited for through the run's clock, and
    // a stop during that wait ends the pass with the files as they were.
    const std::string lockedSitemap = runtest::readBytes(site("lock.test") / "sitemap.xml");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.database("lock.test").c_str(), &holder), SQLITE_OK);
    // The pass keeps its databases in WAL mode, where only a holder in exclusive
    // locking mode keeps readers out.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    std::stop_source stop;
    int busyWaits = 0;
    // Counts only the waits of 10 ms and requests a stop on the third, so the pass is stopped
    // while it waits for the lock.
    clock.set_on_wait([&](std::chrono::milliseconds waited) {
        if (waited == std::chrono::milliseconds(10) && ++busyWaits == 3) stop.request_stop();
    });
    // lock.test comes first, so the stop arrives before dmg.test is reached. No log line may then
    // name dmg.test.
    setSites({"lock.test", "dmg.test"});
    pass(GenerationMode::News, stop.get_token());
    // The lock is released only after the pass has returned.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(busyWaits, 3);
    EXPECT_EQ(runtest::readBytes(site("lock.test") / "sitemap.xml"), lockedSitemap);
    EXPECT_TRUE(temporaryFiles("lock.test").empty());
    EXPECT_TRUE(failures().empty());
    for (const Text& line : lines()) EXPECT_EQ(line.find("dmg.test"), Text::npos);
}

// Calls writeSiteIndex directly with a token that is already stopped. It returns false and creates
// none of the three files.
TEST_F(SiteIndexPassTest, AStopBeforeTheIndexWritesNothing) {
    dir.addSite(dir.site("s.test", 1));
    std::stop_source stop;
    stop.request_stop();
    WorkerScope scope{run, log, stop.get_token()};
    SiteValues values;
    // Only the run folder, the domain and two column names are set; the stop is checked before any
    // of them is used.
    values.runDir = dir.runText();
    values.domain = "s.test";
    values.columns = {"a", "b"};
    EXPECT_FALSE(writeSiteIndex(scope, values, dir.wwwText()));
    for (const char* name : {"sitemap.xml", "robots.txt", "feed.xml"})
        EXPECT_FALSE(fs::exists(site("s.test") / name)) << name;
}

}  // namespace
}  // namespace qm
