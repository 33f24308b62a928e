// How a request ended, told as a Status of its address, and the run-log line made
// from it: one row per ending, against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <stop_token>

#include "collect/http/http_client.h"
#include "foundation/gbk_literals.h"
#include "foundation/status.h"
#include "test_server.h"

namespace qm {
namespace {

using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::Reply;

TEST(HttpStatus, EachEndingGivesItsOwnLine) {
    LoopbackServer server([](const ReceivedRequest& request) {
        if (request.target == "/missing") return Reply::page("gone", 404);
        if (request.target == "/broken") return Reply::page("oops", 500);
        if (request.target == "/hang") return Reply::of(Reply::Kind::Hang);
        if (request.target == "/reset") return Reply::of(Reply::Kind::Reset);
        return Reply::page("hello");
    });
    ASSERT_TRUE(server.ok());
    struct Row {
        Text url;
        const char* line;  // after the address, UTF-8; empty for success
        // The expected Status code: the HTTP status for error answers, and 0 both for success and
        // for failures with no status.
        int code;
    };
    const std::vector<Row> rows = {
        {server.url("/page"), "", 0},
        {server.url("/missing"), " 服务器返回 404\r\n", 404},
        {server.url("/broken"), " 服务器返回 500\r\n", 500},
        {server.url("/hang"), " 超时\r\n", 0},
        {server.url("/reset"), " 无法访问\r\n", 0},
        {"ftp://127.0.0.1/file", " 无法访问\r\n", 0},
    };
    for (const Row& row : rows) {
        HttpRequestParams params;
        params.url = row.url;
        // A 1-second time-out keeps the /hang row short.
        params.timeoutSeconds = 1;
        httpRequest(params);
        const Status status = httpStatus(params);
        EXPECT_EQ(status.code(), row.code) << row.url;
        // An empty line means success, which gives no failure line; otherwise the line is the GBK
        // prefix, the address and the row's ending converted to GBK.
        const Text want =
            *row.line == '\0' ? Text() : QM_GBK("错误提示：") + row.url + gbk(row.line);
        EXPECT_EQ(failureLine(status), want) << row.url;
    }
}

TEST(HttpStatus, AStoppedRequestIsNoFailure) {
    LoopbackServer server([](const ReceivedRequest&) { return Reply::of(Reply::Kind::Hang); });
    std::stop_source stop;
    // The stop is requested before the call, so the request ends as Stopped.
    stop.request_stop();
    HttpRequestParams params;
    params.url = server.url("/hang");
    params.stop = stop.get_token();
    httpRequest(params);
    ASSERT_EQ(params.outcome, HttpOutcome::Stopped);
    // A stopped request gives a Status that tests true and writes no failure line.
    EXPECT_TRUE(httpStatus(params));
    EXPECT_EQ(failureLine(httpStatus(params)), Text());
}

}  // namespace
}  // namespace qm
