// quillmoor --headless as operators run it: a real process over a real run directory,
// collecting from the sample portal on 127.0.0.1 and publishing into site folders.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "e2e_run_dir.h"

namespace qm::e2e {
namespace {

// A news site, a custom-article site with three article files and a news site whose
// database is missing; the sample portal serving on loopback.
class HeadlessRun : public E2eRunDir {
  protected:
    void SetUp() override {
        E2eRunDir::SetUp();
        addSite("news.e2e", true, 5, true);
        addSite("own.e2e", false, 2, true);
        addSite("nodb.e2e", true, 0, false);
        for (const char* name : {"第一篇", "第二篇", "第三篇"})
            writeFile(library / (std::string(name) + ".txt"),
                      gbk(std::string(name) + "的正文，完。"));
    }
};

TEST_F(HeadlessRun, SingleRunCollectsStoresAndPublishes) {
    Child quillmoor(command("0"));
    ASSERT_TRUE(quillmoor.started());
    ASSERT_EQ(quillmoor.wait(), 0) << quillmoor.err();

    const std::vector<std::string> out = linesOf(quillmoor.out());
    EXPECT_EQ(quillmoor.out().find('\r'), std::string::npos);
    EXPECT_EQ(countLinesStartingWith(out, "开始采集链接"), 1);
    EXPECT_EQ(countLinesStartingWith(out, "采集完成"), 1);
    EXPECT_EQ(countLinesStartingWith(out, "采集内容"), 5);
    EXPECT_EQ(countLinesStartingWith(out, "此次任务需要采集文章"), 0);  // a single run
    EXPECT_EQ(countLinesStartingWith(out, "生成文章：news.e2e/html/"), 5);
    EXPECT_EQ(countLinesStartingWith(out, "生成文章：own.e2e/html/"), 2);
    for (const char* line : {"生成栏目：news.e2e/list/1.html", "生成栏目：news.e2e/list/2.html",
                             "生成首页：news.e2e", "生成首页：own.e2e", "生成首页：nodb.e2e"})
        EXPECT_EQ(countLinesStartingWith(out, line), 1) << line;

    // Prompts and messages went to standard error without stopping the run.
    const std::vector<std::string> err = linesOf(quillmoor.err());
    EXPECT_EQ(err.back(), "任务完成");
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](const std::string& l) {
                                return l.find("打开数据源失败。") != std::string::npos;
                            }),
              2);

    // The pool holds the five articles; the news site stored exactly those titles and
    // every article page carries its pool body.
    std::set<std::string> pool;
    for (const auto& entry : fs::directory_iterator(run / "临时文章库")) {
        const std::string name = entry.path().filename().string();
        pool.insert(name.substr(0, name.size() - 4));
    }
    EXPECT_EQ(pool.size(), 5u);
    const std::vector<std::string> stored = titlesIn(run / "数据库" / "news.e2e.mdb");
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), pool);
    for (std::size_t id = 1; id <= stored.size(); ++id) {
        const std::string page =
            readFile(www / "news.e2e" / "html" / (std::to_string(id) + ".html"));
        const std::string body = readFile(run / "临时文章库" / (stored[id - 1] + ".txt"));
        EXPECT_FALSE(body.empty());
        EXPECT_NE(page.find(body), std::string::npos) << id;
        EXPECT_NE(page.find(gbk(stored[id - 1])), std::string::npos) << id;
    }
    EXPECT_TRUE(fs::exists(www / "news.e2e" / "index.html"));

    // The custom site published two of its three files and deleted exactly those.
    const std::vector<std::string> own = titlesIn(run / "数据库" / "own.e2e.mdb");
    ASSERT_EQ(own.size(), 2u);
    int left = 0;
    for (const auto& entry : fs::directory_iterator(library)) {
        ++left;
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(std::count(own.begin(), own.end(), name.substr(0, name.size() - 4)), 0);
    }
    EXPECT_EQ(left, 1);
    EXPECT_NE(readFile(www / "own.e2e" / "html" / "1.html").find(gbk("的正文，完。")),
              std::string::npos);
}

TEST_F(HeadlessRun, TerminationStopsALoopAndExitsCleanly) {
    Child quillmoor(command("60"));
    ASSERT_TRUE(quillmoor.started());
    ASSERT_TRUE(quillmoor.waitForOutput("循环倒计时：60 分\n")) << quillmoor.out();
    EXPECT_EQ(quillmoor.out().rfind("此次任务需要采集文章：5，需要本地文章：2\n", 0), 0u);

    quillmoor.signal(SIGTERM);

    EXPECT_EQ(quillmoor.wait(), 0);
    EXPECT_EQ(linesOf(quillmoor.err()).back(), "已经停止");
    EXPECT_EQ(titlesIn(run / "数据库" / "news.e2e.mdb").size(), 5u);
}

// SIGTERM while the portal's name is still being looked up ends the run at once, not
// when the system resolver gives up (here after minutes). The program runs in a mount
// namespace of its own whose resolv.conf names a name server on loopback that never
// answers: the test's own socket. Needs root (the namespace, port 53).
TEST_F(HeadlessRun, TerminationDuringANameLookupEndsTheRunAtOnce) {
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.53.0.1", &address.sin_addr);
    const bool bound =
        ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!bound || !fs::exists("/usr/bin/unshare")) {
        ::close(server);
        GTEST_SKIP() << "needs root and unshare for a name server of its own";
    }
    writeFile(root / "resolv.conf", "nameserver 127.53.0.1\noptions timeout:30 attempts:5\n");

    std::vector<std::string> argv = command("60");
    *(std::find(argv.begin(), argv.end(), "--portal") + 1) = "http://portal.lookup.test";
    argv.insert(argv.begin(), {"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                               "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                               (root / "resolv.conf").string()});
    Child quillmoor(argv);
    ASSERT_TRUE(quillmoor.started());

    // The first question reaching the name server: the lookup is under way.
    pollfd question{server, POLLIN, 0};
    // The socket stays open to the end: a closed port would refuse the question and
    // end the lookup at once.
    const bool asked = ::poll(&question, 1, 60 * 1000) == 1;
    if (!asked) {
        quillmoor.signal(SIGKILL);
        quillmoor.wait();
        ::close(server);
        GTEST_SKIP() << "the lookup did not reach the test's name server: " << quillmoor.err();
    }

    quillmoor.signal(SIGTERM);
    // Far below the resolver's time-out; the bound only keeps a broken build from
    // holding the suite for minutes.
    EXPECT_TRUE(quillmoor.waitForError("已经停止\n", std::chrono::seconds(20))) << quillmoor.err();
    EXPECT_EQ(quillmoor.wait(), 0) << quillmoor.err();
    ::close(server);
}

TEST(HeadlessArguments, BadArgumentsExitWithStatusTwoAndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--interval"},
        {"--interval", "soon"},
        {"--run-dir", "/nonexistent/quillmoor-run"},
        {"--portal", "ftp://127.0.0.1"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> argv = {QUILLMOOR_EXE, "--headless"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Child quillmoor(argv);
        ASSERT_TRUE(quillmoor.started());
        EXPECT_EQ(quillmoor.wait(), 2) << extra[0];
        EXPECT_EQ(linesOf(quillmoor.err()).size(), 1u) << quillmoor.err();
        EXPECT_TRUE(quillmoor.out().empty());
    }
}

}  // namespace
}  // namespace qm::e2e
