// The site folder's layout: every path and address built from one table and read
// back, and article ids that could lead out of html/ refused.
#include "engine/layout/site_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using Kind = SitePage::Kind;

// Each case is checked both ways: the builder must give exactly this address, and parsing it must
// give back an equal SitePage, so builder and parser cannot drift apart. Article ids stay strings,
// so "007" keeps its zeros and a 30-digit id longer than any integer survives unchanged. Column
// numbers reach 2147483647, the largest int. Home, sitemap and feed carry 0 and an empty id.
TEST(SiteLayout, EveryPageAddressIsReadBackAsThePageItWasBuiltFor) {
    struct Case {
        SitePage page;
        std::string address;
    };
    const std::vector<Case> cases = {
        {{Kind::Home, 0, ""}, "/"},
        {{Kind::Column, 1, ""}, "/list/1.html"},
        {{Kind::Column, 12, ""}, "/list/12.html"},
        {{Kind::Column, 2147483647, ""}, "/list/2147483647.html"},
        {{Kind::Article, 0, "0"}, "/html/0.html"},
        {{Kind::Article, 0, "42"}, "/html/42.html"},
        {{Kind::Article, 0, "007"}, "/html/007.html"},
        {{Kind::Article, 0, "123456789012345678901234567890"},
         "/html/123456789012345678901234567890.html"},
        {{Kind::Sitemap, 0, ""}, "/sitemap.xml"},
        {{Kind::Feed, 0, ""}, "/feed.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(sitePageAddress(c.page), c.address);
        const std::optional<SitePage> parsed = parseSitePageAddress(c.address);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.page);
    }
    // Appending to a string that held text and was then cleared must give the same text as the
    // returning builder.
    std::string reused = "left over";
    reused.clear();
    appendArticlePageAddress(reused, "42");
    EXPECT_EQ(reused, articlePageAddress("42"));
}

// Both install folders, with and without a trailing slash, must give identical paths, so joining
// never doubles the separator. Log names are the site-relative path without the install folder.
// siteWriteFolders lists the site, html and list folders in that order, and not images.
TEST(SiteLayout, PathsAndFileNamesOfASiteFolder) {
    struct Case {
        Text built, want;
    };
    for (const Text& install : {Text("/srv/www"), Text("/srv/www/")}) {
        SCOPED_TRACE(install);
        const std::vector<Case> cases = {
            {siteFolder(install, "a.com"), "/srv/www/a.com"},
            {articlePageFolder(install, "a.com"), "/srv/www/a.com/html"},
            {columnPageFolder(install, "a.com"), "/srv/www/a.com/list"},
            {imageFolder(install, "a.com"), "/srv/www/a.com/images"},
            {articlePagePath(install, "a.com", "17"), "/srv/www/a.com/html/17.html"},
            {columnPagePath(install, "a.com", 3), "/srv/www/a.com/list/3.html"},
            {homePagePath(install, "a.com"), "/srv/www/a.com/index.html"},
            {articlePageLogName("a.com", "17"), "a.com/html/17.html"},
            {columnPageLogName("a.com", 3), "a.com/list/3.html"},
            {sitemapPartName(2), "sitemap-2.xml"},
            {kSitemapFile + kFeedFile + kRobotsFile, "sitemap.xmlfeed.xmlrobots.txt"},
        };
        for (const Case& c : cases) EXPECT_EQ(c.built, c.want);
        EXPECT_EQ(siteWriteFolders(install, "a.com"),
                  (TextList{"/srv/www/a.com", "/srv/www/a.com/html", "/srv/www/a.com/list"}));
    }
    // Reading the id back from the built file name must give the exact id, leading zeros included.
    // The full article path must equal the article folder joined with that file name.
    for (const std::string id : {"0", "42", "007", "99999999999999"}) {
        EXPECT_EQ(articleIdOfPageFile(articlePageFileName(id)), id) << id;
        EXPECT_EQ(articlePagePath("/w", "a.com", id),
                  join_path(articlePageFolder("/w", "a.com"), articlePageFileName(id)));
    }
}

// Every id must fail all four checks: isPageId, reading a file name, and both address kinds. Dots,
// separators, signs, spaces, percent escapes, non-ASCII digits, an embedded NUL and a trailing
// line break therefore cannot name a page or lead out of html/. The empty id yields "/html/.html".
TEST(SiteLayout, IdsThatAreNotDigitsNameNoPage) {
    // A full-width 1 in GBK and in UTF-8, a NUL byte, a line break among the rest.
    const std::vector<std::string> hostile = {
        "",    "..",     ".",   "../1",     "1/2",          "/1",
        "1a",  "a1",     " 1",  "1 ",       "-1",           "+1",
        "1.5", "1.html", "%31", "\xA3\xB1", "\xEF\xBC\x91", std::string("1\0", 2),
        "1\n"};
    for (const std::string& id : hostile) {
        // PrintToString shows the NUL and the non-ASCII bytes escaped in failure output.
        SCOPED_TRACE(testing::PrintToString(id));
        EXPECT_FALSE(isPageId(id));
        EXPECT_FALSE(articleIdOfPageFile(id + ".html").has_value());
        EXPECT_FALSE(parseSitePageAddress("/html/" + id + ".html").has_value());
        EXPECT_FALSE(parseSitePageAddress("/list/" + id + ".html").has_value());
    }
}

TEST(SiteLayout, AddressesTheBuildersNeverGiveAreRefused) {
    for (const std::string address : {"",
                                      "/index.html",
                                      "index.html",
                                      "html/1.html",
                                      "//html/1.html",
                                      "/html/1.html/",
                                      "/html/1.htm",
                                      "/html/1.HTML",
                                      "/HTML/1.html",
                                      "/html/.html",
                                      "/html/",
                                      "/list/0.html",
                                      "/list/01.html",
                                      "/list/2147483648.html",
                                      "/list/99999999999.html",
                                      "/list/.html",
                                      "/sitemap-1.xml",
                                      "/robots.txt",
                                      "/feed.xml?x",
                                      "http://a.com/"}) {
        EXPECT_FALSE(parseSitePageAddress(address).has_value()) << address;
    }
    // Only "<digits>.html" names an article file; anything after ".html", such as a temporary
    // suffix, is refused.
    for (const std::string name : {"", ".html", "1.htm", "1.html.tmp", ".1.html.tmp12.0", "1"})
        EXPECT_FALSE(articleIdOfPageFile(name).has_value()) << name;
}

}  // namespace
}  // namespace qm
