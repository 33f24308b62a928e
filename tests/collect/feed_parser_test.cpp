// Feed parsing: RSS 2.0 and Atom 1.0 items in document order, their texts as GBK in
// whatever encoding the document declares, and hostile documents read without
// fetching or expanding anything.
#include "collect/feed_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "collect_fixture.h"
#include "foundation/gbk_codec.h"

namespace qm {

void PrintTo(const FeedItem& item, std::ostream* out) {
    *out << "{" << ::testing::PrintToString(gbk_to_utf8(item.title)) << ", "
         << ::testing::PrintToString(gbk_to_utf8(item.link)) << ", "
         << ::testing::PrintToString(gbk_to_utf8(item.body)) << "}";
}

namespace {

using testing::TempRunDirectory;

Text gbk(const std::string& utf8) {
    return utf8_to_gbk(utf8);
}

const std::string kRssStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
    "<channel><title>channel</title><link>http://127.0.0.1/</link>";
const std::string kRssEnd = "</channel></rss>\n";

std::string rss(const std::string& items) {
    return kRssStart + items + kRssEnd;
}

std::string atom(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title><id>urn:x</id>"
           "<updated>2024-01-01T00:00:00Z</updated>" +
           entries + "</feed>";
}

// A billion-laughs document: ten levels of ten references each.
std::string billionLaughs() {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        doc += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) doc += "&lol" + std::to_string(level - 1) + ";";
        doc += "\">\n";
    }
    return doc + "]>\n<rss version=\"2.0\"><channel><item><title>&lol9;</title>" +
           "<description>&lol9;</description></item></channel></rss>";
}

// One large entity referenced many times: each reference is linear, all of them
// together far more than the document.
std::string quadraticBlowup() {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY big \"" +
                      std::string(100000, 'x') + "\">\n]>\n<rss version=\"2.0\"><channel>" +
                      "<item><title>t</title><description>";
    for (int i = 0; i < 100; ++i) doc += "&big;";
    return doc + "</description></item></channel></rss>";
}

TEST(ParseFeed, RssItemsInDocumentOrderWithContentEncodedAndCdata) {
    const ParsedFeed feed = parseFeed(rss(
        "<item><title>\n  第一条\n\t新闻 &amp; 评论  </title><link> http://127.0.0.1/a/1 </link>"
        "<description>摘要</description>"
        "<content:encoded><![CDATA[<p>正文 & <b>粗体</b></p>\r\n<script>x</script>]]>"
        "</content:encoded></item>"
        "<item><title>第二条</title><description>&lt;p&gt;只有摘要&lt;/p&gt;</description></item>"
        "<item><title>第三条</title><content:encoded> \n </content:encoded>"
        "<description>前<![CDATA[<i>退回摘要</i>]]>后</description></item>"
        "<item><title>无正文</title></item>"
        "<item/>"));
    ASSERT_TRUE(feed.valid);
    const std::vector<FeedItem> expected = {
        {gbk("第一条 新闻 & 评论"), "http://127.0.0.1/a/1",
         gbk("<p>正文 & <b>粗体</b></p>\n<script>x</script>")},  // CR LF read as LF
        {gbk("第二条"), "", gbk("<p>只有摘要</p>")},
        {gbk("第三条"), "", gbk("前<i>退回摘要</i>后")},
        {gbk("无正文"), "", ""},
        {"", "", ""},
    };
    EXPECT_EQ(feed.items, expected);
}

TEST(ParseFeed, AtomContentEscapedXhtmlOrTextAndTheTitleAsText) {
    const ParsedFeed feed = parseFeed(
        atom("<entry><title type=\"html\">&lt;b&gt;粗&lt;/b&gt; &amp;amp; 细</title>"
             "<link rel=\"self\" href=\"http://127.0.0.1/self\"/>"
             "<link rel=\"alternate\" href=\"http://127.0.0.1/a/1\"/>"
             "<summary>摘要</summary>"
             "<content type=\"html\">&lt;p&gt;转义的 &amp;amp; 正文&lt;/p&gt;</content></entry>"
             "<entry><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
             "X<b>H</b>T</div></title><link href=\"http://127.0.0.1/a/2\"/>"
             "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
             "<p>段落 a &lt; b</p></div></content></entry>"
             "<entry><title>纯文本</title><content>a &lt; b &amp; c</content></entry>"
             "<entry><title>外部正文</title><content src=\"http://127.0.0.1/x\"/>"
             "<summary type=\"html\">&lt;i&gt;摘要代替&lt;/i&gt;</summary></entry>"
             "<entry><title>其他类型</title><content type=\"image/png\">AAAA</content></entry>"));
    ASSERT_TRUE(feed.valid);
    const std::vector<FeedItem> expected = {
        {gbk("粗 & 细"), "http://127.0.0.1/a/1", gbk("<p>转义的 &amp; 正文</p>")},
        {"XHT", "http://127.0.0.1/a/2", gbk("<p>段落 a &lt; b</p>")},
        {gbk("纯文本"), "", "a &lt; b &amp; c"},
        {gbk("外部正文"), "", gbk("<i>摘要代替</i>")},
        {gbk("其他类型"), "", ""},
    };
    EXPECT_EQ(feed.items, expected);
}

