// The pass report as the task worker fills it over a real run directory: one entry per
// site served with what it took and wrote, every failure line where it happened, the
// collection's figures, and the listener told once per finished pass. Also the settle
// pauses, which a context with noPauses skips while the countdown stays.
#include "engine/run/pass_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/run/run_context.h"
#include "engine/task/task_runner.h"
#include "run_fixture.h"

namespace qm {

void PrintTo(const PassSiteRecord& s, std::ostream* out) {
    *out << s.domain << (s.news ? " news" : " custom") << " taken " << s.articlesTaken << " pages "
         << s.pagesWritten << " errors " << s.errors.size();
}

namespace {

using runtest::g;
using runtest::RunDir;
using std::chrono::milliseconds;

class PassReportTest : public ::testing::Test {
  protected:
    // A news site wanting 2 of the 3 pool articles the fake collection leaves, a
    // custom-article site wanting 2 of its 3 library files, and a broken profile.
    PassReportTest() {
        dir.addSite(dir.site("news.test", 2));
        SiteSettings own = dir.site("own.test", 2);
        own.news = false;
        own.customFolder = (dir.root() / "lib").string();
        dir.addSite(own);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            runtest::writeBytes(dir.root() / "lib" / name, g("正文，完。"));
        runtest::writeBytes(dir.run() / "数据库" / "list" / "broken.test.txt", "\r\n");
    }

    // Runs one single pass with the real generation pass; returns the records the
    // listener was given.
    std::vector<PassRecord> singlePass(RunContext& run) {
        refreshSiteList(run.siteList(), run.runDir());
        std::vector<PassRecord> told;
        run.passReport().setListener([&](const PassRecord& r) { told.push_back(r); });
        RunSteps steps = standardRunSteps();
        steps.collect = [this](WorkerScope& scope) {
            for (int i = 1; i <= 3; ++i) {
                const Text title = g("新闻标题第") + to_text(i) + g("篇文章");
                dir.poolArticle(title, g("正文") + to_text(i));
                ArticleRow row;
                row.cells[1] = title;
                scope.run.articleQueue().addRow(row);
            }
        };
        TaskRunner runner(run, steps);
        runner.startWork();
        EXPECT_TRUE(runner.waitUntilIdle({}));
        run.passReport().setListener({});
        return told;
    }

