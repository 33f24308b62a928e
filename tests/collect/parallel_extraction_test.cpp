// Collection over several connections against a loopback portal whose answers come
// late by different amounts per address, so that pages arrive out of order: the pool,
// the log, the count, the hand-over and the addresses fetched are those of the run
// that fetches one page after the other.
#include "collect/portal/parallel_extraction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "collect/collection/link_collector.h"
#include "collect/portal/article_extractor.h"
#include "collect/portal/carried_articles.h"
#include "collect_fixture.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using testing::CollectFixture;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::Reply;

const Text kZhong = "\xD6\xD0";                                        // 中
const Text kSohuSuffix = "-\xCB\xD1\xBA\xFC";                          // -搜狐
const Text kSeo = "<!-- seo\xB1\xEA\xC7\xA9\xC3\xE8\xCA\xF6 -->\r\n";  // seo标签描述
const Text kLogDone = "\xB2\xC9\xBC\xAF\xCD\xEA\xB3\xC9\r\n";          // 采集完成
const Text kLogArticle = "\xB2\xC9\xBC\xAF\xC4\xDA\xC8\xDD";           // 采集内容
const Text kLogFailure = "\xB4\xED\xCE\xF3\xCC\xE1\xCA\xBE\xA3\xBA";   // 错误提示：
const Text kFullColon = "\xA3\xBA";                                    // ：
constexpr int kLinksPerListPage = 30;

