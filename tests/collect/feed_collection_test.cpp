// Collection from the sources of a sources file, on loopback servers: feed items
// stored in their turn without a request, several sources filling one target in
// order, broken feeds reported once with the next source serving, hostile feeds that
// fetch and expand nothing, and the sources file's own mistakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "collect/article_sources.h"
#include "collect/collection/link_collector.h"
#include "collect/feeds/feed_parser.h"
#include "collect_fixture.h"
#include "foundation/gbk_codec.h"
#include "portal_pages.h"

namespace qm {
namespace {

using testing::CollectFixture;
using testing::LoopbackServer;
using testing::portalHandler;
using testing::ReceivedRequest;
using testing::Reply;

Text gbk(const std::string& utf8) {
    return utf8_to_gbk(utf8);
}

// The run log's fixed lines in GBK, each ending in CRLF as the log writes them.
const Text kLogStart = gbk("开始采集链接\r\n");
const Text kLogLinks = gbk("采集到链接：");
const Text kLogArticles = gbk("开始采集新闻内容\r\n");
const Text kLogDone = gbk("采集完成\r\n");

// For example, row 4 gives the GBK prefix, "4", a GBK colon, the title and CRLF; rows count queue
// rows from 1 across the whole pass.
Text articleLine(int row, const Text& title) {
    return gbk("采集内容") + to_text(row) + gbk("：") + title + "\r\n";
}
Text linksLine(int links) {
    return kLogLinks + to_text(links) + "\r\n";
}
// Reported once for each source whose answer cannot be read as a feed.
Text notAFeedLine(const std::string& address) {
    return gbk("错误提示：") + address + gbk(" 不是有效的订阅源\r\n");
}

// One RSS item, UTF-8.
struct Item {
    std::string title;
    std::string body;  // HTML, put into content:encoded as CDATA
    std::string link;
};

// The doctype goes between the XML declaration and the root, and each body goes raw inside CDATA
// so its HTML needs no escaping.
std::string rssOf(const std::vector<Item>& items, const std::string& doctype = "") {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
                      "<rss version=\"2.0\" "
                      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
                      "<title>feed</title>";
    for (const Item& item : items) {
        doc += "<item><title>" + item.title + "</title><link>" + item.link +
               "</link><content:encoded><![CDATA[" + item.body + "]]></content:encoded></item>\n";
    }
    return doc + "</channel></rss>\n";
}

// The status can be set to an error while the body is still a valid feed, so a status alone can be
// tested.
Reply feedReply(std::string body, int status = 200) {
    Reply reply = Reply::page(std::move(body), status);
    reply.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
    return reply;
}

// A body well over 200 bytes once cleaned, naming n.
std::string longBody(int n) {
    return "<p>" + std::string(250, 'w') + " " + std::to_string(n) + "</p>";
}

// Items F<n>: a title of 12 characters and a long body.
std::string feedTitle(int n) {
    // Numbering from 1000 keeps the digit count, and so the title length, the same for every test
    // number.
    return "订阅源文章标题第" + std::to_string(1000 + n) + "号";
}
// With an empty base the link is just "/a/n", naming no host.
Item goodItem(int n, const std::string& base) {
    return {feedTitle(n), longBody(n), base + "/a/" + std::to_string(n)};
}

// A loopback server that answers the paths of a table and 404 for the rest.
LoopbackServer::Handler servesPaths(std::map<std::string, Reply> replies) {
    // Matches the request target exactly; any unknown path gets an empty 404.
    return [replies = std::move(replies)](const ReceivedRequest& request) {
        const auto found = replies.find(request.target);
        return found != replies.end() ? found->second : Reply::page("", 404);
    };
}

// Request paths in arrival order, for checking which pages were asked for and how often.
std::vector<std::string> targets(const LoopbackServer& server) {
    std::vector<std::string> paths;
    for (const ReceivedRequest& request : server.requests()) paths.push_back(request.target);
    return paths;
}

class FeedCollection : public CollectFixture {
  protected:
    // The UTF-8 bytes are written unchanged, and trunc replaces the file left by an earlier case.
    void writeSources(const std::string& utf8) {
        const std::filesystem::path file =
            std::filesystem::path(runDir.path()) / "数据库" / "sources.txt";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << utf8;
    }

