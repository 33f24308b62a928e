/*
 * Exercises httpRequest against LoopbackServer, an in-process server that records each request it
 * receives and answers with the Reply its handler builds. HttpRequestParams carries the request in
 * and the results out: after the call it holds the completed header block, the status, an
 * HttpOutcome, the raw response headers and the merged cookie string, beside the returned body.
 * Each test checks both sides, what the client reports in params and what the server saw, so a
 * header that is reported but not sent, or sent but not reported, fails. Every test builds its own
 * server, so its request count starts at zero.
 */
#include "collect/http/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stop_token>
#include <thread>

#include "test_server.h"

namespace qm {
namespace {

using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::Reply;

// The default User-Agent line; it is appended even when the caller supplies a User-Agent spelled
// differently.
const Text kUserAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Answers every request with a 200 page whose body is hello.
Reply okPage(const ReceivedRequest&) {
    return Reply::page("hello");
}

// Takes params by reference because httpRequest writes its results back into them.
ByteArray fetch(HttpRequestParams& params) {
    return httpRequest(params);
}

// The defaults come in a fixed order, with Referer set to the request's own URL, and the finished
// block is written back into params.headers. The server sees Host first, then exactly that block,
// so the client adds no other header.
TEST(HttpRequest, CompletesTheHeaderBlockInItsOrderAndSendsItAsIs) {
    LoopbackServer server(okPage);
    ASSERT_TRUE(server.ok());
    HttpRequestParams params;
    params.url = server.url("/page?x=1");
    const ByteArray body = fetch(params);

    EXPECT_EQ(body.bytes, "hello");
    EXPECT_EQ(params.outcome, HttpOutcome::Ok);
    EXPECT_EQ(params.status, 200);
    const Text expectedBlock = "Accept: */*\r\nReferer: " + params.url +
                               "\r\nAccept-Language: zh-cn\r\n" + kUserAgentLine +
                               "\r\nContent-Type: application/x-www-form-urlencoded";
    EXPECT_EQ(params.headers, expectedBlock);

    ASSERT_EQ(server.requestCount(), 1);
    const ReceivedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/page?x=1");
    EXPECT_EQ(request.headerBlock(),
              "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" + expectedBlock + "\r\n");
}

// The caller's text is written back unchanged at the head of the block with defaults after it, but
// what is sent is parsed from it: names and values trimmed of ASCII and full-width spaces, the
// empty and colon-less lines left out.
TEST(HttpRequest, SplitsAndTrimsTheCallersLinesAndKeepsDefaultsTheyDoNotSpell) {
    LoopbackServer server(okPage);
    HttpRequestParams params;
    params.url = server.url("/");
    // Lines with ASCII and full-width spaces around names and values, an empty line,
    // a line without a colon, a default name in other letter case, an own Accept.
    params.headers =
        "  X-One :  a b \r\n\r\nX-Two:\xA1\xA1\xD6\xD0\xA1\xA1\r\nno colon here\r\n"
        "user-agent: mine\r\nAccept: text/html";
    fetch(params);

    EXPECT_EQ(params.headers,
              "  X-One :  a b \r\n\r\nX-Two:\xA1\xA1\xD6\xD0\xA1\xA1\r\nno colon here\r\n"
              "user-agent: mine\r\nAccept: text/html\r\nReferer: " +
                  params.url + "\r\nAccept-Language: zh-cn\r\n" + kUserAgentLine +
                  "\r\nContent-Type: application/x-www-form-urlencoded");
    ASSERT_EQ(server.requestCount(), 1);
    const ReceivedRequest request = server.requests()[0];
    EXPECT_EQ(request.header("X-One"), "a b");
    EXPECT_EQ(request.header("X-Two"), "\xD6\xD0");
    // Default names are matched by exact spelling: user-agent does not replace User-Agent, so both
    // go out, while Accept does replace its default.
    EXPECT_EQ(request.headerCount("User-Agent"), 2);  // the caller's and the default
    EXPECT_EQ(request.headerCount("Accept"), 1);
    EXPECT_EQ(request.header("Accept"), "text/html");
}

// Lines are split only on CR LF, so the smuggling block holds two lines, each with a bare CR or LF
// inside; every such line is dropped whole, which is why X-A and X-B are missing too.
TEST(HttpRequest, OneLineBlockAndLinesThatWouldSmuggleHeaders) {
    LoopbackServer server(okPage);
    HttpRequestParams params;
    params.url = server.url("/");
    params.headers = "X-Only: 1";
    fetch(params);
    HttpRequestParams smuggling;
    smuggling.url = server.url("/");
    smuggling.headers = "X-A: 1\rX-Evil: 2\r\nX-B: 3\nX-Evil: 4";
    fetch(smuggling);

    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].header("X-Only"), "1");
    const ReceivedRequest second = server.requests()[1];
    EXPECT_EQ(second.headerCount("X-Evil"), 0);
    EXPECT_EQ(second.headerCount("X-A"), 0);
    EXPECT_EQ(second.headerCount("X-B"), 0);
}