Text repeated(const Text& unit, int times) {
    Text text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

Text titleOf(int row) {
    return repeated(kZhong, 10) + to_text(row);
}
const Text kSharedTitle = repeated(kZhong, 12);

Text articlePage(const Text& title, const Text& body) {
    return "<html><head><title>" + title + kSohuSuffix + "</title></head><body>" +
           "<div itemprop=\"articleBody\">" + body + kSeo + "</div></body></html>";
}
Text longBody(int row) {
    return "<p>" + Text(300, 'w') + " row " + to_text(row) + "</p>";
}
Text storedPage(int row) {
    return articlePage(titleOf(row), longBody(row));
}

// How the portal answers the article of one row (1-based), and where the row's link
// points ("/a/<row>" on the portal unless address says otherwise).
struct ArticleRule {
    std::function<Reply(int row)> reply;
    std::function<Text(int row, const Text& base)> address;
};

// A portal of two list pages of 30 links each: rows 1-30 on page 2 (the newest page
// below the first), rows 31-60 on page 1.
LoopbackServer::Handler windowPortal(ArticleRule rule) {
    return [rule](const ReceivedRequest& request) {
        const Text base = "http://" + request.header("Host");
        const std::string& path = request.target;
        if (path == "/news_flash.shtml") return Reply::page("var maxPage = 3;");
        if (path == "/news_flash_2.shtml" || path == "/news_flash_1.shtml") {
            const int first = path == "/news_flash_2.shtml" ? 1 : kLinksPerListPage + 1;
            Text page;
            for (int row = first; row < first + kLinksPerListPage; ++row) {
                const Text address =
                    rule.address ? rule.address(row, base) : base + "/a/" + to_text(row);
                page += "<div class='scroll_news'><a href='" + address +
                        "' class='news' target=_blank>t</a></div>\r\n";
            }
            return Reply::page(page);
        }
        if (path.rfind("/a/", 0) == 0) return rule.reply(std::stoi(path.substr(3)));
        return Reply::page("", 404);
    };
}

// Every kind of page and failure, each row late by its own amount.
ArticleRule mixedRows() {
    ArticleRule rule;
    rule.reply = [](int row) {
        const milliseconds late((row * 37 % 11) * 6);
        if (row % 13 == 0) return Reply::of(Reply::Kind::Reset).after(late);
        if (row % 11 == 0) {
            Reply cut = Reply::of(Reply::Kind::CutShort);
            cut.body = storedPage(row).substr(0, 100);
            return std::move(cut).after(late);
        }
        if (row % 5 == 0) return Reply::page(articlePage(titleOf(row), "<p>short</p>")).after(late);
        if (row % 17 == 0) return Reply::page(storedPage(row), 404).after(late);
        // Rows 7, 14, 21, ... share one title: the latest row's body must win.
        if (row % 7 == 0) return Reply::page(articlePage(kSharedTitle, longBody(row))).after(late);
        return Reply::page(storedPage(row)).after(late);
    };
    rule.address = [](int row, const Text& base) {
        return row % 29 == 0 ? "ftp://127.0.0.1/a/" + to_text(row) : base + "/a/" + to_text(row);
    };
    return rule;
}

// What one collection left behind.
struct RunResult {
    Text log;
    int collected = 0;
    int failures = 0;
    std::map<std::string, std::string> pool;  // file name on disk -> content
    std::multiset<Text> handedOver;
    std::vector<std::string> listRequests;       // in the order they came
    std::multiset<std::string> articleRequests;  // in whatever order they came

    std::set<int> articleRows() const {
        std::set<int> rows;
        for (const std::string& path : articleRequests) rows.insert(std::stoi(path.substr(3)));
        return rows;
    }
};

class ParallelCollection : public CollectFixture {
  protected:
    RunResult collectWith(const LoopbackServer& server, int connections, int wanted) {
        log.clear_log();
        collected = 0;
        target = wanted;
        std::atomic<int> failures{0};
        const std::size_t before = static_cast<std::size_t>(server.requestCount());
        CollectContext ctx = context(server.url());
        ctx.connections = connections;
        ctx.failures = &failures;
        collectNews(ctx);

        RunResult result;
        result.log = joinedLog();
        result.collected = collected.load();
        result.failures = failures.load();
        for (const auto& file : runDir.allFiles()) {
            std::ifstream in(file, std::ios::binary);
            result.pool[file.filename().string()].assign(std::istreambuf_iterator<char>(in), {});
        }
        for (int row = 0; row < queue.rowCount(); ++row)
            result.handedOver.insert(queue.cell(row, 1));
        const std::vector<ReceivedRequest> requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            const std::string& path = requests[i].target;
            if (path.rfind("/a/", 0) == 0)
                result.articleRequests.insert(path);
            else
                result.listRequests.push_back(path);
        }
        return result;
    }

    static void expectSameRun(const RunResult& parallel, const RunResult& single,
                              const std::string& what) {
        EXPECT_EQ(parallel.log, single.log) << what;
        EXPECT_EQ(parallel.collected, single.collected) << what;
        EXPECT_EQ(parallel.failures, single.failures) << what;
        EXPECT_EQ(parallel.pool, single.pool) << what;
        EXPECT_EQ(parallel.handedOver, single.handedOver) << what;
        EXPECT_EQ(parallel.listRequests, single.listRequests) << what;
        EXPECT_EQ(parallel.articleRequests, single.articleRequests) << what;
    }
};

TEST_F(ParallelCollection, GivesTheResultOfOneConnectionWhateverOrderPagesArriveIn) {
    LoopbackServer server(windowPortal(mixedRows()));
    const struct {
        int wanted;
        std::vector<int> connections;
    } cases[] = {{34, {8, 3, 64}}, {12, {8}}, {1, {8}}};
    for (const auto& c : cases) {
        const RunResult single = collectWith(server, 1, c.wanted);
        EXPECT_EQ(single.collected, c.wanted);
        for (const int connections : c.connections) {
            const RunResult parallel = collectWith(server, connections, c.wanted);
            expectSameRun(parallel, single,
                          std::to_string(c.wanted) + " over " + std::to_string(connections));
        }
    }
}

