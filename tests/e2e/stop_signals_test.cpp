// The stop signals from the first instruction of main: each program blocks SIGINT,
// SIGTERM and SIGHUP before anything else, so a stop that comes while it is still
// starting waits for the thread that takes stops instead of killing it. A stop sent as
// soon as the mask is in place ends the headless loop and the window cleanly, and ends
// the window's run-directory box too.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"

namespace qm::e2e {
namespace {

namespace fs = std::filesystem;

// The signals the process blocks, from /proc/<pid>/status ("SigBlk:" in hex).
unsigned long long blockedSignals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

bool blocksStopSignals(pid_t pid) {
    const unsigned long long mask = blockedSignals(pid);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        if ((mask & (1ULL << (sig - 1))) == 0) return false;
    return true;
}

// Waits (polling; bounded so a broken build fails instead of hanging) until the child
// has run the first instruction of its main.
bool waitUntilMasked(const Child& child) {
    for (int i = 0; i < 20000; ++i) {
        if (blocksStopSignals(child.pid())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class StopSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillmoor-stop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        run = pattern;
        fs::create_directories(run / "数据库" / "list");
        fs::create_directories(run / "数据库" / "pak");
        fs::copy_file(EMPTY_DATABASE, run / "数据库" / "pak" / "bak.mdb");
        fs::create_directories(run / "模板");
    }
    void TearDown() override { fs::remove_all(run); }

    std::vector<std::string> headless() const {
        return {QUILLMOOR_EXE, "--headless", "--run-dir",          run.string(), "--interval",
                "60",          "--portal",   "http://127.0.0.1:9", "--no-pauses"};
    }

    fs::path run;
};

TEST_F(StopSignals, AStopAtTheStartEndsTheHeadlessLoopCleanly) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Child loop(headless());
        ASSERT_TRUE(waitUntilMasked(loop));
        loop.signal(sig);
        EXPECT_EQ(loop.wait(), 0) << loop.err();
        EXPECT_EQ(loop.endingSignal(), 0);
    }
}

#ifdef QUILLMOOR_HAS_WINDOW
TEST_F(StopSignals, AStopClosesTheWindowAndItsRunDirectoryBox) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        Child window({QUILLMOOR_EXE, "--run-dir", run.string(), "--portal", "http://127.0.0.1:9"});
        ASSERT_TRUE(waitUntilMasked(window));
        window.signal(SIGTERM);
        EXPECT_EQ(window.wait(), 0) << window.err();
        EXPECT_EQ(window.endingSignal(), 0);
    }
    // Another Quillmoor holds the run directory: the window's box says so, and a stop
    // closes it.
    Child loop(headless());
    ASSERT_TRUE(loop.waitForOutput("循环倒计时：60 分\n")) << loop.err();
    Child window({QUILLMOOR_EXE, "--run-dir", run.string()});
    ASSERT_TRUE(window.waitForError("另一个 Quillmoor 正在使用运行目录：" + run.string()))
        << window.err();
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(), 1) << window.err();
    EXPECT_EQ(window.endingSignal(), 0);
    loop.signal(SIGTERM);
    EXPECT_EQ(loop.wait(), 0);
}
#endif

}  // namespace
}  // namespace qm::e2e