// Method numbers 0, 1 and 2 map to GET, POST and HEAD; any other number, negative or larger, falls
// back to GET. HEAD gets an empty body.
TEST(HttpRequest, MapsTheMethodNumberToItsVerb) {
    LoopbackServer server(okPage);
    const struct {
        int method;
        const char* verb;
        const char* body;
    } cases[] = {{0, "GET", "hello"}, {1, "POST", "hello"}, {2, "HEAD", ""},
                 {7, "GET", "hello"}, {-3, "GET", "hello"}, {3, "GET", "hello"}};
    for (const auto& c : cases) {
        HttpRequestParams params;
        params.url = server.url("/");
        params.method = c.method;
        const ByteArray body = fetch(params);
        EXPECT_EQ(body.bytes, c.body) << c.method;
        EXPECT_EQ(server.requests().back().method, c.verb) << c.method;
    }
}

// Non-empty postBytes win over postText and go out byte for byte, NUL included, with no Expect
// header; text alone is sent as its raw bytes under the default form Content-Type.
TEST(HttpRequest, PostsBytesOverTextAndTextWhenNoBytes) {
    LoopbackServer server(okPage);
    HttpRequestParams bytes;
    bytes.url = server.url("/");
    bytes.method = kHttpPost;
    bytes.postText = "ignored";
    bytes.postBytes = ByteArray(std::string("a\0b\x81\x5C", 5));
    fetch(bytes);
    HttpRequestParams text;
    text.url = server.url("/");
    text.method = kHttpPost;
    text.postText = "k=v&\xD6\xD0";
    fetch(text);

    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].body, std::string("a\0b\x81\x5C", 5));
    EXPECT_EQ(server.requests()[0].headerCount("Expect"), 0);
    EXPECT_EQ(server.requests()[1].body, "k=v&\xD6\xD0");
    EXPECT_EQ(server.requests()[1].header("Content-Type"), "application/x-www-form-urlencoded");
}

// The body comes back byte for byte, NULs and high bytes included, with no conversion.
TEST(HttpRequest, ReturnsTheBodyRawWhateverItHolds) {
    const std::string raw("<p>\x81\x40\x00\xFF\xFE tail\x00", 14);
    LoopbackServer server([&](const ReceivedRequest&) { return Reply::page(raw); });
    HttpRequestParams params;
    params.url = server.url("/");
    EXPECT_EQ(fetch(params).bytes, raw);
}

