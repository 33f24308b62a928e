// quillmoor --headless with a sources file: the sample portal's list pages first, its
// RSS feed after them, filling the news sites in that order; a sources file's own
// mistakes are reported and make the pass one with failures.
#include <gtest/gtest.h>

#include <set>

#include "e2e_run_dir.h"
#include "portal_pages.h"

namespace qm::e2e {
namespace {

class FeedSources : public E2eRunDir {
  protected:
    void SetUp() override {
        E2eRunDir::SetUp();
        // 30 articles, all storable: list page 1 links 20 of them (page 2 only 10, too
        // few to count), the feed carries the 20 of the newest page.
        startPortal({"--articles", "30", "--no-rejects"});
        layout.articles = 30;
        layout.rejects = false;
        addSite("a.e2e", true, 20);
        addSite("b.e2e", true, 5);
    }

    // The command line with a portal that does not answer: the sources file names the
    // real one.
    std::vector<std::string> commandWithSources(const std::string& sources) const {
        writeFile(run / "数据库" / "sources.txt", sources);
        std::vector<std::string> argv = command("0");
        const auto portalOption = std::find(argv.begin(), argv.end(), "--portal");
        *(portalOption + 1) = "http://127.0.0.1:9";
        return argv;
    }

    portal::PortalLayout layout;
};

TEST_F(FeedSources, OnePortalAndOneFeedFillTheNewsSitesInOrder) {
    Child quillmoor(commandWithSources("# 新闻来源\nportal " + portalUrl + "\nfeed " + portalUrl +
                                       "/rss.xml\n"));
    ASSERT_TRUE(quillmoor.started());
    ASSERT_EQ(quillmoor.wait(), 0) << quillmoor.out() << quillmoor.err();

    // Articles 20 .. 1 from the list page, then the first five feed items, 60 .. 56.
    std::vector<std::string> expected;
    for (const int n : portal::articlesOnPage(layout, 1))
        expected.push_back(gbk_to_utf8(portal::storedTitle(layout, n)));
    const std::vector<int> feedItems = portal::feedArticles(layout);
    for (std::size_t i = 0; i < 5; ++i)
        expected.push_back(gbk_to_utf8(portal::feedTitle(layout, feedItems[i])));

    const std::vector<std::string> out = linesOf(quillmoor.out());
    std::vector<std::string> collected;
    for (const std::string& line : out) {
        if (line.rfind("采集内容", 0) == 0) collected.push_back(line);
    }
    ASSERT_EQ(collected.size(), expected.size()) << quillmoor.out();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(collected[i], "采集内容" + std::to_string(i + 1) + "：" + expected[i]);
    EXPECT_EQ(countLinesStartingWith(out, "采集到链接：20"), 2);
    EXPECT_EQ(countLinesStartingWith(out, "错误提示"), 0);

    // The two sites share the 25 articles; each is sound.
    std::vector<std::string> published = titlesIn(database("a.e2e"));
    const std::vector<std::string> b = titlesIn(database("b.e2e"));
    EXPECT_EQ(published.size(), 20u);
    EXPECT_EQ(b.size(), 5u);
    published.insert(published.end(), b.begin(), b.end());
    EXPECT_EQ(std::set<std::string>(published.begin(), published.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(expectSiteSound("a.e2e"), 20);
    EXPECT_EQ(expectSiteSound("b.e2e"), 5);

    // A feed article's page carries the body the feed gave, cleaned.
    const int newest = feedItems.front();
    const std::string title = gbk_to_utf8(portal::feedTitle(layout, newest));
    for (const std::string domain : {"a.e2e", "b.e2e"}) {
        for (const Record& record : recordsIn(database(domain))) {
            if (record.title != title) continue;
            const std::string page = readFile(www / domain / "html" / (record.articleId + ".html"));
            EXPECT_NE(page.find(portal::feedStoredBody(layout, newest)), std::string::npos);
        }
    }
}

TEST_F(FeedSources, ASourcesFileMistakeIsReportedAndThePassEndsWithFailures) {
    Child quillmoor(commandWithSources("portal\nfeed " + portalUrl + "/missing.xml\nportal " +
                                       portalUrl + "\n"));
    ASSERT_TRUE(quillmoor.started());
    EXPECT_EQ(quillmoor.wait(), 3) << quillmoor.out() << quillmoor.err();
    const std::vector<std::string> out = linesOf(quillmoor.out());
    EXPECT_EQ(countLinesStartingWith(out, "错误提示：sources.txt 第1行无法识别"), 1);
    EXPECT_EQ(
        countLinesStartingWith(out, "错误提示：" + portalUrl + "/missing.xml 不是有效的订阅源"), 1);
    EXPECT_EQ(countLinesStartingWith(out, "采集内容"), 20);  // the portal's list page 1
    EXPECT_EQ(titlesIn(database("a.e2e")).size() + titlesIn(database("b.e2e")).size(), 20u);
}

}  // namespace
}  // namespace qm::e2e
