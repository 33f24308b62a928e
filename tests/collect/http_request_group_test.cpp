/*
 * Checks that HttpRequestGroup, which takes many requests and hands each back as it ends, gives
 * each request exactly what a lone httpRequest call gives. That means the same bytes reach a
 * loopback server and the same body and out fields come back. The fixture first runs every case
 * through httpRequest and records the server requests each call caused. The tests then replay the
 * cases through a group, one at a time and all at once, and compare. Other tests check that
 * answers come back tagged in the order they arrive, and that a stop token ends transfers in
 * flight and keeps new ones from being sent.
 */
#include "collect/http/http_request_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stop_token>
#include <thread>

#include "test_server.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::Reply;

// Answers by path: cookies, redirects, failures, and a page that names the request.
Reply byPath(const ReceivedRequest& request) {
    if (request.target == "/cookies") {
        Reply reply = Reply::page("cookies set");
        // Two set-cookie headers in different letter case, one with a path attribute, so both
        // paths must read the header names and cookie text the same way.
        reply.headers.emplace_back("set-cookie", "a=1; path=/");
        reply.headers.emplace_back("Set-Cookie", "b=2");
        return reply;
    }
    if (request.target == "/redirect") return Reply::redirect("/page");
    if (request.target == "/missing") return Reply::page("not here", 404);
    if (request.target == "/reset") return Reply::of(Reply::Kind::Reset);
    if (request.target == "/cut") {
        // A CutShort reply that carries a partial body, so what a transfer keeps of a broken
        // answer is compared too.
        Reply reply = Reply::of(Reply::Kind::CutShort);
        reply.body = "part";
        return reply;
    }
    // 5000 bytes, far over the 100-byte maxBodyBytes that the "body over the limit" case sets.
    if (request.target == "/big") return Reply::page(std::string(5000, 'b'));
    if (request.target == "/hang") return Reply::of(Reply::Kind::Hang);
    // Echoing method, target and body makes the result body show exactly which request reached the
    // server.
    return Reply::page(request.method + " " + request.target + " " + request.body);
}

// One request to compare: what labels failed expectations, and params is the input given both to
// httpRequest and to the group.
struct Case {
    const char* what;
    HttpRequestParams params;
};

// Every case starts with a 5-second time-out, and its change lambda then overrides the fields it
// tests.
std::vector<Case> requestCases(const LoopbackServer& server) {
    std::vector<Case> cases;
    const auto add = [&](const char* what, const std::string& path, auto&& change) {
        HttpRequestParams params;
        // rfind at position 0 only tests the prefix: paths that start with "/" become addresses on
        // the loopback server, and anything else, such as the file: address, is used as written.
        params.url = path.rfind("/", 0) == 0 ? server.url(path) : path;
        params.timeoutSeconds = 5;
        change(params);
        cases.push_back({what, std::move(params)});
    };
    const auto keep = [](HttpRequestParams&) {};
    add("plain GET", "/page?x=1", keep);
    add("unknown method, own header lines", "/page", [](HttpRequestParams& p) {
        // An unnamed method number and a header block with padding, an empty line, a line without
        // a colon and its own user-agent, so both paths must treat odd input alike.
        p.method = 7;
        p.headers = "  X-One :  a b \r\n\r\nno colon\r\nuser-agent: mine\r\nAccept: text/html";
    });
    add("POST of bytes over text, cookies", "/cookies", [](HttpRequestParams& p) {
        p.method = kHttpPost;
        p.postText = "text";
        // postText and postBytes are both set; the length 6 is passed so the embedded NUL stays
        // inside the bytes.
        p.postBytes = ByteArray(std::string("by\0tes", 6));
        p.cookies = "b=9; c=3";
    });
    add("HEAD", "/page", [](HttpRequestParams& p) { p.method = kHttpHead; });
    add("redirect followed", "/redirect", keep);
    add("redirect not followed", "/redirect", [](HttpRequestParams& p) { p.noRedirect = true; });
    add("not found", "/missing", keep);
    add("reset", "/reset", keep);
    add("cut short", "/cut", keep);
    add("body over the limit", "/big", [](HttpRequestParams& p) { p.maxBodyBytes = 100; });
    // A 1-second time-out against /hang keeps this case short.
    add("time-out", "/hang", [](HttpRequestParams& p) { p.timeoutSeconds = 1; });
    add("refused address", "file:///etc/passwd", keep);
    // An address that carries CR LF and another header line; whatever the client makes of it, both
    // paths must send and return the same.
    add("line break in the address", "/page\r\nX-Evil: 1", keep);
    return cases;
}