    RunDir dir;
    RecordingRunLog log;
    RecordingRunControls controls;
    FakeClock clock;
};

TEST_F(PassReportTest, APassAccountsForEverySiteItServes) {
    RunContext run(log, controls, clock, {dir.runText(), "http://127.0.0.1:9", "0"});
    const auto before = std::chrono::system_clock::now();
    const std::vector<PassRecord> told = singlePass(run);

    ASSERT_EQ(told.size(), 1u);
    const PassRecord& pass = told[0];
    EXPECT_EQ(pass.number, 1);
    EXPECT_LE(before, pass.start);
    EXPECT_LE(pass.start, pass.end);
    EXPECT_EQ(pass.collectTarget, 2);
    EXPECT_EQ(pass.localTarget, 2);
    // Two article pages, two column pages and the home page each; the broken profile
    // is a notice, not a site served.
    EXPECT_EQ(pass.sites, (std::vector<PassSiteRecord>{{"news.test", true, 2, 5, {}},
                                                       {"own.test", false, 2, 5, {}}}));
    EXPECT_EQ(pass.failures, 0);
    EXPECT_TRUE(pass.collection.errors.empty());
    EXPECT_EQ(run.passReport().snapshot().sites, pass.sites);
}

TEST_F(PassReportTest, AFailedPageWriteIsAnErrorOfItsSite) {
    runtest::fs::create_directories(dir.www() / "own.test" / "index.html");
    RunContext run(log, controls, clock, {dir.runText(), "http://127.0.0.1:9", "0"});
    const std::vector<PassRecord> told = singlePass(run);

    ASSERT_EQ(told.size(), 1u);
    const PassRecord& pass = told[0];
    ASSERT_EQ(pass.sites.size(), 2u);
    EXPECT_TRUE(pass.sites[0].errors.empty());
    const PassSiteRecord& own = pass.sites[1];
    EXPECT_EQ(own.articlesTaken, 2);
    EXPECT_EQ(own.pagesWritten, 4);
    ASSERT_EQ(own.errors.size(), 1u);
    const Text path = dir.wwwText() + "/own.test/index.html";
    EXPECT_EQ(own.errors[0].rfind(g("错误提示：") + path + g(" 写入失败："), 0), 0u)
        << gbk_to_utf8(own.errors[0]);
    EXPECT_EQ(own.errors[0].find('\r'), Text::npos);
    // The same line the run log shows, and the same count the exit status uses.
    const std::vector<Text> lines = log.appended();
    EXPECT_NE(std::find(lines.begin(), lines.end(), own.errors[0] + "\r\n"), lines.end());
    EXPECT_EQ(pass.failures, 1);
    EXPECT_EQ(run.failures.load(), 1);
}

TEST_F(PassReportTest, CollectionFiguresAndFailuresGoToTheCollection) {
    // The pool's place is taken by a file: it cannot be emptied, so the collection
    // reports it and stores nothing.
    runtest::fs::remove_all(dir.run() / "临时文章库");
    runtest::writeBytes(dir.run() / "临时文章库", "not a folder");
    RunContext run(log, controls, clock, {dir.runText(), "http://127.0.0.1:9", "0"});
    refreshSiteList(run.siteList(), run.runDir());
    TaskRunner runner(run);
    runner.startWork();
    ASSERT_TRUE(runner.waitUntilIdle({}));

    const PassRecord pass = run.passReport().snapshot();
    EXPECT_EQ(pass.collection.linksFound, 0);
    EXPECT_EQ(pass.collection.articlesStored, 0);
    ASSERT_EQ(pass.collection.errors.size(), 1u);
    EXPECT_EQ(
        pass.collection.errors[0].rfind(g("错误提示：") + dir.runText() + g("/临时文章库 "), 0), 0u)
        << gbk_to_utf8(pass.collection.errors[0]);
    // The news site found no article; the custom site went on.
    ASSERT_EQ(pass.sites.size(), 1u);
    EXPECT_EQ(pass.sites[0].domain, "own.test");
    EXPECT_EQ(pass.failures, 1);
}

TEST_F(PassReportTest, AStoppedPassIsNotReported) {
    RunContext run(log, controls, clock, {dir.runText(), "http://127.0.0.1:9", "0"});
    refreshSiteList(run.siteList(), run.runDir());
    int told = 0;
    run.passReport().setListener([&](const PassRecord&) { ++told; });
    // The collection waits until the run is stopped, as one waiting for the network.
    std::atomic<bool> collecting{false};
    RunSteps steps = standardRunSteps();
    steps.collect = [&](WorkerScope& scope) {
        collecting = true;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, scope.stop, [] { return false; });
    };
    TaskRunner runner(run, steps);
    runner.startWork();
    while (!collecting) std::this_thread::yield();
    runner.stopWork();
    run.passReport().setListener({});
    EXPECT_EQ(told, 0);
    EXPECT_EQ(run.passReport().snapshot().number, 1);  // begun, never ended
    EXPECT_TRUE(run.passReport().snapshot().sites.empty());
}

// The waits one single pass of the real steps makes, with and without noPauses: the
// pool's reset (200 and 50 ms), a second after opening each site database and 10 ms
// per article taken.
TEST_F(PassReportTest, NoPausesSkipsEverySettlePause) {
    struct Case {
        bool noPauses;
        std::vector<long long> waits;
    };
    const Case cases[] = {
        {false, {200, 50, 1000, 10, 10}},
        {true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noPauses);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            runtest::writeBytes(dir.root() / "lib" / name, g("正文，完。"));
        std::vector<long long> waits;
        FakeClock counting;
        counting.set_on_wait([&](milliseconds d) { waits.push_back(d.count()); });
        RunContext::Settings settings{dir.runText(), "http://127.0.0.1:9", "0"};
        settings.noPauses = c.noPauses;
        RunContext run(log, controls, counting, settings);
        refreshSiteList(run.siteList(), run.runDir());
        TaskRunner runner(run);
        runner.startWork();
        ASSERT_TRUE(runner.waitUntilIdle({}));
        EXPECT_EQ(waits, c.waits);
        // The custom site was served either way.
        ASSERT_EQ(run.passReport().snapshot().sites.size(), 1u);
        EXPECT_EQ(run.passReport().snapshot().sites[0].articlesTaken, 2);
    }
}

}  // namespace
}  // namespace qm
