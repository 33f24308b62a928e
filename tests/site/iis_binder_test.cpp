/*
 * Checks IisBinder against a shell script in a temporary folder that is run as the tool. The
 * script records the arguments it got, NUL-separated, in "args" and prints the "reply" file, so
 * each test sets the reply, calls the binder, and then reads what was passed and how that output
 * was judged. A call counts as done only when the output holds that operation's marker; otherwise
 * the result carries a reason. BinderStopTest's scripts block until a "go" file appears, which
 * lets tests stop a run midway, race two binders, and hold the turn from another process with
 * flock on the lock file beside the output file.
 */
#include "site/iis_binder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "foundation/gbk_literals.h"
#include "site/domain_rules.h"
#include "site_test_support.h"

namespace qm {
namespace {

using test::readText;
using test::splitNul;
using test::TempDir;
using test::writeScript;
using test::writeText;

// A stand-in administration tool: records its arguments (NUL-separated), whether a
// shell ran anything (the canary file), and prints the reply file.
class BinderTest : public ::testing::Test {
  protected:
    // The script changes into the temporary folder first, so its relative "args" and "reply" land
    // there. Each run rewrites "args", so recorded() only ever shows the latest call. With no
    // reply set, cat fails and the tool prints nothing.
    BinderTest() : binder_(dir_.sub("tool"), dir_.sub("displayMsg.txt")) {
        writeScript(dir_.sub("tool"),
                    "cd '" + dir_.path() + "'\nprintf '%s\\0' \"$@\" > args\ncat reply\n");
    }

    void reply(const std::string& text) { writeText(dir_.sub("reply"), text); }
    std::vector<std::string> recorded() { return splitNul(readText(dir_.sub("args"))); }

    // dir_ has to stay declared above binder_: members are built in declaration order, and
    // binder_'s initialiser already calls dir_.sub.
    TempDir dir_;
    IisBinder binder_;
};

TEST_F(BinderTest, CreateStartsTheToolWithTheArgumentsInOrder) {
    reply("Server = x\nMetabase Path = W3SVC/a.com\n");
    // The expected list shows the order: /create, root, name, then /d with the third value, /i
    // with the address and /b with the port. Starting (true) adds no flag.
    EXPECT_TRUE(binder_.createWebSite("/srv/www/a.com", "a.com", "a.com", "10.0.0.1", "80", true));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"/create", "/srv/www/a.com", "a.com", "/d",
                                                    "a.com", "/i", "10.0.0.1", "/b", "80"}));
    EXPECT_FALSE(file_exists(dir_.sub("displayMsg.txt"))) << "the output file is deleted";
}

TEST_F(BinderTest, EmptyOptionalValuesAreLeftOutAndDontStartIsLast) {
    reply("Metabase Path = W3SVC/a.com\n");
    // With the third value, address and port all empty, no flag pair is sent, and start=false
    // appends /dontstart after everything else.
    EXPECT_TRUE(binder_.createWebSite("/srv/a.com", "a.com", "", "", "", false));
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"/create", "/srv/a.com", "a.com", "/dontstart"}));
    // Only the empty address drops its /i pair here; /d and /b keep their places.
    EXPECT_TRUE(binder_.createWebSite("/srv/a.com", "a.com", "h", "", "8080", true));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"/create", "/srv/a.com", "a.com", "/d", "h",
                                                    "/b", "8080"}));
}

TEST_F(BinderTest, DeleteIsJudgedByItsOwnMarker) {
    // The reply holds only the deletion marker, so delete succeeds. The reply set further down
    // checks the reverse case: a creation marker does not make a deletion succeed.
    reply("Server W3SVC/a.com has been DELETED\n");
    EXPECT_TRUE(binder_.deleteWebSite("a.com"));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"/delete", "a.com"}));
    EXPECT_FALSE(binder_.createWebSite("/srv/a.com", "a.com", "a.com", "1.2.3.4", "80", true))
        << "the deletion marker is no creation marker";

    reply("Metabase Path = W3SVC/a.com\n");
    EXPECT_FALSE(binder_.deleteWebSite("a.com"));
}

