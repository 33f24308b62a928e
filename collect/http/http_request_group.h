// HttpRequestGroup: several HTTP requests in flight at once, over one libcurl multi
// handle, on the thread that owns the group.
//
// start() sends a request exactly as httpRequest would send the same params (verb,
// header block, time-outs, redirects, proxy, refusals, body limit); nextFinished()
// waits until requests have ended and hands them back with their out fields written
// as httpRequest writes them, in the order they ended. Connections are kept and reused
// between the group's requests while the group lives.
//
// A requested stop (the token given at construction) wakes nextFinished at once; the
// group then starts nothing more, and its destructor ends every transfer still in
// flight and closes every connection. The group and all its calls belong to one
// thread; only the stop may come from another.
#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "collect/http/http_client.h"

namespace qm {

class HttpRequestGroup {
  public:
    explicit HttpRequestGroup(std::stop_token stop);
    ~HttpRequestGroup();
    HttpRequestGroup(const HttpRequestGroup&) = delete;
    HttpRequestGroup& operator=(const HttpRequestGroup&) = delete;

    // One ended request: the tag it was started with, its params with the out fields
    // written, and its body (empty unless params.outcome is HttpOutcome::Ok).
    struct Finished {
        int tag = 0;
        HttpRequestParams params;
        ByteArray body;
    };

    // Sends params (its stop token is not used: the group's own ends it). A request
    // that cannot be sent (a refused address, no handle) ends at once and is handed
    // back by the next nextFinished.
    void start(HttpRequestParams params, int tag);

    // Requests started and not yet handed back.
    int pending() const;

    // Waits until at least one request has ended and returns every one that has.
    // Returns nothing when no request is pending or the stop is requested.
    std::vector<Finished> nextFinished();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm
