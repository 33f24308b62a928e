#include "app/program_usage.h"

#include <cstdlib>

#ifndef QUILLMOOR_VERSION
#define QUILLMOOR_VERSION "unknown"
#endif

namespace qm {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

const char kNoDisplayMessage[] =
    "quillmoor: the window needs a display; without one, run passes with "
    "`quillmoor --headless` and manage sites with `quillmoor site` (see quillmoor --help)\n";

void printVersion(std::FILE* out) {
    std::fputs("quillmoor " QUILLMOOR_VERSION "\n", out);
}

void printProgramUsage(std::FILE* out) {
    std::fputs(
        "usage: quillmoor [--run-dir DIR] [--portal URL]   the window (needs a display)\n"
        "       quillmoor --headless [options]             passes without a window\n"
        "       quillmoor site COMMAND [options]           list, show, add, set or remove sites\n"
        "       quillmoor --version | --help\n"
        "Options: quillmoor --headless --help, quillmoor site --help.\n",
        out);
}

bool displayAvailable() {
    return isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

}  // namespace qm
