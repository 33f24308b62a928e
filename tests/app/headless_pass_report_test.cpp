// The headless runner's server options, in this process over a real run directory and
// a fake clock: --report writes the JSON account of every pass, --no-pauses leaves no
// wait but the countdown, and a loop serves sites added while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/headless_runner.h"
#include "collect/test_server.h"
#include "engine/run_fixture.h"
#include "headless_streams.h"

namespace qm {
namespace {

using Json = nlohmann::json;
using runtest::g;
using runtest::RunDir;
using std::chrono::milliseconds;

using runtest::Streams;

// A clock whose waits return at once, except that the watchdog's five minutes last
// until the watchdog stops (so it never ticks here) and a wait that onWait asks to
// hold lasts until the waiting thread's stop is requested. onWait runs on the waiting
// thread for every other wait.
class ScriptedClock : public Clock {
  public:
    std::int64_t now_ms() override { return now_.load(); }
    WaitResult wait_for(milliseconds duration, std::stop_token stop) override {
        if (stop.stop_requested()) return WaitResult::Stopped;
        now_ += duration.count();
        const bool hold = duration >= milliseconds(300000) || (onWait && onWait(duration));
        if (hold) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
        }
        return stop.stop_requested() ? WaitResult::Stopped : WaitResult::Elapsed;
    }

    std::function<bool(milliseconds)> onWait;

  private:
    std::atomic<std::int64_t> now_{0};
};

std::string lastLine(const std::string& text) {
    if (text.empty()) return {};
    const std::size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

class HeadlessPassReportTest : public ::testing::Test {
  protected:
    HeadlessPassReportTest() { addCustomSite("own.test", 2); }

    // A custom-article site wanting count articles of its own three library files.
    void addCustomSite(const std::string& domain, int count) {
        SiteSettings site = dir.site(domain, count);
        site.news = false;
        site.customFolder = (dir.root() / ("lib-" + domain)).string();
        dir.addSite(site);
        refillLibrary(domain);
    }

    void refillLibrary(const std::string& domain) {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            runtest::writeBytes(dir.root() / ("lib-" + domain) / name, g("正文，完。"));
    }

    RunOptions options(const std::string& interval, bool noPauses = false) const {
        RunOptions o{dir.runText(), portal.url(), interval};
        o.noPauses = noPauses;
        o.reportFile = report().string();
        return o;
    }

    runtest::fs::path report() const { return dir.root() / "report.json"; }
    Json reportJson() const { return Json::parse(runtest::readBytes(report())); }

    RunDir dir;
    FakeClock clock;
    // A portal on loopback without list pages: the collection finds nothing and fails
    // nothing.
    testing::LoopbackServer portal{
        [](const testing::ReceivedRequest&) { return testing::Reply::page("<html></html>"); }};
};

TEST_F(HeadlessPassReportTest, TheReportTellsASingleRunAndAFailedPageWrite) {
    {
        Streams streams(dir.root());
        HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
        ASSERT_EQ(runHeadlessWith(options("0"), env), kExitOk) << streams.outText();
    }
    Json pass = reportJson();
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(pass["start"].get<std::string>(), iso)) << pass["start"];
    EXPECT_TRUE(std::regex_match(pass["end"].get<std::string>(), iso)) << pass["end"];
    EXPECT_LE(pass["start"].get<std::string>(), pass["end"].get<std::string>());
    pass.erase("start");
    pass.erase("end");
    EXPECT_EQ(pass, Json::parse(R"({
        "pass": 1,
        "totals": {"collectTarget": 0, "localTarget": 2},
        "failures": 0,
        "collection": {"linksFound": 0, "articlesStored": 0, "errors": []},
        "sites": [{"domain": "own.test", "mode": "custom", "articlesTaken": 2,
                   "pagesWritten": 5, "errors": []}]
    })"))
        << pass.dump(2);

    // The home page's place is taken by a folder: the page cannot be written.
    runtest::fs::remove(dir.www() / "own.test" / "index.html");
    runtest::fs::create_directories(dir.www() / "own.test" / "index.html");
    Streams streams(dir.root());
    HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
    ASSERT_EQ(runHeadlessWith(options("0"), env), kExitFailures);
    pass = reportJson();
    EXPECT_EQ(pass["failures"], 1);
    const Json& site = pass["sites"][0];
    EXPECT_EQ(site["articlesTaken"], 1);  // the last library file
    EXPECT_EQ(site["pagesWritten"], 3);
    ASSERT_EQ(site["errors"].size(), 1u);
    const std::string error = site["errors"][0];
    EXPECT_EQ(
        error.rfind("错误提示：" + (dir.www() / "own.test" / "index.html").string() + " 写入失败：",
                    0),
        0u)
        << error;
    // The very line of the run log.
    EXPECT_NE(streams.outText().find(error + "\n"), std::string::npos) << streams.outText();
    // Replaced whole: nothing but the report is left beside it.
    std::set<std::string> beside;
    for (const auto& entry : runtest::fs::directory_iterator(dir.root()))
        if (entry.is_regular_file()) beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"err.txt", "out.txt", "report.json"}));
}

