/*
 * Tests the news link collector. parseListPage turns the link lines of a list page into numbered
 * queue rows. listPageUrl and firstListPageUrl build list page addresses. collectNews is run end
 * to end against loopback portals and judged by what it leaves behind: the run log, the paths
 * requested in order, the pool files, the queue rows, the collected and failures counters and the
 * fixture clock's total wait. The cases cover the walk back from the newest list page, pages that
 * yield nothing, portals that are down or fail page by page, titles that share or damage a pool
 * file name, links that must be skipped, and stops at two points of a pass.
 */
#include "collect/collection/link_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "collect_fixture.h"
#include "portal_pages.h"

namespace qm {
namespace {

using testing::CollectFixture;
using testing::LoopbackServer;
using testing::portalHandler;
using testing::ReceivedRequest;
using testing::Reply;

const Text kLogStart = "\xBF\xAA\xCA\xBC\xB2\xC9\xBC\xAF\xC1\xB4\xBD\xD3\r\n";  // 开始采集链接
const Text kLogLinks = "\xB2\xC9\xBC\xAF\xB5\xBD\xC1\xB4\xBD\xD3\xA3\xBA";  // 采集到链接：
const Text kLogArticles =
    "\xBF\xAA\xCA\xBC\xB2\xC9\xBC\xAF\xD0\xC2\xCE\xC5\xC4\xDA\xC8\xDD\r\n";  // 开始采集新闻内容
const Text kLogDone = "\xB2\xC9\xBC\xAF\xCD\xEA\xB3\xC9\r\n";                // 采集完成
const Text kLogArticle = "\xB2\xC9\xBC\xAF\xC4\xDA\xC8\xDD";                 // 采集内容
const Text kFullColon = "\xA3\xBA";
const Text kLogFailure = "\xB4\xED\xCE\xF3\xCC\xE1\xCA\xBE\xA3\xBA";  // 错误提示：
const Text kUnreachable = "\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA";         // 无法访问

// One link line in the exact markup parseListPage matches; the CR LF ending puts each link on its
// own line.
Text linkLine(const Text& address, const Text& title) {
    return "<div class='scroll_news'><a href='" + address + "' class='news' target=_blank>" +
           title + "</a></div>\r\n";
}

// A list page with a page-count script and links numbered 1 to links, each address and title
// ending in its number.
Text listPageWith(int links, const Text& addressPrefix = "http://127.0.0.1:9/a/") {
    Text page = "<html><script>var maxPage = 3;</script>\r\n";
    for (int i = 1; i <= links; ++i) {
        page += linkLine(addressPrefix + to_text(i), "\xD0\xC2\x81\x5C" + to_text(i));
    }
    return page;
}

// The paths the server was asked for, in arrival order, used to check which pages a pass fetched
// and in what sequence.
std::vector<std::string> targets(const LoopbackServer& server) {
    std::vector<std::string> paths;
    for (const ReceivedRequest& request : server.requests()) paths.push_back(request.target);
    return paths;
}

TEST(ParseListPage, IgnoresPagesOfTenLinksOrFewer) {
    // 0, 1 and 10 links all leave the queue empty, so a page needs more than ten matching links to
    // count.
    for (const int links : {0, 1, 10}) {
        ArticleQueue queue;
        parseListPage(queue, listPageWith(links));
        EXPECT_EQ(queue.rowCount(), 0) << links;
    }
}

TEST(ParseListPage, AddsNumberedRowsWithTitleAndAddress) {
    ArticleQueue queue;
    // A row already numbered 1 shows that new rows continue its numbering: link r lands in row r
    // with number r + 1, up to 12.
    queue.addRow({});
    queue.setCell(0, 0, "1");
    parseListPage(queue, listPageWith(11));
    ASSERT_EQ(queue.rowCount(), 12);
    for (int row = 1; row <= 11; ++row) {
        EXPECT_EQ(queue.cell(row, 0), to_text(row + 1));
        EXPECT_EQ(queue.cell(row, 1), "\xD0\xC2\x81\x5C" + to_text(row));
        EXPECT_EQ(queue.cell(row, 2), "http://127.0.0.1:9/a/" + to_text(row));
        EXPECT_EQ(queue.cell(row, 3), "");
    }
}

TEST(ParseListPage, MatchesInAnyLetterCaseLineByLineAndAllOfAHugePage) {
    Text page = "<DIV CLASS='SCROLL_NEWS'><A HREF='u1' CLASS='NEWS' TARGET=_BLANK>t1</A></DIV>";
    // A link split over two lines is no match.
    page += "<div class='scroll_news'><a href='u2' class='news' target=_blank>t\n2</a></div>";
    // The uppercase link plus the ten from listPageWith makes 11 matches, over the threshold; the
    // split link adds none, hence 11 rows.
    page += listPageWith(10);
    ArticleQueue queue;
    parseListPage(queue, page);
    ASSERT_EQ(queue.rowCount(), 11);
    // The uppercase link is kept as row 0, with href and title as written.
    EXPECT_EQ(queue.cell(0, 2), "u1");
    EXPECT_EQ(queue.cell(0, 1), "t1");

    ArticleQueue huge;
    // All 5000 links of one page are taken, numbered 1 to 5000 since the queue starts empty.
    parseListPage(huge, listPageWith(5000));
    EXPECT_EQ(huge.rowCount(), 5000);
    EXPECT_EQ(huge.cell(4999, 0), "5000");
}

// The first list page has a fixed name, page n adds _n, and a trailing slash on the portal address
// is not doubled.
TEST(ListPageUrl, BuildsTheFixedPathsOnThePortal) {
    EXPECT_EQ(firstListPageUrl("http://news.example"), "http://news.example/news_flash.shtml");
    EXPECT_EQ(listPageUrl("http://news.example/", 119), "http://news.example/news_flash_119.shtml");
}

class CollectNews : public CollectFixture {};

TEST_F(CollectNews, FillsThePoolAndTheQueueFromThePortal) {
    portal::PortalLayout layout;
    layout.articles = 100;  // pages 1 to 5 of 20 links, maxPage 6
    LoopbackServer server(portalHandler(layout));
    target = 30;
    CollectContext ctx = context(server.url());
    collectNews(ctx);

    // Pages 5 and 4 give 40 links, newest first; articles are taken in that order
    // until 30 are stored.
    std::vector<int> links;
    // The 40 links of pages 5 and 4 already cover the target of 30, so the walk stops after page
    // 4.
    for (const int page : {5, 4}) {
        for (const int id : portal::articlesOnPage(layout, page)) links.push_back(id);
    }
    Text expectedLog = kLogStart + kLogLinks + "40\r\n" + kLogArticles;
    std::vector<std::string> expectedTargets = {"/news_flash.shtml", "/news_flash_5.shtml",
                                                "/news_flash_4.shtml"};
    std::set<Text> expectedTitles;
    // Links are fetched in order until 30 titles are stored. Links that cannot be stored are still
    // requested but give no title and no log line, and the log numbers each article by its link
    // position, not by how many were stored.
    for (std::size_t i = 0; i < links.size() && expectedTitles.size() < 30; ++i) {
        expectedTargets.push_back(portal::articlePath(links[i]));
        if (!portal::isStorable(layout, links[i])) continue;
        const Text title = portal::storedTitle(layout, links[i]);
        expectedTitles.insert(title);
        expectedLog += kLogArticle + to_text(static_cast<int>(i) + 1) + kFullColon + title + "\r\n";
        EXPECT_EQ(readPoolArticle(runDir.path(), title), portal::storedBody(layout, links[i]));
    }
    expectedLog += kLogDone;

    EXPECT_EQ(joinedLog(), expectedLog);
    EXPECT_EQ(targets(server), expectedTargets);
    EXPECT_EQ(collected.load(), 30);
    ASSERT_EQ(queue.rowCount(), 30);
    std::set<Text> queued;
    for (int row = 0; row < queue.rowCount(); ++row) {
        queued.insert(queue.cell(row, 1));
        // Only the title column is filled; every other column stays empty.
        for (const int column : {0, 2, 3, 4}) EXPECT_EQ(queue.cell(row, column), "");
    }
    EXPECT_EQ(queued, expectedTitles);
    // One pool file per stored article and nothing else in the run folder.
    EXPECT_EQ(runDir.allFiles().size(), 30u);
    EXPECT_EQ(clock.total_waited().count(), 250);
}

TEST_F(CollectNews, ATargetOfZeroFetchesOnlyTheFirstPageAndEmptiesThePool) {
    portal::PortalLayout layout;
    LoopbackServer server(portalHandler(layout));
    ASSERT_TRUE(makePool());
    // A file from an earlier pass and a leftover queue row must both be gone after the pass.
    ASSERT_EQ(writePoolArticle(runDir.path(), "old article of an earlier pass", "body"), 0);
    queue.addRow({});
    CollectContext ctx = context(server.url());
    collectNews(ctx);

    EXPECT_EQ(joinedLog(), kLogStart + kLogLinks + "0\r\n" + kLogDone);
    // Even when nothing is wanted, the first list page is fetched, and no other.
    EXPECT_EQ(targets(server), std::vector<std::string>{"/news_flash.shtml"});
    EXPECT_EQ(queue.rowCount(), 0);
    EXPECT_TRUE(runDir.allFiles().empty());
    // The pool folder itself is kept, only emptied.
    EXPECT_TRUE(file_exists(poolFolder(runDir.path())));
}

TEST_F(CollectNews, APoolThatCannotBeEmptiedHandsNothingOver) {
    portal::PortalLayout layout;
    LoopbackServer server(portalHandler(layout));
    // Where the pool belongs stands a file that is not ours to remove.
    ASSERT_TRUE(write_file(poolFolder(runDir.path()), ByteArray("the operator's")));
    target = 5;
    queue.addRow({});
    std::atomic<int> failures{0};
    CollectContext ctx = context(server.url());
    ctx.failures = &failures;
    collectNews(ctx);

    // The log holds the failure line for the pool path and nothing after it: neither the links
    // line nor the done line is written.
    EXPECT_EQ(joinedLog(), kLogStart + "\xB4\xED\xCE\xF3\xCC\xE1\xCA\xBE\xA3\xBA" +
                               poolFolder(runDir.path()) +
                               " \xC7\xE5\xBF\xD5\xCA\xA7\xB0\xDC\xA3\xBA"  // 清空失败：
                               "\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xB4\xE6\xD4\xDA\r\n");
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(queue.rowCount(), 0);  // nothing to publish
    // Not one request: the pass ends before the first list page.
    EXPECT_EQ(server.requestCount(), 0);
    // The file standing in the pool's place keeps its content.
    EXPECT_EQ(to_text(read_file(poolFolder(runDir.path()))), "the operator's");
}

TEST_F(CollectNews, WalksBackwardsFromTheNewestPage) {
    LoopbackServer server([](const ReceivedRequest& request) {
        // maxPage 120 makes the walk start at page 119.
        if (request.target == "/news_flash.shtml") return Reply::page("var maxPage = 120;");
        return Reply::page(listPageWith(11, "http://127.0.0.1:9/none/"));
    });
    // With 11 links on every page, a target of 33 takes exactly three list pages, 119 down to 117.
    target = 33;
    CollectContext ctx = context(server.url());
    collectNews(ctx);
    const std::vector<std::string> paths = targets(server);
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4),
              (std::vector<std::string>{"/news_flash.shtml", "/news_flash_119.shtml",
                                        "/news_flash_118.shtml", "/news_flash_117.shtml"}));
    EXPECT_EQ(paths.size(), 4u);  // the article links lead to a closed port
    // The links line reports 33, the links of those three pages.
    EXPECT_NE(joinedLog().find(kLogLinks + "33\r\n"), Text::npos);
}

