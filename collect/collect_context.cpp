/*
 * Logs a failed status as one run-log line, counted only when ctx.failures is set.
 */
#include "collect/collect_context.h"

namespace qm {

void reportFailure(CollectContext& ctx, const Status& status) {
    if (status.isOk()) return;
    ctx.log.append_log(failureLine(status));
    if (ctx.failures != nullptr) ++*ctx.failures;
}

}  // namespace qm
