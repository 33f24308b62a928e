// quillmoor site rebuild DOMAIN | --all: every page of a site (of every site) made again
// with its current template set (engine/pass/site_rebuild.h).
//
// When a runner (the window or the headless runner) holds the run directory, the
// command files a request that the runner carries out before its next pass
// (engine/task/rebuild_requests.h) and says so; otherwise it takes the run directory's
// lock and rebuilds itself, the run-log lines on the message stream, with progress
// every few seconds (one line updated in place when the stream is a terminal). Run by
// root on a run directory that another user owns (the packaged service's), it works as
// that user, so every file it writes belongs to the service.
//
// Exit status: 0 done (or handed to the runner), 1 refused or failed (with the failure
// lines), stopped by a signal ("已经停止") included.
#pragma once

#include <cstdio>
#include <stop_token>

#include "app/site_command_line.h"
#include "foundation/clock.h"

namespace qm {

int rebuildSites(const SiteCommand& command, std::FILE* err, std::stop_token stop, Clock& clock);

}  // namespace qm
