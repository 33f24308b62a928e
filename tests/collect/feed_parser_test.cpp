// Feed parsing: RSS 2.0 and Atom 1.0 items in document order, their texts as GBK in
// whatever encoding the document declares, and hostile documents read without
// fetching or expanding anything.
#include "collect/feeds/feed_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "collect_fixture.h"
#include "foundation/gbk_codec.h"

namespace qm {

namespace {

// An entry as the pool receives it: title, link and the body made safe.
struct Shown {
    // Text fields hold what the parser stores; expectations build them with gbk() from UTF-8
    // literals, so each comparison is byte for byte on GBK.
    Text title;
    Text link;
    Text body;
    // The defaulted equality compares all three fields, which lets EXPECT_EQ compare whole vectors
    // of entries and PrintTo show both sides on a mismatch.
    bool operator==(const Shown&) const = default;
};

// gtest finds this through argument-dependent lookup; each field goes back to UTF-8 first so a
// failure prints readable characters instead of raw GBK bytes.
void PrintTo(const Shown& item, std::ostream* out) {
    *out << "{" << ::testing::PrintToString(gbk_to_utf8(item.title)) << ", "
         << ::testing::PrintToString(gbk_to_utf8(item.link)) << ", "
         << ::testing::PrintToString(gbk_to_utf8(item.body)) << "}";
}

// Keeps the parser's entry order and takes each body through feedEntryBody, so expectations check
// the sanitised HTML rather than the raw element text.
std::vector<Shown> shown(const ParsedFeed& feed) {
    std::vector<Shown> entries;
    for (const FeedEntry& entry : feed.entries)
        entries.push_back({entry.title, entry.link, feedEntryBody(entry)});
    return entries;
}

using testing::TempRunDirectory;

// Lets expectations be written as UTF-8 literals and compared with the parser's GBK output; ASCII
// passes through unchanged, which is why ASCII-only expected values skip it.
Text gbk(const std::string& utf8) {
    return utf8_to_gbk(utf8);
}

// The first "UTF-8" in this prolog is the encoding declaration that
// ReadsTheEncodingTheDocumentDeclares finds and replaces, so no earlier occurrence may be added.
// The content namespace is declared here so content:encoded inside items is recognised.
const std::string kRssStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
    "<channel><title>channel</title><link>http://127.0.0.1/</link>";
const std::string kRssEnd = "</channel></rss>\n";

// With an empty argument this yields a channel with no items, which must still parse as a valid
// feed.
std::string rss(const std::string& items) {
    return kRssStart + items + kRssEnd;
}

// A minimal Atom 1.0 feed in the default Atom namespace; the feed-level id and updated never
// become entry fields.
std::string atom(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title><id>urn:x</id>"
           "<updated>2024-01-01T00:00:00Z</updated>" +
           entries + "</feed>";
}

// A billion-laughs document: ten levels of ten references each.
std::string billionLaughs() {
    // lol0 is three characters and every higher level holds ten references to the one below, so
    // lol9 stands for 3 × 10^9 characters from a document of under a kilobyte.
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        doc += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) doc += "&lol" + std::to_string(level - 1) + ";";
        doc += "\">\n";
    }
    // lol9 is used twice, in the title and the description, doubling the would-be expansion.
    return doc + "]>\n<rss version=\"2.0\"><channel><item><title>&lol9;</title>" +
           "<description>&lol9;</description></item></channel></rss>";
}

// One large entity referenced many times: each reference is linear, all of them
// together far more than the document.
std::string quadraticBlowup() {
    // The entity is 100000 bytes and referenced 100 times through 500 bytes of references, so a
    // full expansion is 10 million characters from a document of about 100 KB, with no entity
    // referring to another.
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY big \"" +
                      std::string(100000, 'x') + "\">\n]>\n<rss version=\"2.0\"><channel>" +
                      "<item><title>t</title><description>";
    for (int i = 0; i < 100; ++i) doc += "&big;";
    return doc + "</description></item></channel></rss>";
}

