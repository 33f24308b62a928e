#include "collect/http/http_request_group.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "collect/http/http_exchange.h"

namespace qm {
namespace {

constexpr int kPollLimitMs = 1000;

// Wakes the group's wait when the stop is requested (the one call libcurl allows from
// another thread).
struct Wake {
    CURLM* multi;
    void operator()() const { curl_multi_wakeup(multi); }
};

}  // namespace

struct HttpRequestGroup::Impl {
    // One request while it is on the multi handle.
    struct Active {
        int tag = 0;
        CURL* easy = nullptr;
        std::unique_ptr<HttpRequestParams> params;  // in place: the handle points into it
        std::unique_ptr<HttpExchange> exchange;
    };

    std::stop_token stop;
    CURLM* multi = nullptr;
    std::vector<Active> active;
    std::vector<CURL*> idle;  // easy handles of ended requests, for the next ones
    std::vector<Finished> ready;
    std::optional<std::stop_callback<Wake>> wake;

    explicit Impl(std::stop_token token) : stop(std::move(token)) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
        if (multi == nullptr) return;
        // Requests are HTTP/1.1, one per connection at a time: a new request must never
        // wait for a connection still being set up in the hope of sharing it.
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
        wake.emplace(stop, Wake{multi});
    }

    ~Impl() {
        wake.reset();
        // Taking a transfer off the multi handle before it is complete closes its
        // connection: nothing of it goes on.
        for (Active& request : active) {
            curl_multi_remove_handle(multi, request.easy);
            curl_easy_cleanup(request.easy);
        }
        for (CURL* easy : idle) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    CURL* takeEasy() {
        if (idle.empty()) return curl_easy_init();
        CURL* easy = idle.back();
        idle.pop_back();
        return easy;
    }

    // Reads the ended request back into its params and moves it to ready.
    void finish(Active& request, CURLcode code) {
        ByteArray body = request.exchange->finish(request.easy, code);
        request.exchange.reset();
        idle.push_back(request.easy);
        ready.push_back({request.tag, std::move(*request.params), std::move(body)});
    }

    void start(HttpRequestParams params, int tag) {
        Active request;
        request.tag = tag;
        request.params = std::make_unique<HttpRequestParams>(std::move(params));
        request.easy = multi != nullptr ? takeEasy() : nullptr;
        if (request.easy == nullptr) {
            request.params->outcome = HttpOutcome::Failed;
            ready.push_back({tag, std::move(*request.params), {}});
            return;
        }
        request.exchange = std::make_unique<HttpExchange>(*request.params);
        if (!request.exchange->setUp(request.easy)) {
            finish(request, CURLE_UNSUPPORTED_PROTOCOL);
        } else if (stop.stop_requested()) {
            finish(request, CURLE_ABORTED_BY_CALLBACK);
        } else if (curl_multi_add_handle(multi, request.easy) != CURLM_OK) {
            finish(request, CURLE_FAILED_INIT);
        } else {
            active.push_back(std::move(request));
        }
    }

    // Ends every active request with code (the multi handle itself failed).
    void failAll(CURLcode code) {
        for (Active& request : active) {
            curl_multi_remove_handle(multi, request.easy);
            finish(request, code);
        }
        active.clear();
    }

    void collectEnded() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message does not outlive the removal of its handle.
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            const auto found = std::find_if(active.begin(), active.end(),
                                            [easy](const Active& a) { return a.easy == easy; });
            if (found == active.end()) continue;
            curl_multi_remove_handle(multi, easy);
            finish(*found, code);
            active.erase(found);
        }
    }

    std::vector<Finished> nextFinished() {
        while (!stop.stop_requested()) {
            if (!ready.empty()) return std::exchange(ready, {});
            if (active.empty()) return {};
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                failAll(CURLE_FAILED_INIT);
                continue;
            }
            collectEnded();
            if (!ready.empty()) continue;
            if (curl_multi_poll(multi, nullptr, 0, kPollLimitMs, nullptr) != CURLM_OK) {
                failAll(CURLE_FAILED_INIT);
            }
        }
        return {};
    }
};

HttpRequestGroup::HttpRequestGroup(std::stop_token stop)
    : impl_(std::make_unique<Impl>(std::move(stop))) {}

HttpRequestGroup::~HttpRequestGroup() = default;

void HttpRequestGroup::start(HttpRequestParams params, int tag) {
    impl_->start(std::move(params), tag);
}

int HttpRequestGroup::pending() const {
    return static_cast<int>(impl_->active.size() + impl_->ready.size());
}

std::vector<HttpRequestGroup::Finished> HttpRequestGroup::nextFinished() {
    return impl_->nextFinished();
}

}  // namespace qm
