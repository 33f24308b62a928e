// What a collection run needs from the run it belongs to. The task runner's run
// context owns every member; collection only borrows them for the call.
#pragma once

#include <atomic>
#include <stop_token>

#include "collect/pool/article_queue.h"
#include "foundation/clock.h"
#include "foundation/run_log.h"
#include "foundation/status.h"

namespace qm {

// Pages fetched at once by a run that does not say otherwise (the window, the
// headless runner without --connections), and the most a run may ask for.
inline constexpr int kDefaultConnections = 8;
inline constexpr int kMaxConnections = 64;

struct CollectContext {
    RunLogPort& log;
    ArticleQueue& queue;
    std::atomic<int>& collectTarget;   // articles one pass must collect
    std::atomic<int>& collectedCount;  // articles written to the pool in this pass
    Text runDirectory;                 // GBK, no trailing separator
    Text portalUrl;                    // e.g. "http://news.sohu.com", no trailing "/"
    Clock& clock;
    std::stop_token stop;  // a requested stop ends the collection at once
    // Counts the failures the collection reports ("错误提示：" lines); may be null.
    std::atomic<int>* failures = nullptr;
    // Set when a pool file could not be written: the pool takes no more articles in
    // this run (the disk is full, the folder gone or read-only).
    bool poolFailed = false;
    // Pages fetched at once (1: one after the other): article pages, and while a
    // portal's list walk goes on, its list page among them. The result is the same for
    // every number; list pages are always fetched one after the other.
    int connections = 1;
    // Skips the pauses around the pool's reset (they only let the file system of the
    // old platform settle); a stop is still honoured there.
    bool noPauses = false;
    // The links the list pages gave in this run (before any article was extracted).
    int linksFound = 0;
};

// Reports a failure of the collection when status is one: its run-log line
// "错误提示：<what> <action>：<reason>" (failureLine, foundation/status.h), counted in
// ctx.failures. Nothing for success.
void reportFailure(CollectContext& ctx, const Status& status);

}  // namespace qm
