// The task runner under the fake clock: loop and countdown, single run, totals,
// watchdog restarts, and stops at every stage (idle, collection, pass, final prompt).
#include "engine/task/task_runner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <vector>

#include "collect/test_server.h"
#include "engine/task/watchdog.h"
#include "run_fixture.h"

namespace qm {
namespace {

using runtest::g;
using runtest::RunDir;
using namespace std::chrono_literals;

// Log lines and clock waits in one sequence ("L:" + UTF-8 line, "W:" + ms), plus
// optional hooks: a blocking prompt and an action on the first clear_log.
class EventLog : public RecordingRunLog {
  public:
    // Forwards to the recording base so appended() still holds the raw line, then records the same
    // line as UTF-8 with an "L:" tag, so the expected sequences can be written as UTF-8 literals
    // interleaved with the clock's "W:" waits.
    void append_log(const Text& text) override {
        RecordingRunLog::append_log(text);
        event("L:" + gbk_to_utf8(text));
    }
    void clear_log() override {
        RecordingRunLog::clear_log();
        // std::exchange empties the hook before calling it, so it fires on the first clear only,
        // even if the hook itself leads to another clear_log.
        if (onFirstClear) std::exchange(onFirstClear, nullptr)();
    }
    void show_prompt(const Text& text) override {
        RecordingRunLog::show_prompt(text);
        // Blocks the calling thread until releasePrompts; released_ is never reset, so after one
        // release every later prompt passes straight through.
        if (!blockPrompts) return;
        std::unique_lock lock(mutex_);
        // The count goes up before the wait, so waitForOpenPrompts sees a prompt as open while its
        // caller is still blocked.
        ++openPrompts_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        --openPrompts_;
    }
    // Called from the worker's log calls and from the clock hook on other threads, so the vector
    // is guarded.
    void event(const std::string& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    // Returns a copy taken under the lock, so a test can walk it while the worker keeps appending.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits for at least n prompts ever opened, not currently open, so a second prompt from a
    // restarted worker satisfies n == 2.
    void waitForOpenPrompts(int n) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return openPrompts_ >= n; });
    }
    void releasePrompts() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

    // Set by the test before startWork; neither field is guarded by the mutex.
    bool blockPrompts = false;
    std::function<void()> onFirstClear;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    int openPrompts_ = 0;
    bool released_ = false;
};

// Collection and generation stand-ins that record their calls; collect call number
// `stallAt` (and every later one with stallForever) waits until the worker is stopped.
class FakeSteps {
  public:
    // Each generation call records "news" or "custom" and appends that word as a log line, so both
    // the call list and the log show how far a pass reached.
    RunSteps steps() {
        return {[this](WorkerScope& scope) { collect(scope); },
                [this](WorkerScope& scope, GenerationMode mode) {
                    record(mode == GenerationMode::News ? "news" : "custom");
                    scope.log.append_log(mode == GenerationMode::News ? "news\r\n" : "custom\r\n");
                }};
    }
    void collect(WorkerScope& scope) {
        int number;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back("collect");
            // Numbering happens under the lock, so each call gets a distinct number starting at 1.
            number = ++collects_;
        }
        // The hook runs outside the lock, so it may append to the log or fill the article queue.
        if (onCollect) onCollect(scope);
        // With stallAt = 2, only the second call blocks; with stallAt = 1 and stallForever, every
        // call blocks. The default of -1 never matches, because numbers start at 1.
        if (number == stallAt || (stallForever && number >= stallAt)) {
            std::unique_lock lock(mutex_);
            ++stalled_;
            cv_.notify_all();
            // The predicate is always false, so this overload of condition_variable_any returns
            // only once scope.stop is requested, which is why cv_ is the _any kind.
            cv_.wait(lock, scope.stop, [] { return false; });
        }
    }
    void record(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Waits until n collections have stalled.
    void waitStalled(int n = 1) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stalled_ >= n; });
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    int stallAt = -1;
    bool stallForever = false;
    std::function<void(WorkerScope&)> onCollect;

  private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::vector<std::string> calls_;
    int collects_ = 0;
    int stalled_ = 0;
};

class TaskRunnerTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir, log, controls, clock and onWait exist before
    // run is constructed from them. The settings are the run directory, a local URL on port 9 and
    // an interval box of "60".
    TaskRunnerTest() : run(log, controls, clock, {dir.runText(), "http://127.0.0.1:9", "60"}) {
        // Every fake wait becomes a "W:" event, and onWait gets the running wait count, so a test
        // can edit the interval at an exact second.
        clock.set_on_wait([this](std::chrono::milliseconds d) {
            log.event("W:" + std::to_string(d.count()));
            if (onWait) onWait(clock.wait_count());
        });
        // Timer changes are logged as "T:" events, which eventsBefore drops from its result.
        run.setTimerListener([this](int ms) { log.event("T:" + std::to_string(ms)); });
    }

    std::unique_ptr<TaskRunner> makeRunner() {
        return std::make_unique<TaskRunner>(run, fake.steps());
    }

    // The events up to (not including) the n-th line starting with prefix.
    std::vector<std::string> eventsBefore(const std::string& prefix, int n) {
        // For example, eventsBefore("L:此次", 2) stops at the second totals line, giving the first
        // pass and its whole countdown. A prefix that never matches, such as "L:never", returns
        // every event.
        std::vector<std::string> out;
        int seen = 0;
        for (const std::string& e : log.events()) {
            if (e.rfind(prefix, 0) == 0 && ++seen == n) break;
            // Every recorded event is non-empty, so e[0] is always in range.
            if (e[0] != 'T') out.push_back(e);
        }
        return out;
    }

    static std::string totals(int news, int local) {
        return "L:此次任务需要采集文章：" + std::to_string(news) + "，需要本地文章：" +
               std::to_string(local) + "\r\n";
    }
    // The count is a long long so that the overflow test can build the -2147483649 line.
    static std::string countdown(long long minutes) {
        return "L:循环倒计时：" + std::to_string(minutes) + " 分\r\n";
    }
    // The fake clock waits one second at a time, so one countdown minute is 60 one-second waits
    // after its line.
    static void minuteOfWaits(std::vector<std::string>& out) {
        for (int s = 0; s < 60; ++s) out.push_back("W:1000");
    }

    RunDir dir;
    EventLog log;
    RecordingRunControls controls;
    FakeClock clock;
    std::function<void(int)> onWait;
    RunContext run;
    FakeSteps fake;
};

TEST_F(TaskRunnerTest, DefaultIntervalCountsDownSixtyMinutesBetweenPasses) {
    // Holding the second collect means the first countdown has fully run when the checks below
    // look at it.
    fake.stallAt = 2;
    auto runner = makeRunner();
    runner->startWork();
    fake.waitStalled();
    EXPECT_EQ(runner->state(), RunState::Looping);
    EXPECT_EQ(run.timerIntervalMs(), kWatchdogIntervalMs);
    EXPECT_FALSE(controls.startEnabled());
    EXPECT_FALSE(controls.editingEnabled());

    // The default interval of 60 gives 60 countdown lines, from 60 down to 1, each followed by a
    // minute of waits.
    std::vector<std::string> want = {totals(0, 0), "L:custom\r\n"};
    for (int minute = 60; minute >= 1; --minute) {
        want.push_back(countdown(minute));
        minuteOfWaits(want);
    }
    EXPECT_EQ(eventsBefore("L:此次", 2), want);
    // The queue stayed empty, so the news pass was never called.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"collect", "custom", "collect"}));
    EXPECT_EQ(log.clear_count(), 3);  // the run's start and each pass

    // Stopping requests the worker's stop, which is what releases the stalled second collect.
    runner->stopWork();
    EXPECT_EQ(runner->state(), RunState::Idle);
    EXPECT_EQ(run.timerIntervalMs(), kTimerStopped);
    EXPECT_TRUE(controls.startEnabled());
    EXPECT_TRUE(controls.editingEnabled());
}

