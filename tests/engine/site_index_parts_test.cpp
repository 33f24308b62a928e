// The pieces of the site index one by one: XML text, site addresses, record dates,
// the sitemap writer's splitting, the article page map and whole-file writing.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/pages/page_render.h"
#include "engine/site_index/index_file.h"
#include "engine/site_index/page_listing.h"
#include "engine/site_index/record_dates.h"
#include "engine/site_index/sitemap_writer.h"
#include "engine/site_index/xml_text.h"
#include "run_fixture.h"
#include "xml_reader.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using runtest::readBytes;
using runtest::writeBytes;
using xmltest::XmlFile;

// xmlText escapes the five markup characters, keeps tab, LF and CR, and drops other C0 controls
// and NUL. It also drops what is not a valid XML character in UTF-8: noncharacters, encoded
// surrogates, overlong forms, cut-off sequences, stray bytes and values above U+10FFFF. Whole
// characters on either side of the dropped bytes survive.
TEST(SiteIndexXmlText, EscapesMarkupAndDropsWhatXmlCannotHold) {
    struct Case {
        const char* what;
        std::string utf8, want;
    };
    const std::vector<Case> cases = {
        {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"allowed controls", "t\tl\nr\r", "t\tl\nr\r"},
        {"other controls", std::string("x\x01\x08\x0B\x0C\x1Fy"), "xy"},
        {"NUL", std::string("x\0y", 3), "xy"},
        {"DEL stays", "\x7F", "\x7F"},
        {"U+FFFE and U+FFFF",
         "a\xEF\xBF\xBE\xEF\xBF\xBF"
         "b",
         "ab"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "ab"},
        {"overlong",
         "a\xC0\xAF"
         "b",
         "ab"},
        {"cut short", "a\xE4\xB8", "a"},
        {"stray bytes", "\xE4\xB8\xAD\xFF\x80\xE6\x96\x87", "中文"},
        {"beyond U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "ab"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlText(c.utf8), c.want) << c.what;
}

// Escaping runs on the converted text, so only the real & and < at the end are escaped.
TEST(SiteIndexXmlText, GbkTextsAreConvertedFirst) {
    // Trail bytes that look like ASCII ("@", "|", "\", "A") belong to their character.
    EXPECT_EQ(xmlTextFromGbk("\x81\x40\x81\x7C\x95\x5C\x81\x41&<"),
              "\xE4\xB8\x82\xE4\xBA\x85\xE6\x98\x9E\xE4\xB8\x84&amp;&lt;");
    EXPECT_EQ(xmlTextFromGbk(runtest::g("新闻网")), "新闻网");
}

TEST(SiteIndexXmlText, SiteAddressIsAUriWithoutEscapes) {
    EXPECT_EQ(siteAddress("www.a-b_c~d.test"), "http://www.a-b_c~d.test");
    EXPECT_EQ(siteAddress(runtest::g("中.test")), "http://%E4%B8%AD.test");
    EXPECT_EQ(siteAddress("a&b <c>\"'"), "http://a%26b%20%3Cc%3E%22%27");
}

// appendW3cDay appends YYYY-MM-DD only for a four-digit year with a one- or two-digit month and
// day that form a real Gregorian date; text after a space is ignored. 2000-02-29 passes and
// 1900-02-29 fails. Year 0000, other separators, extra digits, trailing text and full-width digits
// append nothing and return false.
TEST(SiteIndexDates, RecordTimesGiveW3cDaysOrNothing) {
    struct Case {
        std::string time, want;  // want empty: no date
    };
    const std::vector<Case> cases = {
        {"2024-03-05", "2024-03-05"},
        {"2024-3-5", "2024-03-05"},
        {"2024-12-31 23:59:59", "2024-12-31"},
        {"2024-02-29", "2024-02-29"},
        {"2023-02-29", ""},
        {"2000-02-29", "2000-02-29"},
        {"1900-02-29", ""},
        {"2024-13-01", ""},
        {"2024-00-10", ""},
        {"2024-04-31", ""},
        {"24-03-05", ""},
        {"02024-03-05", ""},
        {"2024/03/05", ""},
        {"2024-03-051", ""},
        {"2024-03-05x", ""},
        {"2024-03-", ""},
        {"", ""},
        {"0000-01-01", ""},
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-3-5", ""},
    };
    for (const Case& c : cases) {
        // Starting from "<" shows that the day is appended to the existing text, and that the text
        // is left untouched on failure.
        std::string out = "<";
        EXPECT_EQ(appendW3cDay(out, c.time), !c.want.empty()) << c.time;
        EXPECT_EQ(out, "<" + c.want) << c.time;
    }
}

// rfc822Day gives local midnight with the offset of the zone in TZ. POSIX zone names count west as
// positive, so "CST-8" gives +0800 and "NST3:30" gives -0330.
TEST(SiteIndexDates, Rfc822DayIsLocalMidnightWithItsZone) {
    const char* saved = getenv("TZ");
    // Copied now, because setenv may invalidate the pointer that getenv returned.
    const std::string before = saved ? saved : "";
    struct Case {
        const char* zone;
        RecordDay day;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"UTC0", {2024, 3, 5}, "Tue, 05 Mar 2024 00:00:00 +0000"},
        {"CST-8", {2024, 3, 5}, "Tue, 05 Mar 2024 00:00:00 +0800"},
        {"NST3:30", {2023, 12, 31}, "Sun, 31 Dec 2023 00:00:00 -0330"},
        {"CST-8", {2024, 2, 29}, "Thu, 29 Feb 2024 00:00:00 +0800"},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        // tzset makes the C library read TZ again before the next conversion.
        tzset();
        EXPECT_EQ(rfc822Day(c.day), c.want) << c.zone;
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

class SiteIndexFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-index-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Text folder() const { return root_.string(); }
    // Lists only the top-level entry names, which lets a test spot any leftover temporary file.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(root_)) out.insert(e.path().filename());
        return out;
    }
    fs::path root_;
};

// Fills a writer with n addresses /html/<i>.html and finishes it.
bool writeSitemap(const Text& folder, int n, SitemapLimits limits) {
    // Every address has the same length: "/html/12.html" for i = 12, all dated 2024-03-05. Adding
    // stops at the first failure.
    SitemapWriter writer(folder, "http://s.test", limits);
    for (int i = 1; i <= n; ++i)
        if (!writer.add("/html/" + std::to_string(i) + ".html", "2024-03-05")) return false;
    return writer.finish();
}

// One part is written as sitemap.xml itself. More parts become sitemap-1.xml onwards, named in
// order by a sitemapindex in sitemap.xml. A part is closed at the count limit or before it would
// pass the byte limit: 110 + 2 × 77 bytes holds two addresses, and one byte less holds one.
TEST_F(SiteIndexFolderTest, SitemapSplitsByCountAndSizeAndNamesItsParts) {
    struct Case {
        const char* what;
        int addresses;
        SitemapLimits limits;
        std::vector<std::size_t> parts;  // addresses per part; one entry: no index
    };
    // An address of this writer takes 77 bytes; a part's frame (XML declaration,
    // <urlset> and </urlset>) 110.
    const std::vector<Case> cases = {
        {"none", 0, {}, {0}},
        {"exactly the count", 3, {3, 1 << 20}, {3}},
        {"one more", 4, {3, 1 << 20}, {3, 1}},
        {"by count", 7, {3, 1 << 20}, {3, 3, 1}},
        {"two fit exactly", 5, {100, 110 + 2 * 77}, {2, 2, 1}},
        {"one byte short of two", 3, {100, 110 + 2 * 77 - 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so names() sees only this case's files.
        fs::remove_all(root_);
        fs::create_directories(root_);
        ASSERT_TRUE(writeSitemap(folder(), c.addresses, c.limits));
        const XmlFile sitemap((root_ / "sitemap.xml").string());
        ASSERT_TRUE(sitemap.parsed());
        std::vector<std::string> locs;
        std::set<std::string> want = {"sitemap.xml"};
        if (c.parts.size() == 1) {
            EXPECT_EQ(sitemap.root(), "urlset");
            locs = sitemap.texts("/s:urlset/s:url/s:loc");
            EXPECT_EQ(locs.size(), c.parts[0]);
        } else {
            EXPECT_EQ(sitemap.root(), "sitemapindex");
            std::vector<std::string> partLocs;
            for (std::size_t n = 1; n <= c.parts.size(); ++n) {
                partLocs.push_back("http://s.test/sitemap-" + std::to_string(n) + ".xml");
                want.insert("sitemap-" + std::to_string(n) + ".xml");
                const fs::path part = root_ / ("sitemap-" + std::to_string(n) + ".xml");
                // No part goes over the byte limit.
                EXPECT_LE(fs::file_size(part), c.limits.maxBytes);
                const XmlFile file(part.string());
                ASSERT_TRUE(file.parsed());
                const auto more = file.texts("/s:urlset/s:url/s:loc");
                EXPECT_EQ(more.size(), c.parts[n - 1]);
                locs.insert(locs.end(), more.begin(), more.end());
            }
            EXPECT_EQ(sitemap.texts("/s:sitemapindex/s:sitemap/s:loc"), partLocs);
        }
        EXPECT_EQ(names(), want);  // no temporary file is left
        // The addresses keep their order across all the parts together.
        for (int i = 1; i <= c.addresses; ++i)
            EXPECT_EQ(locs[static_cast<std::size_t>(i - 1)],
                      "http://s.test/html/" + std::to_string(i) + ".html");
    }
}

// An abandoned writer, and one that is simply destroyed, both remove their own files and leave the
// earlier sitemap.xml as it was.
TEST_F(SiteIndexFolderTest, AnAbandonedSitemapLeavesTheFolderAsItWas) {
    writeBytes(root_ / "sitemap.xml", "old");
    {
        SitemapWriter writer(folder(), "http://s.test", {2, 1 << 20});
        // Five addresses with a limit of two would take several parts, all of which must go.
        for (int i = 0; i < 5; ++i) writer.add("/x.html", "");
        writer.abandon();
    }
    {
        SitemapWriter writer(folder(), "http://s.test", {2, 1 << 20});
        writer.add("/x.html", "");
    }  // neither finished nor abandoned: dropped all the same
    EXPECT_EQ(names(), std::set<std::string>{"sitemap.xml"});
    EXPECT_EQ(readBytes(root_ / "sitemap.xml"), "old");
}

// An ID exists only when <id>.html is a regular file, or a link to one, in that folder. The name
// is matched as written, so "007" is found and "7" is not. Dangling links, folders, other
// extensions, empty IDs and IDs that climb out of the folder do not count.
TEST_F(SiteIndexFolderTest, ArticlePagesAreRegularFilesNamedByTheirId) {
    const fs::path html = root_ / "html";
    writeBytes(html / "1.html", "a");
    writeBytes(html / "007.html", "b");
    writeBytes(html / "123456789012.html", "c");
    writeBytes(root_ / "elsewhere.html", "d");
    fs::create_symlink(root_ / "elsewhere.html", html / "2.html");
    fs::create_symlink(root_ / "missing.html", html / "3.html");
    fs::create_directories(html / "4.html");
    writeBytes(html / "5.htm", "e");
    writeBytes(html / "6.html.tmp", "f");
    const PageListing pages(folder() + "/html");
    struct Case {
        const char* id;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"1", true},
        {"2", true},
        {"3", false},
        {"4", false},
        {"5", false},
        {"6", false},
        {"7", false},
        {"007", true},
        {"0", false},
        {"123456789012", true},
        {"99999999999999", false},
        {"1x", false},
        {"", false},
        {"../1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pages.exists(c.id), c.exists) << c.id;
    // A folder that does not exist gives an empty listing rather than an error.
    EXPECT_FALSE(PageListing(folder() + "/none").exists("1"));
    EXPECT_TRUE(articlePageOnDisk(folder() + "/html", "007"));
    EXPECT_FALSE(articlePageOnDisk(folder() + "/html", "4"));
    // ../elsewhere.html is a regular file, so this false shows that an ID leaving the folder is
    // refused.
    EXPECT_FALSE(articlePageOnDisk(folder() + "/html", "../elsewhere"));
}

// A full file system: the sitemap that cannot be written names sitemap.xml and the
// reason, leaves no temporary file, and the earlier sitemap stays.
TEST_F(SiteIndexFolderTest, AFullFileSystemKeepsTheEarlierSitemap) {
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    // The test runs only as root and only if the 64 KiB tmpfs mounts.
    if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=65536") != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    writeBytes(small / "sitemap.xml", "earlier");
    {
        SitemapWriter writer(small.string(), "http://s.test");
        bool added = true;
        for (int i = 1; added && i <= 5000; ++i)  // about 400 kB
            added = writer.add("/html/" + std::to_string(i) + ".html", "2024-03-05");
        // The failure can come from add or from finish. Either way the reported path is the final
        // sitemap.xml name and the error is ENOSPC.
        EXPECT_FALSE(added && writer.finish());
        EXPECT_EQ(writer.failedPath(), small.string() + "/sitemap.xml");
        EXPECT_EQ(writer.failedError(), ENOSPC);
    }
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(small)) left.insert(e.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"sitemap.xml"});
    EXPECT_EQ(readBytes(small / "sitemap.xml"), "earlier");
    ::umount2(small.c_str(), MNT_DETACH);
}

// The inode of a file: a file kept as it was keeps it, a replaced one gets another.
ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    // lstat reports a link's own inode, and a missing file gives 0.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// IndexFile compares what it is given with the file already there. Identical bytes keep the old
// file and its inode, and anything else replaces it. The comparison has to hold across append
// boundaries and buffer sizes.
TEST_F(SiteIndexFolderTest, AFileWhoseBytesComeOutTheSameIsKeptAsItWas) {
    const std::string big(3 << 20, 'q');  // several buffers' worth
    struct Case {
        const char* what;
        std::string before, after;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"same bytes", "abc", "abc", true},
        {"same length, other bytes", "abc", "abd", false},
        {"shorter", "abc", "ab", false},
        {"longer", "abc", "abcd", false},
        {"empty both", "", "", true},
        {"large, the same", big, big, true},
        {"large, the last byte differs", big, big.substr(0, big.size() - 1) + "r", false},
        {"large, longer", big, big + "s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(root_ / "f.xml", c.before);
        const ino_t before = inodeOf(root_ / "f.xml");
        {
            IndexFile file(folder() + "/f.xml");
            // In pieces, as the sitemap writes: one small, one large, the rest.
            const std::string& a = c.after;
            // For "abc" the cuts are 1 and 3, leaving the third piece empty. For the 3 MiB text
            // they are 1 and 2 MiB + 1, so a differing last byte falls in the third piece.
            const std::size_t cut1 = std::min<std::size_t>(1, a.size());
            const std::size_t cut2 = std::min<std::size_t>(cut1 + (2 << 20), a.size());
            EXPECT_TRUE(file.append(a.substr(0, cut1)));
            EXPECT_TRUE(file.append(a.substr(cut1, cut2 - cut1)));
            EXPECT_TRUE(file.append(a.substr(cut2)));
            EXPECT_TRUE(file.commit());
        }
        // A plain == keeps a failure from printing megabytes of bytes.
        EXPECT_TRUE(readBytes(root_ / "f.xml") == c.after);
        EXPECT_EQ(inodeOf(root_ / "f.xml") == before, c.kept);
        EXPECT_EQ(names(), std::set<std::string>{"f.xml"});
    }

    // Moved to another name after matching the old one: the bytes go along.
    writeBytes(root_ / "a.xml", "xyz");
    {
        IndexFile file(folder() + "/a.xml");
        EXPECT_TRUE(file.append("xyz") && file.close());
        // The bytes matched a.xml, but after retargeting the commit still has to write them to
        // b.xml.
        file.retarget(folder() + "/b.xml");
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(readBytes(root_ / "a.xml"), "xyz");
    EXPECT_EQ(readBytes(root_ / "b.xml"), "xyz");
    // Never-replace with the same bytes there: refused, the file stays.
    EXPECT_EQ(writeIndexFile(folder() + "/a.xml", "xyz", true).code(), EEXIST);
    EXPECT_EQ(readBytes(root_ / "a.xml"), "xyz");
    // A link is replaced by a file, never compared through.
    writeBytes(root_ / "target.xml", "same");
    fs::create_symlink(root_ / "target.xml", root_ / "link.xml");
    // Code 0 is success, and target.xml is left as it was.
    EXPECT_EQ(writeIndexFile(folder() + "/link.xml", "same").code(), 0);
    EXPECT_FALSE(fs::is_symlink(root_ / "link.xml"));
    EXPECT_EQ(readBytes(root_ / "link.xml"), "same");
    EXPECT_EQ(names(),
              (std::set<std::string>{"a.xml", "b.xml", "f.xml", "link.xml", "target.xml"}));
}

// Writing the same seven addresses again keeps every inode. An eighth address changes only the
// last part (3, 3, 2). The index keeps its inode because it lists the same three parts.
TEST_F(SiteIndexFolderTest, ASitemapWrittenAgainKeepsThePartsThatDidNotChange) {
    const SitemapLimits limits{3, 1 << 20};
    ASSERT_TRUE(writeSitemap(folder(), 7, limits));
    std::vector<ino_t> first;
    for (const char* name : {"sitemap.xml", "sitemap-1.xml", "sitemap-2.xml", "sitemap-3.xml"})
        first.push_back(inodeOf(root_ / name));
    ASSERT_TRUE(writeSitemap(folder(), 7, limits));
    ASSERT_TRUE(writeSitemap(folder(), 8, limits));  // one more address, in the last part
    EXPECT_EQ(inodeOf(root_ / "sitemap.xml"), first[0]);
    EXPECT_EQ(inodeOf(root_ / "sitemap-1.xml"), first[1]);
    EXPECT_EQ(inodeOf(root_ / "sitemap-2.xml"), first[2]);
    EXPECT_NE(inodeOf(root_ / "sitemap-3.xml"), first[3]);
    EXPECT_EQ(XmlFile((root_ / "sitemap-3.xml").string()).texts("//s:loc").size(), 2u);
    // Down to a single part: sitemap.xml is that part now, whatever was there.
    ASSERT_TRUE(writeSitemap(folder(), 3, limits));
    EXPECT_EQ(XmlFile((root_ / "sitemap.xml").string()).root(), "urlset");
    EXPECT_EQ(XmlFile((root_ / "sitemap.xml").string()).texts("//s:loc").size(), 3u);
}

// numberOf accepts only plain decimal digits without a leading zero, from 0 up to 67108863. Signs,
// spaces, letters, empty text and anything above that limit give no number.
TEST(SiteIndexPageBits, NumbersWrittenAsThePassWritesThem) {
    struct Case {
        const char* id;
        std::optional<std::uint32_t> number;
    };
    const std::vector<Case> cases = {
        {"0", 0u},        {"7", 7u},   {"67108863", 67108863u},
        {"67108864", {}}, {"007", {}}, {"1234567890", {}},
        {"", {}},         {"1a", {}},  {"-1", {}},
        {" 1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PageBits::numberOf(c.id), c.number) << c.id;

    // insert returns true only for a number not yet present. With a = {3, 200}, b = {3} is not a
    // superset, but b = {3, 200, 5000} is. An empty set is a subset of another empty one.
    PageBits a, b;
    EXPECT_TRUE(a.subsetOf(b));
    EXPECT_TRUE(a.insert(3));
    EXPECT_FALSE(a.insert(3));
    EXPECT_TRUE(a.insert(200));
    EXPECT_FALSE(a.subsetOf(b));
    b.insert(3);
    EXPECT_FALSE(a.subsetOf(b));
    b.insert(200);
    b.insert(5000);
    EXPECT_TRUE(a.subsetOf(b));
    EXPECT_FALSE(b.subsetOf(a));
    EXPECT_TRUE(b.contains(5000) && !b.contains(4999) && !a.contains(1u << 20));
}

// writeIndexFile with true takes only a free name. Without the flag it replaces the file. A folder
// at the target gives EISDIR, and a missing parent gives ENOENT without being created.
// IndexFile::size counts every appended byte.
TEST_F(SiteIndexFolderTest, IndexFilesAreWrittenWholeAndNeverTakeAnExistingName) {
    const Text target = folder() + "/robots.txt";
    EXPECT_EQ(writeIndexFile(target, "one", true).code(), 0);
    EXPECT_EQ(writeIndexFile(target, "two", true).code(), EEXIST);  // it exists now
    EXPECT_EQ(readBytes(root_ / "robots.txt"), "one");
    EXPECT_EQ(writeIndexFile(target, "three").code(), 0);
    EXPECT_EQ(readBytes(root_ / "robots.txt"), "three");
    fs::create_directories(root_ / "feed.xml" / "inside");
    EXPECT_EQ(writeIndexFile(folder() + "/feed.xml", "x").code(), EISDIR);
    EXPECT_EQ(writeIndexFile(folder() + "/gone/feed.xml", "x").code(), ENOENT);
    {
        IndexFile file(folder() + "/big.xml");
        ASSERT_TRUE(file.ok());
        const std::string block(3 << 20, 'z');  // more than one buffer at once
        EXPECT_TRUE(file.append("a") && file.append(block) && file.append("b"));
        EXPECT_EQ(file.size(), block.size() + 2);
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(readBytes(root_ / "big.xml"), "a" + std::string(3 << 20, 'z') + "b");
    EXPECT_EQ(names(), (std::set<std::string>{"big.xml", "feed.xml", "robots.txt"}));
}

// Each shipped page template links the RSS feed at /feed.xml inside its head.
TEST(SiteIndexTemplates, ShippedPagesNameTheFeedInTheirHead) {
    const Text runDir = text_path((fs::path(QUILLMOOR_SOURCE_DIR) / "rundir").string());
    const TemplateSet set = loadTemplateSet(runDir, runtest::g("默认"));
    ASSERT_TRUE(set.home && set.column && set.article);
    const Text link = "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.xml\">";
    for (const LoadedTemplate* t : {&*set.home, &*set.column, &*set.article}) {
        const std::size_t at = t->text.find(link);
        ASSERT_NE(at, Text::npos);
        EXPECT_LT(at, t->text.find("</head>"));
    }
}

}  // namespace
}  // namespace qm