TEST_F(ParallelCollection, TheTargetIsReachedExactlyWhileEarlierRowsAreStillInFlight) {
    // Row 1 answers last: the article that completes the target arrives while the rows
    // before it are still on the way. Rejected rows make the walk go further, and only
    // as far as it must.
    const struct {
        std::set<int> rejected;
        std::set<int> fetched;
    } cases[] = {
        {{}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{2, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        ArticleRule rule;
        rule.reply = [&c](int row) {
            const milliseconds late(std::max(0, 12 - row) * 20);
            if (c.rejected.count(row) != 0) return Reply::page("<html>gone</html>").after(late);
            return Reply::page(storedPage(row)).after(late);
        };
        LoopbackServer server(windowPortal(rule));
        const RunResult result = collectWith(server, 8, 8);
        EXPECT_EQ(result.articleRows(), c.fetched);
        EXPECT_EQ(result.collected, 8);
        Text expectedLog;
        for (const int row : c.fetched) {
            if (c.rejected.count(row) == 0)
                expectedLog += kLogArticle + to_text(row) + kFullColon + titleOf(row) + "\r\n";
        }
        EXPECT_NE(result.log.find(expectedLog + kLogDone), Text::npos) << result.log;
        EXPECT_EQ(result.handedOver.size(), 8u);
    }
}

TEST_F(ParallelCollection, FailuresInTheMiddleOfAWindowAreSkippedInRowOrder) {
    // Row 2 never answers (the 5-second time-out), row 3 is a 404 page in the
    // article layout (stored like any other), row 4 is reset, row 6 cut short, row 8
    // rejected; the others are articles.
    ArticleRule rule;
    rule.reply = [](int row) {
        switch (row) {
            case 2:
                return Reply::of(Reply::Kind::Hang);
            case 3:
                return Reply::page(storedPage(row), 404);
            case 4:
                return Reply::of(Reply::Kind::Reset);
            case 6: {
                Reply cut = Reply::of(Reply::Kind::CutShort);
                cut.body = storedPage(row).substr(0, 100);
                return cut;
            }
            case 8:
                return Reply::page(articlePage(titleOf(row), "<p>short</p>"));
            default:
                return Reply::page(storedPage(row)).after(milliseconds(row % 3 * 15));
        }
    };
    LoopbackServer server(windowPortal(rule));
    const RunResult result = collectWith(server, 8, 6);

    EXPECT_EQ(result.articleRows(), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(result.collected, 6);
    Text expectedLog;
    for (const int row : {1, 3, 5, 7, 9, 10})
        expectedLog += kLogArticle + to_text(row) + kFullColon + titleOf(row) + "\r\n";
    EXPECT_NE(result.log.find(expectedLog + kLogDone), Text::npos) << result.log;
    EXPECT_EQ(result.pool.size(), 6u);
}

TEST_F(ParallelCollection, APoolWriteFailureEndsTheExtractionAtItsRow) {
    // Row 4's pool file cannot be written (a folder stands in its place), and row 4
    // answers last: the rows after it are fetched first but never stored or logged.
    const Text runDirectory = runDir.path();
    ArticleRule rule;
    rule.reply = [runDirectory](int row) {
        if (row == 4) {
            std::filesystem::create_directories(
                native_path(poolFilePath(runDirectory, titleOf(row))));
            return Reply::page(storedPage(row)).after(milliseconds(150));
        }
        return Reply::page(storedPage(row));
    };
    LoopbackServer server(windowPortal(rule));
    const RunResult single = collectWith(server, 1, 20);
    const RunResult parallel = collectWith(server, 8, 20);

    EXPECT_EQ(single.collected, 3);
    EXPECT_EQ(single.failures, 1);
    EXPECT_EQ(single.articleRows(), (std::set<int>{1, 2, 3, 4}));
    EXPECT_NE(single.log.find(kLogArticle + "3" + kFullColon + titleOf(3) + "\r\n" + kLogFailure +
                              poolFilePath(runDirectory, titleOf(4))),
              Text::npos);
    EXPECT_EQ(parallel.log, single.log);
    EXPECT_EQ(parallel.collected, single.collected);
    EXPECT_EQ(parallel.failures, single.failures);
    EXPECT_EQ(parallel.pool, single.pool);
    EXPECT_EQ(parallel.handedOver, single.handedOver);
    // The failure cannot be foreseen: rows after it may have been fetched in vain.
    for (const int row : single.articleRows()) EXPECT_EQ(parallel.articleRows().count(row), 1u);
}

TEST_F(ParallelCollection, RowsCarryingTheirArticlesKeepTheirTurnAmongFetchedOnes) {
    // Rows 5 to 60 of a queue whose first rows belong to someone else: every third row
    // carries its article (every ninth carries nothing), every fifth link is a page
    // the extractor rejects, every link is late by its own amount. Rows are stored
    // strictly in row order, and a link is fetched only when the walk one row after
    // the other fetches it.
    LoopbackServer server([](const ReceivedRequest& request) {
        const int row = std::stoi(request.target.substr(3));
        const milliseconds late((row * 37 % 11) * 6);
        if (row % 5 == 0) return Reply::page(articlePage(titleOf(row), "<p>short</p>")).after(late);
        return Reply::page(storedPage(row)).after(late);
    });
    CarriedArticles carried;
    for (int row = 5; row <= 60; row += 3) {
        carried.carry(row,
                      row % 9 == 0 ? ArticleParts{} : cleanArticle(titleOf(row), longBody(row)));
    }
    constexpr int kWanted = 20;
    // The walk one row after the other.
    Text expectedLog;
    std::set<int> expectedFetches;
    std::vector<Text> expectedTitles;
    for (int row = 5, stored = 0; stored < kWanted; ++row) {
        const bool isCarried = (row - 5) % 3 == 0;
        if (!isCarried) expectedFetches.insert(row);
        const bool storable = isCarried ? row % 9 != 0 : row % 5 != 0;
        if (!storable) continue;
        ++stored;
        expectedLog += kLogArticle + to_text(row) + kFullColon + titleOf(row) + "\r\n";
        expectedTitles.push_back(titleOf(row));
    }

    ASSERT_TRUE(makePool());
    for (const int connections : {1, 8, 64}) {
        queue.clear();
        for (int row = 1; row <= 60; ++row) {
            ArticleRow link;
            link.cells[0] = to_text(row);
            link.cells[2] = server.url("/a/" + std::to_string(row));
            queue.addRow(std::move(link));
        }
        log.clear_log();
        collected = 0;
        target = kWanted;
        const int before = server.requestCount();
        CollectContext ctx = context(server.url());
        ctx.connections = connections;
        std::vector<Text> titles;
        ASSERT_TRUE(
            extractArticlesInParallel(ctx, ExtractionRows{5, 60, &carried},
                                      [&titles](const Text& title) { titles.push_back(title); }));

        EXPECT_EQ(joinedLog(), expectedLog) << connections;
        EXPECT_EQ(titles, expectedTitles) << connections;
        EXPECT_EQ(collected.load(), kWanted);
        std::set<int> fetches;
        const std::vector<ReceivedRequest> requests = server.requests();
        for (std::size_t i = static_cast<std::size_t>(before); i < requests.size(); ++i)
            fetches.insert(std::stoi(requests[i].target.substr(3)));
        EXPECT_EQ(fetches, expectedFetches) << connections;
        EXPECT_EQ(readPoolArticle(runDir.path(), titleOf(8)), longBody(8));
    }
}

TEST_F(ParallelCollection, ArticlesAreFetchedWhileTheWalkGoesOnWithTheResultOfOneConnection) {
    // maxPage 5: list pages 4, 3, 2 and 1 of 12 links each (rows 1-12 on page 4, 13-24
    // on page 3, 25-36 on page 1), page 2 answering 500; every 5th row is a page the
    // extractor rejects. Each list page after the first answers only once an article
    // listed by the page before has been asked for, or after 300 ms: over several
    // connections the walk never waits for that, taking one row after the other once the
    // walk is over always does.
    constexpr int kLinks = 12;
    struct Watch {
        std::mutex mutex;
        std::condition_variable requested;
        std::set<int> rows;                 // article rows asked for
        std::map<int, bool> answeredEarly;  // list page -> its wait was cut short
    };
    auto watch = std::make_shared<Watch>();
    LoopbackServer server([watch](const ReceivedRequest& request) {
        const Text base = "http://" + request.header("Host");
        const std::string& path = request.target;
        if (path == "/news_flash.shtml") return Reply::page("var maxPage = 5;");
        if (path.rfind("/a/", 0) == 0) {
            const int row = std::stoi(path.substr(3));
            {
                std::lock_guard lock(watch->mutex);
                watch->rows.insert(row);
            }
            watch->requested.notify_all();
            if (row % 5 == 0) return Reply::page(articlePage(titleOf(row), "<p>short</p>"));
            return Reply::page(storedPage(row));
        }
        const int page = std::stoi(path.substr(std::string("/news_flash_").size()));
        if (page < 4) {
            // The rows of the page before that listed any: page 3's for pages 2 and 1.
            const int from = page == 3 ? 1 : kLinks + 1;
            std::unique_lock lock(watch->mutex);
            watch->answeredEarly[page] = watch->requested.wait_for(lock, milliseconds(300), [&] {
                const auto row = watch->rows.lower_bound(from);
                return row != watch->rows.end() && *row < from + kLinks;
            });
        }
        if (page == 2) return Reply::page("", 500);
        const int first = page == 1 ? 2 * kLinks + 1 : (4 - page) * kLinks + 1;
        Text list;
        for (int row = first; row < first + kLinks; ++row) {
            list += "<div class='scroll_news'><a href='" + base + "/a/" + to_text(row) +
                    "' class='news' target=_blank>t</a></div>\r\n";
        }
        return Reply::page(list);
    });

    const RunResult pipelined = collectWith(server, 8, 25);
    const std::map<int, bool> early = {{3, true}, {2, true}, {1, true}};
    EXPECT_EQ(watch->answeredEarly, early);
    watch->rows.clear();
    const RunResult single = collectWith(server, 1, 25);
    const std::map<int, bool> late = {{3, false}, {2, false}, {1, false}};
    EXPECT_EQ(watch->answeredEarly, late);

    expectSameRun(pipelined, single, "over 8 connections");
    EXPECT_EQ(single.collected, 25);
    EXPECT_EQ(single.failures, 1);
    EXPECT_NE(single.log.find(kLogFailure + server.url("/news_flash_2.shtml")), Text::npos);
    EXPECT_EQ(
        single.listRequests,
        (std::vector<std::string>{"/news_flash.shtml", "/news_flash_4.shtml", "/news_flash_3.shtml",
                                  "/news_flash_2.shtml", "/news_flash_1.shtml"}));
    std::set<int> upToTheTarget;  // 25 stored by row 31, rows 5, 10, ... rejected
    for (int row = 1; row <= 31; ++row) upToTheTarget.insert(row);
    EXPECT_EQ(single.articleRows(), upToTheTarget);
}

TEST_F(ParallelCollection, AStopEndsEveryTransferInFlight) {
    // Article pages that never end and never go idle: only the stop ends them.
    ArticleRule rule;
    rule.reply = [](int) { return Reply::of(Reply::Kind::Drip); };
    // Should the stop fail, the server goes first (ending the drips), then the run is
    // waited for, then its context goes.
    std::optional<CollectContext> ctx;
    std::future<void> running;
    LoopbackServer server(windowPortal(rule));
    target = 20;
    ctx.emplace(context(server.url()));
    ctx->connections = 8;
    running = std::async(std::launch::async, [&ctx] { collectNews(*ctx); });

    // The first page, list page 2, then eight article pages at once.
    ASSERT_TRUE(server.waitForRequests(2 + 8));
    stop.request_stop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    running.get();

    EXPECT_TRUE(server.waitForAbandoned(8));
    EXPECT_EQ(server.requestCount(), 2 + 8);
    EXPECT_EQ(joinedLog().find(kLogDone), Text::npos);
    EXPECT_EQ(collected.load(), 0);
    EXPECT_TRUE(runDir.allFiles().empty());
}

}  // namespace
}  // namespace qm
