/*
 * Drives the task worker. startWork, a watchdog restart and the destructor each start or end one
 * jthread under controlMutex_. The worker runs a pass's steps (rebuild requests, collection, news
 * generation, custom generation), either once or in a loop with a minute countdown between passes.
 * stopLocked joins the worker and returns the run's controls, counters, timer and database to
 * their stopped state; a single run that ends without a stop does the same finishing itself.
 * stateMutex_ and idle_ publish live_, restarted_, single_ and restarting_ to state() and
 * waitUntilIdle.
 */
#include "engine/task/task_runner.h"

#include "collect/collection/link_collector.h"
#include "engine/profile/site_profile.h"
#include "engine/task/rebuild_requests.h"
#include "engine/task/watchdog.h"
#include "foundation/failure_text.h"
#include "foundation/gbk_literals.h"

namespace qm {
namespace {

constexpr std::chrono::milliseconds kSecond{1000};
constexpr int kSecondsPerMinute = 60;

// The worker's log during collection, which also hands every failure line the
// collection reports ("错误提示：...", each one also counted in the run's failures) to
// the pass report.
class CollectionFailureTap : public RunLogPort {
  public:
    CollectionFailureTap(RunLogPort& target, PassReport& report)
        : target_(target), report_(report) {}
    void append_log(const Text& text) override {
        // A failure line goes to the pass report first and is still logged unchanged; every other
        // call passes straight to the target.
        if (is_failure_line(text)) report_.collectionFailure(text);
        target_.append_log(text);
    }
    void clear_log() override { target_.clear_log(); }
    Text read_log() override { return target_.read_log(); }
    void show_prompt(const Text& text) override { target_.show_prompt(text); }
    int show_message(const Text& text, int style, const Text& title) override {
        return target_.show_message(text, style, title);
    }

  private:
    RunLogPort& target_;
    PassReport& report_;
};

void collectStep(WorkerScope& scope) {
    RunContext& run = scope.run;
    // The tap wraps scope.log, the worker's gated log, so prompts from collection still go through
    // the gate with the worker's stop token.
    CollectionFailureTap log(scope.log, run.passReport());
    CollectContext ctx{log,          run.articleQueue(), run.collectTarget, run.collectedCount,
                       run.runDir(), run.portalUrl(),    run.clock(),       scope.stop,
                       &run.failures};
    ctx.connections = run.connections();
    ctx.noPauses = run.noPauses();
    collectNews(ctx);
    // collectNews fills ctx.linksFound; the figures are read only after it returns.
    run.passReport().collectionFigures(ctx.linksFound, run.collectedCount.load());
}

// Sums 生成数量 over the listed sites into the two targets. The keys are read from
// the whole file text; a missing profile contributes nothing.
void totalTargets(RunContext& run) {
    for (const Text& name : run.siteList().siteNames()) {
        if (name.empty()) continue;
        const Text text = to_text(read_file(profilePath(run.runDir(), name)));
        // Targets are added to, never reset here, so callers zero them first. Example: site A with
        // 生成数量 10 and news on, site B with 5 and custom on gives collectTarget 10 and localTarget
        // 5. A site with both keys on adds its count to both targets.
        const int count = to_int(profileValueIn(text, profile_key::kGenerateCount));
        if (profileValueIn(text, profile_key::kNews) == kTextTrue) run.collectTarget += count;
        if (profileValueIn(text, profile_key::kCustom) == kTextTrue) run.localTarget += count;
    }
}

}  // namespace

RunSteps standardRunSteps() {
    return RunSteps{collectStep,
                    [](WorkerScope& scope, GenerationMode mode) { runGenerationPass(scope, mode); },
                    [](WorkerScope& scope) { runRebuildRequests(scope); }};
}

TaskRunner::TaskRunner(RunContext& run, RunSteps steps)
    : run_(run), steps_(std::move(steps)), gate_(run.log()) {}

TaskRunner::~TaskRunner() {
    // The stop of lifetime_ is requested before controlMutex_ is taken, because a watchdog tick in
    // its one-second pause holds that lock; the pause then ends early and the tick launches no new
    // worker.
    lifetime_.request_stop();
    std::lock_guard lock(controlMutex_);
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    // The database is closed only after the worker has been joined.
    run_.closeDatabase();
}

void TaskRunner::startWork() {
    std::lock_guard lock(controlMutex_);
    // Any running worker is stopped and joined first, so at most one worker exists.
    stopLocked();
    run_.controls().lockRunControls();
    // The watchdog timer runs only for a looping run (interval of one minute or more).
    if (run_.intervalMinutes() >= 1) run_.setTimerInterval(kWatchdogIntervalMs);
    run_.resetCounters();
    run_.failures = 0;
    launchWorker(false);
}

void TaskRunner::stopWork() {
    std::lock_guard lock(controlMutex_);
    stopLocked();
}

void TaskRunner::stopButtonClicked() {
    stopWork();
    run_.log().show_prompt(QM_GBK("已经停止"));
}

void TaskRunner::watchdogTick() {
    std::lock_guard lock(controlMutex_);
    // A tick that was already on its way when the timer stopped.
    if (run_.timerIntervalMs() == kTimerStopped) return;
    WatchdogState& dog = run_.watchdog();
    // A sample that does not call for a restart ends the tick here.
    if (!takeWatchdogSample(dog, run_.log().read_log())) return;
    // The run goes on through the restart: whoever waits for the end of the run
    // (waitUntilIdle) must not take the stop in between for it.
    setRestarting(true);
    stopLocked();
    dog = WatchdogState{};
    // controlMutex_ stays held through the pause, so startWork and stopWork wait for the restart
    // to finish.
    run_.clock().wait_for(kSecond, lifetime_.get_token());
    if (!lifetime_.stop_requested()) {
        run_.controls().lockStartOnly();
        // Launched as restarted, so state() reports RestartedLoop until the worker ends.
        launchWorker(true);
    }
    setRestarting(false);
}

void TaskRunner::setRestarting(bool restarting) {
    {
        std::lock_guard lock(stateMutex_);
        restarting_ = restarting;
    }
    // Wakes waitUntilIdle so it re-checks its condition.
    idle_.notify_all();
}

RunState TaskRunner::state() const {
    std::lock_guard lock(stateMutex_);
    if (!live_) return RunState::Idle;
    if (restarted_) return RunState::RestartedLoop;
    return single_ ? RunState::SingleRun : RunState::Looping;
}

bool TaskRunner::waitUntilIdle(std::stop_token stop) {
    std::unique_lock lock(stateMutex_);
    // The wait ends when the run is idle and not restarting, or when stop is requested; the return
    // value tells which.
    idle_.wait(lock, stop, [&] { return !live_ && !restarting_; });
    return !live_ && !restarting_;
}

void TaskRunner::stopLocked() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    // Marked idle only after the join, so a waiter never sees Idle while the worker still runs.
    workerEnded();
    run_.controls().unlockRunControls();
    run_.resetCounters();
    run_.setTimerInterval(kTimerStopped);
    run_.closeDatabase();
}