TEST_F(TaskRunnerTest, EditedIntervalChangesTheShownMinutesNotTheirNumber) {
    run.setIntervalText("10");
    fake.stallAt = 4;
    // Wait 30 lies in the first minute (waits 1 to 60). The first countdown takes 600 waits, so
    // wait 630 is the 30th wait of the second countdown.
    onWait = [this](int waits) {
        if (waits == 30) run.setIntervalText("4");   // during the first minute
        if (waits == 630) run.setIntervalText("0");  // the second pass's first minute
    };
    auto runner = makeRunner();
    runner->startWork();
    fake.waitStalled();
    runner->stopWork();

    std::vector<std::string> want = {totals(0, 0), "L:custom\r\n"};
    // The number of minutes is fixed at 10 when the countdown starts, but later lines are the
    // box's current value minus the minutes gone. Minute 2 shows 4 - 1 = 3, and minute 10 shows 4
    // - 9 = -5.
    for (long long shown : {10, 3, 2, 1, 0, -1, -2, -3, -4, -5}) {  // ten minutes all the same
        want.push_back(countdown(shown));
        minuteOfWaits(want);
    }
    want.push_back(totals(0, 0));
    want.push_back("L:custom\r\n");
    // This countdown took its length of 4 from the box. Once the box reads 0, minute 2 shows 0 - 1
    // = -1.
    for (long long shown : {4, -1, -2, -3}) {  // the new count, shown from the newer box
        want.push_back(countdown(shown));
        minuteOfWaits(want);
    }
    // An interval of 0 now: the next pass follows without any wait.
    want.push_back(totals(0, 0));
    want.push_back("L:custom\r\n");
    want.push_back(totals(0, 0));
    // The fourth collect stalls right after the fourth totals line, so nothing follows it.
    EXPECT_EQ(eventsBefore("L:never", 1), want);
}

TEST_F(TaskRunnerTest, CountdownOfAHugeEditedIntervalDoesNotOverflow) {
    run.setIntervalText("2");
    fake.stallAt = 2;
    onWait = [this](int waits) {
        // The first minute has already shown 2, so the second minute shows -2147483648 - 1, a
        // value outside int.
        if (waits == 1) run.setIntervalText("-2147483648");
    };
    auto runner = makeRunner();
    runner->startWork();
    fake.waitStalled();
    runner->stopWork();
    const auto events = eventsBefore("L:此次", 2);
    // The countdown keeps its original two minutes, so exactly one line carries the out-of-range
    // value.
    EXPECT_EQ(std::count(events.begin(), events.end(), countdown(-2147483649LL)), 1);
}

TEST_F(TaskRunnerTest, SingleRunLogsOnlyWhatItsStepsAppendAndEndsWithThePrompt) {
    struct Case {
        int queued;
        std::vector<std::string> calls;
    };
    // With an empty queue the news step is skipped; two queued rows make it run before custom.
    for (const Case& c : {Case{0, {"collect", "custom"}}, Case{2, {"collect", "news", "custom"}}}) {
        SCOPED_TRACE(c.queued);
        FakeSteps steps;
        steps.onCollect = [&](WorkerScope& scope) {
            scope.log.append_log("collected\r\n");
            // Empty rows are enough: only whether the queue has rows decides whether news runs.
            for (int i = 0; i < c.queued; ++i) scope.run.articleQueue().addRow({});
        };
        RecordingRunLog plain;
        // A separate context with its own plain log and an interval of "0" is a single run, so the
        // fixture's event log sees none of it.
        RunContext single(plain, controls, clock, {dir.runText(), "http://127.0.0.1:9", "0"});
        TaskRunner runner(single, steps.steps());
        runner.startWork();
        EXPECT_TRUE(runner.waitUntilIdle({}));

        EXPECT_EQ(steps.calls(), c.calls);
        std::vector<Text> want = {"collected\r\n"};
        if (c.queued) want.push_back("news\r\n");
        want.push_back("custom\r\n");
        EXPECT_EQ(plain.appended(), want);
        // A single run clears the log once and logs nothing of its own before the final prompt.
        EXPECT_EQ(plain.clear_count(), 1);
        EXPECT_EQ(plain.prompts(), (std::vector<Text>{g("任务完成")}));
        EXPECT_EQ(runner.state(), RunState::Idle);
        EXPECT_TRUE(controls.startEnabled());
        EXPECT_TRUE(controls.editingEnabled());
        EXPECT_EQ(single.timerIntervalMs(), kTimerStopped);
        // The collection target is back at 0 once the run is idle.
        EXPECT_EQ(single.collectTarget, 0);
        // A single run makes no clock waits at all.
        EXPECT_EQ(clock.wait_count(), 0);
    }
}