TEST(ParseFeed, ReadsTheEncodingTheDocumentDeclares) {
    const std::string title = "東園新闻";  // 東 and 園 are GBK, not GB2312
    const struct {
        std::string encoding;
        std::string bytes;  // the feed after its declaration
    } cases[] = {
        {"UTF-8", rss("<item><title>" + title + "</title></item>")},
        {"GB2312", gbk(rss("<item><title>" + title + "</title></item>"))},
        {"gbk", gbk(rss("<item><title>" + title + "</title></item>"))},
        {"GB18030", gbk(rss("<item><title>" + title + "</title></item>"))},
    };
    for (const auto& c : cases) {
        std::string doc = c.bytes;
        doc.replace(doc.find("UTF-8"), 5, c.encoding);
        const ParsedFeed feed = parseFeed(doc);
        ASSERT_TRUE(feed.valid) << c.encoding;
        ASSERT_EQ(feed.items.size(), 1u) << c.encoding;
        EXPECT_EQ(feed.items[0].title, gbk(title)) << c.encoding;
    }
    // A character of GB18030's four-byte range, and Latin-1 through the C library.
    const ParsedFeed gb18030 = parseFeed(
        "<?xml version=\"1.0\" encoding=\"GB18030\"?><rss version=\"2.0\"><channel><item>"
        "<title>a\x94\x39\xFC\x36</title><description>b\x94\x39\xFC\x36</description>"
        "</item></channel></rss>");
    ASSERT_EQ(gb18030.items.size(), 1u);
    EXPECT_EQ(gb18030.items[0].title, "a?");
    EXPECT_EQ(gb18030.items[0].body, "b&#128512;");
    const ParsedFeed latin1 = parseFeed(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss version=\"2.0\"><channel>"
        "<item><title>caf\xE9</title></item></channel></rss>");
    ASSERT_EQ(latin1.items.size(), 1u);
    EXPECT_EQ(latin1.items[0].title, "caf\xA8\xA6");
}

TEST(ParseFeed, CharactersOutsideGbkAreQuestionMarksInTitlesAndReferencesInBodies) {
    const ParsedFeed feed =
        parseFeed(rss("<item><title>标题😀한국&#x1F601;</title><link>http://127.0.0.1/😀</link>"
                      "<description><![CDATA[<p>😀 한</p>]]>&#x1F601;</description></item>"));
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].title, gbk("标题") + "????");
    EXPECT_EQ(feed.items[0].link, "http://127.0.0.1/?");
    EXPECT_EQ(feed.items[0].body, "<p>&#128512; &#54620;</p>&#128513;");
}

TEST(ParseFeed, EntitiesOfTheDocumentAreExpandedAndExternalOnesNeverRead) {
    TempRunDirectory dir;
    const std::filesystem::path secret = std::filesystem::path(dir.path()) / "secret.txt";
    std::ofstream(secret) << "SECRET";
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n"
        "<!ENTITY site \"样例&amp;门户\">\n<!ENTITY twice \"&site;&site;\">\n"
        "<!ENTITY file SYSTEM \"file://" +
        secret.string() +
        "\">\n]>\n<rss version=\"2.0\"><channel><item>"
        "<title>&site; &#20013;&#x6587; &lt;&gt;&quot;&apos; [&file;]</title>"
        "<description>&twice;|&file;</description></item></channel></rss>";
    const ParsedFeed feed = parseFeed(doc);
    ASSERT_TRUE(feed.valid);
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0].title, gbk("样例&门户 中文 <>\"' []"));
    EXPECT_EQ(feed.items[0].body, gbk("样例&门户样例&门户|"));
}

TEST(ParseFeed, EntityExpansionAttacksAreNoFeedAndEndQuickly) {
    for (const std::string& doc : {billionLaughs(), quadraticBlowup()}) {
        const auto start = std::chrono::steady_clock::now();
        const ParsedFeed feed = parseFeed(doc);
        EXPECT_FALSE(feed.valid);
        EXPECT_TRUE(feed.items.empty());
        // Not a timing goal: an expansion would take minutes and gigabytes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(ParseFeed, WhatIsNotAFeedIsNoFeed) {
    const std::string cut = rss("<item><title>a</title></item><item><title>b</title></item>");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not xml at all"},
        {"an HTML page", "<html><head><title>x</title></head><body><p>a<br></body></html>"},
        {"other XML", "<?xml version=\"1.0\"?><urlset><url/></urlset>"},
        {"rss without a channel", "<rss version=\"2.0\"><item><title>a</title></item></rss>"},
        {"feed outside the Atom namespace", "<feed><entry><title>a</title></entry></feed>"},
        {"Atom 0.3", "<feed xmlns=\"http://purl.org/atom/ns#\"><entry/></feed>"},
        {"RSS 1.0", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"},
        {"cut short", cut.substr(0, cut.size() / 2 + 20)},
        {"an undeclared entity", rss("<item><title>a&nbsp;b</title></item>")},
        {"a broken item after good ones", rss("<item><title>a</title></item><item><b></item>")},
        {"declared GB2312, bytes not GB18030",
         "<?xml version=\"1.0\" encoding=\"gb2312\"?>"
         "<rss><channel><item><title>\x80\xFF</title>"
         "</item></channel></rss>"},
    };
    for (const auto& c : cases) {
        const ParsedFeed feed = parseFeed(c.bytes);
        EXPECT_FALSE(feed.valid) << c.what;
        EXPECT_TRUE(feed.items.empty()) << c.what;
    }
    EXPECT_FALSE(parseFeed(rss(std::string(kMaxFeedBytes, ' '))).valid);  // over the limit
}

TEST(ParseFeed, EmptyFeedsAndManyItems) {
    EXPECT_TRUE(parseFeed(rss("")).valid);
    EXPECT_TRUE(parseFeed(atom("")).valid);
    std::string items;
    for (int i = 0; i < 2000; ++i) items += "<item><title>" + std::to_string(i) + "</title></item>";
    const ParsedFeed feed = parseFeed(rss(items));
    ASSERT_EQ(feed.items.size(), 2000u);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(feed.items[i].title, std::to_string(i));
}

}  // namespace
}  // namespace qm