TEST_F(BinderTest, MarkersAreMatchedByteForByte) {
    // Each of these misses the marker by letter case, a missing blank, an empty output or a
    // cut-off word, and each must fail.
    for (const char* text : {"metabase path = W3SVC/1", "Metabase Path= W3SVC/1", "", "Metabase"}) {
        reply(text);
        EXPECT_FALSE(binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true)) << text;
    }
    // The marker after a GBK double-byte character and a NUL-free tail still counts.
    reply("\xC9\xBE Metabase Path = W3SVC/7");
    EXPECT_TRUE(binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true));
    // Text after the first NUL byte is not read.
    reply(std::string("done\0Metabase Path = W3SVC/7", 28));
    // The explicit length 28 keeps the NUL and the text behind it in the reply. The binder stops
    // at the NUL, sees only "done", and reports failure.
    EXPECT_FALSE(binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true));
}

TEST_F(BinderTest, ShellSyntaxReachesTheToolAsPlainArguments) {
    reply("Metabase Path = W3SVC/x\n");
    const std::string canary = dir_.sub("canary");
    // Every value below wraps a touch of the canary in ;, $( ), backticks, && or |, so any shell
    // standing between binder and tool would create that file.
    const std::string hostile = "a;touch " + canary + ";b";
    const std::string root = "/srv/my sites/$(touch " + canary + ")`touch " + canary + "`";
    EXPECT_TRUE(binder_.createWebSite(root, hostile, hostile, "1.2.3.4 && touch " + canary,
                                      "80|touch " + canary, true));
    EXPECT_FALSE(file_exists(canary)) << "a shell interpreted an argument";
    const std::vector<std::string> args = recorded();
    // Nine is the count a plain call with every value set produces, so no value was split at its
    // blanks or dropped. Index 1 is the root, 2 the name and 6 the address.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[1], root) << "a root with blanks stays one argument";
    EXPECT_EQ(args[2], hostile);
    EXPECT_EQ(args[6], "1.2.3.4 && touch " + canary);

    // The result is not checked here: the reply holds no deletion marker, and only the arguments
    // and the canary matter.
    binder_.deleteWebSite(hostile);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"/delete", hostile}));
    EXPECT_FALSE(file_exists(canary));
    // The editor refuses such a domain before the binder is ever used.
    EXPECT_FALSE(isUsableDomain(hostile));
}

TEST_F(BinderTest, RootIsPassedInTheFileSystemEncoding) {
    reply("Metabase Path = W3SVC/a\n");
    // The Text holds GBK bytes; the expectation below needs them converted to the file-system
    // encoding before the tool sees them, so a plain byte copy would not match.
    const Text gbkRoot = "/srv/\xCD\xF8\xD5\xBE";  // 网站
    EXPECT_TRUE(binder_.createWebSite(gbkRoot, "a.com", "", "", "", true));
    EXPECT_EQ(recorded()[1], "/srv/网站");
}

TEST(IisBinder, AToolThatCannotStartIsAFailure) {
    TempDir dir;
    // No script exists at this path, so the start itself fails. Neither operation may succeed, and
    // no output file may appear.
    IisBinder missing(dir.sub("no-such-tool"), dir.sub("displayMsg.txt"));
    EXPECT_FALSE(missing.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true));
    EXPECT_FALSE(missing.deleteWebSite("a"));
    EXPECT_FALSE(file_exists(dir.sub("displayMsg.txt")));

    // A marker left over from an earlier run cannot make a failed start a success.
    writeText(dir.sub("displayMsg.txt"), "Metabase Path = W3SVC/old\n");
    // This file was written by the test, not the tool, and the result must still be false: an old
    // output file is not read as this run's output.
    EXPECT_FALSE(missing.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true));
}