// Bytes set every 4099 positions to i % 251 catch reordering or dropped chunks that an all-x body
// would hide; the default size limit must let 20 MiB through.
TEST(HttpRequest, ReturnsA20MegabyteBodyWhole) {
    std::string big(20 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(i % 251);
    LoopbackServer server([&](const ReceivedRequest&) { return Reply::page(big); });
    HttpRequestParams params;
    params.url = server.url("/");
    const ByteArray body = fetch(params);
    EXPECT_EQ(params.outcome, HttpOutcome::Ok);
    ASSERT_EQ(body.size(), big.size());
    EXPECT_TRUE(body.bytes == big);
}

// Over maxBodyBytes the whole body is withheld, not cut to the limit.
TEST(HttpRequest, RefusesABodyOverTheLimit) {
    LoopbackServer server(
        [](const ReceivedRequest&) { return Reply::page(std::string(5000, 'y')); });
    HttpRequestParams params;
    params.url = server.url("/");
    params.maxBodyBytes = 1000;
    EXPECT_TRUE(fetch(params).empty());
    EXPECT_EQ(params.outcome, HttpOutcome::TooLarge);
}

// A 404 is still a completed exchange: outcome Ok, status and body kept, and responseHeaders lists
// the header lines, without the status line, in the server's order; Content-Length 17 is the
// length of the body.
TEST(HttpRequest, ErrorStatusIsAResponseWithHeadersAndBody) {
    LoopbackServer server([](const ReceivedRequest&) {
        Reply reply = Reply::page("<html>gone</html>", 404);
        reply.headers.emplace_back("X-Trace", "t1");
        return reply;
    });
    HttpRequestParams params;
    params.url = server.url("/missing");
    EXPECT_EQ(fetch(params).bytes, "<html>gone</html>");
    EXPECT_EQ(params.status, 404);
    EXPECT_EQ(params.outcome, HttpOutcome::Ok);
    EXPECT_EQ(params.responseHeaders,
              "Content-Type: text/html; charset=gbk\r\nX-Trace: t1\r\nContent-Length: 17\r\n"
              "Connection: close\r\n");
}

// Cookie goes out as the caller's string. responseCookies joins each Set-Cookie's name=value with
// ; and no attributes, whatever the header's letter case, and params.cookies becomes the merged
// jar: a added, b replaced by 2, c removed by its deleted value and past expiry, d kept.
TEST(HttpRequest, SendsStoredCookiesAndMergesTheResponsesCookies) {
    LoopbackServer server([](const ReceivedRequest&) {
        Reply reply = Reply::page("ok");
        reply.headers.emplace_back("set-cookie", "a=1; path=/");
        reply.headers.emplace_back("Set-Cookie", "b=2");
        reply.headers.emplace_back("SET-COOKIE", "c=deleted; expires=Thu, 01 Jan 1970");
        return reply;
    });
    HttpRequestParams params;
    params.url = server.url("/");
    params.cookies = "b=9; c=3; d=4";
    fetch(params);

    EXPECT_EQ(server.requests()[0].header("Cookie"), "b=9; c=3; d=4");
    EXPECT_EQ(params.responseCookies, "a=1;b=2;c=deleted");
    EXPECT_EQ(params.cookies, "a=1; b=2; d=4");
    EXPECT_NE(params.responseHeaders.find("Set-Cookie: a=1; path=/\r\n"), std::string::npos);
    // Response header names come back in one spelling, so the lower-case set-cookie never appears.
    EXPECT_EQ(params.responseHeaders.find("set-cookie"), std::string::npos);
}

TEST(HttpRequest, WithoutCookiesSendsNoCookieHeader) {
    LoopbackServer server(okPage);
    HttpRequestParams params;
    params.url = server.url("/");
    fetch(params);
    EXPECT_EQ(server.requests()[0].headerCount("Cookie"), 0);
    EXPECT_EQ(params.cookies, "");
    EXPECT_EQ(params.responseCookies, "");
}

// CR, LF or NUL anywhere in the cookie string refuses the request before connecting: Refused,
// status 0, and the server never sees a request.
TEST(HttpRequest, CookiesHoldingALineBreakOrNulAreNotSent) {
    LoopbackServer server(okPage);
    const Text refused[] = {
        "a=1\r\nX-Evil: 2",  "a=1\nX-Evil: 2", "a=1\rX-Evil: 2",
        Text("a=1\0b=2", 7), "a=1; b=2\r\n",   "\r\n",
    };
    for (const Text& cookies : refused) {
        HttpRequestParams params;
        params.url = server.url("/");
        params.cookies = cookies;
        EXPECT_TRUE(fetch(params).empty()) << ::testing::PrintToString(cookies);
        EXPECT_EQ(params.outcome, HttpOutcome::Refused) << ::testing::PrintToString(cookies);
        EXPECT_EQ(params.status, 0);
    }
    EXPECT_EQ(server.requestCount(), 0);

    HttpRequestParams clean;
    clean.url = server.url("/");
    clean.cookies = "a=1; b=\t2";  // other control bytes are the caller's business
    EXPECT_EQ(to_text(fetch(clean)), "hello");
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Cookie"), "a=1; b=\t2");
}

TEST(HttpRequest, ResponseCookiesNeverCarryALineBreak) {
    // A Set-Cookie value holding a bare CR: taken on, it would be sent back as a
    // header line of its own.
    LoopbackServer server([](const ReceivedRequest&) {
        Reply reply = Reply::page("ok");
        reply.headers.emplace_back("Set-Cookie", "a=1\rX-Evil: 2; path=/");
        reply.headers.emplace_back("Set-Cookie", "b=2\rX-Evil: 3");
        reply.headers.emplace_back("Set-Cookie", "c=3; path=/");
        return reply;
    });
    HttpRequestParams params;
    params.url = server.url("/");
    params.cookies = "d=4";
    fetch(params);
    EXPECT_EQ(params.outcome, HttpOutcome::Ok);
    // Both cookies holding a bare CR are discarded whole, not cut at the CR, leaving only c from
    // the response.
    EXPECT_EQ(params.responseCookies, "c=3");
    EXPECT_EQ(params.cookies, "c=3; d=4");

    HttpRequestParams next;
    next.url = server.url("/");
    next.cookies = params.cookies;
    fetch(next);
    ASSERT_EQ(server.requestCount(), 2);
    // The second request carries the merged jar; the loop below checks every CR in its raw bytes
    // is followed by LF.
    const ReceivedRequest sent = server.requests()[1];
    EXPECT_EQ(sent.header("Cookie"), "c=3; d=4");
    EXPECT_EQ(sent.headerCount("X-Evil"), 0);
    // Every CR of the request ends a line.
    for (std::size_t at = sent.raw.find('\r'); at != std::string::npos;
         at = sent.raw.find('\r', at + 1))
        EXPECT_EQ(sent.raw[at + 1], '\n');
}

// When following, the reported status and headers are those of the final response, so Location is
// gone. With noRedirect the 302 itself comes back with an empty body; three requests in all, two
// for the followed chain and one for the stay.
TEST(HttpRequest, FollowsRedirectsUnlessSwitchedOff) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.target == "/moved") return Reply::redirect("/final");
        return Reply::page("final page");
    });
    HttpRequestParams follow;
    follow.url = server.url("/moved");
    EXPECT_EQ(fetch(follow).bytes, "final page");
    EXPECT_EQ(follow.status, 200);
    EXPECT_EQ(follow.responseHeaders.find("Location"), std::string::npos);

    HttpRequestParams stay;
    stay.url = server.url("/moved");
    stay.noRedirect = true;
    EXPECT_EQ(fetch(stay).bytes, "");
    EXPECT_EQ(stay.status, 302);
    EXPECT_NE(stay.responseHeaders.find("Location: /final\r\n"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 3);
}

