// Running the web-server administration tool as a stoppable child process.
//
// runToolToFile starts argv[0] (searched on PATH when it holds no "/") with an argument
// vector, never a shell, in a process group of its own, with its standard output
// truncated into outPath (mode 0644), standard input and standard error inherited, the
// signal mask emptied and SIGTERM, SIGINT, SIGHUP and SIGPIPE at their defaults (so a
// caller that blocks or ignores them does not pass that on). It waits until the tool
// ends.
//
// When stop is requested while the tool runs, the whole group gets SIGTERM: the tool
// and whatever it is waiting for end, and the tool undoes its unfinished work (see
// rundir/tools/iisweb). A group still running grace later gets SIGKILL. The result
// says whether the stop was acted on; the tool's output decides what it did.
//
// Any thread; the caller's thread blocks until the tool has ended and been reaped.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

namespace qm {

struct ToolExit {
    // 0-255, 128 + the signal number when a signal ended the tool, -1 when argv is
    // empty, the tool could not be started, or the stop came before the start.
    int status = -1;
    bool stopped = false;  // a stop request reached the tool (or came before it started)
};

ToolExit runToolToFile(const std::vector<std::string>& argv, const std::string& outPath,
                       std::stop_token stop, std::chrono::milliseconds grace);

}  // namespace qm
