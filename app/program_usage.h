// What the program says about itself without opening anything: its version, its
// usage texts, the run directory it serves when none is named, and whether the window
// could open here. None of it needs a display.
#pragma once

#include <cstdio>

namespace qm {

// "quillmoor <version>\n"
void printVersion(std::FILE* out);

// The usage of all three front ends (the window, --headless, site).
void printProgramUsage(std::FILE* out);

// The options of the headless runner (quillmoor --headless --help). The option lines
// of both come from the table of app/run_command_line.h.
void printHeadlessUsage(std::FILE* out);

// The --run-dir line of an option list (app/run_command_line.h): its default as this
// build has it.
void printRunDirOption(std::FILE* out);

// The run directory this build serves when neither --run-dir nor QUILLMOOR_RUN_DIR names
// one: the folder it was configured with (the packaged program's /var/lib/quillmoor),
// or empty when it is the executable's folder (a build tree, which is a run directory).
const char* builtInRunDirectory();

// Puts builtInRunDirectory() into QUILLMOOR_RUN_DIR when the build has one and the
// variable is unset, so that every front end (and the web-server tool they start)
// serves the same folder. Call before any thread starts.
void adoptBuiltInRunDirectory();

// True when there is a display for the window: QT_QPA_PLATFORM names a platform (such
// as offscreen), or DISPLAY or WAYLAND_DISPLAY is set.
bool displayAvailable();

// The one line printed instead of opening the window when there is no display.
extern const char kNoDisplayMessage[];

// The one line printed instead of opening the window when it is not installed.
extern const char kNoWindowMessage[];

}  // namespace qm
