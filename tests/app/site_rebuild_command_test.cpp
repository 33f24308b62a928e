// quillmoor site rebuild in this process, over a real run directory: done by the command
// itself when no runner holds the directory, handed to the runner that does (which
// carries it out between two of its passes), with progress and exit statuses.
#include "app/site_rebuild_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/headless_runner.h"
#include "app/site_commands.h"
#include "collect/test_server.h"
#include "engine/pass/generation_pass.h"
#include "headless_streams.h"

namespace qm {
namespace {

using runtest::g;
using runtest::RunDir;
using runtest::Streams;
namespace fs = std::filesystem;

// A clock whose every reading is a second after the one before.
class SteppingClock : public FakeClock {
  public:
    std::int64_t now_ms() override { return ms_ += 1000; }

  private:
    std::int64_t ms_ = 0;
};

class SiteRebuildCommandTest : public ::testing::Test {
  protected:
    SiteRebuildCommandTest() {
        dir.writeTemplate("内容页.htm", "OLD {文章标题}{文章内容}");
        dir.writeTemplate("栏目页.htm", "{当前栏目}");
        dir.writeTemplate("首页.htm", "{网站标题}");
    }

    // Publishes n news articles on a news site through a generation pass.
    void publish(const std::string& domain, int n) {
        dir.addSite(dir.site(domain, n));
        RecordingRunLog log;
        RecordingRunControls controls;
        RunOptions options;
        options.runDir = dir.runText();
        options.noPauses = true;
        RunContext run(log, controls, clock, options);
        run.siteList().setRowCount(1);
        run.siteList().setCell(0, 1, domain);
        for (int i = 1; i <= n; ++i) {
            const Text title = g("新闻") + to_text(i);
            dir.poolArticle(title, g("正文，") + to_text(i));
            ArticleRow row;
            row.cells[1] = title;
            run.articleQueue().addRow(row);
        }
        WorkerScope scope{run, log, {}};
        runGenerationPass(scope, GenerationMode::News);
    }

    SiteCommand rebuild(const std::string& domain) const {
        SiteCommand command;
        command.verb = SiteVerb::Rebuild;
        command.runDir = dir.run().string();
        command.domain = domain;
        command.allSites = domain.empty();
        return command;
    }

    bool rebuilt(const std::string& domain, int id) const {
        return dir.page(domain, "html/" + std::to_string(id) + ".html").rfind("NEW", 0) == 0;
    }

    RunDir dir;
    FakeClock clock;
};

TEST_F(SiteRebuildCommandTest, WithoutARunnerTheCommandRebuildsAndShowsProgress) {
    publish("a.test", 600);
    publish("b.test", 2);
    dir.writeTemplate("内容页.htm", "NEW {文章标题}{文章内容}");
    Streams streams(dir.root());
    SteppingClock stepping;
    EXPECT_EQ(rebuildSites(rebuild(""), streams.err, {}, stepping), 0) << streams.errText();
    EXPECT_TRUE(rebuilt("a.test", 1));
    EXPECT_TRUE(rebuilt("a.test", 600));
    EXPECT_TRUE(rebuilt("b.test", 2));
    const std::string err = streams.errText();
    // On this clock two seconds pass between two batches of records: progress from the
    // second batch on, one line each off a terminal.
    EXPECT_EQ(err.find("重建进度：a.test 256/600"), std::string::npos) << err;
    EXPECT_NE(err.find("重建进度：a.test 512/600 (85%)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("重建进度：a.test 600/600 (100%)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("重建完成：a.test，文章页 600 个"), std::string::npos) << err;
    EXPECT_NE(err.find("重建完成：b.test，文章页 2 个"), std::string::npos) << err;
}

TEST_F(SiteRebuildCommandTest, RefusalsAndFailuresExitOne) {
    publish("a.test", 1);
    Streams streams(dir.root());
    EXPECT_EQ(runSiteCommandWith(rebuild("none.test"), streams.out, streams.err), 1);
    EXPECT_NE(streams.errText().find("未找到网站：none.test"), std::string::npos);
    dir.removeTemplate("内容页.htm");
    EXPECT_EQ(runSiteCommandWith(rebuild("a.test"), streams.out, streams.err), 1);
    EXPECT_NE(streams.errText().find("无法读取"), std::string::npos) << streams.errText();
    std::stop_source stop;
    stop.request_stop();
    dir.writeTemplate("内容页.htm", "NEW {文章标题}{文章内容}");
    EXPECT_EQ(runSiteCommandWith(rebuild("a.test"), streams.out, streams.err, stop.get_token()), 1);
    EXPECT_NE(streams.errText().find("已经停止"), std::string::npos);
}

TEST_F(SiteRebuildCommandTest, ARunnerThatHoldsTheDirectoryRebuildsBetweenTwoPasses) {
    publish("a.test", 3);
    dir.writeTemplate("内容页.htm", "NEW {文章标题}{文章内容}");
    // A headless loop on the fake clock: its passes follow each other at once.
    testing::LoopbackServer portal{
        [](const testing::ReceivedRequest&) { return testing::Reply::page("<html></html>"); }};
    Streams streams(dir.root());
    std::stop_source stop;
    HeadlessEnvironment env{clock, streams.out, streams.err, stop.get_token(), false};
    clock.set_on_wait([](std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        runHeadlessWith({dir.runText(), portal.url(), "1"}, env);
        finished = true;
    });
    for (int i = 0; i < 2000 && streams.outText().find("循环倒计时") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    fs::create_directories(dir.root() / "command");
    Streams command(dir.root() / "command");
    EXPECT_EQ(runSiteCommandWith(rebuild("a.test"), command.out, command.err), 0);
    EXPECT_NE(command.errText().find("重建已交给它"), std::string::npos) << command.errText();
    for (int i = 0; i < 2000 && streams.outText().find("重建完成：a.test") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
    runner.join();
    const std::string out = streams.outText();
    ASSERT_NE(out.find("重建完成：a.test，文章页 3 个"), std::string::npos) << out;
    // Between two passes: after the first pass's countdown, before the next collection.
    const std::size_t done = out.find("重建完成：a.test");
    EXPECT_LT(out.find("循环倒计时"), done);
    EXPECT_NE(out.find("开始采集链接", done), std::string::npos) << out;
    for (int id = 1; id <= 3; ++id) EXPECT_TRUE(rebuilt("a.test", id)) << id;
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace qm
