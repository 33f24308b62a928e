// What the program says about itself without opening anything: its version, its
// usage, and whether the window could open here. None of it needs a display.
#pragma once

#include <cstdio>

namespace qm {

// "quillmoor <version>\n"
void printVersion(std::FILE* out);

// The usage of all three front ends (the window, --headless, site).
void printProgramUsage(std::FILE* out);

// True when there is a display for the window: QT_QPA_PLATFORM names a platform (such
// as offscreen), or DISPLAY or WAYLAND_DISPLAY is set.
bool displayAvailable();

// The one line printed instead of opening the window when there is no display.
extern const char kNoDisplayMessage[];

}  // namespace qm
