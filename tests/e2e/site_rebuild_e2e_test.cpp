// quillmoor site rebuild with the real program: killed at random moments while it
// replaces a site's article pages, and handed to a runner that holds the run directory.
// Every page must be either the old one, byte for byte, or a whole new one, none
// missing; the next rebuild finishes the job and leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "e2e_run_dir.h"

namespace qm::e2e {
namespace {

// Each page made from this template starts with "NEW<h1>" and ends with "<p>END-NEW</p>", so isNew
// can tell a whole new page from an old one or a cut-off one; it is written through gbk() before
// the program reads it.
const std::string kNewTemplate =
    "NEW<h1>{文章标题}</h1><!--B-->{文章内容}<!--/B-->{最新文章}{随机文章}<p>END-NEW</p>";

// Each test publishes a site, saves its pages, writes the new template, and then checks the
// rebuilt pages against the saved ones.
class SiteRebuildE2e : public E2eRunDir {
  protected:
    // A custom site that publishes `files` library articles in one pass.
    void publish(const std::string& domain, int files) {
        // The site is registered first, with as many library files as articles, so that one pass
        // publishes exactly `files` pages.
        addSite(domain, false, files);
        addLibraryFiles(library, files);
        // The test waits on command("0") as a single pass that ends by itself. The loop test uses
        // command("1") instead, which keeps running.
        Child pass(command("0"));
        pass.wait();
        // If a page is missing, the runner's own output is printed to show why.
        ASSERT_EQ(namesIn(www / domain / "html").size(), static_cast<std::size_t>(files))
            << pass.out() << pass.err();
    }

    std::vector<std::string> rebuild(const std::string& domain) const {
        return {QUILLMOOR_EXE, "site", "--run-dir", run.string(), "rebuild", domain};
    }

    // Maps each file name in the site's html folder to its bytes. The same call takes the snapshot
    // before and the check after.
    std::map<std::string, std::string> pages(const std::string& domain) const {
        std::map<std::string, std::string> out;
        for (const std::string& name : namesIn(www / domain / "html"))
            out[name] = readFile(www / domain / "html" / name);
        return out;
    }

    static bool isNew(const std::string& page) {
        const std::string end = "<p>END-NEW</p>";
        // The size check guards the compare against pages shorter than the end mark. A page cut
        // off mid-write has no end mark, so it counts as old and must then match the saved bytes
        // exactly.
        return page.rfind("NEW<h1>", 0) == 0 && page.size() >= end.size() &&
               page.compare(page.size() - end.size(), end.size(), end) == 0;
    }

    // Every page old (as saved) or whole and new; the number of new ones.
    static int expectOldOrNew(const std::map<std::string, std::string>& old,
                              const std::map<std::string, std::string>& now) {
        // Only names in the saved set are checked here. Extra files, such as temporaries, are
        // caught by the size comparison at the end of the test.
        int made = 0;
        for (const auto& [name, page] : old) {
            const auto found = now.find(name);
            if (found == now.end()) {
                ADD_FAILURE() << "page missing: " << name;
                continue;
            }
            if (isNew(found->second)) {
                ++made;
            } else {
                EXPECT_EQ(found->second, page) << name << " is neither the old page nor a new one";
            }
        }
        return made;
    }
};

TEST_F(SiteRebuildE2e, KilledAtRandomMomentsEveryPageIsOldOrNewAndTheNextRunFinishes) {
    publish("own.e2e", 1200);
    // How long a whole rebuild takes here, to kill the next ones within it.
    const auto start = std::chrono::steady_clock::now();
    {
        Child whole(rebuild("own.e2e"));
        ASSERT_EQ(whole.wait(), 0) << whole.err();
    }
    // The timing covers a rebuild with the old template, which is as long as the killed rebuilds
    // with the new one should take.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const std::map<std::string, std::string> old = pages("own.e2e");
    writeFile(run / "模板" / "t1" / "内容页.htm", gbk(kNewTemplate));

    // The seed is printed so that a failing run can be repeated with the same kill moments.
    const unsigned seed = std::random_device{}();
    std::cout << "[ figures  ] a whole rebuild takes " << took.count() / 1000 << " ms; seed "
              << seed << "\n";
    std::mt19937 random(seed);
    // Kills land between 10% and 90% of a whole rebuild. If it took 2,000,000 µs, the delays fall
    // between 200,000 and 1,800,000 µs.
    std::uniform_int_distribution<long long> moment(took.count() / 10, took.count() * 9 / 10);
    int mixed = 0;
    for (int round = 0; round < 6; ++round) {
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us, seed " +
                     std::to_string(seed));
        Child killed(rebuild("own.e2e"));
        std::this_thread::sleep_for(delay);
        killed.signal(SIGKILL);
        killed.wait();
        const int made = expectOldOrNew(old, pages("own.e2e"));
        std::cout << "[ figures  ] killed after " << delay.count() / 1000 << " ms: " << made
                  << " of " << old.size() << " pages new\n";
        // A round counts as mixed only if some pages are new and some are old, which shows the
        // kill came in the middle of replacing pages.
        if (made > 0 && made < static_cast<int>(old.size())) ++mixed;
        // Back to the old pages for the next round.
        for (const auto& [name, page] : old) writeFile(www / "own.e2e" / "html" / name, page);
    }
    EXPECT_GT(mixed, 0) << "no kill came while pages were being replaced";