TEST_F(TaskRunnerTest, TotalsAreSummedOverNewsAndCustomSitesOnce) {
    // Only news.test is a news site. own.test is custom, and the total adds its 5 as local
    // articles.
    dir.addSite(dir.site("news.test", 20));
    SiteSettings custom = dir.site("own.test", 5);
    custom.news = false;
    dir.addSite(custom);
    SiteSettings odd = dir.site("odd.test", 0);
    odd.generateCount = "abc";  // not a number: counts 0
    dir.addSite(odd);
    SiteList& sites = run.siteList();
    // Row 1 stays empty. The rows give news 20 and local 5, with missing.test and odd.test adding
    // 0.
    sites.setCell(0, 1, "news.test");
    sites.setCell(2, 1, "missing.test");  // no profile: contributes nothing
    sites.setCell(3, 1, "own.test");
    sites.setCell(4, 1, "odd.test");
    run.setIntervalText("5");
    fake.stallAt = 2;
    int seenTarget = -1;
    // Records the target seen by the first collect, which shows the totals are in place before
    // collection starts.
    fake.onCollect = [&](WorkerScope& scope) {
        if (seenTarget < 0) seenTarget = scope.run.collectTarget;
    };
    auto runner = makeRunner();
    runner->startWork();
    fake.waitStalled();

    EXPECT_EQ(log.appended().front(), g("此次任务需要采集文章：20，需要本地文章：5\r\n"));
    EXPECT_EQ(seenTarget, 20);
    EXPECT_EQ(run.localTarget, 5);
    // The second pass logs the same totals: they are not recomputed.
    const auto events = eventsBefore("L:never", 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), totals(20, 5)), 2);
    runner->stopWork();
    // Stopping resets both targets to 0.
    EXPECT_EQ(run.collectTarget, 0);
    EXPECT_EQ(run.localTarget, 0);
}

TEST_F(TaskRunnerTest, ALoopThatFollowsTheProfileFolderServesItsChangesFromTheNextPass) {
    dir.addSite(dir.site("a.test", 3));
    dir.addSite(dir.site("b.test", 4));
    RunContext::Settings settings{dir.runText(), "http://127.0.0.1:9", "1"};
    settings.followProfileFolder = true;
    RunContext following(log, controls, clock, settings);
    // Fills the list from the profile folder before the start, giving a.test and b.test.
    refreshSiteList(following.siteList(), following.runDir());
    std::vector<std::vector<std::string>> served;
    fake.onCollect = [&](WorkerScope& scope) {
        std::vector<std::string> names;
        for (const Text& name : scope.run.siteList().siteNames())
            if (!name.empty()) names.push_back(name);
        served.push_back(names);
    };
    // During the first countdown a site goes and a custom-article site comes.
    onWait = [this](int waits) {
        if (waits != 1) return;
        // Removes a.test's profile and adds a custom site with 10 articles, on the first wait of
        // the first countdown, after the first pass was served.
        runtest::fs::remove(dir.run() / "数据库" / "list" / "a.test.txt");
        SiteSettings c = dir.site("c.test", 10);
        c.news = false;
        dir.addSite(c);
    };
    fake.stallAt = 3;
    TaskRunner runner(following, fake.steps());
    runner.startWork();
    fake.waitStalled();
    runner.stopWork();

    using Names = std::vector<std::string>;
    EXPECT_EQ(served, (std::vector<Names>{
                          {"a.test", "b.test"}, {"b.test", "c.test"}, {"b.test", "c.test"}}));
    const auto events = eventsBefore("L:never", 1);
    std::vector<std::string> totalLines;
    for (const std::string& e : events)
        if (e.rfind("L:此次", 0) == 0) totalLines.push_back(e);
    // The first totals are 3 + 4 = 7 news and 0 local; after the change they are 4 news and 10
    // local.
    EXPECT_EQ(totalLines, (std::vector<std::string>{totals(7, 0), totals(4, 10), totals(4, 10)}));
    EXPECT_EQ(following.siteList().rowCount(), 2);
}