    // One collection pass with a fresh log and count; the context's portal is one
    // that must never be asked.
    void collect(int wanted, int connections = 1) {
        // Each pass resets the log and counters so that only its own output is checked.
        log.clear_log();
        collected = 0;
        failures = 0;
        target = wanted;
        CollectContext ctx = context("http://127.0.0.1:9");
        ctx.connections = connections;
        ctx.failures = &failures;
        collectNews(ctx);
        // ctx is local to this call, so the link count is copied out once collectNews returns.
        linksFound = ctx.linksFound;
    }

    std::set<Text> handedOver() const {
        std::set<Text> titles;
        // Column 1 holds the title; a set makes the check independent of the order connections
        // finish in.
        for (int row = 0; row < queue.rowCount(); ++row) titles.insert(queue.cell(row, 1));
        return titles;
    }

    std::atomic<int> failures{0};
    int linksFound = 0;
};

TEST_F(FeedCollection, FeedItemsAreStoredInTheirTurnWithoutARequest) {
    LoopbackServer server([](const ReceivedRequest&) { return Reply::page("", 404); });
    const std::string base = server.url();
    // Item 1 loses its script, span and style. Item 2 is too short once cleaned and item 3's title
    // is too short, so both are skipped. Item 4 holds characters GBK lacks, and item 5 has no link
    // but is still stored from the feed.
    const std::vector<Item> items = {
        {feedTitle(1),
         "<p>" + std::string(220, 'a') + "</p><script>var x = 1;</script>" +
             "<span class=\"s\">dropped</span><STYLE>p {}</STYLE>",
         base + "/a/1"},
        {feedTitle(2),
         "<p>too short</p>" + std::string(150, ' ') + "<span>" + std::string(100, 'x') + "</span>",
         base + "/a/2"},                         // short once cleaned
        {"短标题", longBody(3), base + "/a/3"},  // 9 bytes of title
        {"第四条新闻😀标题足够长", "<p>😀 한</p>" + longBody(4), base + "/a/4"},
        {feedTitle(5), longBody(5), ""},
    };
    LoopbackServer feedServer(servesPaths({{"/rss.xml", feedReply(rssOf(items))}}));
    writeSources("feed " + feedServer.url("/rss.xml") + "\n");

    // The emoji in the title becomes a single question mark.
    const Text title4 = gbk("第四条新闻") + "?" + gbk("标题足够长");
    for (const int connections : {1, 8}) {
        collect(10, connections);
        // Skipped items still take up their rows, so the stored ones log as rows 1, 4 and 5.
        EXPECT_EQ(joinedLog(), kLogStart + linksLine(5) + kLogArticles +
                                   articleLine(1, gbk(feedTitle(1))) + articleLine(4, title4) +
                                   articleLine(5, gbk(feedTitle(5))) + kLogDone)
            << gbk_to_utf8(joinedLog());
        EXPECT_EQ(collected.load(), 3);
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(linksFound, 5);
        EXPECT_EQ(readPoolArticle(runDir.path(), gbk(feedTitle(1))),
                  "<p>" + std::string(220, 'a') + "</p>");
        // Characters GBK cannot hold stay in the body as decimal character references.
        EXPECT_EQ(readPoolArticle(runDir.path(), title4),
                  "<p>&#128512; &#54620;</p>" + longBody(4));
        EXPECT_EQ(handedOver(), (std::set<Text>{gbk(feedTitle(1)), title4, gbk(feedTitle(5))}));
    }
    // The feed twice, no item's page ever.
    EXPECT_EQ(targets(feedServer), (std::vector<std::string>{"/rss.xml", "/rss.xml"}));
    EXPECT_EQ(server.requestCount(), 0);
}

// Target 28: the first feed fills rows 1 to 3, and the portal covers the remaining 25 from its
// newest list pages (5, then 4).
TEST_F(FeedCollection, SeveralSourcesFillOneTargetInOrder) {
    portal::PortalLayout layout;
    layout.articles = 100;  // pages 1 to 5 of 20 links, maxPage 6
    layout.rejects = false;
    LoopbackServer portalServer(portalHandler(layout));
    LoopbackServer feeds(servesPaths({}));
    const std::string feedBase = feeds.url();
    const std::vector<Item> first = {goodItem(1, feedBase), goodItem(2, feedBase),
                                     goodItem(3, feedBase)};
    LoopbackServer feedServer(servesPaths({{"/first.xml", feedReply(rssOf(first))},
                                           {"/last.xml", feedReply(rssOf({goodItem(9, "")}))}}));
    writeSources("feed " + feedServer.url("/first.xml") + "\nportal " + portalServer.url() +
                 "\nfeed " + feedServer.url("/last.xml") + "\n");

    // The feed gives 3 articles; the portal lists 40 links for the 25 still missing
    // (pages 5 and 4) and gives them from row 4 on; the last feed is never asked.
    std::vector<int> portalArticles;
    for (const int page : {5, 4}) {
        for (const int id : portal::articlesOnPage(layout, page)) portalArticles.push_back(id);
    }
    Text expectedLog = kLogStart + linksLine(3) + kLogArticles;
    std::set<Text> expectedTitles;
    for (int n = 1; n <= 3; ++n) {
        expectedLog += articleLine(n, gbk(feedTitle(n)));
        expectedTitles.insert(gbk(feedTitle(n)));
    }
    // Two portal pages give 40 links, enough for the 25 still missing, so page 3 is never read.
    expectedLog += linksLine(40) + kLogArticles;
    // The index page comes first, then list pages 5 and 4, then the 25 article pages.
    std::vector<std::string> expectedPortalTargets = {"/news_flash.shtml", "/news_flash_5.shtml",
                                                      "/news_flash_4.shtml"};
    for (int row = 4; row <= 28; ++row) {
        const int id = portalArticles[row - 4];
        expectedLog += articleLine(row, portal::storedTitle(layout, id));
        expectedTitles.insert(portal::storedTitle(layout, id));
        expectedPortalTargets.push_back(portal::articlePath(id));
    }
    expectedLog += kLogDone;

    // Multisets compare how often each path was asked, since eight connections reorder requests.
    std::multiset<std::string> portalTargets[2];
    for (const int connections : {1, 8}) {
        const int before = portalServer.requestCount();
        collect(28, connections);
        EXPECT_EQ(joinedLog(), expectedLog) << connections;
        EXPECT_EQ(collected.load(), 28);
        // 3 feed links plus 40 portal links.
        EXPECT_EQ(linksFound, 43);
        EXPECT_EQ(handedOver(), expectedTitles);
        const std::vector<ReceivedRequest> requests = portalServer.requests();
        std::vector<std::string> paths;
        for (std::size_t i = static_cast<std::size_t>(before); i < requests.size(); ++i)
            paths.push_back(requests[i].target);
        if (connections == 1) {
            EXPECT_EQ(paths, expectedPortalTargets);
        }
        portalTargets[connections == 1 ? 0 : 1].insert(paths.begin(), paths.end());
    }
    EXPECT_EQ(portalTargets[1], portalTargets[0]);  // the same pages, in any order
    // The first feed is read once per pass; the last feed and the feed items' link host are never
    // asked.
    EXPECT_EQ(targets(feedServer), (std::vector<std::string>{"/first.xml", "/first.xml"}));
    EXPECT_EQ(feeds.requestCount(), 0);
}

// In every case the broken feed yields one log line, a links line of 0 and one failure; the good
// feed on the same server then supplies both articles.
TEST_F(FeedCollection, ABrokenFeedIsReportedOnceAndTheNextSourceServes) {
    // l0 is a short string and each of l1 to l9 names the previous entity ten times, so &l9; would
    // expand to 10^9 copies of "lol", about 3 * 10^9 bytes.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "\">\n";
    }
    laughs +=
        "]>\n<rss version=\"2.0\"><channel><item><title>&l9;</title><description>&l9;"
        "</description></item></channel></rss>";
    const std::string good = rssOf({goodItem(1, ""), goodItem(2, "")});
    std::string huge = rssOf({goodItem(3, "")});
    huge.insert(huge.find("<channel>"), kMaxFeedBytes, ' ');  // well-formed, too large

