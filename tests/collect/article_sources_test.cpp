// The sources file: which lines name a portal or a feed, which are skipped, which are
// reported, and what a run without the file or with an unreadable one takes.
#include "collect/article_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "collect_fixture.h"
#include "foundation/gbk_codec.h"

namespace qm {
namespace {

using testing::CollectFixture;

// A leading BOM is skipped, CR before LF is dropped, tabs and surrounding spaces are allowed, the
// keyword must be exactly lower case, the scheme may be upper case, and exactly one address with a
// host must follow.
TEST(ParseSourceList, NamesPortalsAndFeedsInOrderAndListsWhatItCannotRead) {
    const SourceList list = parseSourceList(
        "\xEF\xBB\xBF"
        "# 新闻来源\n"                           // 1 a comment
        "\n"                                     // 2
        "portal http://127.0.0.1:8080\r\n"       // 3
        "  feed\thttps://127.0.0.1/rss.xml  \n"  // 4
        "   # indented comment\n"                // 5
        "portal\n"                               // 6 no address
        "feed ftp://127.0.0.1/rss.xml\n"         // 7 not a web address
        "news http://127.0.0.1/\n"               // 8 neither
        "feed http://a/1 http://a/2\n"           // 9 two addresses
        "Feed http://127.0.0.1/rss.xml\n"        // 10 the keyword is lower case
        "feed http://\n"                         // 11 no host
        "FEED\n"                                 // 12
        "feed HTTP://127.0.0.1/新闻.xml\n"       // 13
        "portal http://127.0.0.1:9/");           // 14, no line break at the end
    // Sources keep file order, and a non-ASCII address comes back in GBK.
    const std::vector<ArticleSource> expected = {
        {SourceKind::Portal, "http://127.0.0.1:8080"},
        {SourceKind::Feed, "https://127.0.0.1/rss.xml"},
        {SourceKind::Feed, "HTTP://127.0.0.1/" + utf8_to_gbk("新闻") + ".xml"},
        {SourceKind::Portal, "http://127.0.0.1:9/"},
    };
    EXPECT_EQ(list.sources, expected);
    // Comments and blank lines (1, 2, 5) are skipped silently; every other line that fails is
    // listed by its 1-based number.
    EXPECT_EQ(list.unrecognisedLines, (std::vector<int>{6, 7, 8, 9, 10, 11, 12}));
}

TEST(ParseSourceList, NothingNamesNothing) {
    // Empty text, blank lines, a lone comment and a lone BOM each give neither sources nor
    // reports.
    for (const std::string text : {"", "\n\n", "# only a comment\n", "\xEF\xBB\xBF"}) {
        const SourceList list = parseSourceList(text);
        EXPECT_TRUE(list.sources.empty()) << text;
        EXPECT_TRUE(list.unrecognisedLines.empty()) << text;
    }
}

class ArticleSources : public CollectFixture {
  protected:
    // Built with std::filesystem from UTF-8 parts, so it can be compared with native_path of
    // sourcesFilePath.
    std::filesystem::path sourcesFile() const {
        return std::filesystem::path(runDir.path()) / "数据库" / "sources.txt";
    }
};

// Without a sources file the context's portal URL becomes the only source, with no log line and no
// failure.
TEST_F(ArticleSources, WithoutTheFileTheRunsPortalIsTheOneSource) {
    std::atomic<int> failures{0};
    CollectContext ctx = context("http://127.0.0.1:9");
    ctx.failures = &failures;
    EXPECT_EQ(articleSources(ctx),
              (std::vector<ArticleSource>{{SourceKind::Portal, "http://127.0.0.1:9"}}));
    EXPECT_EQ(joinedLog(), "");
    EXPECT_EQ(failures.load(), 0);
    // sourcesFilePath must name the same place the fixture writes to.
    EXPECT_EQ(native_path(sourcesFilePath(runDir.path())), sourcesFile().string());
}

TEST_F(ArticleSources, UnrecognisedLinesAreReportedAndCounted) {
    std::filesystem::create_directories(sourcesFile().parent_path());
    std::ofstream(sourcesFile(), std::ios::binary) << "portal\nfeed http://127.0.0.1/a\nx y\n";
    std::atomic<int> failures{0};
    CollectContext ctx = context("http://127.0.0.1:9");
    ctx.failures = &failures;
    EXPECT_EQ(articleSources(ctx),
              (std::vector<ArticleSource>{{SourceKind::Feed, "http://127.0.0.1/a"}}));
    EXPECT_EQ(joinedLog(), utf8_to_gbk("错误提示：sources.txt 第1行无法识别\r\n"
                                       "错误提示：sources.txt 第3行无法识别\r\n"));
    EXPECT_EQ(failures.load(), 2);
}

// A folder standing where the file should be counts as an unreadable file, so the portal fallback
// is not used.
TEST_F(ArticleSources, AFileThatCannotBeReadIsReportedAndNamesNoSource) {
    // A folder where the file should be: there is something, and it cannot be read.
    std::filesystem::create_directories(sourcesFile());
    std::atomic<int> failures{0};
    CollectContext ctx = context("http://127.0.0.1:9");
    ctx.failures = &failures;
    EXPECT_TRUE(articleSources(ctx).empty());
    // rfind at position 0 checks that the log starts with the prefix, the path and the
    // read-failure phrase; the system's reason follows.
    EXPECT_EQ(joinedLog().rfind(utf8_to_gbk("错误提示：") + sourcesFilePath(runDir.path()) +
                                    utf8_to_gbk(" 读取失败："),
                                0),
              0u)
        << gbk_to_utf8(joinedLog());
    EXPECT_EQ(failures.load(), 1);
}

}  // namespace
}  // namespace qm