TEST_F(HeadlessPassReportTest, AReportThatCannotBeWrittenIsANoticeOnly) {
    RunOptions o = options("0");
    o.reportFile = (dir.root() / "missing" / "report.json").string();
    Streams streams(dir.root());
    HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
    EXPECT_EQ(runHeadlessWith(o, env), kExitOk);
    EXPECT_NE(streams.errText().find("quillmoor: cannot write the report " + o.reportFile + ": "),
              std::string::npos)
        << streams.errText();
}

TEST_F(HeadlessPassReportTest, AnUnreachablePortalIsAFailureOfTheRun) {
    // Port 9 on loopback refuses at once; an answer of 500 is no better.
    testing::LoopbackServer failing(
        [](const testing::ReceivedRequest&) { return testing::Reply::page("", 500); });
    const struct {
        std::string portal;
        std::string reason;
    } cases[] = {{"http://127.0.0.1:9", "无法访问"}, {failing.url(), "服务器返回 500"}};
    for (const auto& c : cases) {
        RunOptions o = options("0");
        o.portalUrl = c.portal;
        Streams streams(dir.root());
        HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
        EXPECT_EQ(runHeadlessWith(o, env), kExitFailures) << streams.outText();
        const std::string line = "错误提示：" + c.portal + "/news_flash.shtml " + c.reason;
        EXPECT_NE(streams.outText().find(line + "\n采集到链接：0\n"), std::string::npos)
            << streams.outText();
        const Json pass = reportJson();
        EXPECT_EQ(pass["failures"], 1);
        EXPECT_EQ(pass["collection"]["errors"], Json::array({line}));
        // The custom-article site is served all the same.
        EXPECT_EQ(pass["sites"][0]["pagesWritten"], 5);
        refillLibrary("own.test");
    }
}

// Every wait of a loop, with and without --no-pauses: with it, the worker waits only in
// its countdown (each wait made while the countdown line is the last one logged).
TEST_F(HeadlessPassReportTest, NoPausesLeavesOnlyTheCountdown) {
    for (const bool noPauses : {false, true}) {
        SCOPED_TRACE(noPauses);
        refillLibrary("own.test");
        Streams streams(dir.root());
        std::stop_source stop;
        std::multiset<long long> pauses;
        int countdown = 0;
        ScriptedClock scripted;
        scripted.onWait = [&](milliseconds d) {
            if (lastLine(streams.outText()).rfind("循环倒计时：", 0) != 0) {
                pauses.insert(d.count());
                return false;
            }
            EXPECT_EQ(d, milliseconds(1000));
            if (++countdown < 60) return false;
            stop.request_stop();  // after one whole minute
            return true;
        };
        HeadlessEnvironment env{scripted, streams.out, streams.err, stop.get_token(), false};
        EXPECT_EQ(runHeadlessWith(options("1", noPauses), env), kExitOk);

        EXPECT_EQ(countdown, 60);
        if (noPauses)
            EXPECT_TRUE(pauses.empty()) << pauses.size();
        else  // the pool's reset, the site's second, 10 ms per article
            EXPECT_EQ(pauses, (std::multiset<long long>{200, 50, 1000, 10, 10}));
    }
}

TEST_F(HeadlessPassReportTest, ALoopServesASiteAddedWhileItRuns) {
    Streams streams(dir.root());
    std::stop_source stop;
    bool added = false;
    ScriptedClock scripted;
    scripted.onWait = [&](milliseconds) {
        // In the first countdown, as `quillmoor site add` would.
        if (!std::exchange(added, true)) addCustomSite("two.test", 1);
        if (runtest::readBytes(report()).find("\"pass\": 2") == std::string::npos) return false;
        stop.request_stop();
        return true;
    };
    HeadlessEnvironment env{scripted, streams.out, streams.err, stop.get_token(), false};
    EXPECT_EQ(runHeadlessWith(options("1", true), env), kExitOk);

    const std::string out = streams.outText();
    EXPECT_EQ(out.rfind("此次任务需要采集文章：0，需要本地文章：2\n", 0), 0u) << out;
    EXPECT_NE(out.find("此次任务需要采集文章：0，需要本地文章：3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("生成首页：two.test\n"), std::string::npos) << out;
    EXPECT_TRUE(runtest::fs::exists(dir.www() / "two.test" / "html" / "1.html"));
    const Json pass = reportJson();
    EXPECT_EQ(pass["pass"], 2);
    EXPECT_EQ(pass["totals"]["localTarget"], 3);
    ASSERT_EQ(pass["sites"].size(), 2u);
    EXPECT_EQ(pass["sites"][1]["domain"], "two.test");
    EXPECT_EQ(pass["sites"][1]["articlesTaken"], 1);
}

}  // namespace
}  // namespace qm