TEST_F(CollectNews, TheWalkEndsAfterPageOneWhenPagesYieldNothing) {
    // With maxPage 4, pages 3 to 1 are walked but their ten links never count, so the walk ends
    // after page 1; the other three cases give no usable page count and fetch only the first page.
    const struct {
        const char* what;
        Text firstPage;
        std::vector<std::string> paths;
    } cases[] = {
        {"pages of ten links",
         "var maxPage = 4;",
         {"/news_flash.shtml", "/news_flash_3.shtml", "/news_flash_2.shtml",
          "/news_flash_1.shtml"}},
        {"no page count", "<html>another layout</html>", {"/news_flash.shtml"}},
        {"page count of one", "var maxPage = 1;", {"/news_flash.shtml"}},
        {"negative page count", "var maxPage = -2147483648;", {"/news_flash.shtml"}},
    };
    for (const auto& c : cases) {
        // A new server per case, so each case's requested paths start from an empty log.
        LoopbackServer server([&](const ReceivedRequest& request) {
            if (request.target == "/news_flash.shtml") return Reply::page(c.firstPage);
            // Every list page has exactly ten links, which parseListPage ignores, so no links are
            // ever found.
            return Reply::page(listPageWith(10));
        });
        target = 50;
        // The fixture's log is shared across the loop, so it is cleared for each case.
        log.clear_log();
        CollectContext ctx = context(server.url());
        collectNews(ctx);
        EXPECT_EQ(targets(server), c.paths) << c.what;
        EXPECT_EQ(joinedLog(), kLogStart + kLogLinks + "0\r\n" + kLogDone) << c.what;
    }
}