// Whitespace runs inside a title collapse to one space and are trimmed, links are trimmed,
// content:encoded is preferred over description, and an item with no children still yields an
// entry.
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
    // ASSERT so the comparison below never runs against a rejected document.
    ASSERT_TRUE(feed.valid);
    // Worked through: the first title's newline, spaces and tab become single spaces; the first
    // body's CDATA "&" is re-escaped as &amp; because bodies are HTML while titles are text. The
    // second description is escaped markup decoded once into tags. The third item's
    // content:encoded is only whitespace, so the body falls back to description, whose text and
    // CDATA pieces join in order. Only the first item has a link.
    const std::vector<Shown> expected = {
        {gbk("第一条 新闻 & 评论"), "http://127.0.0.1/a/1",
         gbk("<p>正文 &amp; <b>粗体</b></p>\n")},  // CR LF read as LF, the script dropped
        {gbk("第二条"), "", gbk("<p>只有摘要</p>")},
        {gbk("第三条"), "", gbk("前<i>退回摘要</i>后")},
        {gbk("无正文"), "", ""},
        {"", "", ""},
    };
    // Comparing whole vectors fails on a missing, extra or reordered entry as well as on a wrong
    // field.
    EXPECT_EQ(shown(feed), expected);
}

// Atom text constructs are read by their type: html is decoded once and then read as markup, xhtml
// is taken from inside its div, and plain text is escaped when it becomes a body.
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
    // First title worked through: the XML layer turns &lt;b&gt;粗&lt;/b&gt; &amp;amp; 细 into
    // <b>粗</b> &amp; 细, and reading that as HTML text drops the tags and decodes &amp; once,
    // giving 粗 & 细. The self link is passed over for the alternate one, and a link with no rel
    // counts as alternate. Content with src falls back to the summary; content of an image type
    // gives an empty body.
    const std::vector<Shown> expected = {
        {gbk("粗 & 细"), "http://127.0.0.1/a/1", gbk("<p>转义的 &amp; 正文</p>")},
        {"XHT", "http://127.0.0.1/a/2", gbk("<p>段落 a &lt; b</p>")},
        {gbk("纯文本"), "", "a &lt; b &amp; c"},
        {gbk("外部正文"), "", gbk("<i>摘要代替</i>")},
        {gbk("其他类型"), "", ""},
    };
    EXPECT_EQ(shown(feed), expected);
}

// The title's characters exist in GBK but not GB2312, so the GB2312 label passing here shows it is
// read with a wider decoder; the lower-case gbk label shows labels match regardless of case.
TEST(ParseFeed, ReadsTheEncodingTheDocumentDeclares) {
    const std::string title = "東園新闻";  // 東 and 園 are GBK, not GB2312
    // Each case holds a whole document; the rss() wrapper is ASCII, so in the GBK cases only the
    // title bytes differ from the UTF-8 case.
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
        // Replaces the declaration's label, the first "UTF-8" in the document; for the UTF-8 case
        // this writes the same label back.
        doc.replace(doc.find("UTF-8"), 5, c.encoding);
        const ParsedFeed feed = parseFeed(doc);
        // Streaming the label names the failing case, since a failed ASSERT ends the whole test at
        // the first bad case.
        ASSERT_TRUE(feed.valid) << c.encoding;
        ASSERT_EQ(feed.entries.size(), 1u) << c.encoding;
        EXPECT_EQ(feed.entries[0].title, gbk(title)) << c.encoding;
    }
    // A character of GB18030's four-byte range, and Latin-1 through the C library.
    const ParsedFeed gb18030 = parseFeed(
        "<?xml version=\"1.0\" encoding=\"GB18030\"?><rss version=\"2.0\"><channel><item>"
        "<title>a\x94\x39\xFC\x36</title><description>b\x94\x39\xFC\x36</description>"
        "</item></channel></rss>");
    // The four-byte sequence decodes under GB18030 to a character GBK cannot hold, so the title
    // gets one '?' and the body a decimal character reference, the same split as for other
    // characters outside GBK.
    ASSERT_EQ(gb18030.entries.size(), 1u);
    EXPECT_EQ(gb18030.entries[0].title, "a?");
    EXPECT_EQ(feedEntryBody(gb18030.entries[0]), "b&#128512;");
    // The Latin-1 byte goes through the C library's conversion, so the title's last character
    // comes out as two GBK bytes in place of the single Latin-1 byte.
    const ParsedFeed latin1 = parseFeed(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss version=\"2.0\"><channel>"
        "<item><title>caf\xE9</title></item></channel></rss>");
    ASSERT_EQ(latin1.entries.size(), 1u);
    EXPECT_EQ(latin1.entries[0].title, "caf\xA8\xA6");
}

