// What the program says about itself on a machine without a display: --version and
// --help answer without one, and asking for the window says what to run instead (one
// line, status 2) rather than ending in the toolkit's abort.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>

#include "e2e_run_dir.h"

namespace qm::e2e {
namespace {

class NoDisplay : public ::testing::Test {
  protected:
    // Each case runs in a process of its own (ctest starts them one by one), so the
    // environment the program inherits can be emptied of every display.
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    }

    struct Run {
        int status;
        int signal;
        std::string out, err;
    };
    static Run quillmoor(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QUILLMOOR_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        Child child(argv);
        EXPECT_TRUE(child.started());
        const int status = child.wait();
        return {status, child.endingSignal(), child.out(), child.err()};
    }
};

TEST_F(NoDisplay, VersionAndHelpNeedNoDisplay) {
    Run r = quillmoor({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("quillmoor [0-9]+(\\.[0-9]+)+\n"))) << r.out;
    EXPECT_EQ(r.err, "");

    struct Case {
        std::vector<std::string> args;
        std::string starts;
    };
    const Case help[] = {
        {{"--help"}, "usage: quillmoor [--run-dir DIR]"},
        {{"-h"}, "usage: quillmoor [--run-dir DIR]"},
        {{"--headless", "--help"}, "usage: quillmoor --headless"},
        {{"site", "--help"}, "usage: quillmoor site"},
    };
    for (const Case& c : help) {
        SCOPED_TRACE(c.args[0]);
        r = quillmoor(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(quillmoor({"--help"}).out.find("quillmoor site COMMAND"), std::string::npos);
}

TEST_F(NoDisplay, TheWindowSaysWhatToRunInstead) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--portal", "http://127.0.0.1:9"}}) {
        const Run r = quillmoor(args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
#ifdef QUILLMOOR_HAS_WINDOW
        EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("quillmoor site"), std::string::npos) << r.err;
#endif
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace qm::e2e
