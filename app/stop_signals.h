// The signals that stop Quillmoor (SIGINT, SIGTERM, SIGHUP), blocked by the first
// instruction of main: a stop that arrives while the program is still starting stays
// pending until the thread that takes stops (the headless runner's, the site command's
// or the window's) is running, instead of ending the process by the default action.
// The mask is inherited by every thread and kept across exec.
#pragma once

#include <signal.h>

namespace qm {

inline void blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace qm