    const struct {
        const char* what;
        Reply reply;
    } cases[] = {
        {"an HTTP error", feedReply(good, 404)},
        {"a server error", feedReply(good, 500)},
        {"an HTML page", Reply::page("<html><body><p>news</p></body></html>")},
        {"XML that is no feed", feedReply("<?xml version=\"1.0\"?><urlset/>")},
        {"an empty answer", feedReply("")},
        {"a reset connection", Reply::of(Reply::Kind::Reset)},
        {"a feed cut short",
         [&good] {
             Reply cut = Reply::of(Reply::Kind::CutShort);
             cut.body = good.substr(0, good.size() / 2);
             return cut;
         }()},
        {"more than 64 MB", feedReply(huge)},
        {"billion laughs", feedReply(laughs)},
    };
    for (const auto& c : cases) {
        LoopbackServer server(
            servesPaths({{"/broken.xml", c.reply}, {"/good.xml", feedReply(good)}}));
        writeSources("feed " + server.url("/broken.xml") + "\nfeed " + server.url("/good.xml"));
        collect(2);
        EXPECT_EQ(joinedLog(), kLogStart + notAFeedLine(server.url("/broken.xml")) + linksLine(0) +
                                   linksLine(2) + kLogArticles + articleLine(1, gbk(feedTitle(1))) +
                                   articleLine(2, gbk(feedTitle(2))) + kLogDone)
            << c.what << "\n"
            << gbk_to_utf8(joinedLog());
        EXPECT_EQ(failures.load(), 1) << c.what;
        EXPECT_EQ(collected.load(), 2) << c.what;
    }
}

// A feed that never finishes (a byte every 100 ms: no idle time-out ever fires) ends
// at the request's deadline, one that never answers at its time-out; either is a
// failure of the pass with its reason, and the next source is read.
TEST_F(FeedCollection, AFeedThatDripsOrHangsTimesOutAndTheNextSourceServes) {
    // Drip and Hang both end in the timeout line for the slow feed, and the good feed's two
    // articles follow.
    const std::string good = rssOf({goodItem(1, ""), goodItem(2, "")});
    for (const Reply::Kind kind : {Reply::Kind::Drip, Reply::Kind::Hang}) {
        LoopbackServer server(
            servesPaths({{"/slow.xml", Reply::of(kind)}, {"/good.xml", feedReply(good)}}));
        writeSources("feed " + server.url("/slow.xml") + "\nfeed " + server.url("/good.xml"));
        collect(2);
        EXPECT_EQ(joinedLog(), kLogStart + gbk("错误提示：") + server.url("/slow.xml") +
                                   gbk(" 超时\r\n") + linksLine(0) + linksLine(2) + kLogArticles +
                                   articleLine(1, gbk(feedTitle(1))) +
                                   articleLine(2, gbk(feedTitle(2))) + kLogDone)
            << gbk_to_utf8(joinedLog());
        EXPECT_EQ(failures.load(), 1);
        EXPECT_EQ(collected.load(), 2);
    }
}

// The DOCTYPE names an external DTD, an external parameter entity and an external general entity,
// all on the evil server, whose answers carry the marker text.
TEST_F(FeedCollection, ExternalEntitiesAndDtdsAreNeverFetched) {
    LoopbackServer evil(
        [](const ReceivedRequest&) { return Reply::page("<!ENTITY leak \"SECRET\">SECRET"); });
    const std::string doctype = "<!DOCTYPE rss SYSTEM \"" + evil.url("/evil.dtd") +
                                "\" [\n"
                                "<!ENTITY % remote SYSTEM \"" +
                                evil.url("/remote.ent") +
                                "\">\n%remote;\n"
                                "<!ENTITY ext SYSTEM \"" +
                                evil.url("/secret") + "\">\n]>\n";
    const std::vector<Item> items = {
        {feedTitle(1) + "&ext;", "&ext;" + longBody(1), ""},
    };
    std::string feed = rssOf(items, doctype);
    // The entity stands outside the CDATA section of the body.
    feed.replace(feed.find("<![CDATA[&ext;"), 14, "&ext;<![CDATA[");
    LoopbackServer feedServer(servesPaths({{"/rss.xml", feedReply(feed)}}));
    writeSources("feed " + feedServer.url("/rss.xml"));
    collect(5);

    // No request ever reaches the evil server, the unresolved reference adds nothing to the title
    // or body, and the marker never reaches the log.
    EXPECT_EQ(evil.requestCount(), 0);
    EXPECT_EQ(collected.load(), 1);
    EXPECT_EQ(readPoolArticle(runDir.path(), gbk(feedTitle(1))), longBody(1));
    EXPECT_EQ(joinedLog().find("SECRET"), Text::npos);
}

TEST_F(FeedCollection, UnrecognisedLinesAreReportedOncePerPass) {
    LoopbackServer feedServer(servesPaths({{"/rss.xml", feedReply(rssOf({goodItem(1, "")}))}}));
    writeSources("# sources\n\nportal\nfeed ftp://127.0.0.1/rss.xml\n  feed   " +
                 feedServer.url("/rss.xml") + "  \r\nnews http://127.0.0.1/\n");
    const Text reports =
        gbk("错误提示：sources.txt 第3行无法识别\r\n"
            "错误提示：sources.txt 第4行无法识别\r\n"
            "错误提示：sources.txt 第6行无法识别\r\n");
    // A second pass reports the same lines again and counts them again, since collect resets the
    // counter.
    for (int pass = 1; pass <= 2; ++pass) {
        collect(1);
        EXPECT_EQ(joinedLog(), kLogStart + reports + linksLine(1) + kLogArticles +
                                   articleLine(1, gbk(feedTitle(1))) + kLogDone)
            << gbk_to_utf8(joinedLog());
        EXPECT_EQ(failures.load(), 3);
        EXPECT_EQ(collected.load(), 1);
    }
}

// A sources file holding only comments names no source, so the portal is never asked, despite
// appearing in a commented-out line.
TEST_F(FeedCollection, ASourcesFileWithoutSourcesCollectsNothing) {
    LoopbackServer portalServer(portalHandler(portal::PortalLayout{}));
    ASSERT_TRUE(makePool());
    ASSERT_EQ(writePoolArticle(runDir.path(), "old article of an earlier pass", "body"), 0);
    writeSources("# every source switched off\n# portal " + portalServer.url() + "\n");
    collect(5);
    EXPECT_EQ(joinedLog(), kLogStart + kLogDone);
    EXPECT_EQ(portalServer.requestCount(), 0);
    EXPECT_EQ(queue.rowCount(), 0);
    // The article written before the pass is no longer in the pool afterwards.
    EXPECT_TRUE(list_files(poolFolder(runDir.path()), "*.txt", false).empty());
}

// The feed never answers; a stop requested once the server has seen the request must end
// collectNews within 30 seconds.
TEST_F(FeedCollection, AStopWhileAFeedIsFetchedEndsTheRun) {
    LoopbackServer feedServer(servesPaths({{"/rss.xml", Reply::of(Reply::Kind::Hang)}}));
    writeSources("feed " + feedServer.url("/rss.xml"));
    target = 5;
    CollectContext ctx = context("http://127.0.0.1:9");
    // ctx is captured by reference, so running.get() must complete before the test returns.
    std::future<void> running = std::async(std::launch::async, [&ctx] { collectNews(ctx); });
    ASSERT_TRUE(feedServer.waitForRequests(1));
    stop.request_stop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    running.get();
    // The server must see the connection dropped, and the log holds only the start line.
    EXPECT_TRUE(feedServer.waitForAbandoned(1));
    EXPECT_EQ(joinedLog(), kLogStart);
    EXPECT_EQ(collected.load(), 0);
}

}  // namespace
}  // namespace qm