TEST_F(CollectNews, APortalThatIsDownIsAFailureOfThePassAndEndsItWithoutLinks) {
    int closedPort = 0;
    {
        // The server is started and destroyed right away, which leaves a port that nothing listens
        // on.
        LoopbackServer gone([](const ReceivedRequest&) { return Reply::page(""); });
        closedPort = gone.port();
    }
    const Text portal = "http://127.0.0.1:" + to_text(closedPort);
    // The first list page is asked for even when nothing is wanted.
    for (const int wanted : {10, 0}) {
        // One connection and eight must give the same log and exactly one failure.
        for (const int connections : {1, 8}) {
            log.clear_log();
            target = wanted;
            std::atomic<int> failures{0};
            CollectContext ctx = context(portal);
            ctx.connections = connections;
            ctx.failures = &failures;
            collectNews(ctx);
            EXPECT_EQ(joinedLog(), kLogStart + kLogFailure + portal + "/news_flash.shtml " +
                                       kUnreachable + "\r\n" + kLogLinks + "0\r\n" + kLogDone)
                << wanted << " over " << connections;
            EXPECT_EQ(failures.load(), 1);
            EXPECT_EQ(queue.rowCount(), 0);
        }
    }
}

TEST_F(CollectNews, EveryListPageThatCannotBeFetchedIsReportedOnceAndTheWalkGoesOn) {
    // maxPage 6: pages 5 to 1 are walked. Each case breaks some of them; the others list
    // 11 links each, to a closed port (no article is stored).
    const Text kTimedOut = "\xB3\xAC\xCA\xB1";                         // 超时
    const Text kServer = "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8 ";  // 服务器返回
    const struct {
        const char* what;
        std::map<std::string, Reply> broken;                 // by path
        std::vector<std::pair<std::string, Text>> reported;  // path, reason, in order
        // The hang case runs only over eight connections, so its 10-second wait happens once.
        std::vector<int> connections = {1, 8};
    } cases[] = {
        {"the first page answers 500",
         {{"/news_flash.shtml", Reply::page("var maxPage = 6;", 500)}},
         {{"/news_flash.shtml", kServer + "500"}}},
        {"list pages reset, not found, cut short",
         {{"/news_flash_5.shtml", Reply::of(Reply::Kind::Reset)},
          {"/news_flash_4.shtml", Reply::page(listPageWith(11), 404)},
          {"/news_flash_2.shtml", Reply::of(Reply::Kind::CutShort)}},
         {{"/news_flash_5.shtml", kUnreachable},
          {"/news_flash_4.shtml", kServer + "404"},
          {"/news_flash_2.shtml", kUnreachable}}},
        {"a list page that never answers (the 10-second time-out)",
         {{"/news_flash_3.shtml", Reply::of(Reply::Kind::Hang)}},
         {{"/news_flash_3.shtml", kTimedOut}},
         {8}},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&c](const ReceivedRequest& request) {
            const auto broken = c.broken.find(request.target);
            if (broken != c.broken.end()) return broken->second;
            if (request.target == "/news_flash.shtml") return Reply::page("var maxPage = 6;");
            return Reply::page(listPageWith(11));
        });
        Text expectedLog = kLogStart;
        for (const auto& [path, reason] : c.reported)
            expectedLog += kLogFailure + server.url(path) + " " + reason + "\r\n";
        // When the first page fails there is no walk, and no links are listed.
        const bool walked = c.broken.count("/news_flash.shtml") == 0;
        // Five list pages are walked and each broken one loses its 11 links; with three broken
        // pages that leaves 11 * 2 = 22.
        const int listed = walked ? 11 * (5 - static_cast<int>(c.reported.size())) : 0;
        expectedLog += kLogLinks + to_text(listed) + "\r\n";
        // The articles line appears only when there are links.
        if (listed > 0) expectedLog += kLogArticles;
        expectedLog += kLogDone;
        for (const int connections : c.connections) {
            log.clear_log();
            target = 100;  // more than the portal lists: every page is walked
            std::atomic<int> failures{0};
            // The server lives across both connection settings, so only paths requested after this
            // count are checked.
            const int before = server.requestCount();
            CollectContext ctx = context(server.url());
            ctx.connections = connections;
            ctx.failures = &failures;
            collectNews(ctx);
            EXPECT_EQ(joinedLog(), expectedLog) << c.what << " over " << connections;
            EXPECT_EQ(failures.load(), static_cast<int>(c.reported.size())) << c.what;
            std::vector<std::string> paths = targets(server);
            paths.erase(paths.begin(), paths.begin() + before);
            // Six requests when walking, the first page plus pages 5 to 1, because the article
            // links point elsewhere; only one request when the first page fails.
            EXPECT_EQ(paths.size(), walked ? 6u : 1u) << c.what << " over " << connections;
        }
    }
}

