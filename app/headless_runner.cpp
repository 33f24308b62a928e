#include "app/headless_runner.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/headless_log.h"
#include "app/pass_report_file.h"
#include "app/program_usage.h"
#include "app/run_command_line.h"
#include "app/stop_signals.h"
#include "engine/profile/site_list.h"
#include "engine/run/run_context.h"
#include "engine/task/task_runner.h"
#include "engine/task/watchdog.h"
#include "foundation/gbk_codec.h"
#include "foundation/run_dir_lock.h"

namespace qm {

bool wantsHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

std::optional<RunOptions> parseHeadlessOptions(int argc, char** argv, std::string& error) {
    return parseRunOptions(RunFrontEnd::Headless, std::vector<std::string>(argv + 1, argv + argc),
                           error);
}

int runHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHeadlessUsage(stdout);
            return kExitOk;
        }
    }
    // Dates follow the operator's locale for the 12- or 24-hour clock, as in the window
    // (Qt sets the locale there); numbers and texts stay locale-independent.
    std::setlocale(LC_TIME, "");
    std::string error;
    const std::optional<RunOptions> options = parseHeadlessOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "quillmoor: %s\n", error.c_str());
        return kExitUsage;
    }

    // Signals are taken by one thread only; block them before any thread starts so
    // every thread inherits the mask. A reader that goes away (a closed pipe) must not
    // end the run: writes to it fail instead, and the log stops writing there.
    prepareCommandLineSignals();
    // Code that asks for the run directory itself finds the same one.
    setenv("QUILLMOOR_RUN_DIR", gbk_to_utf8(options->runDir).c_str(), 1);

    HeadlessEnvironment env{system_clock(), stdout, stderr, {}, true};
    return runHeadlessWith(*options, env);
}

int runHeadlessWith(const RunOptions& options, HeadlessEnvironment& env) {
    const std::string runDir = gbk_to_utf8(options.runDir);
    long holder = 0;
    int lockError = 0;
    const std::optional<RunDirLock> lock = RunDirLock::acquire(runDir, holder, lockError);
    if (!lock) {
        if (const std::string refusal = lockFileRefusal(runDir, lockError); !refusal.empty())
            std::fprintf(env.err, "quillmoor: %s\n", refusal.c_str());
        else if (lockError != 0)
            std::fprintf(env.err, "quillmoor: cannot lock the run directory %s: %s\n",
                         runDir.c_str(), std::strerror(lockError));
        else if (holder > 0)
            std::fprintf(env.err,
                         "quillmoor: the run directory %s is in use by another Quillmoor "
                         "(process %ld)\n",
                         runDir.c_str(), holder);
        else
            std::fprintf(env.err,
                         "quillmoor: the run directory %s is in use by another Quillmoor\n",
                         runDir.c_str());
        std::fflush(env.err);
        return kExitRefused;
    }

    HeadlessLog log(env.out, env.err);
    RecordingRunControls controls;
    // The sites may change while a loop runs (the site commands): each pass serves the
    // profile folder as it is then.
    RunOptions following = options;
    following.followProfileFolder = true;
    RunContext run(log, controls, env.clock, std::move(following));
    refreshSiteList(run.siteList(), run.runDir());
    if (!options.reportFile.empty()) {
        run.passReport().setListener(
            [&log, file = gbk_to_utf8(options.reportFile)](const PassRecord& pass) {
                if (const int error = writePassReport(file, pass); error != 0)
                    log.notice("quillmoor: cannot write the report " + file + ": " +
                               std::generic_category().message(error));
            });
    }

    TaskRunner runner(run);
    bool stopped = false;
    {
        WatchdogTimer timer(run, [&runner, &log] {
            const RunState before = runner.state();
            runner.watchdogTick();
            if (before != RunState::RestartedLoop && runner.state() == RunState::RestartedLoop)
                log.notice(
                    "quillmoor: the run log did not grow between two watchdog ticks; the run "
                    "was restarted");
        });
        run.setTimerListener([&timer](int ms) { timer.intervalChanged(ms); });
        {
            // The run starts before the stop is watched for: a stop taken while the
            // runner is still idle would be lost, and the run would then go on without
            // anyone left to stop it. A signal that comes earlier stays pending (it is
            // blocked) until the stop thread takes it.
            runner.startWork();
            const StopSignalWatcher stops(
                [&] {
                    stopped = true;
                    runner.stopButtonClicked();
                },
                {env.takeSignals, env.stop, StopSignalWatcher::Calls::Once});
            runner.waitUntilIdle({});
        }  // the stop thread has ended: nothing calls the runner from outside now
        run.setTimerListener({});
    }
    run.passReport().setListener({});
    std::fflush(env.out);
    if (!stopped && run.failures.load() > 0) return kExitFailures;
    return kExitOk;
}

}  // namespace qm