TEST_F(BinderTest, AFailureTellsWhyInTheToolsOwnWords) {
    // The pairs show how the reason is drawn. It is the last non-empty line, with \r and trailing
    // blank lines dropped. A control byte turns into a blank. Empty output gets a fixed text. A
    // 400-byte line is cut to 300 bytes plus "...". Reasons are GBK Text, so the ones with
    // non-ASCII letters are built with QM_GBK.
    const std::pair<std::string, Text> replies[] = {
        {"iisweb: reload failed; site not created\n", "iisweb: reload failed; site not created"},
        {"line one\r\niisweb: cannot write to /etc/nginx/sites-enabled\r\n\n",
         "iisweb: cannot write to /etc/nginx/sites-enabled"},
        {"iisweb: 网站\x07 refused\n", QM_GBK("iisweb: 网站  refused")},
        {"", QM_GBK("网站管理工具没有说明原因（退出状态 0）")},
        {std::string(400, 'x') + "\n", std::string(300, 'x') + "..."},
    };
    for (const auto& [output, reason] : replies) {
        reply(output);
        // BinderResult carries done and reason; other tests use the same result directly as a
        // bool.
        const BinderResult result = binder_.deleteWebSite("a.com");
        EXPECT_FALSE(result.done) << output;
        EXPECT_EQ(result.reason, reason) << output;
    }
    // A successful run leaves the reason empty.
    reply("Server W3SVC/a.com has been DELETED\n");
    const BinderResult done = binder_.deleteWebSite("a.com");
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.reason, "");

    // What kept the tool from running.
    IisBinder missing(dir_.sub("no-such-tool"), dir_.sub("displayMsg.txt"));
    // When the tool cannot start, the reason names the tool's path between a fixed GBK prefix and
    // suffix.
    EXPECT_EQ(missing.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true).reason,
              QM_GBK("无法启动网站管理工具 ") + dir_.sub("no-such-tool") + QM_GBK("：文件不存在"));
    // The folder "gone" does not exist, so the output cannot be written, and the reason names that
    // output file's path.
    IisBinder nowhere(dir_.sub("tool"), dir_.sub("gone/displayMsg.txt"));
    EXPECT_EQ(nowhere.deleteWebSite("a").reason,
              dir_.sub("gone/displayMsg.txt") + QM_GBK(" 写入失败：文件夹不存在"));
}

// The output file lies in the run directory, which others may write to: a link
// planted under its name is removed, never written through or read from.
TEST_F(BinderTest, TheOutputFileIsNeverWrittenThroughALink) {
    const std::string victim = dir_.sub("victim");
    writeText(victim, "the victim's bytes\n");
    reply("Metabase Path = W3SVC/a.com\n");
    // The hard link is planted only after the symbolic-link pass. That pass must leave nothing at
    // the name, or create_hard_link would throw on the existing entry.
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        if (hard)
            std::filesystem::create_hard_link(victim, dir_.sub("displayMsg.txt"));
        else
            std::filesystem::create_symlink(victim, dir_.sub("displayMsg.txt"));
        EXPECT_TRUE(binder_.createWebSite("/srv/a.com", "a.com", "a.com", "1.2.3.4", "80", true));
        EXPECT_EQ(readText(victim), "the victim's bytes\n");
        // symlink_status rather than status is used, so a link still at the name counts even when
        // its target is gone.
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(dir_.sub("displayMsg.txt"))));
    }
}

// ---- stopping and taking turns -------------------------------------------------------

class BinderStopTest : public ::testing::Test {
  protected:
    // Unlike BinderTest, no script is written here; each test writes the tool it needs.
    BinderStopTest() : binder_(dir_.sub("tool"), dir_.sub("displayMsg.txt")) {}

    // The tool starts a command that records its id and waits for the file "go".
    void slowTool(const std::string& prelude = "") {
        writeScript(dir_.sub("slow"), test::slowCommandBody(dir_.path(), dir_.sub("slow.pid")));
        // The tool notes its own process id, runs the slow command, and prints the creation marker
        // only after that command returns, so a stopped run never prints it.
        writeScript(dir_.sub("tool"), prelude + "echo $$ > '" + dir_.sub("tool.pid") + "'\n'" +
                                          dir_.sub("slow") + "'\necho 'Metabase Path = W3SVC/1'\n");
    }
    // This turns true once the slow command has written its id, that is, once the tool is really
    // running.
    bool started() { return file_exists(dir_.sub("slow.pid")); }

    TempDir dir_;
    IisBinder binder_;
};