TEST_F(CollectNews, EqualTitlesShareOneFileButCountTwice) {
    portal::PortalLayout layout;
    LoopbackServer server([layout](const ReceivedRequest& request) {
        if (request.target == "/news_flash.shtml") return Reply::page("var maxPage = 2;");
        if (request.target == "/news_flash_1.shtml") {
            return Reply::page(
                listPageWith(12, "http://" + request.header("Host") + "/a/1.shtml?"));
        }
        return Reply::page(portal::articlePage(layout, 1));
    });
    // With a target of 3, three fetches store the same title: collected counts 3, while there is
    // one file and one queue row.
    target = 3;
    CollectContext ctx = context(server.url());
    collectNews(ctx);
    EXPECT_EQ(collected.load(), 3);
    ASSERT_EQ(queue.rowCount(), 1);
    EXPECT_EQ(queue.cell(0, 1), portal::storedTitle(layout, 1));
}

TEST_F(CollectNews, HostileLinksAreSkippedAndNothingLandsOutsideThePool) {
    // The title starts with ../../ and holds a slash and a colon, so it cannot serve as a file
    // name as written.
    const Text slashTitle =
        "../../\xD6\xD0/\xCE\xC4:\xA3\xBA\xB1\xEA\xCC\xE2\xB1\xEA\xCC\xE2\xB1\xEA";
    LoopbackServer server([&](const ReceivedRequest& request) {
        const Text base = "http://" + request.header("Host");
        if (request.target == "/news_flash.shtml") return Reply::page("var maxPage = 2;");
        if (request.target == "/news_flash_1.shtml") {
            Text page;
            const Text hostile[] = {"file:///etc/passwd",  "ftp://127.0.0.1/x", "../relative",
                                    "javascript:alert(1)", base + "/reset",     base + "/404"};
            // 3000 links: every seventh leads to a good page, and the rest cycle through other
            // schemes, a relative path, a reset and a 404.
            for (int i = 0; i < 3000; ++i) {
                page += linkLine(i % 7 == 6 ? base + "/good/" + to_text(i) : hostile[i % 6], "t");
            }
            return Reply::page(page);
        }
        if (request.target == "/reset") return Reply::of(Reply::Kind::Reset);
        if (request.target == "/404") return Reply::page("<html>not found</html>", 404);
        // The path makes each good article's body unique.
        const Text body = "<p>" + Text(300, 'w') + request.target + "</p>";
        return Reply::page("<title>" + slashTitle + request.target + "-\xCB\xD1\xBA\xFC</title>" +
                           "<div itemprop=\"articleBody\">" + body +
                           "<!-- seo\xB1\xEA\xC7\xA9\xC3\xE8\xCA\xF6 -->\r\n");
    });
    target = 5;
    CollectContext ctx = context(server.url());
    collectNews(ctx);
    // All 3000 links are counted, including the ones that get skipped.
    EXPECT_NE(joinedLog().find(kLogLinks + "3000\r\n"), Text::npos);
    EXPECT_EQ(collected.load(), 5);
    ASSERT_EQ(queue.rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        const Text title = queue.cell(row, 1);
        EXPECT_EQ(find_text(title, "../../\xD6\xD0/\xCE\xC4"), 1) << "the real title is kept";
        EXPECT_FALSE(readPoolArticle(runDir.path(), title).empty());
    }
    // No file was written outside the pool folder.
    EXPECT_TRUE(runDir.filesOutsidePool().empty());
}

