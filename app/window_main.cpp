// quillmoor-window: the window (`quillmoor` execs it when asked for the window);
// --version and --help answer without a display.
#include <cstdio>
#include <cstring>

#include "app/headless_runner.h"
#include "app/program_usage.h"
#include "app/run_window.h"
#include "app/stop_signals.h"

namespace {

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken by the window's signal watcher, which closes the window as its close
    // button does (run_window.h).
    qm::blockStopSignals();
    qm::adoptBuiltInRunDirectory();
    if (hasArgument(argc, argv, "--version")) {
        qm::printVersion(stdout);
        return qm::kExitOk;
    }
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        qm::printProgramUsage(stdout);
        return qm::kExitOk;
    }
    // Qt would abort without a display; say what to run instead.
    if (!qm::displayAvailable()) {
        std::fputs(qm::kNoDisplayMessage, stderr);
        return qm::kExitUsage;
    }
    return qm::runWindow(argc, argv);
}
