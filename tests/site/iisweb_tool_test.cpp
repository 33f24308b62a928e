// The shipped administration tool (tools/iisweb in the build's run directory), driven
// through the binder, with stand-in nginx commands that record their calls.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "site/iis_binder.h"
#include "site_test_support.h"

namespace qm {
namespace {

using test::readText;
using test::TempDir;
using test::writeScript;

// QUILLMOOR_BUILD_DIR comes from the build. Every test here runs the built tool from its run
// directory, and IiswebShipped checks that it is there and executable.
const std::string kShippedTool = std::string(QUILLMOOR_BUILD_DIR) + "/tools/iisweb";

class IiswebTest : public ::testing::Test {
  protected:
    IiswebTest() {
        // The tool is pointed at this folder for server blocks, and siteFiles() counts what it
        // holds.
        std::filesystem::create_directory(dir_.sub("sites"));
        for (const char* name : {"test-ok", "reload-ok"}) {
            writeScript(dir_.sub(name), "printf '%s %s\\n' \"${0##*/}\" \"$*\" >> '" +
                                            dir_.sub("calls") + "'\nexit 0\n");
        }
        // These print text shaped like the creation marker before failing, so a test can check
        // that a failed command's output is not taken as the tool's success.
        for (const char* name : {"test-fail", "reload-fail"}) {
            writeScript(dir_.sub(name), "printf '%s %s\\n' \"${0##*/}\" \"$*\" >> '" +
                                            dir_.sub("calls") +
                                            "'\necho 'Metabase Path = no'\nexit 1\n");
        }
        // Slow stand-ins wait for the file "go"; "-once" ones only on their first call.
        for (const char* name : {"test-slow", "reload-slow"}) {
            writeScript(dir_.sub(name), test::slowCommandBody(dir_.path(), dir_.sub("slow.pid")));
        }
        // On its first call this one creates "slowed" and runs as a slow command. Every later call
        // finds "slowed", logs and exits at once, so a reload after a stop finishes.
        writeScript(dir_.sub("reload-slow-once"),
                    "if [ -e '" + dir_.sub("slowed") + "' ]; then printf '%s %s\\n' " +
                        "\"${0##*/}\" \"$*\" >> '" + dir_.sub("calls") + "'; exit 0; fi\n" +
                        "touch '" + dir_.sub("slowed") + "'\n" +
                        test::slowCommandBody(dir_.path(), dir_.sub("slow.pid")));
        // Every test starts with both commands succeeding at once.
        use("test-ok", "reload-ok");
    }

    // Runs op on a thread and stops it once a slow stand-in has started.
    bool stopWhileSlow(const std::function<bool(std::stop_token)>& op) {
        std::stop_source stop;
        bool result = true;
        // result starts true, so a false return can only come from op itself.
        std::thread run([&] { result = op(stop.get_token()); });
        const bool slowStarted =
            test::eventually([&] { return std::filesystem::exists(dir_.sub("slow.pid")); });
        stop.request_stop();
        run.join();
        // This is checked only after the join, so the thread never outlives the call, whatever the
        // outcome.
        EXPECT_TRUE(slowStarted);
        // Removing slow.pid makes a later call wait for a fresh start instead of seeing this one's
        // file.
        std::filesystem::remove(dir_.sub("slow.pid"));
        return result;
    }

    // Points the tool at the stand-in commands; port overrides the listen port.
    void use(const std::string& test, const std::string& reload, const std::string& port = "") {
        // The wrapper exports the block folder and the test and reload commands, then execs the
        // built tool with the binder's arguments. Each command carries its argument, hence "-t"
        // and "-s reload" in calls. An empty port means no override.
        writeScript(dir_.sub("tool"), "export QUILLMOOR_NGINX_SITES='" + dir_.sub("sites") + "'\n" +
                                          "export QUILLMOOR_NGINX_TEST='" + dir_.sub(test) +
                                          " -t'\n" + "export QUILLMOOR_NGINX_RELOAD='" +
                                          dir_.sub(reload) + " -s reload'\n" +
                                          "export QUILLMOOR_NGINX_PORT='" + port + "'\n" +
                                          "exec '" + kShippedTool + "' \"$@\"\n");
    }