// Four characters in the title fall outside GBK: the emoji, the two Hangul syllables and the
// character the hex reference names, so four '?' follow the GBK part.
TEST(ParseFeed, CharactersOutsideGbkAreQuestionMarksInTitlesAndReferencesInBodies) {
    const ParsedFeed feed =
        parseFeed(rss("<item><title>标题😀한국&#x1F601;</title><link>http://127.0.0.1/😀</link>"
                      "<description><![CDATA[<p>😀 한</p>]]>&#x1F601;</description></item>"));
    ASSERT_EQ(feed.entries.size(), 1u);
    EXPECT_EQ(feed.entries[0].title, gbk("标题") + "????");
    // The link's non-ASCII character becomes its UTF-8 bytes percent-encoded in lower-case hex,
    // one %xx per byte.
    EXPECT_EQ(feed.entries[0].link, "http://127.0.0.1/%f0%9f%98%80");  // as a browser sends it
    // In bodies each such character becomes a decimal reference instead, whether it came raw from
    // CDATA or from a reference: &#x1F601; comes out as &#128513;.
    EXPECT_EQ(feedEntryBody(feed.entries[0]), "<p>&#128512; &#54620;</p>&#128513;");
}

// Internal entities expand, including one built from another, while the SYSTEM entity names a real
// file that is never opened: its references come out empty.
TEST(ParseFeed, EntitiesOfTheDocumentAreExpandedAndExternalOnesNeverRead) {
    TempRunDirectory dir;
    const std::filesystem::path secret = std::filesystem::path(dir.path()) / "secret.txt";
    // The file exists with content, so an empty expansion shows it was not read rather than
    // absent.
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
    ASSERT_EQ(feed.entries.size(), 1u);
    // The site entity's &amp; becomes a plain & in the title but stays &amp; in the body below,
    // because titles are text and bodies HTML; the empty [] marks where &file; stood.
    EXPECT_EQ(feed.entries[0].title, gbk("样例&门户 中文 <>\"' []"));
    // twice expands to site twice, and |&file; leaves only the bar.
    EXPECT_EQ(feedEntryBody(feed.entries[0]), gbk("样例&amp;门户样例&amp;门户|"));
}