TEST_F(CollectNews, TitlesWithInvalidGbkAreHandedOverAsWrittenWithTheirPoolFiles) {
    // Titles whose bytes are not all GBK characters: on disk each damaged byte becomes
    // "?", so two different titles can even share the look of one name.
    const Text head = "\xD0\xC2\xCE\xC5\xB1\xEA\xCC\xE2";  // 新闻标题
    const Text damaged[] = {
        "\xFF",              // a byte that is never GBK
        "\x81\x7F",          // 0x7F is never a trail byte
        "\xD6",              // a lead byte before "-"
        "?",                 // a real "?" in that place
        "\xAA\xA1\xFE\xFE",  // user-defined characters
        "\xA2\xAB\xFE\x51",  // codes the C library's table lacks
        "\x81\x40\x81\x7C",  // trail bytes "@" and "|"
        "a.TXT.txt\x80",     // ".txt" inside, the euro sign
        "\xFF\x81",          // a stray lead byte after a damaged one
        "\xFE\xFF",
        "\xA1\x20",
    };
    std::vector<Text> titles;
    // Each title is the same head, one damaged part and the same suffix.
    for (const Text& part : damaged) titles.push_back(head + part + "-0123456789");
    // The index makes each article's body unique, so a file shows which article wrote it last.
    auto bodyOf = [](std::size_t i) { return "<p>" + Text(300, 'b') + to_text(int(i)) + "</p>"; };
    LoopbackServer server([&](const ReceivedRequest& request) {
        const Text base = "http://" + request.header("Host");
        if (request.target == "/news_flash.shtml") return Reply::page("var maxPage = 2;");
        if (request.target == "/news_flash_1.shtml") {
            Text page;
            for (std::size_t i = 0; i < titles.size(); ++i)
                page += linkLine(base + "/a/" + to_text(int(i)), "t");
            return Reply::page(page);
        }
        // Article paths are /a/ followed by the index, which substr(3) reads.
        const std::size_t i = std::stoul(request.target.substr(3));
        return Reply::page("<title>" + titles[i] + "-\xCB\xD1\xBA\xFC</title>" +
                           "<div itemprop=\"articleBody\">" + bodyOf(i) +
                           "<!-- seo\xB1\xEA\xC7\xA9\xC3\xE8\xCA\xF6 -->\r\n");
    });
    // The target equals the number of titles, so every article is wanted.
    target = static_cast<int>(titles.size());
    CollectContext ctx = context(server.url());
    collectNews(ctx);
    EXPECT_EQ(collected.load(), target.load());

    // Titles that share a name on disk share one file, which holds the article written
    // last: each name is handed over once, under the title that file was written for.
    std::set<std::string> names;
    // The distinct on-disk names of all titles; titles whose names collide collapse into one
    // entry.
    for (const Text& title : titles) names.insert(native_path(poolFileName(title)));
    std::set<std::string> handedOverNames;
    for (int row = 0; row < queue.rowCount(); ++row) {
        const Text title = queue.cell(row, 1);
        const auto at = std::find(titles.begin(), titles.end(), title);
        ASSERT_NE(at, titles.end()) << ::testing::PrintToString(title);
        // Each queued title's file holds that very title's body, so it is the title the file was
        // last written for.
        EXPECT_EQ(readPoolArticle(runDir.path(), title),
                  bodyOf(static_cast<std::size_t>(at - titles.begin())))
            << ::testing::PrintToString(title);
        handedOverNames.insert(native_path(poolFileName(title)));
    }
    EXPECT_EQ(handedOverNames, names);
    EXPECT_EQ(static_cast<std::size_t>(queue.rowCount()), names.size());
    EXPECT_EQ(runDir.allFiles().size(), names.size());
}

