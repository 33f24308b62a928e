#include "app/program_usage.h"

#include <cstdlib>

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
    std::fputs("quillmoor " QUILLMOOR_VERSION "\n", out);
}

void printProgramUsage(std::FILE* out) {
    std::fputs(
        "usage: quillmoor [--run-dir DIR] [--portal URL] [--site-index]\n"
        "                                                  the window (needs a display)\n"
        "       quillmoor --headless [options]             passes without a window\n"
        "       quillmoor site COMMAND [options]           list, show, add, set or remove sites\n"
        "       quillmoor --version | --help\n",
        out);
    printRunDirOption(out);
    std::fputs(
        "  --portal URL          news portal base address (default: QUILLMOOR_PORTAL, else\n"
        "                        http://news.sohu.com)\n"
        "  --site-index          write sitemap.xml, robots.txt and feed.xml for every site\n"
        "Options: quillmoor --headless --help, quillmoor site --help; man quillmoor.\n",
        out);
}

void printHeadlessUsage(std::FILE* out) {
    std::fputs(
        "usage: quillmoor --headless [--run-dir DIR] [--portal URL] [--interval MINUTES]\n"
        "                            [--connections N] [--site-index] [--no-pauses]\n"
        "                            [--report FILE]\n",
        out);
    printRunDirOption(out);
    std::fputs(
        "  --portal URL          news portal base address (default: QUILLMOOR_PORTAL, else\n"
        "                        http://news.sohu.com); <run dir>/数据库/sources.txt replaces it\n"
        "  --interval MINUTES    loop interval; 0 or less performs a single run (default: 60)\n"
        "  --connections N       pages fetched at once, 1 to 64 (default: 8)\n"
        "  --site-index          write sitemap.xml, robots.txt and feed.xml for every site\n"
        "  --no-pauses           skip the settle pauses of a pass (the countdown stays)\n"
        "  --report FILE         write the JSON account of every pass to FILE\n"
        "Exit status: 0 done or stopped by SIGINT, SIGTERM or SIGHUP; 1 the run directory is\n"
        "in use by another Quillmoor; 2 bad arguments; 3 a single run reported failures.\n",
        out);
}

void printRunDirOption(std::FILE* out) {
    if (*builtInRunDirectory() != '\0')
        std::fprintf(out,
                     "  --run-dir DIR         run directory (default: QUILLMOOR_RUN_DIR, else "
                     "%s)\n",
                     builtInRunDirectory());
    else
        std::fputs(
            "  --run-dir DIR         run directory (default: QUILLMOOR_RUN_DIR, else the\n"
            "                        executable's folder)\n",
            out);
}

const char* builtInRunDirectory() {
    return QUILLMOOR_DEFAULT_RUN_DIR;
}

void adoptBuiltInRunDirectory() {
    if (*builtInRunDirectory() != '\0' && !isSet("QUILLMOOR_RUN_DIR"))
        setenv("QUILLMOOR_RUN_DIR", builtInRunDirectory(), 1);
}

bool displayAvailable() {
    return isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

}  // namespace qm
