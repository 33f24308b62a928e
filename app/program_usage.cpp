/*
 * Prints the version and the usage texts, whose option lines come from the option table of the run
 * command line, and reads the environment for the built-in run directory and for a display. The
 * build may define QUILLMOOR_VERSION and QUILLMOOR_DEFAULT_RUN_DIR; without them the version reads
 * "unknown" and no run directory is built in.
 */
#include "app/program_usage.h"

#include <cstdlib>

#include "app/run_command_line.h"

#ifndef QUILLMOOR_VERSION
#define QUILLMOOR_VERSION "unknown"
#endif
#ifndef QUILLMOOR_DEFAULT_RUN_DIR
#define QUILLMOOR_DEFAULT_RUN_DIR ""
#endif

namespace qm {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so DISPLAY="" is no display, and QUILLMOOR_RUN_DIR="" is
    // replaced by the built-in folder.
    return value != nullptr && *value != '\0';
}

}  // namespace

const char kNoDisplayMessage[] =
    "quillmoor: the window needs a display; without one, run passes with "
    "`quillmoor --headless` and manage sites with `quillmoor site` (see quillmoor --help)\n";

const char kNoWindowMessage[] =
    "quillmoor: the window is not installed (package quillmoor-window); run passes with "
    "`quillmoor --headless` and manage sites with `quillmoor site` (see quillmoor --help)\n";

void printVersion(std::FILE* out) {
    // The version is joined to the literal at compile time, giving e.g. "quillmoor unknown".
    std::fputs("quillmoor " QUILLMOOR_VERSION "\n", out);
}

void printProgramUsage(std::FILE* out) {
    printRunUsageLine(RunFrontEnd::Window, "quillmoor", out);
    // The first line is the description of the window usage printed just above it, indented to sit
    // under it.
    std::fputs(
        "                                                  the window (needs a display)\n"
        "       quillmoor --headless [options]             passes without a window\n"
        "       quillmoor site COMMAND [options]           list, show, add, set or remove sites\n"
        "       quillmoor --version | --help\n",
        out);
    printRunOptionLines(RunFrontEnd::Window, out);
    std::fputs("Options: quillmoor --headless --help, quillmoor site --help; man quillmoor.\n",
               out);
}

void printHeadlessUsage(std::FILE* out) {
    printRunUsageLine(RunFrontEnd::Headless, "quillmoor --headless", out);
    printRunOptionLines(RunFrontEnd::Headless, out);
    std::fputs(
        "Exit status: 0 done or stopped by SIGINT, SIGTERM or SIGHUP; 1 the run directory is\n"
        "in use by another Quillmoor; 2 bad arguments; 3 a single run reported failures.\n",
        out);
}

void printRunDirOption(std::FILE* out) {
    printRunOptionLine("--run-dir", out);
}

const char* builtInRunDirectory() {
    return QUILLMOOR_DEFAULT_RUN_DIR;
}

void adoptBuiltInRunDirectory() {
    // Overwriting is allowed here only because the variable was checked to be unset or empty.
    if (*builtInRunDirectory() != '\0' && !isSet("QUILLMOOR_RUN_DIR"))
        setenv("QUILLMOOR_RUN_DIR", builtInRunDirectory(), 1);
}

bool displayAvailable() {
    // Any one of the three is enough.
    return isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

}  // namespace qm