TEST_F(CollectNews, AStopDuringExtractionReturnsWithoutFinishingOrHalfFiles) {
    portal::PortalLayout layout;
    auto portal = portalHandler(layout);
    LoopbackServer server([&](const ReceivedRequest& request) {
        // The sixth article of page 19 requests the stop and then never answers.
        if (request.target == portal::articlePath(portal::articlesOnPage(layout, 19)[5])) {
            stop.request_stop();
            return Reply::of(Reply::Kind::Hang);
        }
        return portal(request);
    });
    target = 100;
    CollectContext ctx = context(server.url());
    collectNews(ctx);
    const Text logText = joinedLog();
    // A stopped pass writes no done line.
    EXPECT_EQ(logText.find(kLogDone), Text::npos);
    // Each counted article has exactly one file.
    EXPECT_EQ(collected.load(), static_cast<int>(runDir.allFiles().size()));
    EXPECT_GT(collected.load(), 0);
    for (const auto& file : runDir.allFiles()) {
        EXPECT_EQ(file.extension(), ".txt");  // no temporary file left behind
    }
}

TEST_F(CollectNews, AStopDuringThePoolResetFetchesNothing) {
    portal::PortalLayout layout;
    LoopbackServer server(portalHandler(layout));
    // Any wait on the fake clock requests the stop; the pass must then fetch nothing and log only
    // its start line.
    clock.set_on_wait([&](std::chrono::milliseconds) { stop.request_stop(); });
    target = 10;
    CollectContext ctx = context(server.url());
    collectNews(ctx);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(joinedLog(), kLogStart);
}

}  // namespace
}  // namespace qm