// Non-web schemes, a missing scheme, a protocol-relative address, a leading space and an empty URL
// are all Refused without a connection; the scheme itself matches in any letter case.
TEST(HttpRequest, FetchesOnlyWebAddresses) {
    LoopbackServer server(okPage);
    const std::string port = std::to_string(server.port());
    const Text refused[] = {
        "file:///etc/passwd",
        "FILE:///etc/hostname",
        "ftp://127.0.0.1:" + port + "/",
        "dict://127.0.0.1:" + port + "/d",
        "gopher://127.0.0.1:" + port + "/",
        "127.0.0.1:" + port + "/no-scheme",
        "//127.0.0.1:" + port + "/protocol-relative",
        " http://127.0.0.1:" + port + "/leading-space",
        "",
    };
    for (const Text& url : refused) {
        HttpRequestParams params;
        params.url = url;
        EXPECT_TRUE(fetch(params).empty()) << url;
        EXPECT_EQ(params.outcome, HttpOutcome::Refused) << url;
        EXPECT_EQ(params.status, 0) << url;
    }
    EXPECT_EQ(server.requestCount(), 0);

    HttpRequestParams upper;
    upper.url = "HTTP://127.0.0.1:" + port + "/upper";
    EXPECT_EQ(fetch(upper).bytes, "hello");
}