    Child last(rebuild("own.e2e"));
    ASSERT_EQ(last.wait(), 0) << last.err();
    const std::map<std::string, std::string> now = pages("own.e2e");
    EXPECT_EQ(expectOldOrNew(old, now), static_cast<int>(old.size()));
    // Equal counts mean the html folder holds no temporary file beside the pages.
    EXPECT_EQ(now.size(), old.size()) << "a temporary file was left behind";
}

TEST_F(SiteRebuildE2e, ARunnerHoldingTheDirectoryTakesTheRebuildBeforeItsNextPass) {
    publish("own.e2e", 5);
    writeFile(run / "模板" / "t1" / "内容页.htm", gbk(kNewTemplate));
    {
        // The waited-for countdown shows the runner holds the run directory and is idle between
        // passes.
        Child loop(command("1"));
        ASSERT_TRUE(loop.waitForOutput("循环倒计时：1 分")) << loop.out();
        Child handed(rebuild("own.e2e"));
        EXPECT_EQ(handed.wait(), 0) << handed.err();
        EXPECT_NE(handed.err().find("重建已交给它"), std::string::npos) << handed.err();
        // The rebuild is left as a request file, and the pages stay old until a runner acts on it.
        EXPECT_TRUE(fs::exists(run / "rebuild-requests" / "site.own.e2e"));
        for (const auto& [name, page] : pages("own.e2e")) EXPECT_FALSE(isNew(page)) << name;
        loop.signal(SIGTERM);
        EXPECT_EQ(loop.wait(), 0);
    }
    // The next runner's pass starts with the rebuild.
    Child pass(command("0"));
    EXPECT_EQ(pass.wait(), 0) << pass.err();
    const std::string out = pass.out();
    const std::size_t done = out.find("重建完成：own.e2e，文章页 5 个");
    ASSERT_NE(done, std::string::npos) << out;
    // The rebuild must be done before the pass starts collecting links.
    EXPECT_LT(done, out.find("开始采集链接")) << out;
    for (const auto& [name, page] : pages("own.e2e")) EXPECT_TRUE(isNew(page)) << name;
    EXPECT_TRUE(fs::is_empty(run / "rebuild-requests"));
}

// Usage mistakes end with 2, unknown sites with 1, and "--all" rebuilds every site. A name with
// "../" is looked up as a plain site name and is not found.
TEST_F(SiteRebuildE2e, UsageAndRefusalsHaveTheirExitStatus) {
    publish("own.e2e", 1);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"rebuild"}, 2, "site rebuild needs a domain or --all"},
        {{"rebuild", "own.e2e", "--all"}, 2, "unexpected argument"},
        {{"rebuild", "none.e2e"}, 1, "未找到网站：none.e2e"},
        {{"rebuild", "../own.e2e"}, 1, "未找到网站：../own.e2e"},
        {{"rebuild", "--all"}, 0, "重建完成：own.e2e，文章页 1 个"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {QUILLMOOR_EXE, "site", "--run-dir", run.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child site(argv);
        EXPECT_EQ(site.wait(), c.status) << c.args.back();
        EXPECT_NE(site.err().find(c.said), std::string::npos) << site.err();
    }
}

}  // namespace
}  // namespace qm::e2e