// What httpRequest made of a case: its out fields, its body, the requests it sent.
struct Single {
    HttpRequestParams params;
    ByteArray body;
    // Can hold more than one request, for example two for the redirect that is followed.
    std::vector<ReceivedRequest> sent;
};

// from is clamped to the log size, so a count past the end yields an empty vector instead of an
// iterator out of range.
std::vector<ReceivedRequest> requestsSince(const LoopbackServer& server, std::size_t from) {
    std::vector<ReceivedRequest> all = server.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

// headers and cookies are compared along with the response fields, so any change a call makes to
// them must match as well.
void expectSameResult(const HttpRequestParams& group, const ByteArray& groupBody,
                      const Single& single, const char* what) {
    EXPECT_EQ(groupBody.bytes, single.body.bytes) << what;
    EXPECT_EQ(group.outcome, single.params.outcome) << what;
    EXPECT_EQ(group.status, single.params.status) << what;
    EXPECT_EQ(group.headers, single.params.headers) << what;
    EXPECT_EQ(group.cookies, single.params.cookies) << what;
    EXPECT_EQ(group.responseCookies, single.params.responseCookies) << what;
    EXPECT_EQ(group.responseHeaders, single.params.responseHeaders) << what;
}

// Joins each request's raw head and body, so requests compare as whole wire texts.
std::vector<std::string> raw(const std::vector<ReceivedRequest>& requests) {
    std::vector<std::string> texts;
    for (const ReceivedRequest& request : requests) texts.push_back(request.raw + request.body);
    return texts;
}

class HttpRequestGroupTest : public ::testing::Test {
  protected:
    // Runs before each test. Cases run one after another, so the request count taken before each
    // call assigns the server's new log entries to that case alone.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        for (const Case& c : cases) {
            const std::size_t before = static_cast<std::size_t>(server.requestCount());
            // Works on a copy, so cases[i].params stays untouched for the group to reuse.
            Single single{c.params, {}, {}};
            single.body = httpRequest(single.params);
            single.sent = requestsSince(server, before);
            singles.push_back(std::move(single));
        }
    }

    // Declared before cases: members are initialized in declaration order, so the server exists
    // when requestCases reads its address.
    LoopbackServer server{byPath};
    std::vector<Case> cases = requestCases(server);
    std::vector<Single> singles;
};

TEST_F(HttpRequestGroupTest, SendsAndReadsBackEveryRequestAsHttpRequestDoes) {
    // One at a time: the same bytes on the wire, the same out fields.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t before = static_cast<std::size_t>(server.requestCount());
        // A fresh group per case with a default stop token, which never requests a stop.
        HttpRequestGroup group({});
        group.start(cases[i].params, static_cast<int>(i));
        EXPECT_EQ(group.pending(), 1) << cases[i].what;
        // With one request pending, one nextFinished call must return it alone.
        std::vector<HttpRequestGroup::Finished> done = group.nextFinished();
        ASSERT_EQ(done.size(), 1u) << cases[i].what;
        EXPECT_EQ(done[0].tag, static_cast<int>(i));
        EXPECT_EQ(group.pending(), 0);
        expectSameResult(done[0].params, done[0].body, singles[i], cases[i].what);
        // The wire texts must match in count and order, redirect follow-ups included.
        EXPECT_EQ(raw(requestsSince(server, before)), raw(singles[i].sent)) << cases[i].what;
    }
}