// A redirect to a non-web scheme ends the request as Refused with an empty body, so the scheme
// check applies at every hop.
TEST(HttpRequest, FollowsRedirectsOnlyToWebAddresses) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.target == "/to-file") return Reply::redirect("file:///etc/passwd");
        if (request.target == "/to-ftp") return Reply::redirect("ftp://127.0.0.1/");
        return Reply::page("page");
    });
    for (const char* path : {"/to-file", "/to-ftp"}) {
        HttpRequestParams params;
        params.url = server.url(path);
        EXPECT_TRUE(fetch(params).empty()) << path;
        EXPECT_EQ(params.outcome, HttpOutcome::Refused) << path;
    }
}

// The port of a server already destroyed serves as one nothing listens on. A reset and a body cut
// shorter than announced both count as Unreachable and return nothing, not the partial body.
TEST(HttpRequest, UnreachableResetAndCutShortGiveAnEmptyBody) {
    int closedPort = 0;
    {
        LoopbackServer gone(okPage);
        closedPort = gone.port();
    }
    HttpRequestParams unreachable;
    unreachable.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    EXPECT_TRUE(fetch(unreachable).empty());
    EXPECT_EQ(unreachable.outcome, HttpOutcome::Unreachable);
    EXPECT_EQ(unreachable.status, 0);

    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.target == "/reset") return Reply::of(Reply::Kind::Reset);
        Reply reply = Reply::of(Reply::Kind::CutShort);
        reply.body = std::string(3000, 'z');
        return reply;
    });
    for (const char* path : {"/reset", "/cut"}) {
        HttpRequestParams params;
        params.url = server.url(path);
        EXPECT_TRUE(fetch(params).empty()) << path;
        EXPECT_EQ(params.outcome, HttpOutcome::Unreachable) << path;
    }
}

// Hang never replies, so only the one-second timeout ends the call, as TimedOut.
TEST(HttpRequest, GivesUpOnAServerThatNeverAnswers) {
    LoopbackServer server([](const ReceivedRequest&) { return Reply::of(Reply::Kind::Hang); });
    HttpRequestParams params;
    params.url = server.url("/hang");
    params.timeoutSeconds = 1;
    EXPECT_TRUE(fetch(params).empty());
    EXPECT_EQ(params.outcome, HttpOutcome::TimedOut);
}

// The stopper thread waits until the server has the request, so the stop lands during the transfer
// rather than before it; join comes before the checks.
TEST(HttpRequest, AStopEndsARequestInFlight) {
    LoopbackServer server([](const ReceivedRequest&) { return Reply::of(Reply::Kind::Hang); });
    std::stop_source stop;
    std::thread stopper([&] {
        server.waitForRequests(1);
        stop.request_stop();
    });
    HttpRequestParams params;
    params.url = server.url("/hang");
    params.timeoutSeconds = 600;  // only the stop can end this request in time
    params.stop = stop.get_token();
    const ByteArray body = fetch(params);
    stopper.join();
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(params.outcome, HttpOutcome::Stopped);
}

