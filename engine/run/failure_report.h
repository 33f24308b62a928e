// Reporting a failure of a pass (a write, a save, a removal): its run-log line
// "错误提示：<what> <action>：<reason>" (foundation/status.h), counted in the run's
// failures and recorded in the pass report. Runs on the task worker, like the pass.
#pragma once

#include "engine/run/run_context.h"
#include "foundation/status.h"

namespace qm {

// Reports status when it is a failure; nothing otherwise.
void reportFailure(WorkerScope& scope, const Status& status);

// The same, for a failure told as its parts.
void reportFailure(WorkerScope& scope, const Text& what, const Text& action, const Text& reason);

// Reports status as a failure of the pass report's site number site (PassReport::
// currentSite when that site was served), for failures found after the pass has moved on.
void reportSiteFailure(WorkerScope& scope, int site, const Status& status);

}  // namespace qm
