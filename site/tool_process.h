// Running the web-server administration tool as a stoppable child process.
//
// runToolToFile starts argv[0] (searched on PATH when it holds no "/") with an argument
// vector, never a shell, in a process group of its own, with its standard output in the
// file outPath, standard input and standard error inherited, the signal mask emptied
// and SIGTERM, SIGINT, SIGHUP and SIGPIPE at their defaults (so a caller that blocks or
// ignores them does not pass that on). It waits until the tool ends, then reads the
// output back and removes the file.
//
// The output file lies in a folder others may write to (the run directory), so it is
// never opened through a name someone planted: whatever is at outPath is unlinked (a
// link goes, what it points to stays untouched) and the file is created new
// (foundation/safe_files.h, mode 0644). The output is read back from that same open
// file, not by name, and the name is removed only while it still names that file.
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
    // empty, the output file could not be made, the tool could not be started, or the
    // stop came before the start.
    int status = -1;
    bool stopped = false;  // a stop request reached the tool (or came before it started)
    // With status -1: the system's error number of what failed (0 when none applies).
    int error = 0;
    bool outputFailed = false;  // that failure was the output file's
    std::string output;         // what the tool wrote to its standard output
};

ToolExit runToolToFile(const std::vector<std::string>& argv, const std::string& outPath,
                       std::stop_token stop, std::chrono::milliseconds grace);

}  // namespace qm
