/*
 * Turns a failed status into one line that is logged, counted in the run's failures and filed in
 * the pass report; an ok status does nothing.
 */
#include "engine/run/failure_report.h"

namespace qm {

void reportFailure(WorkerScope& scope, const Status& status) {
    if (status.isOk()) return;
    const Text line = failureLine(status);
    scope.log.append_log(line);
    ++scope.run.failures;
    scope.run.passReport().failure(line);
}

void reportFailure(WorkerScope& scope, const Text& what, const Text& action, const Text& reason) {
    reportFailure(scope, Status::failure(what, action, reason));
}

void reportSiteFailure(WorkerScope& scope, int site, const Status& status) {
    if (status.isOk()) return;
    const Text line = failureLine(status);
    scope.log.append_log(line);
    ++scope.run.failures;
    // A site number outside the report's sites files the line among the collection's errors.
    scope.run.passReport().siteFailure(site, line);
}

}  // namespace qm
