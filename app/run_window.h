// The window front end of the program: builds the application, shows the main window
// and runs until it is closed.
//
//     quillmoor-window [--run-dir DIR] [--portal URL] [--site-index] [Qt options]
//
// The options are read by the parser the headless runner uses (app/run_command_line.h),
// so they are checked alike: the run directory defaults to QUILLMOOR_RUN_DIR or the
// executable's folder and must look like a run directory, the portal defaults to
// QUILLMOOR_PORTAL or the built-in address and must be an http:// or https:// one.
// Returns the exit status: 0 when the window was closed, 1 when another Quillmoor holds
// the run directory (said in a box and on standard error), 2 for bad arguments or a
// missing run directory (one line, then the usage line, on standard error).
//
// Before any box can be shown the application has its name, icon, look and Qt's zh_CN
// texts. The stop signals (SIGINT, SIGTERM, SIGHUP), which main blocks, are taken by a
// StopSignalWatcher (app/stop_signals.h) and close every window on the window's thread,
// as the close button does: a save or deletion in progress is ended and undone, and the
// program ends with status 0 (or 1 while the run-directory box is shown).
#pragma once

#include <QStringList>

namespace qm {

int runWindow(int argc, char** argv);

// runWindow's work on the application that exists already (tests use their own);
// args as QApplication::arguments() gives them.
int runWindowOn(const QStringList& args);

}  // namespace qm