// Both documents must be refused outright, with no entries, rather than cut off partway.
TEST(ParseFeed, EntityExpansionAttacksAreNoFeedAndEndQuickly) {
    // The braced list is a std::initializer_list of strings, so each document is built once before
    // the loop.
    for (const std::string& doc : {billionLaughs(), quadraticBlowup()}) {
        const auto start = std::chrono::steady_clock::now();
        const ParsedFeed feed = parseFeed(doc);
        EXPECT_FALSE(feed.valid);
        EXPECT_TRUE(feed.entries.empty());
        // Not a timing goal: an expansion would take minutes and gigabytes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

// Every case must give both an invalid result and no entries: nothing is returned from a document
// that fails partway, like the broken item after two good ones.
TEST(ParseFeed, WhatIsNotAFeedIsNoFeed) {
    // Half the length plus 20 bytes ends inside the document, before its closing tags.
    const std::string cut = rss("<item><title>a</title></item><item><title>b</title></item>");
    // The undeclared &nbsp; fails in an RSS 2.0 document, while ReadsEveryCommonFormat accepts
    // HTML entity names in RSS 0.91 documents with or without a DOCTYPE.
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
        {"RDF that is no RSS",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<item><title>a</title></item></rdf:RDF>"},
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
        EXPECT_TRUE(feed.entries.empty()) << c.what;
    }
    // The padding alone equals kMaxFeedBytes, so the wrapper tips the document over the limit;
    // whitespace between elements is otherwise harmless, so only the size can make it invalid.
    EXPECT_FALSE(parseFeed(rss(std::string(kMaxFeedBytes, ' '))).valid);  // over the limit
}

// An rss with a channel but no items, and an Atom feed with no entries, are valid and empty,
// unlike an rss without a channel.
TEST(ParseFeed, EmptyFeedsAndManyItems) {
    EXPECT_TRUE(parseFeed(rss("")).valid);
    EXPECT_TRUE(parseFeed(atom("")).valid);
    std::string items;
    // 2000 items check that neither count nor order is capped or changed; each title is its own
    // index.
    for (int i = 0; i < 2000; ++i) items += "<item><title>" + std::to_string(i) + "</title></item>";
    const ParsedFeed feed = parseFeed(rss(items));
    ASSERT_EQ(feed.entries.size(), 2000u);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(feed.entries[i].title, std::to_string(i));
}

// One small document per format, each with one entry: what every reader of feeds
// takes from it.
TEST(ParseFeed, ReadsEveryCommonFormat) {
    // One namespace declaration shared by the two RDF cases.
    const std::string rdf = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
    // RSS 0.90 puts items beside the channel, not inside it. RSS 0.91 knows HTML entity names such
    // as &eacute; whether or not its DOCTYPE is present, and that DOCTYPE's external DTD is not
    // fetched; ï and © are not in GBK and leave the body as decimal references. RSS 1.0 takes the
    // link from the item's rdf:about.
    const struct {
        const char* format;
        std::string doc;
        // Atom 0.3 content is read by its mode attribute, escaped or xml; prefixed XHTML loses its
        // prefixes and br is written void; an rss inside an XHTML page is found once xmlns=""
        // returns it to no namespace.
        Shown expected;
    } cases[] = {
        {"RSS 0.90",
         "<?xml version=\"1.0\"?><rdf:RDF " + rdf +
             " xmlns=\"http://my.netscape.com/rdf/simple/0.9/\"><channel><title>c</title></channel>"
             "<item><title>零点九</title><link>http://127.0.0.1/090</link></item></rdf:RDF>",
         {gbk("零点九"), "http://127.0.0.1/090", ""}},
        {"RSS 0.91 with its DOCTYPE",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS "
         "0.91//EN\" \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n<rss "
         "version=\"0.91\"><channel><item><title>Caf&eacute;</title><link>http://127.0.0.1/091"
         "</link><description>&lt;p&gt;na&iuml;ve&lt;/p&gt; &copy;</description></item>"
         "</channel></rss>",
         {gbk("Café"), "http://127.0.0.1/091", "<p>na&#239;ve</p> &#169;"}},  // not in GBK
        {"RSS 0.91 without a DOCTYPE",
         "<rss version=\"0.91\"><channel><item><title>Caf&eacute;</title></item></channel></rss>",
         {gbk("Café"), "", ""}},
        {"RSS 0.92",
         "<rss version=\"0.92\"><channel><item><title>t</title><description>&lt;b&gt;d&lt;/b&gt;"
         "</description></item></channel></rss>",
         {"t", "", "<b>d</b>"}},
        {"RSS 1.0",
         "<rdf:RDF " + rdf +
             " xmlns=\"http://purl.org/rss/1.0/\" xmlns:content=\"http://purl.org/rss/1.0/modules/"
             "content/\"><channel rdf:about=\"http://127.0.0.1/\"><title>c</title></channel>"
             "<item rdf:about=\"http://127.0.0.1/about\"><title>一点零</title>"
             "<description>d</description><content:encoded>&lt;p&gt;全文&lt;/p&gt;"
             "</content:encoded></item></rdf:RDF>",
         {gbk("一点零"), "http://127.0.0.1/about", gbk("<p>全文</p>")}},
        {"Atom 0.3, escaped content",
         "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><entry><title>零点三</title>"
         "<link rel=\"alternate\" type=\"text/html\" href=\"http://127.0.0.1/03\"/>"
         "<content type=\"text/html\" mode=\"escaped\">&lt;p&gt;x&lt;/p&gt;</content></entry>"
         "</feed>",
         {gbk("零点三"), "http://127.0.0.1/03", "<p>x</p>"}},
        {"Atom 0.3, XHTML content",
         "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><entry><title>x</title>"
         "<content type=\"application/xhtml+xml\" mode=\"xml\"><div xmlns=\"http://www.w3.org/"
         "1999/xhtml\"><p>y &amp; z</p></div></content></entry></feed>",
         {"x", "", "<p>y &amp; z</p>"}},
        {"Atom 1.0, prefixed XHTML",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">"
         "<entry><title>x</title><content type=\"xhtml\"><xhtml:div><xhtml:p>a<xhtml:br/>b"
         "</xhtml:p></xhtml:div></content></entry></feed>",
         {"x", "", "<p>a<br>b</p>"}},
        {"a feed wrapped in XHTML",
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><rss version=\"2.0\" xmlns=\"\">"
         "<channel><item><title>w</title></item></channel></rss></body></html>",
         {"w", "", ""}},
    };
    // Each case ASSERTs validity and count before indexing entry 0, so an empty parse stops the
    // test instead of reading past the vector.
    for (const auto& c : cases) {
        const ParsedFeed feed = parseFeed(c.doc);
        ASSERT_TRUE(feed.valid) << c.format;
        ASSERT_EQ(feed.entries.size(), 1u) << c.format;
        EXPECT_EQ(shown(feed)[0], c.expected) << c.format;
    }
}

// Whitespace and a UTF-8 byte order mark before the declaration are all accepted, and with no
// declared encoding the bytes are read as UTF-8.
TEST(ParseFeed, WhiteSpaceByteOrderMarkAndTheHttpCharset) {
    const std::string feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item>"
        "<title>caf\xC3\xA9</title></item></channel></rss>";
    for (const std::string& lead : {std::string("\n"), std::string(" \r\n\t"),
                                    std::string("\xEF\xBB\xBF"), std::string("\xEF\xBB\xBF\n ")}) {
        const ParsedFeed parsed = parseFeed(lead + feed);
        ASSERT_EQ(parsed.entries.size(), 1u) << ::testing::PrintToString(lead);
        EXPECT_EQ(parsed.entries[0].title, gbk("café"));
    }
    // Latin-1 bytes without a declared encoding: the HTTP charset says how to read them.
    const std::string latin1 =
        "<rss version=\"2.0\"><channel><item><title>caf\xE9</title>"
        "</item></channel></rss>";
    // Without a declaration or charset the Latin-1 é byte is invalid UTF-8, and the document is
    // refused rather than read lossily.
    EXPECT_FALSE(parseFeed(latin1).valid);  // not UTF-8
    // FeedOrigin's second field is the charset from the HTTP response; its first, left empty here,
    // is the feed's own address used for resolving links.
    const ParsedFeed byHeader = parseFeed(latin1, FeedOrigin{"", "ISO-8859-1"});
    ASSERT_EQ(byHeader.entries.size(), 1u);
    EXPECT_EQ(byHeader.entries[0].title, gbk("café"));
    // GBK bytes, the header naming GB2312; an unknown charset is passed over.
    const ParsedFeed chinese =
        parseFeed(gbk("<rss><channel><item><title>東園</title></item></channel></rss>"),
                  FeedOrigin{"", "gb2312"});
    ASSERT_EQ(chinese.entries.size(), 1u);
    EXPECT_EQ(chinese.entries[0].title, gbk("東園"));
    // An unknown charset name is ignored, leaving UTF-8 as the default, so the UTF-8 document
    // still parses.
    EXPECT_TRUE(parseFeed(feed, FeedOrigin{"", "no-such-charset"}).valid);
    // The declaration wins over the header.
    const ParsedFeed declared = parseFeed(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + latin1, FeedOrigin{"", "UTF-8"});
    ASSERT_EQ(declared.entries.size(), 1u);
    EXPECT_EQ(declared.entries[0].title, gbk("café"));
}

// Item by item: a guid stands in for a missing link unless isPermaLink is false; a javascript:
// link is dropped; xml:base on the item resolves a relative link; a root-relative link takes
// scheme, host and port from the feed's own address.
TEST(ParseFeed, LinksFallBackAndResolveAgainstTheirBase) {
    const ParsedFeed rssFeed = parseFeed(
        rss("<item><title>a</title><guid>http://127.0.0.1/guid</guid></item>"
            "<item><title>b</title><guid isPermaLink=\"false\">http://127.0.0.1/no</guid></item>"
            "<item><title>c</title><link>javascript:alert(1)</link></item>"
            "<item xml:base=\"http://127.0.0.1/base/\"><title>d</title><link>rel.html</link></item>"
            "<item><title>e</title><link>/from-feed.html</link></item>"),
        FeedOrigin{"http://127.0.0.1:8080/feeds/rss.xml", ""});
    ASSERT_EQ(rssFeed.entries.size(), 5u);
    EXPECT_EQ(rssFeed.entries[0].link, "http://127.0.0.1/guid");
    EXPECT_EQ(rssFeed.entries[1].link, "");
    EXPECT_EQ(rssFeed.entries[2].link, "");
    EXPECT_EQ(rssFeed.entries[3].link, "http://127.0.0.1/base/rel.html");
    // Port 8080 comes only from the FeedOrigin address, showing resolution against the feed URL
    // rather than any item's host.
    EXPECT_EQ(rssFeed.entries[4].link, "http://127.0.0.1:8080/from-feed.html");

    // Atom entries fall back to their id only when it is a web address; a urn gives an empty link.
    const ParsedFeed atomFeed =
        parseFeed(atom("<entry><title>a</title><id>http://127.0.0.1/id</id></entry>"
                       "<entry><title>b</title><id>urn:uuid:1</id></entry>"));
    ASSERT_EQ(atomFeed.entries.size(), 2u);
    EXPECT_EQ(atomFeed.entries[0].link, "http://127.0.0.1/id");
    EXPECT_EQ(atomFeed.entries[1].link, "");
}

// The same escaped body is used three times; each address resolves against the first base
// available: the entry link, else the item's xml:base, else the feed's address.
TEST(ParseFeed, BodyAddressesResolveAgainstLinkThenXmlBaseThenTheFeed) {
    const std::string body =
        "<description>&lt;img src=\"/img/a.png\"&gt;&lt;a "
        "href=\"more.html\"&gt;m&lt;/a&gt;</description>";
    const ParsedFeed feed =
        parseFeed(rss("<item><title>a</title><link>http://127.0.0.1/x/post.html</link>" + body +
                      "</item><item xml:base=\"http://127.0.0.2/b/\"><title>b</title>" + body +
                      "</item><item><title>c</title>" + body + "</item>"),
                  FeedOrigin{"http://127.0.0.3/f/rss.xml", ""});
    ASSERT_EQ(feed.entries.size(), 3u);
    // Worked through for the first entry: /img/a.png replaces the whole path of the link, while
    // more.html replaces only post.html within /x/.
    EXPECT_EQ(
        feedEntryBody(feed.entries[0]),
        "<img src=\"http://127.0.0.1/img/a.png\"><a href=\"http://127.0.0.1/x/more.html\">m</a>");
    EXPECT_EQ(
        feedEntryBody(feed.entries[1]),
        "<img src=\"http://127.0.0.2/img/a.png\"><a href=\"http://127.0.0.2/b/more.html\">m</a>");
    // The third item has neither a link nor xml:base, so the FeedOrigin address is the base and
    // more.html lands beside rss.xml in /f/.
    EXPECT_EQ(
        feedEntryBody(feed.entries[2]),
        "<img src=\"http://127.0.0.3/img/a.png\"><a href=\"http://127.0.0.3/f/more.html\">m</a>");
}

// Elements of other vocabularies fill a title or body only where the item lacks its own: dc:title,
// a media:title nested in media:group, and the two description-like elements.
TEST(ParseFeed, TitlesAndBodiesOfOtherVocabulariesStandIn) {
    const ParsedFeed feed = parseFeed(
        "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:media=\"http://search.yahoo.com/mrss/\" "
        "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel>"
        "<item><dc:title>dc</dc:title><dc:description>&lt;i&gt;d&lt;/i&gt;</dc:description></item>"
        "<item><media:group><media:title>media</media:title></media:group>"
        "<itunes:summary>a &lt; b</itunes:summary></item>"
        "<item><title>own</title><dc:title>not this</dc:title><description>own</description>"
        "<itunes:summary>nor this</itunes:summary></item>"
        "</channel></rss>");
    // dc:description is read as HTML, so its escaped tags become markup, while the third
    // vocabulary's summary is text and keeps &lt;; the last item's own title and description win
    // over the others.
    const std::vector<Shown> expected = {
        {"dc", "", "<i>d</i>"},
        {"media", "", "a &lt; b"},
        {"own", "", "own"},
    };
    EXPECT_EQ(shown(feed), expected);
}

}  // namespace
}  // namespace qm