TEST_F(TaskRunnerTest, WatchdogRestartsAStalledLoopWithOnlyStartLocked) {
    run.setIntervalText("1");
    fake.stallAt = 1;
    fake.stallForever = true;
    auto runner = makeRunner();
    runner->startWork();
    fake.waitStalled(1);

    // The first tick only fills the odd slot, so there is nothing to compare yet and the loop is
    // left alone.
    runner->watchdogTick();  // odd slot: 1 line, even slot still 0
    EXPECT_EQ(runner->state(), RunState::Looping);
    EXPECT_EQ(run.watchdog().tickCount, 1);
    EXPECT_EQ(run.watchdog().oddSample, 1);
    const int waitsBefore = clock.wait_count();

    runner->watchdogTick();  // even slot: 1 line again: stalled
    fake.waitStalled(2);     // the new worker is running
    EXPECT_EQ(runner->state(), RunState::RestartedLoop);
    // The restart pauses through the clock, so it adds exactly one wait.
    EXPECT_EQ(clock.wait_count(), waitsBefore + 1);  // the one-second pause
    EXPECT_EQ(run.watchdog().tickCount, 0);
    EXPECT_EQ(run.watchdog().evenSample, 0);
    EXPECT_EQ(run.watchdog().oddSample, 0);
    EXPECT_EQ(run.timerIntervalMs(), kTimerStopped);  // not re-armed
    EXPECT_FALSE(controls.startEnabled());
    EXPECT_TRUE(controls.editingEnabled());
    // No generation step ran, since every collect stalls, including the restarted worker's.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"collect", "collect"}));

    runner->watchdogTick();  // the timer is stopped: nothing happens
    EXPECT_EQ(run.watchdog().tickCount, 0);
    EXPECT_EQ(runner->state(), RunState::RestartedLoop);

    // Unlike stopWork, the stop button also shows the stopped prompt.
    runner->stopButtonClicked();
    EXPECT_EQ(runner->state(), RunState::Idle);
    EXPECT_TRUE(controls.startEnabled());
    EXPECT_EQ(log.prompts(), (std::vector<Text>{g("已经停止")}));
}

TEST_F(TaskRunnerTest, WatchdogSlotsSurviveStopAndStart) {
    run.setIntervalText("1");
    fake.stallAt = 1;
    fake.stallForever = true;
    auto runner = makeRunner();
    runner->startWork();
    fake.waitStalled(1);
    runner->watchdogTick();
    // Stopping keeps the watchdog's tick count and samples.
    runner->stopWork();
    EXPECT_EQ(run.watchdog().tickCount, 1);
    EXPECT_EQ(run.watchdog().oddSample, 1);

    runner->startWork();
    fake.waitStalled(2);
    // The first tick of the new run compares with the last sample of the old one.
    runner->watchdogTick();
    fake.waitStalled(3);
    EXPECT_EQ(runner->state(), RunState::RestartedLoop);
    runner->stopWork();
}

TEST_F(TaskRunnerTest, WatchdogSampleCountsLinesWithoutBlankOnes) {
    WatchdogState state;
    // Slots alternate: tick 1 fills odd, tick 2 even, tick 3 odd. Each returns true when the new
    // count equals the other slot.
    EXPECT_TRUE(takeWatchdogSample(state, ""));  // 0 lines against the fresh even slot
    EXPECT_EQ(state.oddSample, 0);
    // Blank and whitespace-only lines are not counted, so "a" and "b" make 2, against odd's 0.
    EXPECT_FALSE(takeWatchdogSample(state, "a\r\n\r\n   \r\nb\r\n"));  // 2 lines
    EXPECT_EQ(state.evenSample, 2);
    // A count of 2 in the odd slot equals the even slot's 2, so this is a stall.
    EXPECT_TRUE(takeWatchdogSample(state, "a\r\nb\r\n\r\n"));
    EXPECT_EQ(state.tickCount, 3);
}

TEST_F(TaskRunnerTest, StopWhileIdleOnlyPrompts) {
    auto runner = makeRunner();
    runner->stopButtonClicked();
    EXPECT_EQ(log.prompts(), (std::vector<Text>{g("已经停止")}));
    EXPECT_EQ(runner->state(), RunState::Idle);
    EXPECT_TRUE(controls.startEnabled());
    // Stopping while idle neither calls a step nor writes a log line.
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(log.appended().empty());
}

TEST_F(TaskRunnerTest, StopEndsACollectionWaitingForTheNetwork) {
    testing::LoopbackServer portal([](const testing::ReceivedRequest&) {
        return testing::Reply::of(testing::Reply::Kind::Hang);
    });
    ASSERT_TRUE(portal.ok());
    dir.addSite(dir.site("net.test", 3));
    RunContext net(log, controls, clock, {dir.runText(), portal.url(), "0"});
    net.siteList().setCell(0, 1, "net.test");
    // Built without the fake steps, so collection really requests the loopback portal, which never
    // replies.
    TaskRunner runner(net);
    runner.startWork();
    ASSERT_TRUE(portal.waitForRequests(1));

    runner.stopWork();  // returns although the server never answers

    EXPECT_EQ(runner.state(), RunState::Idle);
    EXPECT_TRUE(log.prompts().empty());
    const std::vector<Text> lines = log.appended();
    // Only the collection's opening line was logged before it hung, and no prompt followed the
    // stop.
    EXPECT_EQ(lines, (std::vector<Text>{g("开始采集链接\r\n")}));
    EXPECT_EQ(net.collectTarget, 0);
}

TEST_F(TaskRunnerTest, CollectionFetchesAsManyArticlePagesAtOnceAsTheRunSays) {
    // Article pages never end (a byte every 100 ms), so every one started stays in
    // flight until the stop.
    testing::LoopbackServer portal([](const testing::ReceivedRequest& request) {
        // The index page names two listing pages; page 1 links 20 articles on this host.
        if (request.target == "/news_flash.shtml") return testing::Reply::page("var maxPage = 2;");
        if (request.target == "/news_flash_1.shtml") {
            std::string page;
            for (int i = 1; i <= 20; ++i) {
                page += "<div class='scroll_news'><a href='http://" + request.header("Host") +
                        "/a/" + std::to_string(i) + "' class='news' target=_blank>t</a></div>";
            }
            return testing::Reply::page(page);
        }
        return testing::Reply::of(testing::Reply::Kind::Drip);
    });
    ASSERT_TRUE(portal.ok());
    dir.addSite(dir.site("net.test", 10));
    RunContext net(log, controls, clock, {dir.runText(), portal.url(), "0", 3});
    EXPECT_EQ(net.connections(), 3);
    net.siteList().setCell(0, 1, "net.test");
    TaskRunner runner(net);
    runner.startWork();
    // The expected count is two listing requests plus three article pages, matching the three
    // connections.
    ASSERT_TRUE(portal.waitForRequests(2 + 3));
    runner.stopWork();
    EXPECT_EQ(portal.requestCount(), 2 + 3);
    // All three dripping article responses are dropped by the stop.
    EXPECT_TRUE(portal.waitForAbandoned(3));

    // Out of range asks are held to 1 and 64; 8 when the front end says nothing.
    const struct {
        int asked;
        int used;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {64, 64}, {65, 64}};
    for (const auto& c : cases) {
        RunContext::Settings settings;
        settings.connections = c.asked;
        EXPECT_EQ(RunContext(log, controls, clock, settings).connections(), c.used) << c.asked;
    }
    // Default settings give 8 connections.
    EXPECT_EQ(RunContext(log, controls, clock, {}).connections(), 8);
}

// A clock whose n-th wait of `length` blocks until the waiting worker is stopped.
class StallingClock : public Clock {
  public:
    StallingClock(std::chrono::milliseconds length, int n) : length_(length), n_(n) {}
    // Fake time never advances.
    std::int64_t now_ms() override { return 0; }
    // Counts only waits of exactly length_. The n-th one blocks until stop; every other wait
    // returns at once, as Stopped if stop was requested and otherwise as Elapsed.
    WaitResult wait_for(std::chrono::milliseconds d, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        if (d == length_ && ++seen_ == n_) {
            stalled_ = true;
            cv_.notify_all();
            cv_.wait(lock, stop, [] { return false; });
        }
        return stop.stop_requested() ? WaitResult::Stopped : WaitResult::Elapsed;
    }
    void waitStalled() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stalled_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::chrono::milliseconds length_;
    int n_;
    int seen_ = 0;
    bool stalled_ = false;
};