TEST_F(HttpRequestGroupTest, AllAtOnceEachEndsWithItsOwnResult) {
    const std::size_t before = static_cast<std::size_t>(server.requestCount());
    HttpRequestGroup group({});
    for (std::size_t i = 0; i < cases.size(); ++i)
        group.start(cases[i].params, static_cast<int>(i));
    EXPECT_EQ(group.pending(), static_cast<int>(cases.size()));
    std::map<int, HttpRequestGroup::Finished> byTag;
    // Each nextFinished call must return at least one transfer; an empty result while requests are
    // pending would fail the ASSERT instead of looping forever.
    while (group.pending() > 0) {
        std::vector<HttpRequestGroup::Finished> done = group.nextFinished();
        ASSERT_FALSE(done.empty());
        for (HttpRequestGroup::Finished& finished : done) {
            // emplace fails on a repeated tag, which catches a request handed back twice.
            EXPECT_TRUE(byTag.emplace(finished.tag, std::move(finished)).second);
        }
    }
    // With nothing pending, nextFinished returns at once with nothing.
    EXPECT_TRUE(group.nextFinished().empty());
    ASSERT_EQ(byTag.size(), cases.size());
    // A multiset, because the order in which the server sees concurrent requests is not fixed, but
    // each text must appear as often as the single runs sent it.
    std::multiset<std::string> expectedWire;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const HttpRequestGroup::Finished& finished = byTag.at(static_cast<int>(i));
        expectSameResult(finished.params, finished.body, singles[i], cases[i].what);
        for (const std::string& text : raw(singles[i].sent)) expectedWire.insert(text);
    }
    const std::vector<std::string> wire = raw(requestsSince(server, before));
    EXPECT_EQ(std::multiset<std::string>(wire.begin(), wire.end()), expectedWire);
}

TEST(HttpRequestGroup, HandsBackAnswersAsTheyArriveWhateverTheOrder) {
    // The first request is answered last.
    LoopbackServer server([](const ReceivedRequest& request) {
        const int n = std::stoi(request.target.substr(1));
        // Request n waits (8 - n) * 30 ms: request 0 waits 240 ms and request 7 waits 30 ms, so
        // the answers arrive in reverse start order.
        return Reply::page("page " + request.target).after(milliseconds((8 - n) * 30));
    });
    HttpRequestGroup group({});
    for (int n = 0; n < 8; ++n) {
        HttpRequestParams params;
        params.url = server.url("/" + std::to_string(n));
        group.start(std::move(params), n);
    }
    std::map<int, std::string> bodies;
    while (group.pending() > 0) {
        // Results are kept by tag, so the order they arrive in does not matter for the check.
        for (HttpRequestGroup::Finished& finished : group.nextFinished()) {
            EXPECT_EQ(finished.params.outcome, HttpOutcome::Ok);
            bodies[finished.tag] = finished.body.bytes;
        }
    }
    ASSERT_EQ(bodies.size(), 8u);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(bodies[n], "page /" + std::to_string(n));
    EXPECT_EQ(server.requestCount(), 8);
}

TEST(HttpRequestGroup, AStopEndsEveryTransferInFlightAndStartsNoMore) {
    // Answers that never end and never go idle: only the stop can end them.
    LoopbackServer server([](const ReceivedRequest&) { return Reply::of(Reply::Kind::Drip); });
    std::stop_source stop;
    {
        HttpRequestGroup group(stop.get_token());
        for (int n = 0; n < 8; ++n) {
            HttpRequestParams params;
            params.url = server.url("/drip/" + std::to_string(n));
            // 600 seconds lies far beyond the test's run time.
            params.timeoutSeconds = 600;
            group.start(std::move(params), n);
        }
        // The stop is requested from another thread only after all eight requests reached the
        // server, while the main thread waits in nextFinished.
        std::thread stopper([&] {
            server.waitForRequests(8);
            stop.request_stop();
        });
        // The stop wakes nextFinished, and no stopped transfer is handed back as finished.
        EXPECT_TRUE(group.nextFinished().empty());
        stopper.join();
        EXPECT_EQ(server.requestCount(), 8);

        HttpRequestParams late;
        late.url = server.url("/late");
        // A request started after the stop is never sent, and nextFinished still returns nothing.
        group.start(std::move(late), 9);
        EXPECT_TRUE(group.nextFinished().empty());
    }
    // Leaving the group closed all eight connections; the late request was never sent.
    EXPECT_TRUE(server.waitForAbandoned(8));
    EXPECT_EQ(server.requestCount(), 8);
}

TEST(HttpRequestGroup, NothingIsSentOnceTheStopIsRequested) {
    LoopbackServer server(byPath);
    std::stop_source stop;
    stop.request_stop();
    HttpRequestGroup group(stop.get_token());
    HttpRequestParams params;
    params.url = server.url("/page");
    group.start(std::move(params), 4);
    // The request counts as pending although the stop already holds, yet it is neither sent nor
    // handed back.
    EXPECT_EQ(group.pending(), 1);
    EXPECT_TRUE(group.nextFinished().empty());
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace qm
