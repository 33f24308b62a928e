// HttpExchange: one request of httpRequest taken apart into its two halves, for code
// of the collect library that runs several transfers on one libcurl multi handle.
//
// setUp puts an easy handle into exactly the state httpRequest gives it (verb, header
// block, time-outs, redirects, proxy, refusals) and completes params.headers; finish
// reads the ended transfer back into params' out fields and returns the body, as
// httpRequest does. Between the two the caller runs the transfer. httpRequest itself
// is setUp, a transfer on the handle's own multi handle, and finish.
//
// The exchange borrows params for its whole life: params must stay in place and
// unchanged until finish has returned (the handle points into it). The easy handle
// must not be running a transfer when setUp or finish is called. Implemented in
// http_client.cpp; one thread at a time per exchange.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "collect/http/http_client.h"

namespace qm {

class HttpExchange {
  public:
    explicit HttpExchange(HttpRequestParams& params);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // Sets easy up for the request. False when nothing is to be sent (the address is
    // refused); the caller then calls finish with CURLE_UNSUPPORTED_PROTOCOL.
    bool setUp(CURL* easy);

    // Reads the result of the transfer that ended with code into params and returns
    // the body (empty unless params.outcome is HttpOutcome::Ok). Leaves easy holding
    // no pointer into this exchange or params.
    ByteArray finish(CURL* easy, CURLcode code);

    struct State;

  private:
    HttpRequestParams& params_;
    std::unique_ptr<State> state_;
};

}  // namespace qm