void TaskRunner::launchWorker(bool restarted) {
    {
        std::lock_guard lock(stateMutex_);
        live_ = true;
        restarted_ = restarted;
        // A first guess for state() before the worker starts; runTasks sets single_ again from its
        // own reading of the interval.
        single_ = run_.intervalMinutes() <= 0;
    }
    worker_ = std::jthread([this](std::stop_token stop) { runTasks(stop); });
}

void TaskRunner::workerEnded() {
    {
        std::lock_guard lock(stateMutex_);
        live_ = false;
        restarted_ = false;
    }
    idle_.notify_all();
}

void TaskRunner::runTasks(std::stop_token stop) {
    init_components();
    WorkerLog log(run_.log(), gate_, stop);
    WorkerScope scope{run_, log, stop};
    // Zeroed because totalTargets only adds.
    run_.collectTarget = 0;
    run_.localTarget = 0;
    log.clear_log();
    totalTargets(run_);
    const bool single = run_.intervalMinutes() <= 0;
    {
        std::lock_guard lock(stateMutex_);
        single_ = single;
    }
    if (stop.stop_requested()) return;
    if (single)
        singleRun(scope);
    else
        loopPasses(scope);
}

bool TaskRunner::collectAndGenerate(WorkerScope& scope) {
    run_.passReport().beginPass(run_.collectTarget.load(), run_.localTarget.load());
    // The rebuild step is optional; an empty one is skipped.
    if (steps_.rebuild) {
        steps_.rebuild(scope);
        if (scope.stop.stop_requested()) return false;
    }
    steps_.collect(scope);
    if (scope.stop.stop_requested()) return false;
    // News generation runs only when collection queued at least one article; custom generation
    // always runs.
    if (run_.articleQueue().rowCount() >= 1) steps_.generate(scope, GenerationMode::News);
    if (scope.stop.stop_requested()) return false;
    steps_.generate(scope, GenerationMode::Custom);
    if (scope.stop.stop_requested()) return false;
    // endPass is reached only by a pass that was not stopped.
    run_.passReport().endPass();
    return true;
}

void TaskRunner::singleRun(WorkerScope& scope) {
    if (!collectAndGenerate(scope)) return;
    scope.log.show_prompt(QM_GBK("任务完成"));
    // A stop that ended the wait for the prompt does the finishing itself.
    if (scope.stop.stop_requested()) return;
    run_.controls().unlockRunControls();
    run_.resetCounters();
    run_.setTimerInterval(kTimerStopped);
    run_.closeDatabase();
    release_components();
    // Marked idle last, after the finishing above, so waitUntilIdle returns only once the run is
    // fully stopped.
    workerEnded();
}

void TaskRunner::loopPasses(WorkerScope& scope) {
    for (;;) {
        scope.log.clear_log();
        // Counted afresh for each pass.
        run_.collectedCount = 0;
        if (run_.followsProfileFolder()) {
            // Sites added, changed or removed since the last pass are served from this
            // one on.
            followProfileFolder(run_.siteList(), run_.runDir());
            run_.collectTarget = 0;
            run_.localTarget = 0;
            totalTargets(run_);
        }
        scope.log.append_log(QM_GBK("此次任务需要采集文章：") + to_text(run_.collectTarget.load()) +
                             QM_GBK("，需要本地文章：") + to_text(run_.localTarget.load()) +
                             "\r\n");
        if (!collectAndGenerate(scope)) return;

        // Example: an interval of 3 logs 3, 2 and 1 before the next pass. The count of minutes is
        // fixed here, while the shown value is read again each minute.
        const int minutes = run_.intervalMinutes();
        for (int m = 1; m <= minutes; ++m) {
            // 64-bit: an edited box may hold any int, and V - m + 1 must not overflow.
            const long long shown = static_cast<long long>(run_.intervalMinutes()) - m + 1;
            scope.log.append_log(QM_GBK("循环倒计时：") + std::to_string(shown) + QM_GBK(" 分") +
                                 "\r\n");
            for (int s = 0; s < kSecondsPerMinute; ++s)
                if (run_.clock().wait_for(kSecond, scope.stop) == WaitResult::Stopped) return;
        }
    }
}

}  // namespace qm
