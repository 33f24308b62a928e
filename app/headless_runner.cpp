#include "app/headless_runner.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/headless_log.h"
#include "app/pass_report_file.h"
#include "app/program_usage.h"
#include "app/run_dir_option.h"
#include "engine/profile/site_list.h"
#include "engine/run/run_context.h"
#include "engine/task/task_runner.h"
#include "engine/task/watchdog.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"
#include "foundation/run_dir_lock.h"

namespace qm {
namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A number of minutes as the interval box would read it: an optional sign and at
// least one digit at the start.
bool looksLikeMinutes(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// A number of connections: plain decimal digits, 1 to kMaxConnections.
bool readConnections(const std::string& text, int& out) {
    if (text.empty() || text.size() > 3) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    out = std::stoi(text);
    return out >= 1 && out <= kMaxConnections;
}

std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The signals that stop a run.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits for a stop signal (blocked in every thread) when takeSignals is set, or for
// external, and hands it to onStop; ends when done is requested.
void waitForStop(std::stop_token done, std::stop_token external, bool takeSignals,
                 const std::function<void()>& onStop) {
    const sigset_t set = stopSignals();
    const timespec poll{0, 200 * 1000 * 1000};
    while (!done.stop_requested()) {
        if (external.stop_requested()) {
            onStop();
            return;
        }
        if (takeSignals) {
            if (sigtimedwait(&set, nullptr, &poll) > 0) {
                onStop();
                return;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

}  // namespace

bool wantsHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

std::optional<HeadlessOptions> parseHeadlessOptions(int argc, char** argv, std::string& error) {
    HeadlessOptions options;
    if (const char* portal = std::getenv("QUILLMOOR_PORTAL"); portal && *portal)
        options.portal = portal;
    else
        options.portal = gbk_to_utf8(kDefaultPortalUrl);

    std::string connections = std::to_string(options.connections);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") continue;
        if (arg == "--site-index") {
            options.siteIndex = true;
            continue;
        }
        if (arg == "--no-pauses") {
            options.noPauses = true;
            continue;
        }
        std::string* target = nullptr;
        if (arg == "--run-dir")
            target = &options.runDir;
        else if (arg == "--portal")
            target = &options.portal;
        else if (arg == "--interval")
            target = &options.interval;
        else if (arg == "--connections")
            target = &connections;
        else if (arg == "--report")
            target = &options.reportFile;
        if (!target) {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        *target = argv[++i];
    }

    const std::optional<std::string> runDir = resolveRunDirectory(options.runDir, error);
    if (!runDir) return std::nullopt;
    options.runDir = *runDir;
    options.portal = withoutTrailingSlashes(options.portal);
    if (!startsWith(options.portal, "http://") && !startsWith(options.portal, "https://")) {
        error = "portal must be an http:// or https:// address: " + options.portal;
        return std::nullopt;
    }
    if (!looksLikeMinutes(options.interval)) {
        error = "interval must be a number of minutes: " + options.interval;
        return std::nullopt;
    }
    if (!readConnections(connections, options.connections)) {
        error = "connections must be a number from 1 to 64: " + connections;
        return std::nullopt;
    }
    if (!options.reportFile.empty()) {
        std::error_code ec;
        const std::filesystem::path report = std::filesystem::absolute(options.reportFile, ec);
        // The file is written through the GBK path layer: its name must survive it.
        if (ec || report.filename().empty() ||
            gbk_to_utf8(utf8_to_gbk(report.string())) != report.string()) {
            error = "report file name cannot be used: " + options.reportFile;
            return std::nullopt;
        }
        options.reportFile = report.lexically_normal().string();
    }
    return options;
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
    const std::optional<HeadlessOptions> options = parseHeadlessOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "quillmoor: %s\n", error.c_str());
        return kExitUsage;
    }

    // Signals are taken by one thread only; block them before any thread starts so
    // every thread inherits the mask. A reader that goes away (a closed pipe) must not
    // end the run: writes to it fail instead, and the log stops writing there.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Code that asks for the run directory itself finds the same one.
    setenv("QUILLMOOR_RUN_DIR", options->runDir.c_str(), 1);

    HeadlessEnvironment env{system_clock(), stdout, stderr, {}, true};
    return runHeadlessWith(*options, env);
}

int runHeadlessWith(const HeadlessOptions& options, HeadlessEnvironment& env) {
    long holder = 0;
    int lockError = 0;
    const std::optional<RunDirLock> lock = RunDirLock::acquire(options.runDir, holder, lockError);
    if (!lock) {
        if (const std::string refusal = lockFileRefusal(options.runDir, lockError);
            !refusal.empty())
            std::fprintf(env.err, "quillmoor: %s\n", refusal.c_str());
        else if (lockError != 0)
            std::fprintf(env.err, "quillmoor: cannot lock the run directory %s: %s\n",
                         options.runDir.c_str(), std::strerror(lockError));
        else if (holder > 0)
            std::fprintf(env.err,
                         "quillmoor: the run directory %s is in use by another Quillmoor "
                         "(process %ld)\n",
                         options.runDir.c_str(), holder);
        else
            std::fprintf(env.err,
                         "quillmoor: the run directory %s is in use by another Quillmoor\n",
                         options.runDir.c_str());
        std::fflush(env.err);
        return kExitRefused;
    }

    HeadlessLog log(env.out, env.err);
    RecordingRunControls controls;
    RunContext run(
        log, controls, env.clock,
        {utf8_to_gbk(options.runDir), utf8_to_gbk(options.portal), utf8_to_gbk(options.interval),
         options.connections, options.siteIndex, options.noPauses, /*followProfileFolder=*/true});
    refreshSiteList(run.siteList(), run.runDir());
    if (!options.reportFile.empty()) {
        run.passReport().setListener([&log, file = options.reportFile](const PassRecord& pass) {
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
            std::jthread stopThread([&](std::stop_token done) {
                waitForStop(done, env.stop, env.takeSignals, [&] {
                    stopped = true;
                    runner.stopButtonClicked();
                });
            });
            runner.waitUntilIdle({});
            stopThread.request_stop();
        }  // the stop thread has ended: nothing calls the runner from outside now
        run.setTimerListener({});
    }
    run.passReport().setListener({});
    std::fflush(env.out);
    if (!stopped && run.failures.load() > 0) return kExitFailures;
    return kExitOk;
}

}  // namespace qm
