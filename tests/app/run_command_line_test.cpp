// The one command line of a run: the window and the headless runner read the options
// they share alike (the same run directory, the same refusals in the same words), each
// front end takes only its own options, and the usage texts list exactly what the
// parser takes.
#include "app/run_command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_fixture.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using runtest::RunDir;

// What a front end's usage line and option lines say.
std::string usageOf(RunFrontEnd frontEnd, const char* command) {
    // open_memstream collects the stream into a malloc'd buffer whose pointer and size are only
    // final once the stream is closed, so the text is copied after fclose and the buffer released
    // with free.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    // The usage line is written first and the option lines after it, so the case below can require
    // the text to begin with the usage line and then count the option lines that follow.
    printRunUsageLine(frontEnd, command, out);
    printRunOptionLines(frontEnd, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Each test gets a fresh RunDir whose run() path the parser accepts as a run directory.
class RunCommandLineTest : public ::testing::Test {
  protected:
    // The error is cleared before every parse so that a message left by an earlier case cannot
    // satisfy an expectation in a later one; the arguments given here start after the program
    // name.
    static std::optional<RunOptions> parse(RunFrontEnd frontEnd,
                                           const std::vector<std::string>& args,
                                           std::string& error) {
        error.clear();
        return parseRunOptions(frontEnd, args, error);
    }

    RunDir dir;
};

// Every case goes through both front ends, so the shared options must give the same run directory,
// portal and refusal words in each.
TEST_F(RunCommandLineTest, BothFrontEndsReadTheSharedOptionsAlike) {
    const std::string run = dir.run().string();
    // The same run directory named relative to the current directory; its case expects the
    // absolute run() path back, so the parser resolves and normalizes it.
    const std::string relative = fs::relative(dir.run(), fs::current_path()).string();
    // error holds only the words a refusal must begin with; runDir is what an accepted parse must
    // yield, and portal is compared only when it is not empty.
    const struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
        std::string runDir = {};
        std::string portal = {};
        bool siteIndex = false;
    } cases[] = {
        {{"--run-dir", run + "///"}, "", run},
        {{"--run-dir", relative}, "", run},
        {{"--run-dir", dir.root().string()},
         "not a Quillmoor run directory: " + dir.root().string() + " (it has no 数据库/;"},
        {{"--run-dir", (dir.root() / "missing").string()},
         "run directory does not exist: " + (dir.root() / "missing").string()},
        {{"--run-dir", run, "--portal", "https://portal.test//"}, "", run, "https://portal.test"},
        {{"--run-dir", run, "--portal", "ftp://portal.test"},
         "portal must be an http:// or https:// address: ftp://portal.test"},
        {{"--run-dir", run, "--portal", ""}, "portal must be an http:// or https:// address: "},
        {{"--run-dir", run, "--site-index"}, "", run, "http://news.sohu.com", true},
        {{"--run-dir", run, "--bogus"}, "unknown argument: --bogus"},
        {{"--run-dir", run, "--portal"}, "--portal needs a value"},
    };
    for (const Case& c : cases) {
        for (const RunFrontEnd frontEnd : {RunFrontEnd::Window, RunFrontEnd::Headless}) {
            // Cases are told apart by their last argument and the front end, e.g. "--bogus
            // (headless)".
            const std::string what =
                c.args.back() + (frontEnd == RunFrontEnd::Window ? " (window)" : " (headless)");
            std::string error;
            const std::optional<RunOptions> options = parse(frontEnd, c.args, error);
            if (!c.error.empty()) {
                EXPECT_FALSE(options.has_value()) << what;
                // rfind(prefix, 0) is 0 only when the error starts with the prefix, so a long
                // message such as the not-a-run-directory one need only match its opening words.
                EXPECT_EQ(error.rfind(c.error, 0), 0u) << what << ": " << error;
                continue;
            }
            // ASSERT rather than EXPECT, because the lines below dereference options.
            ASSERT_TRUE(options.has_value()) << what << ": " << error;
            EXPECT_EQ(options->runDir, c.runDir) << what;
            if (!c.portal.empty()) {
                EXPECT_EQ(options->portalUrl, c.portal) << what;
            }
            // siteIndex must stay false in every accepted case except the one that passes
            // --site-index.
            EXPECT_EQ(options->siteIndex, c.siteIndex) << what;
        }
    }
}

TEST_F(RunCommandLineTest, APortalFromTheEnvironmentIsCheckedAsAGivenOne) {
    const std::string run = dir.run().string();
    for (const RunFrontEnd frontEnd : {RunFrontEnd::Window, RunFrontEnd::Headless}) {
        std::string error;
        setenv("QUILLMOOR_PORTAL", "file:///etc/", 1);
        EXPECT_FALSE(parse(frontEnd, {"--run-dir", run}, error).has_value());
        EXPECT_EQ(error, "portal must be an http:// or https:// address: file:///etc");
        setenv("QUILLMOOR_PORTAL", "http://env.test/", 1);
        const std::optional<RunOptions> options = parse(frontEnd, {"--run-dir", run}, error);
        // The variable is removed before the ASSERT below, which would return at once on failure
        // and leave it set for the tests that follow.
        unsetenv("QUILLMOOR_PORTAL");
        ASSERT_TRUE(options.has_value()) << error;
        EXPECT_EQ(options->portalUrl, "http://env.test");
    }
}

// Each headless-only option must be refused by the window with "unknown argument: " and the
// option's own name, while the headless front end accepts it or refuses it by its own value check.
TEST_F(RunCommandLineTest, TheHeadlessOptionsAreTheHeadlessRunnersOnly) {
    const std::string run = dir.run().string();
    const struct Case {
        std::vector<std::string> args;
        std::string headlessError;  // empty: accepted
    } cases[] = {
        {{"--interval", "5"}, ""},
        {{"--interval", "soon"}, "interval must be a number of minutes: soon"},
        {{"--connections", "64"}, ""},
        {{"--connections", "65"}, "connections must be a number from 1 to 64: 65"},
        {{"--no-pauses"}, ""},
        {{"--report", "report.json"}, ""},
        {{"--headless"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--run-dir", run};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        const std::optional<RunOptions> headless = parse(RunFrontEnd::Headless, args, error);
        // A headless parse must succeed exactly when the case expects no error.
        EXPECT_EQ(headless.has_value(), c.headlessError.empty()) << c.args[0] << ": " << error;
        if (!c.headlessError.empty()) {
            EXPECT_EQ(error, c.headlessError);
        }
        // The error string is reused here; parse clears it first, so the message compared next is
        // the window's own.
        EXPECT_FALSE(parse(RunFrontEnd::Window, args, error).has_value()) << c.args[0];
        EXPECT_EQ(error, "unknown argument: " + c.args[0]);
    }
    std::string error;
    // All headless options at once: the interval stays the text "0", and the report name is
    // resolved against the current directory.
    const std::optional<RunOptions> options =
        parse(RunFrontEnd::Headless,
              {"--run-dir", run, "--interval", "0", "--connections", "3", "--no-pauses", "--report",
               "r.json"},
              error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->intervalText, "0");
    EXPECT_EQ(options->connections, 3);
    EXPECT_TRUE(options->noPauses);
    // "r.json" is expected as current_path()/r.json after lexical normalization.
    EXPECT_EQ(options->reportFile, (fs::current_path() / "r.json").lexically_normal().string());
}

// Ties the usage text to the parser: each listed option must parse, appear in brackets on the
// usage line and have its own line starting with two spaces, its name and a space.
TEST_F(RunCommandLineTest, TheUsageListsWhatTheParserTakes) {
    const std::string run = dir.run().string();
    const struct Case {
        RunFrontEnd frontEnd;
        const char* command;
        // Each inner vector is one option together with its value, as a user would type it.
        std::vector<std::vector<std::string>> options;  // each as given
        std::string usageLine;
    } cases[] = {
        {RunFrontEnd::Window,
         "quillmoor",
         {{"--run-dir", run}, {"--portal", "http://a.test"}, {"--site-index"}},
         "usage: quillmoor [--run-dir DIR] [--portal URL] [--site-index]\n"},
        {RunFrontEnd::Headless,
         "quillmoor --headless",
         {{"--run-dir", run},
          {"--portal", "http://a.test"},
          {"--interval", "1"},
          {"--connections", "2"},
          {"--site-index"},
          {"--no-pauses"},
          {"--report", "r.json"}},
         "usage: quillmoor --headless [--run-dir DIR] [--portal URL] [--interval MINUTES]\n"
         "                            [--connections N] [--site-index] [--no-pauses]\n"
         "                            [--report FILE]\n"},
    };
    for (const Case& c : cases) {
        const std::string usage = usageOf(c.frontEnd, c.command);
        // The usage text must begin with the whole expected usage line, wrapped lines included.
        EXPECT_EQ(usage.rfind(c.usageLine, 0), 0u) << usage;
        std::size_t lines = 0;
        for (const std::vector<std::string>& option : c.options) {
            std::vector<std::string> args = {"--run-dir", run};
            args.insert(args.end(), option.begin(), option.end());
            std::string error;
            EXPECT_TRUE(parse(c.frontEnd, args, error).has_value()) << option[0] << error;
            EXPECT_NE(c.usageLine.find("[" + option[0]), std::string::npos) << option[0];
            // The space after the name keeps a short option name from matching the line of a
            // longer one that begins the same way.
            EXPECT_NE(usage.find("\n  " + option[0] + " "), std::string::npos) << option[0];
            ++lines;
        }
        // Nothing else has a line of its own.
        std::size_t optionLines = 0;
        // Only lines starting with two spaces and "--" are counted; the wrapped usage lines begin
        // with spaces followed by "[", so they do not match.
        for (std::size_t at = usage.find("\n  --"); at != std::string::npos;
             at = usage.find("\n  --", at + 1))
            ++optionLines;
        // The count must equal the number of cases, so the usage cannot list an option that the
        // case list leaves out.
        EXPECT_EQ(optionLines, lines) << usage;
    }
}

}  // namespace
}  // namespace qm