TEST_F(TaskRunnerTest, StopInTheMiddleOfAPassStoresNoRecordAndNoPage) {
    // The site starts with one stored record, which the checks below expect to find unchanged.
    dir.addSite(dir.site("mid.test", 4), 1);
    StallingClock stalling(10ms, 3);  // the third article's wait
    RunContext mid(log, controls, stalling, {dir.runText(), "http://127.0.0.1:9", "0"});
    mid.siteList().setCell(0, 1, "mid.test");
    // Standard steps with collection replaced: it puts four articles in the pool and queues their
    // titles, so generation starts from a full queue.
    RunSteps steps = standardRunSteps();
    steps.collect = [&](WorkerScope& scope) {  // the pool as a collection leaves it
        for (int i = 1; i <= 4; ++i) {
            const Text title = g("停止测试文章") + to_text(i);
            dir.poolArticle(title, g("正文，") + to_text(i));
            ArticleRow row;
            row.cells[1] = title;
            scope.run.articleQueue().addRow(row);
        }
    };
    TaskRunner runner(mid, steps);
    runner.startWork();
    stalling.waitStalled();

    runner.stopWork();

    // Nothing of the interrupted pass was stored, no prompt was shown, and the database connection
    // is closed.
    EXPECT_EQ(dir.rows("mid.test").size(), 1u);  // only the record that was there
    EXPECT_TRUE(dir.pages("mid.test", "html").empty());
    EXPECT_TRUE(dir.pages("mid.test", "list").empty());
    EXPECT_TRUE(log.prompts().empty());
    EXPECT_FALSE(mid.dbConnection().isOpen());
}

TEST_F(TaskRunnerTest, StopWhileTheFinalPromptIsOpenDoesNotWaitForIt) {
    log.blockPrompts = true;
    run.setIntervalText("0");
    auto runner = makeRunner();
    runner->startWork();
    log.waitForOpenPrompts(1);
    // The worker is blocked inside show_prompt, still in its single run.
    EXPECT_EQ(runner->state(), RunState::SingleRun);

    runner->stopWork();  // the operator has not answered

    EXPECT_EQ(runner->state(), RunState::Idle);
    EXPECT_TRUE(controls.startEnabled());
    // Lets the thread still blocked in show_prompt return before the log is destroyed.
    log.releasePrompts();
}

TEST_F(TaskRunnerTest, WatchdogTickDuringTheFinalPromptRestartsWithoutDeadlock) {
    // Start arms the watchdog with "1"; the box reads "0" by the time the worker
    // looks, so the run is a single one with the timer armed.
    log.blockPrompts = true;
    run.setIntervalText("1");
    // The hook runs on the worker's first clear, after the start has already armed the timer.
    log.onFirstClear = [this] { run.setIntervalText("0"); };
    auto runner = makeRunner();
    runner->startWork();
    log.waitForOpenPrompts(1);
    EXPECT_EQ(run.timerIntervalMs(), kWatchdogIntervalMs);

    // The log does not change while the prompt blocks, so the second tick finds equal samples and
    // restarts the worker.
    runner->watchdogTick();
    runner->watchdogTick();     // the log did not grow while the box was open
    log.waitForOpenPrompts(2);  // the restarted worker made its single run too
    // The restarted worker again sees "0", does its own single run and opens a second prompt.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"collect", "custom", "collect", "custom"}));

    runner->stopWork();
    EXPECT_EQ(runner->state(), RunState::Idle);
    log.releasePrompts();
}

TEST_F(TaskRunnerTest, WatchdogTimerTicksAtTheIntervalUntilStopped) {
    int ticks = 0;
    std::mutex mutex;
    std::condition_variable done;
    WatchdogTimer timer(run, [&] {
        std::lock_guard lock(mutex);
        // Stops the timer from inside its own callback; the listener passes the change on to
        // intervalChanged.
        if (++ticks == 3) run.setTimerInterval(kTimerStopped);
        done.notify_all();
    });
    run.setTimerListener([&](int ms) { timer.intervalChanged(ms); });
    run.setTimerInterval(kWatchdogIntervalMs);
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return ticks == 3; });
    }
    EXPECT_EQ(timer.ticks(), 3);
    // Waits go through the fake clock, so three ticks add at least three intervals to the time
    // waited.
    EXPECT_GE(clock.total_waited(), 3 * std::chrono::milliseconds(kWatchdogIntervalMs));
    // The listener refers to timer, which goes out of scope first, so it is cleared before then.
    run.setTimerListener({});
}

}  // namespace
}  // namespace qm