TEST_F(BinderStopTest, AStopEndsTheToolAndWhatItWaitsFor) {
    slowTool();
    std::stop_source stop;
    bool created = true;
    std::thread run([&] {
        created =
            binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true, stop.get_token()).done;
    });
    // Stopping only after the slow command runs makes the stop hit a live tool, not a call that is
    // still getting ready.
    ASSERT_TRUE(test::eventually([&] { return started(); }));
    stop.request_stop();
    run.join();
    EXPECT_FALSE(created) << "the tool never printed its marker";
    // The slow command is started by the tool, not by the binder, so this checks that the stop
    // reaches beyond the tool's own process.
    EXPECT_TRUE(test::eventually([&] {
        return !test::processExists(readText(dir_.sub("slow.pid")));
    })) << "the command the tool waited for was ended with it";
    EXPECT_FALSE(test::processExists(readText(dir_.sub("tool.pid"))));
    // A stopped run removes its output file too.
    EXPECT_FALSE(file_exists(dir_.sub("displayMsg.txt")));
}

TEST_F(BinderStopTest, AToolIgnoringTheStopIsKilledAfterTheGrace) {
    // With SIGTERM ignored, the commands the tool starts ignore it too.
    slowTool("trap '' TERM\n");
    // A 50 ms grace keeps the test short. With TERM ignored, only what the binder does once the
    // grace is over can end the processes.
    binder_.setStopGrace(std::chrono::milliseconds(50));
    std::stop_source stop;
    bool deleted = true;
    std::thread run([&] { deleted = binder_.deleteWebSite("a", stop.get_token()).done; });
    ASSERT_TRUE(test::eventually([&] { return started(); }));
    stop.request_stop();
    run.join();
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(
        test::eventually([&] { return !test::processExists(readText(dir_.sub("slow.pid"))); }));
}

TEST_F(BinderStopTest, AToolThatFinishesItsChangeDespiteTheStopReportsSuccess) {
    // The tool's change is complete (it ignores the signal from then on): its marker,
    // not the stop, tells what the web server holds.
    slowTool("trap '' TERM\n");
    std::stop_source stop;
    bool created = false;
    std::thread run([&] {
        created =
            binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true, stop.get_token()).done;
    });
    ASSERT_TRUE(test::eventually([&] { return started(); }));
    stop.request_stop();
    // Writing "go" after the stop lets the slow command, and then the tool, finish within the
    // default grace, so the printed marker decides the result.
    writeText(dir_.sub("go"), "");
    run.join();
    EXPECT_TRUE(created);
}

TEST_F(BinderStopTest, AStopRequestedBeforehandStartsNoTool) {
    slowTool();
    std::stop_source stop;
    // The stop is already requested before the call, so the binder must return without starting
    // anything; started() staying false shows the slow command never began.
    stop.request_stop();
    EXPECT_FALSE(
        binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true, stop.get_token()));
    EXPECT_FALSE(started());
}

TEST_F(BinderStopTest, OperationsOfABinderAndItsCopiesNeverOverlap) {
    // The tool notes when it finds another run of itself still going.
    writeScript(dir_.sub("tool"), "cd '" + dir_.path() +
                                      "'\n[ -e busy ] && echo overlap >> log\ntouch busy\n"
                                      "sleep 0.02\nrm busy\necho run >> log\n"
                                      "echo 'Metabase Path = W3SVC/1'\n");
    // The copy and binder_ must share one turn. The script logs "overlap" whenever it finds
    // another run's busy file, and the expected log holds only plain "run" lines.
    IisBinder copy = binder_;
    std::atomic<int> succeeded{0};
    auto work = [&](IisBinder& b) {
        for (int i = 0; i < 4; ++i) {
            if (b.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true)) ++succeeded;
        }
    };
    std::thread one([&] { work(binder_); });
    std::thread two([&] { work(copy); });
    one.join();
    two.join();
    // Two threads times four calls make eight, and every one must succeed.
    EXPECT_EQ(succeeded.load(), 8);
    std::string eightRuns;
    for (int i = 0; i < 8; ++i) eightRuns += "run\n";
    EXPECT_EQ(readText(dir_.sub("log")), eightRuns) << "no run found another one going";
}

TEST_F(BinderStopTest, AnOperationWaitingForItsTurnGivesUpOnStop) {
    slowTool();
    bool first = false;
    std::thread holder(
        [&] { first = binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true).done; });
    ASSERT_TRUE(test::eventually([&] { return started(); }));
    std::stop_source stop;
    bool second = true;
    // The deletion has to wait behind the create that holds the turn, and the stop ends that wait.
    std::thread waiter([&] { second = binder_.deleteWebSite("a", stop.get_token()).done; });
    // The stop may come before or after the waiter starts waiting. Either way the deletion must
    // return false without running the tool.
    stop.request_stop();
    waiter.join();
    EXPECT_FALSE(second);
    writeText(dir_.sub("go"), "");
    holder.join();
    EXPECT_TRUE(first);
    EXPECT_EQ(readText(dir_.sub("calls")), "slow \n") << "the waiting deletion never ran the tool";
}