// A token already stopped ends the call before any connection: Stopped, and the server counts
// nothing.
TEST(HttpRequest, AStopRequestedBeforeTheCallSendsNothing) {
    LoopbackServer server(okPage);
    std::stop_source stop;
    stop.request_stop();
    HttpRequestParams params;
    params.url = server.url("/");
    params.stop = stop.get_token();
    EXPECT_TRUE(fetch(params).empty());
    EXPECT_EQ(params.outcome, HttpOutcome::Stopped);
    EXPECT_EQ(server.requestCount(), 0);
}

// The host is in the reserved .invalid domain and cannot resolve, so only the proxy can answer.
// The proxy first challenges with 407; the retry carries Proxy-Authorization as Basic credentials
// built from u and p, and the request target is the absolute URL, as proxies receive it.
TEST(HttpRequest, GoesThroughTheNamedProxyWithItsCredentials) {
    LoopbackServer proxy([](const ReceivedRequest& request) {
        if (request.header("Proxy-Authorization").empty()) {
            Reply challenge = Reply::page("auth", 407);
            challenge.reason = "Proxy Authentication Required";
            challenge.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"p\"");
            return challenge;
        }
        return Reply::page("via proxy");
    });
    HttpRequestParams params;
    params.url = "http://news.example.invalid/page";
    params.proxy = proxy.url();
    params.proxyUser = "u";
    params.proxyPassword = "p";
    EXPECT_EQ(fetch(params).bytes, "via proxy");
    const auto requests = proxy.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "http://news.example.invalid/page");
    EXPECT_EQ(requests.back().header("Proxy-Authorization"), "Basic dTpw");
}

// With proxyFlag 0 the same user and password answer the 401 as server credentials in
// Authorization, while the request still travels through the proxy.
TEST(HttpRequest, ProxyFlagZeroGivesTheCredentialsToTheServer) {
    LoopbackServer proxy([](const ReceivedRequest& request) {
        if (request.header("Authorization").empty()) {
            Reply challenge = Reply::page("auth", 401);
            challenge.reason = "Unauthorized";
            challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"s\"");
            return challenge;
        }
        return Reply::page("signed in");
    });
    HttpRequestParams params;
    params.url = "http://news.example.invalid/page";
    params.proxy = proxy.url();
    params.proxyUser = "u";
    params.proxyPassword = "p";
    params.proxyFlag = 0;
    EXPECT_EQ(fetch(params).bytes, "signed in");
    EXPECT_EQ(proxy.requests().back().header("Authorization"), "Basic dTpw");
    EXPECT_EQ(proxy.requests().back().headerCount("Proxy-Authorization"), 0);
}

// The environment variable is set and restored around the call, before any check, so a failing
// expectation cannot leave it set for later tests; the proxy must see nothing.
TEST(HttpRequest, NoProxyMeansNoneEvenWhenTheEnvironmentNamesOne) {
    LoopbackServer proxy([](const ReceivedRequest&) { return Reply::page("proxy"); });
    LoopbackServer server(okPage);
    const char* saved = std::getenv("http_proxy");
    const std::string savedValue = saved ? saved : "";
    ::setenv("http_proxy", proxy.url().c_str(), 1);
    HttpRequestParams params;
    params.url = server.url("/");
    const ByteArray body = fetch(params);
    if (saved) {
        ::setenv("http_proxy", savedValue.c_str(), 1);
    } else {
        ::unsetenv("http_proxy");
    }
    EXPECT_EQ(body.bytes, "hello");
    EXPECT_EQ(proxy.requestCount(), 0);
}

// One HttpHandle serves a POST then a GET; the second request goes out as GET without the first
// one's body, so neither method nor body carries over.
TEST(HttpRequest, AReusedHandleStartsEveryRequestAfresh) {
    LoopbackServer server(okPage);
    HttpHandle handle;
    HttpRequestParams post;
    post.url = server.url("/one");
    post.method = kHttpPost;
    post.postText = "x";
    post.requestObject = &handle;
    fetch(post);
    HttpRequestParams get;
    get.url = server.url("/two");
    get.requestObject = &handle;
    EXPECT_EQ(fetch(get).bytes, "hello");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_EQ(server.requests()[1].body, "");
}

}  // namespace
}  // namespace qm
