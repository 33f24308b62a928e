// The sample portal serves what the collector reads: its pages parse into exactly the
// titles and bodies it announces, and the shipped program serves a whole pass.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "collect/collection/link_collector.h"
#include "collect/feeds/feed_parser.h"
#include "collect/portal/article_extractor.h"
#include "collect_fixture.h"
#include "foundation/gbk_codec.h"
#include "portal_pages.h"
#include "tools/sample_portal/portal_process.h"

extern char** environ;

namespace qm {
namespace {

using testing::CollectFixture;

// Each layout is checked twice, once with rejects on and once off. Every article page must survive
// a GBK decode and re-encode byte for byte. A storable page must parse to exactly its announced
// title and body, and an unstorable one to nothing. With rejects on, more than 100 but not all of
// the 120 pages are storable; with rejects off, every page is.
TEST(SamplePortalPages, ArticlesParseIntoTheAnnouncedTitleAndBody) {
    for (const bool rejects : {true, false}) {
        portal::PortalLayout layout;
        layout.articles = 120;
        layout.rejects = rejects;
        int stored = 0;
        for (int n = 1; n <= portal::lastArticle(layout); ++n) {
            const Text page = portal::articlePage(layout, n);
            // Decoding to UTF-8 and encoding back gives the same bytes only if the page holds
            // nothing that GBK cannot represent.
            EXPECT_EQ(utf8_to_gbk(gbk_to_utf8(page)), page) << "page " << n << " is clean GBK";
            const ArticleParts parts = parseArticlePage(page);
            if (!portal::isStorable(layout, n)) {
                EXPECT_TRUE(parts.title.empty() && parts.body.empty()) << n;
                continue;
            }
            ++stored;
            EXPECT_EQ(parts.title, portal::storedTitle(layout, n)) << n;
            EXPECT_EQ(parts.body, portal::storedBody(layout, n)) << n;
            // Every stored body is longer than 200 bytes, and the title check below expects
            // find_text to return -1, meaning no colon is allowed.
            EXPECT_GT(byte_length(parts.body), 200) << n;
            EXPECT_EQ(find_text(parts.title, ":"), -1);
        }
        if (rejects) {
            EXPECT_GT(stored, 100);
            EXPECT_LT(stored, portal::lastArticle(layout));
        } else {
            EXPECT_EQ(stored, portal::lastArticle(layout));
        }
    }
}

// With 95 articles the portal has 6 list pages, and the first list page it serves is page 6. Each
// page must announce that count in its maxPage script variable.
TEST(SamplePortalPages, ListPagesCarryThePageCountAndMoreThanTenLinks) {
    portal::PortalLayout layout;
    layout.articles = 95;
    const int maxPage = portal::pageCount(layout);
    EXPECT_EQ(maxPage, 6);
    EXPECT_EQ(portal::firstListPage(layout, "http://h"), portal::listPage(layout, "http://h", 6));
    std::set<int> listed;
    for (int page = 1; page <= maxPage; ++page) {
        const Text text = portal::listPage(layout, "http://h", page);
        EXPECT_EQ(text_between(text, "var maxPage = ", ";"), "6");
        ArticleQueue queue;
        parseListPage(queue, text);
        const std::vector<int> ids = portal::articlesOnPage(layout, page);
        // The parser queues a page's links only when the page has more than ten of them. A page
        // with exactly 10 ids therefore yields an empty queue.
        ASSERT_EQ(queue.rowCount(),
                  static_cast<int>(ids.size()) > 10 ? static_cast<int>(ids.size()) : 0);
        for (int row = 0; row < queue.rowCount(); ++row) {
            EXPECT_EQ(queue.cell(row, 2), portal::articleAddress("http://h", ids[row]));
            EXPECT_EQ(queue.cell(row, 1), portal::pageTitle(layout, ids[row]));
            // Only pages 1 to 5 are collected, and they must still cover all 95 distinct ids, so
            // page 6 adds no id of its own.
            if (page < maxPage) listed.insert(ids[row]);
        }
    }
    EXPECT_EQ(listed.size(), 95u);
    // Page 0, article 0 and a path that climbs out of the root are all refused. Article 1 is the
    // lowest address served.
    EXPECT_TRUE(portal::listPage(layout, "http://h", 0).empty());
    EXPECT_EQ(portal::respond(layout, "http://h", "/news_flash_0.shtml").status, 404);
    EXPECT_EQ(portal::respond(layout, "http://h", "/a/0.shtml").status, 404);
    EXPECT_EQ(portal::respond(layout, "http://h", "/a/1.shtml").status, 200);
    EXPECT_EQ(portal::respond(layout, "http://h", "/../etc/passwd").status, 404);
}

// Both feeds must list the articles of the last list page, in that order, as UTF-8 XML. Each
// entry's title and link must match the portal's. Cleaning an unstorable entry empties its title,
// and more than 15 entries per feed must be storable.
TEST(SamplePortalPages, FeedsCarryTheNewestArticlesWholeAndInOrder) {
    portal::PortalLayout layout;
    layout.articles = 95;
    const std::vector<int> newest = portal::articlesOnPage(layout, portal::pageCount(layout));
    EXPECT_EQ(portal::feedArticles(layout), newest);
    for (const std::string path : {"/rss.xml", "/atom.xml"}) {
        const portal::PortalResponse response = portal::respond(layout, "http://h", path);
        EXPECT_EQ(response.status, 200);
        EXPECT_NE(response.contentType.find("xml; charset=utf-8"), std::string::npos);
        const ParsedFeed feed = parseFeed(response.body);
        ASSERT_TRUE(feed.valid) << path;
        ASSERT_EQ(feed.entries.size(), newest.size()) << path;
        int stored = 0;
        for (std::size_t i = 0; i < newest.size(); ++i) {
            const int n = newest[i];
            const FeedEntry& item = feed.entries[i];
            EXPECT_EQ(item.title, portal::feedTitle(layout, n)) << path << " " << n;
            EXPECT_EQ(item.link, portal::articleAddress("http://h", n)) << path << " " << n;
            const ArticleParts parts = cleanArticle(item.title, feedEntryBody(item));
            if (!portal::isStorable(layout, n)) {
                EXPECT_TRUE(parts.title.empty()) << path << " " << n;
                continue;
            }
            ++stored;
            EXPECT_EQ(parts.body, portal::feedStoredBody(layout, n)) << path << " " << n;
        }
        EXPECT_GT(stored, 15) << path;
    }
}

class ShippedSamplePortal : public CollectFixture {};

TEST_F(ShippedSamplePortal, ServesAWholeCollectionPass) {
    // The shipped program runs as a child process, and a pass with a target of 25 must collect
    // exactly that many articles. Each pooled article must be longer than 200 bytes.
    portal::PortalProcess server(std::string(QUILLMOOR_BUILD_DIR) + "/tools/sample_portal", 60);
    ASSERT_GT(server.port(), 0) << "the program printed no port";
    target = 25;
    CollectContext ctx = context("http://127.0.0.1:" + std::to_string(server.port()));
    collectNews(ctx);
    EXPECT_EQ(collected.load(), 25);
    ASSERT_EQ(queue.rowCount(), 25);
    for (int row = 0; row < queue.rowCount(); ++row) {
        EXPECT_GT(byte_length(readPoolArticle(runDir.path(), queue.cell(row, 1))), 200);
    }
}

TEST_F(ShippedSamplePortal, ServesAPassFromItsListPagesAndThenItsFeed) {
    portal::PortalProcess server(std::string(QUILLMOOR_BUILD_DIR) + "/tools/sample_portal", 30);
    ASSERT_GT(server.port(), 0) << "the program printed no port";
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::filesystem::path sources =
        std::filesystem::path(runDir.path()) / "数据库" / "sources.txt";
    std::filesystem::create_directories(sources.parent_path());
    std::ofstream(sources) << "portal " << base << "\nfeed " << base << "/atom.xml\n";
    target = 30;
    CollectContext ctx = context("http://127.0.0.1:9");
    ctx.connections = 8;
    collectNews(ctx);

    // List page 1 gives articles 20 .. 1 (page 2 lists only 10), the feed 60 .. 41.
    portal::PortalLayout layout;
    // The layout gets the same 30 passed to the server, so the portal helpers predict what the
    // program served.
    layout.articles = 30;
    std::vector<Text> expected;
    for (const int n : portal::articlesOnPage(layout, 1)) {
        if (portal::isStorable(layout, n)) expected.push_back(portal::storedTitle(layout, n));
    }
    // fromPortal counts the storable titles of list page 1. The feed then tops the list up to 30,
    // skipping unstorable entries, and each of those articles must have been pooled with the
    // feed's own body.
    const std::size_t fromPortal = expected.size();
    for (const int n : portal::feedArticles(layout)) {
        if (expected.size() == 30u) break;
        if (!portal::isStorable(layout, n)) continue;
        expected.push_back(portal::feedTitle(layout, n));
        EXPECT_EQ(readPoolArticle(runDir.path(), portal::feedTitle(layout, n)),
                  portal::feedStoredBody(layout, n));
    }
    EXPECT_GT(fromPortal, 10u);
    EXPECT_EQ(collected.load(), 30);
    std::size_t at = 0;
    for (const Text& title : expected) {
        // Each search starts where the previous title was found. The log must therefore hold every
        // expected title, each ending in CR LF, in exactly this order.
        at = joinedLog().find(title + "\r\n", at);
        EXPECT_NE(at, Text::npos) << gbk_to_utf8(title) << " in order";
    }
}

// The first round uses a prompt server and one connection, and the second a server delayed by 20
// with eight connections. Both rounds must collect the same titles and write the same log, so
// latency and parallel fetching change neither what a pass takes nor the order it reports.
TEST_F(ShippedSamplePortal, ALatePortalOverEightConnectionsGivesThePassOfAPromptOne) {
    const std::string program = std::string(QUILLMOOR_BUILD_DIR) + "/tools/sample_portal";
    std::multiset<Text> titles[2];
    Text logs[2];
    for (const int late : {0, 1}) {
        portal::PortalProcess server(program, 60, true, late * 20);  // --delay 20
        ASSERT_GT(server.port(), 0) << "the program printed no port";
        target = 25;
        // The fixture's counter and log are shared by both rounds, so they are reset before each
        // pass.
        collected = 0;
        log.clear_log();
        CollectContext ctx = context("http://127.0.0.1:" + std::to_string(server.port()));
        ctx.connections = late ? 8 : 1;
        collectNews(ctx);
        EXPECT_EQ(collected.load(), 25);
        for (int row = 0; row < queue.rowCount(); ++row) titles[late].insert(queue.cell(row, 1));
        logs[late] = joinedLog();
    }
    EXPECT_EQ(titles[1], titles[0]);
    EXPECT_EQ(logs[1], logs[0]);
}

}  // namespace
}  // namespace qm