    bool create(const std::string& root, const std::string& name,
                const std::string& ip = "127.0.0.1", const std::string& port = "80",
                bool start = true) {
        // The name is passed twice: as the site name and as the /d value.
        return binder_.createWebSite(root, name, name, ip, port, start).done;
    }
    std::string block(const std::string& name) {
        // Each site lives in sites/quillmoor-<name>.conf.
        return readText(dir_.sub("sites/quillmoor-" + name + ".conf"));
    }
    bool hasBlock(const std::string& name) {
        return std::filesystem::exists(dir_.sub("sites/quillmoor-" + name + ".conf"));
    }
    std::string calls() { return readText(dir_.sub("calls")); }
    std::size_t siteFiles() {
        std::size_t n = 0;
        // Every entry counts, so a temporary file left in sites raises the number.
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator(dir_.sub("sites")))
            ++n;
        return n;
    }

    TempDir dir_;
    IisBinder binder_{dir_.sub("tool"), dir_.sub("displayMsg.txt")};
};

TEST(IiswebShipped, IsCopiedExecutableIntoTheRunDirectory) {
    struct stat st {};
    ASSERT_EQ(stat(kShippedTool.c_str(), &st), 0) << kShippedTool;
    // stat is asserted first, so st_mode is never read after a failed call.
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

TEST_F(IiswebTest, CreateWritesOneServerBlockTestsAndReloads) {
    ASSERT_TRUE(create("/srv/www/a.com", "a.com", "10.1.2.3"));
    const std::string conf = block("a.com");
    // Beside the other sites on the port, answering its own name on its own address.
    EXPECT_NE(conf.find("listen 80;"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("10.1.2.3:"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("default_server"), std::string::npos) << conf;
    EXPECT_NE(conf.find("if ($server_addr != \"10.1.2.3\") { return 404; }"), std::string::npos)
        << conf;
    EXPECT_NE(conf.find("server_name a.com;"), std::string::npos);
    EXPECT_NE(conf.find("root \"/srv/www/a.com\";"), std::string::npos);
    EXPECT_NE(conf.find("index index.html;"), std::string::npos);
    // The test command runs before the reload, each exactly once.
    EXPECT_EQ(calls(), "test-ok -t\nreload-ok -s reload\n");
    EXPECT_EQ(siteFiles(), 1u) << "no temporary file is left behind";
}

TEST_F(IiswebTest, ThePortOverrideAndARootWithBlanksAndGbkNames) {
    // Port 18080 from the override must win over the "80" passed below.
    use("test-ok", "reload-ok", "18080");
    // The call uses an empty address, a root with a blank and a single quote, and a GBK folder
    // name.
    ASSERT_TRUE(
        binder_.createWebSite("/srv/my site's/\xCD\xF8\xD5\xBE", "b.com", "b.com", "", "80", true));
    const std::string conf = block("b.com");
    EXPECT_NE(conf.find("listen 18080;"), std::string::npos) << conf;
    // The root is written inside double quotes and converted, with the blank and the single quote
    // kept as they are.
    EXPECT_NE(conf.find("root \"/srv/my site's/网站\";"), std::string::npos) << conf;
}

TEST_F(IiswebTest, AnExistingSiteOfTheSameNameIsRefused) {
    ASSERT_TRUE(create("/srv/a.com", "a.com"));
    const std::string before = block("a.com");
    // The refusal must leave the first block byte for byte as it was.
    EXPECT_FALSE(create("/srv/other", "a.com"));
    EXPECT_EQ(block("a.com"), before);
}

TEST_F(IiswebTest, AFailedConfigurationTestOrReloadLeavesNoSite) {
    use("test-fail", "reload-ok");
    EXPECT_FALSE(create("/srv/a.com", "a.com")) << "the failing command's output is no marker";
    EXPECT_FALSE(hasBlock("a.com"));
    EXPECT_EQ(calls(), "test-fail -t\n") << "no reload after a failed test";

    // calls now holds lines from both halves, so only the first half checks it. Here the test
    // passes and the reload fails, and the block that was written must be gone again.
    use("test-ok", "reload-fail");
    EXPECT_FALSE(create("/srv/a.com", "a.com"));
    EXPECT_FALSE(hasBlock("a.com"));
    EXPECT_EQ(siteFiles(), 0u);
}

TEST_F(IiswebTest, ValuesNginxWouldReadAsSyntaxAreRefused) {
    struct Case {
        std::string root, name, ip, port;
    };
    // Names with ; or }, a path part, or empty; an address with extra syntax or in brackets; a
    // port with extra text or outside 1 to 65535; roots with a quote, $, newline, {, backslash, or
    // no leading slash.
    const Case cases[] = {
        {"/srv/a", "a.com;", "127.0.0.1", "80"},
        {"/srv/a", "a.com }", "127.0.0.1", "80"},
        {"/srv/a", "../a", "127.0.0.1", "80"},
        {"/srv/a", "", "127.0.0.1", "80"},
        {"/srv/a", "a.com", "127.0.0.1; listen 22", "80"},
        {"/srv/a", "a.com", "[::1]", "80"},
        {"/srv/a", "a.com", "127.0.0.1", "80; x"},
        {"/srv/a", "a.com", "127.0.0.1", "0"},
        {"/srv/a", "a.com", "127.0.0.1", "65536"},
        {"/srv/a\"; include /etc/passwd; \"", "a.com", "127.0.0.1", "80"},
        {"/srv/$document_root", "a.com", "127.0.0.1", "80"},
        {"/srv/a\nlisten 1;", "a.com", "127.0.0.1", "80"},
        {"/srv/a{", "a.com", "127.0.0.1", "80"},
        {"/srv/a\\", "a.com", "127.0.0.1", "80"},
        {"relative/a", "a.com", "127.0.0.1", "80"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(binder_.createWebSite(c.root, c.name, c.name, c.ip, c.port, true))
            << c.root << " | " << c.name << " | " << c.ip << " | " << c.port;
    }
    EXPECT_EQ(siteFiles(), 0u);
    EXPECT_EQ(calls(), "") << "nginx is not touched for a refused value";
}

TEST_F(IiswebTest, DeleteRemovesTheBlockAndReloads) {
    ASSERT_TRUE(create("/srv/a.com", "a.com"));
    ASSERT_TRUE(create("/srv/b.com", "b.com"));
    EXPECT_TRUE(binder_.deleteWebSite("a.com"));
    EXPECT_FALSE(hasBlock("a.com"));
    EXPECT_TRUE(hasBlock("b.com"));
    EXPECT_EQ(siteFiles(), 1u);
    EXPECT_FALSE(binder_.deleteWebSite("a.com")) << "an unknown site cannot be deleted";
    // A name with a path part is refused even though b.com's block exists.
    EXPECT_FALSE(binder_.deleteWebSite("../b.com"));
}

TEST_F(IiswebTest, AFailedReloadOnDeleteKeepsTheSite) {
    ASSERT_TRUE(create("/srv/a.com", "a.com"));
    const std::string before = block("a.com");
    // Only the reload fails, so the block removed for the delete must be put back unchanged.
    use("test-ok", "reload-fail");
    EXPECT_FALSE(binder_.deleteWebSite("a.com"));
    EXPECT_EQ(block("a.com"), before);
    EXPECT_EQ(siteFiles(), 1u);
}

TEST_F(IiswebTest, DontStartWritesAnInactiveBlockWithoutTouchingNginx) {
    ASSERT_TRUE(create("/srv/a.com", "a.com", "127.0.0.1", "80", false));
    const std::string conf = block("a.com");
    // Each pass checks the first byte of one line. For "#a\n#b\n", start goes 0, 3, 6 and stops at
    // the size. An empty line would fail too, since its first byte is the newline.
    std::size_t start = 0;
    while (start < conf.size()) {
        const std::size_t end = conf.find('\n', start);
        EXPECT_EQ(conf.compare(start, 1, "#"), 0) << conf;
        start = end == std::string::npos ? conf.size() : end + 1;
    }
    // No test or reload runs for an inactive block.
    EXPECT_EQ(calls(), "");
}

TEST_F(IiswebTest, ASiteNamedLikeAnExistingOneInAnotherLetterCaseIsRefused) {
    ASSERT_TRUE(create("/srv/a.com", "a.com"));
    // Names that differ from a.com only in letter case are refused, and no second file is written.
    EXPECT_FALSE(create("/srv/A.com", "A.com"));
    EXPECT_FALSE(create("/srv/A.COM", "A.COM"));
    EXPECT_FALSE(hasBlock("A.com"));
    EXPECT_EQ(siteFiles(), 1u);
}

TEST_F(IiswebTest, AStopDuringTheConfigurationTestLeavesNoSite) {
    use("test-slow", "reload-ok");
    EXPECT_FALSE(stopWhileSlow([&](std::stop_token stop) {
        return binder_.createWebSite("/srv/a.com", "a.com", "a.com", "127.0.0.1", "80", true, stop)
            .done;
    }));
    EXPECT_FALSE(hasBlock("a.com"));
    EXPECT_EQ(siteFiles(), 0u) << "no temporary file is left behind";
    EXPECT_EQ(calls(), "test-slow -t\n") << "nginx was never asked to reload";

    // The site can be created afterwards: nothing of the stopped attempt remains.
    use("test-ok", "reload-ok");
    EXPECT_TRUE(create("/srv/a.com", "a.com"));
}

TEST_F(IiswebTest, AStopDuringTheReloadRemovesTheBlockAndReloadsAgain) {
    use("test-ok", "reload-slow-once");
    // The first reload blocks and is stopped. The expected calls show that the tool then removes
    // the block and reloads once more, and that second reload passes straight through because
    // "slowed" exists.
    EXPECT_FALSE(stopWhileSlow([&](std::stop_token stop) {
        return binder_.createWebSite("/srv/a.com", "a.com", "a.com", "127.0.0.1", "80", true, stop)
            .done;
    }));
    EXPECT_FALSE(hasBlock("a.com"));
    EXPECT_EQ(siteFiles(), 0u);
    EXPECT_EQ(calls(), "test-ok -t\nreload-slow-once -s reload\nreload-slow-once -s reload\n")
        << "nginx forgets the site it may have loaded";
}

TEST_F(IiswebTest, AStopDuringADeletionPutsTheSiteBack) {
    ASSERT_TRUE(create("/srv/a.com", "a.com"));
    const std::string before = block("a.com");
    // calls is cleared so only the deletion's commands are compared below.
    std::filesystem::remove(dir_.sub("calls"));
    use("test-ok", "reload-slow-once");
    EXPECT_FALSE(stopWhileSlow(
        [&](std::stop_token stop) { return binder_.deleteWebSite("a.com", stop).done; }));
    EXPECT_EQ(block("a.com"), before);
    EXPECT_EQ(siteFiles(), 1u);
    // No test command runs on delete: only the stopped reload and the one after the block was put
    // back.
    EXPECT_EQ(calls(), "reload-slow-once -s reload\nreload-slow-once -s reload\n");
    EXPECT_TRUE(binder_.deleteWebSite("a.com")) << "the site is whole and can still be deleted";
    EXPECT_EQ(siteFiles(), 0u);
}

TEST_F(IiswebTest, BadUsageIsAFailure) {
    // A binder with its own output file, asked to delete an empty name, must fail and leave no
    // block.
    IisBinder direct(dir_.sub("tool"), dir_.sub("out.txt"));
    EXPECT_FALSE(direct.deleteWebSite(""));
    EXPECT_EQ(siteFiles(), 0u);
}

}  // namespace
}  // namespace qm
