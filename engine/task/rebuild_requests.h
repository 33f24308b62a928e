// Rebuild requests: how `quillmoor site rebuild` asks a runner that holds the run
// directory to rebuild sites, so that two processes never write one site's pages at
// once. A request is an empty file in <run dir>/rebuild-requests/: "all" for every
// site, "site.<domain>" for one. Filing the same request twice files it once.
//
// The runner takes the requests at the start of each pass (runRebuildRequests: before
// collection, inside the pass's account), rebuilds what they name (engine/pass/
// site_rebuild.h) and removes each request once its sites are done or have failed
// (failures are reported in the run log). A request is taken (renamed) before its
// rebuild starts, so the same request filed meanwhile stays for the next pass; one whose
// rebuild is stopped, or that a crash interrupts, stays taken and is done again by the
// next pass. Names in the folder that
// are no request are left alone.
#pragma once

#include <optional>
#include <vector>

#include "engine/run/run_context.h"
#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

// Files a request to rebuild the site domain, or every site when domain is empty. The
// folder is created when missing, and refused when it is a link or no folder; the file
// is written whole and never through a link. A failure is (path, 写入失败, reason).
Status fileRebuildRequest(const Text& runDir, const Text& domain);

// A pending request: the file and the site it names (empty for every site).
struct RebuildRequest {
    Text file;
    Text domain;
    bool taken = false;  // a runner began it and was stopped or ended before it was done
};
// The pending requests, "all" first, then by name.
std::vector<RebuildRequest> pendingRebuildRequests(const Text& runDir);

// Carries out the pending requests of the run's directory: every site of the run's site
// list for "all", the named one otherwise (a site without a profile is reported
// incomplete). Returns false when stopped.
bool runRebuildRequests(WorkerScope& scope);

}  // namespace qm
