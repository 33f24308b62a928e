// The headless runner itself, in this process, over a real run directory and a fake
// clock: it runs on through watchdog restarts until it is stopped, refuses a run
// directory that another runner holds, and tells failures by its exit status.
#include "app/headless_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "collect/test_server.h"
#include "engine/run_fixture.h"
#include "foundation/run_dir_lock.h"
#include "headless_streams.h"

namespace qm {
namespace {

using runtest::g;
using runtest::RunDir;

using runtest::Streams;

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class HeadlessRunnerTest : public ::testing::Test {
  protected:
    RunOptions options(const std::string& interval) const {
        return {dir.runText(), portal.url(), interval};
    }

    RunDir dir;
    FakeClock clock;
    // A portal on loopback without list pages: every collection ends at once, finding
    // nothing and failing nothing.
    testing::LoopbackServer portal{
        [](const testing::ReceivedRequest&) { return testing::Reply::page("<html></html>"); }};
};

TEST_F(HeadlessRunnerTest, ALoopRunsOnThroughAWatchdogRestartUntilStopped) {
    Streams streams(dir.root());
    std::stop_source stop;
    HeadlessEnvironment env{clock, streams.out, streams.err, stop.get_token(), false};
    // The seconds (of the countdown, and the one a restart waits between its stop and
    // its start) take a little real time, so that whoever waits for the end of the run
    // would see the gap in the middle of a restart.
    clock.set_on_wait([](std::chrono::milliseconds waited) {
        if (waited == std::chrono::milliseconds(1000))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    int status = -1;
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        status = runHeadlessWith(options("1"), env);
        finished = true;
    });

    // On the fake clock the passes and the watchdog's five minutes race by; a pass
    // whose log has as many lines at two ticks is taken as stalled and restarted.
    const std::string pass = "此次任务需要采集文章";
    int passesAtRestart = -1;
    int passes = 0;
    for (int i = 0; i < 3000 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        passes = occurrences(streams.outText(), pass);
        if (passesAtRestart < 0 &&
            streams.errText().find("the run was restarted") != std::string::npos)
            passesAtRestart = passes;
        if (passesAtRestart >= 0 && passes >= passesAtRestart + 3) break;
    }
    EXPECT_FALSE(finished) << "the runner ended without being stopped";
    ASSERT_GE(passesAtRestart, 0) << streams.errText();
    EXPECT_GE(passes, passesAtRestart + 3) << "no pass after the restart";

    stop.request_stop();
    runner.join();
    EXPECT_EQ(status, kExitOk);
    EXPECT_EQ(
        streams.errText().substr(streams.errText().rfind("\n", streams.errText().size() - 2) + 1),
        "已经停止\n");
}

// A stop that is there before the run starts (a signal during start-up, which stays
// pending until the runner takes it) ends the loop at once instead of being lost. A
// lost stop leaves the loop running for good; it was lost in a few rounds of a hundred.
TEST_F(HeadlessRunnerTest, AStopThatComesBeforeTheRunStartsEndsTheLoop) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        Streams streams(dir.root());
        std::stop_source stop;
        stop.request_stop();
        HeadlessEnvironment env{clock, streams.out, streams.err, stop.get_token(), false};
        EXPECT_EQ(runHeadlessWith(options("1"), env), kExitOk);
        std::fflush(streams.err);
        EXPECT_NE(streams.errText().find("已经停止"), std::string::npos) << streams.errText();
    }
}

TEST_F(HeadlessRunnerTest, ARunDirectoryInUseIsRefusedUntouched) {
    long holder = 0;
    int error = 0;
    const auto held = RunDirLock::acquire(dir.run().string(), holder, error);
    ASSERT_TRUE(held.has_value()) << error;
    runtest::fs::remove_all(dir.run() / "临时文章库");

    Streams streams(dir.root());
    HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
    EXPECT_EQ(runHeadlessWith(options("0"), env), kExitRefused);
    std::fflush(streams.err);
    EXPECT_EQ(streams.errText(), "quillmoor: the run directory " + dir.run().string() +
                                     " is in use by another Quillmoor (process " +
                                     std::to_string(::getpid()) + ")\n");
    EXPECT_TRUE(streams.outText().empty());
    EXPECT_FALSE(runtest::fs::exists(dir.run() / "临时文章库"));
}

TEST_F(HeadlessRunnerTest, ASingleRunWithFailuresExitsThree) {
    SiteSettings site = dir.site("ok.test", 1);
    site.news = false;
    site.customFolder = (dir.root() / "lib").string();
    dir.addSite(site);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        runtest::writeBytes(dir.root() / "lib" / name, g("正文，完。"));
    {
        Streams streams(dir.root());
        HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
        EXPECT_EQ(runHeadlessWith(options("0"), env), kExitOk) << streams.outText();
    }
    // A page that cannot be written (the home page's place is taken by a folder).
    runtest::fs::remove(dir.www() / "ok.test" / "index.html");
    runtest::fs::create_directories(dir.www() / "ok.test" / "index.html");
    Streams streams(dir.root());
    HeadlessEnvironment env{clock, streams.out, streams.err, {}, false};
    EXPECT_EQ(runHeadlessWith(options("0"), env), kExitFailures);
    EXPECT_NE(streams.outText().find("index.html 写入失败："), std::string::npos)
        << streams.outText();
    // Notices about the operator's settings do not count: an incomplete profile.
    runtest::fs::remove_all(dir.www() / "ok.test" / "index.html");
    runtest::writeBytes(dir.run() / "数据库" / "list" / "broken.test.txt", "\r\n");
    Streams again(dir.root());
    HeadlessEnvironment env2{clock, again.out, again.err, {}, false};
    EXPECT_EQ(runHeadlessWith(options("0"), env2), kExitOk);
    EXPECT_NE(again.outText().find("错误提示：broken.test 配置不完整"), std::string::npos)
        << again.outText();
}

TEST_F(HeadlessRunnerTest, ConnectionsAreOneToSixtyFourAndEightByDefault) {
    const struct {
        std::vector<std::string> extra;
        int connections;  // 0: refused
    } cases[] = {
        {{}, 8},
        {{"--connections", "1"}, 1},
        {{"--connections", "64"}, 64},
        {{"--connections", "0"}, 0},
        {{"--connections", "65"}, 0},
        {{"--connections", "-3"}, 0},
        {{"--connections", "8x"}, 0},
        {{"--connections", ""}, 0},
        {{"--connections"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"quillmoor", "--headless", "--run-dir",
                                         dir.run().string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        std::string error;
        const auto parsed = parseHeadlessOptions(static_cast<int>(argv.size()), argv.data(), error);
        const std::string what = c.extra.empty() ? "default" : c.extra.back();
        if (c.connections == 0) {
            EXPECT_FALSE(parsed.has_value()) << what;
            EXPECT_NE(error.find("connections"), std::string::npos) << what << ": " << error;
        } else {
            ASSERT_TRUE(parsed.has_value()) << what << ": " << error;
            EXPECT_EQ(parsed->connections, c.connections) << what;
        }
    }
}

}  // namespace
}  // namespace qm
