// quillmoor: the headless runner (--headless) and the site editor on the command line
// ("site"); --version and --help. It links no toolkit, so the service starts with few
// libraries to load. Anything else asks for the window: the program execs
// quillmoor-window from its own folder with the same arguments when a display is set
// and the window is installed, and says in one line what to run instead otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/headless_runner.h"
#include "app/program_usage.h"
#include "app/site_commands.h"
#include "app/stop_signals.h"

namespace {

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

// Replaces this process with the window program beside the executable; returns the
// exit status only when that cannot be done.
int execWindow(char** argv) {
    if (!qm::displayAvailable()) {
        std::fputs(qm::kNoDisplayMessage, stderr);
        return qm::kExitUsage;
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path window = self.parent_path() / "quillmoor-window";
    if (ec || access(window.c_str(), X_OK) != 0) {
        std::fputs(qm::kNoWindowMessage, stderr);
        return qm::kExitUsage;
    }
    execv(window.c_str(), argv);
    std::fprintf(stderr, "quillmoor: cannot start %s: %s\n", window.c_str(), std::strerror(errno));
    return qm::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    qm::blockStopSignals();
    qm::adoptBuiltInRunDirectory();
    if (argc >= 2 && std::strcmp(argv[1], "site") == 0) return qm::runSiteCommand(argc, argv);
    if (hasArgument(argc, argv, "--version")) {
        qm::printVersion(stdout);
        return qm::kExitOk;
    }
    if (qm::wantsHeadless(argc, argv)) return qm::runHeadless(argc, argv);
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        qm::printProgramUsage(stdout);
        return qm::kExitOk;
    }
    return execWindow(argv);
}
