// quillmoor: the window; with --headless the engine without one; with "site" the site
// editor on the command line. --version and --help never need a display.
#include <cstdio>
#include <cstring>

#include "app/headless_runner.h"
#include "app/program_usage.h"
#include "app/site_commands.h"

#if defined(QUILLMOOR_HAVE_UI) && __has_include("site/ui/run_window.h")
#include "site/ui/run_window.h"  // declares qm::runWindow
#define QUILLMOOR_WINDOW 1
#endif

namespace {

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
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
#ifdef QUILLMOOR_WINDOW
    // Qt would abort without a display; say what to run instead.
    if (!qm::displayAvailable()) {
        std::fputs(qm::kNoDisplayMessage, stderr);
        return qm::kExitUsage;
    }
    return qm::runWindow(argc, argv);
#else
    std::fputs(
        "quillmoor: this build has no window; run passes with `quillmoor --headless` and "
        "manage sites with `quillmoor site` (see quillmoor --help)\n",
        stderr);
    return qm::kExitUsage;
#endif
}
