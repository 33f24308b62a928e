// The headless front end: runs the task engine without a window, for servers and for
// the end-to-end tests.
//
//     quillmoor --headless [--run-dir DIR] [--portal URL] [--interval MINUTES]
//                          [--connections N] [--site-index] [--no-pauses] [--report FILE]
//
// The site list is the profile folder's listing (as the window's grid is filled),
// the interval is what the interval box would hold (default "60"; 0 or less gives a
// single run). A loop lists the profile folder again before every pass and totals the
// sites anew, so sites that the site commands add, change or remove while it runs are
// served from the next pass on. --connections is how many article pages are fetched
// at once (1 to 64, default 8; the result is the same for any number). --site-index
// writes sitemap.xml, robots.txt and feed.xml for every site served. --no-pauses skips
// the settle pauses (the second after opening a site database, 10 ms per article, the
// pauses around the pool's reset); the countdown between passes stays. --report FILE
// replaces FILE whole after every pass with the pass's JSON account
// (app/pass_report_file.h); a report that cannot be written is a notice on standard
// error, and the run goes on. Run-log lines go to standard output as UTF-8, one line
// each; prompts and messages go to standard error and never wait. A closed output ends
// nothing: the run goes on and writes no more to it.
//
// Exit status: 0 when a single run finished ("任务完成") or a signal (SIGINT, SIGTERM,
// SIGHUP) stopped the run ("已经停止"); 3 when a single run finished but reported
// failures (writes, saves, removals, a pool that could not be emptied); 1 when another
// Quillmoor serves the run directory (one line naming it, nothing touched); 2 for bad
// arguments or a missing run directory (one line). A loop runs until it is signalled,
// through watchdog restarts.
//
// runHeadless owns every thread it starts and returns only after they have ended.
#pragma once

#include <cstdio>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/run/run_options.h"
#include "foundation/clock.h"

namespace qm {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailures = 3;

// True when the arguments ask for the headless runner.
bool wantsHeadless(int argc, char** argv);

// The options of a headless command line (app/run_command_line.h), or nothing with
// error naming the problem. Defaults: the run directory from QUILLMOOR_RUN_DIR or the
// executable's folder, the portal from QUILLMOOR_PORTAL or the built-in address.
std::optional<RunOptions> parseHeadlessOptions(int argc, char** argv, std::string& error);

// Runs the engine headless; returns the exit status.
int runHeadless(int argc, char** argv);

// What runHeadless runs with; tests put a fake clock, files and a stop of their own in.
struct HeadlessEnvironment {
    Clock& clock;
    std::FILE* out;  // run-log lines
    std::FILE* err;  // prompts, messages and notices
    // Ends the run as a signal does (tests); the process's signals are taken only when
    // takeSignals is set.
    std::stop_token stop;
    bool takeSignals = false;
};

// The run itself, after the options are read: locks the run directory, runs the task
// engine (following the profile folder, whatever options.followProfileFolder says)
// and returns the exit status.
int runHeadlessWith(const RunOptions& options, HeadlessEnvironment& env);

}  // namespace qm
