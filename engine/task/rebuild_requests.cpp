#include "engine/task/rebuild_requests.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "engine/pass/site_rebuild.h"
#include "engine/profile/site_profile.h"
#include "engine/run/failure_report.h"
#include "foundation/failure_actions.h"
#include "foundation/file_system.h"
#include "foundation/page_files.h"

namespace qm {
namespace {

const Text kAllSites = "all";
const Text kSitePrefix = "site.";
// A request the runner has taken: renamed before its rebuild starts, so that the same
// request filed again meanwhile is a new one.
const Text kTakenPrefix = "taken.";

Text requestName(const Text& domain) {
    return domain.empty() ? kAllSites : kSitePrefix + domain;
}

}  // namespace

Status fileRebuildRequest(const Text& runDir, const Text& domain) {
    FileSystem& fs = real_file_system();
    const Text folder = rebuildRequestFolder(runDir);
    const Text path = join_path(folder, requestName(domain));
    if (!domain.empty() && !isUsableDomainFileName(domain))
        return Status::fromErrno(path, failure_action::kWriteFailed, EINVAL);
    if (const Status made = fs.makeFolder(native_path(folder));
        !made && made.errorNumber() != EEXIST)
        return Status::fromErrno(folder, failure_action::kWriteFailed, made.errorNumber());
    // The folder must be one we would have made: a link planted in its place (or a file)
    // is refused, so that nothing is written where it points.
    struct stat st {};
    if (::lstat(native_path(folder).c_str(), &st) != 0)
        return Status::fromErrno(folder, failure_action::kWriteFailed, errno);
    if (!S_ISDIR(st.st_mode))
        return Status::fromErrno(folder, failure_action::kWriteFailed,
                                 S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
    // The request is written beside its name and renamed into place: a link planted at
    // the name is replaced, never written through.
    if (const Status written = writeFileReplace(fs, native_path(path), std::string_view(), true);
        !written)
        return Status::fromErrno(path, failure_action::kWriteFailed, written.errorNumber());
    if (const Status synced = fs.syncFolder(native_path(folder)); !synced)
        return Status::fromErrno(folder, failure_action::kWriteFailed, synced.errorNumber());
    return Status::ok();
}

std::vector<RebuildRequest> pendingRebuildRequests(const Text& runDir) {
    const Text folder = rebuildRequestFolder(runDir);
    std::vector<RebuildRequest> requests;
    TextList names = list_files(folder, "*", false);
    std::sort(names.begin(), names.end());
    for (const Text& fileName : names) {
        const Text file = join_path(folder, fileName);
        if (regularFileSize(file) < 0) continue;
        const bool taken = fileName.rfind(kTakenPrefix, 0) == 0;
        const Text name = taken ? fileName.substr(kTakenPrefix.size()) : fileName;
        if (name == kAllSites) {
            requests.insert(requests.begin(), RebuildRequest{file, Text(), taken});
        } else if (name.rfind(kSitePrefix, 0) == 0 && name.size() > kSitePrefix.size()) {
            const Text domain = name.substr(kSitePrefix.size());
            if (isUsableDomainFileName(domain)) requests.push_back({file, domain, taken});
        }
    }
    return requests;
}

bool runRebuildRequests(WorkerScope& scope) {
    const std::vector<RebuildRequest> requests = pendingRebuildRequests(scope.run.runDir());
    std::set<Text> rebuilt;  // a site that "all" rebuilt is not rebuilt again
    FileSystem& fs = real_file_system();
    for (const RebuildRequest& pending : requests) {
        RebuildRequest request = pending;
        if (!request.taken) {
            const Text taken = join_path(rebuildRequestFolder(scope.run.runDir()),
                                         kTakenPrefix + requestName(request.domain));
            if (!fs.rename(native_path(request.file), native_path(taken))) continue;
            request.file = taken;
        }
        TextList names;
        if (request.domain.empty())
            names = scope.run.siteList().siteNames();
        else
            names.push_back(request.domain);
        for (const Text& name : names) {
            if (name.empty() || !rebuilt.insert(name).second) continue;
            if (scope.stop.stop_requested()) return false;
            rebuildSite(scope, name);
            if (scope.stop.stop_requested()) return false;
        }
        // Done or failed (reported): the request is carried out either way.
        if (const Status removed = fs.remove(native_path(request.file));
            !removed && removed.errorNumber() != ENOENT)
            reportFailure(scope, Status::fromErrno(request.file, failure_action::kRemoveFailed,
                                                   removed.errorNumber()));
    }
    return true;
}

}  // namespace qm