// Another process (a site command beside the window) holding the turn: the lock file
// beside the output file. The holder is util-linux's flock, a real process.
TEST_F(BinderStopTest, AnotherProcessHoldingTheTurnIsWaitedFor) {
    // This tool only logs "tool" and prints the marker, so the order of lines in the log shows
    // whether it ran before or after the holder let go.
    writeScript(dir_.sub("tool"),
                "echo tool >> '" + dir_.sub("log") + "'\necho 'Metabase Path = W3SVC/1'\n");
    const std::string holder = "echo held > '" + dir_.sub("held") + "'\nwhile [ ! -e '" +
                               dir_.sub("go") + "' ]; do sleep 0.01; done\necho holder >> '" +
                               dir_.sub("log") + "'\n";
    writeScript(dir_.sub("holder"), holder);
    // flock holds displayMsg.txt.lock, the lock file beside the output file, while the holder
    // script runs. launch_program has to return without waiting, since the holder only ends once
    // "go" is written.
    ASSERT_TRUE(launch_program({"flock", dir_.sub("displayMsg.txt.lock"), dir_.sub("holder")}));
    ASSERT_TRUE(test::eventually([&] { return file_exists(dir_.sub("held")); }));

    bool created = false;
    std::thread run(
        [&] { created = binder_.createWebSite("/srv/a", "a", "a", "1.2.3.4", "80", true).done; });
    // However long the other process holds the turn, the tool does not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After 300 ms the log must still not exist: neither the holder nor the tool has written to
    // it.
    EXPECT_FALSE(file_exists(dir_.sub("log")));
    writeText(dir_.sub("go"), "");
    run.join();
    EXPECT_TRUE(created);
    // "holder" comes before "tool": the tool ran only after flock released the lock.
    EXPECT_EQ(readText(dir_.sub("log")), "holder\ntool\n");

    // A stop ends the wait for a turn held elsewhere, without the tool.
    std::remove(dir_.sub("held").c_str());
    std::remove(dir_.sub("go").c_str());
    ASSERT_TRUE(launch_program({"flock", dir_.sub("displayMsg.txt.lock"), dir_.sub("holder")}));
    ASSERT_TRUE(test::eventually([&] { return file_exists(dir_.sub("held")); }));
    std::stop_source stop;
    bool deleted = true;
    std::thread waiting([&] { deleted = binder_.deleteWebSite("a", stop.get_token()).done; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
    waiting.join();
    EXPECT_FALSE(deleted);
    writeText(dir_.sub("go"), "");
    // The second holder writes its line only after "go", so waiting for three lines keeps the log
    // from being read too early.
    EXPECT_TRUE(test::eventually([&] { return line_count(readText(dir_.sub("log"))) >= 3; }));
    EXPECT_EQ(readText(dir_.sub("log")), "holder\ntool\nholder\n") << "no tool ran";
}

TEST(IisBinder, TheToolComesFromTheEnvironmentOrTheRunDirectory) {
    // The test runs in its own process (ctest starts each case alone), so setting the
    // variable cannot disturb another test.
    unsetenv("QUILLMOOR_IISWEB");
    // Without the variable, the tool is tools/iisweb and the output file is displayMsg.txt, both
    // under the given run directory.
    EXPECT_EQ(IisBinder::fromEnvironment("/opt/qm").tool(), "/opt/qm/tools/iisweb");
    EXPECT_EQ(IisBinder::fromEnvironment("/opt/qm").outputFile(), "/opt/qm/displayMsg.txt");
    setenv("QUILLMOOR_IISWEB", "/usr/local/bin/fake-iisweb", 1);
    // With the variable set, its value is taken as the tool path as given.
    EXPECT_EQ(IisBinder::fromEnvironment("/opt/qm").tool(), "/usr/local/bin/fake-iisweb");
    // The variable is unset again so the rest of this process sees no override.
    unsetenv("QUILLMOOR_IISWEB");
}

}  // namespace
}  // namespace qm
