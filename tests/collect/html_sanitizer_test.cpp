// The feed-body sanitiser: what it keeps, what it drops with or without its content,
// how it resolves addresses, and what it makes of broken markup. The last column of
// every table is the exact output, so nothing can slip through unseen.
#include "collect/feeds/html_sanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Base for every table: relative addresses resolve against its directory /news/, and a query-only
// address keeps the whole path up to today.html.
constexpr const char* kBase = "http://127.0.0.1/news/today.html";

// what names the case in failure messages, html is the input and safe the exact expected output.
struct Case {
    const char* what;
    std::string html;
    std::string safe;
};

// EXPECT rather than ASSERT, so every case runs and each failure is reported under its name.
void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(sanitizeFeedHtml(c.html, kBase), c.safe) << c.what;
}

// The output is a re-serialised tree, not the input passed through: a table gains the tbody an
// HTML parser inserts, attribute quotes are written as &quot;, and text entities are decoded then
// escaped again only where needed, so &quot; becomes a plain quote and &eacute; its UTF-8 bytes.
TEST(SanitizeFeedHtml, KeepsTheElementsAndAttributesOfArticleText) {
    expectAll({
        {"paragraphs and emphasis",
         "<p>a <b>b</b> <i>i</i> <em>e</em> <strong>s</strong> <u>u</u></p>",
         "<p>a <b>b</b> <i>i</i> <em>e</em> <strong>s</strong> <u>u</u></p>"},
        {"headings, lists, quotes, code",
         "<h1>1</h1><h6>6</h6><ul><li>x</li></ul><ol><li>y</li></ol><blockquote>q</blockquote>"
         "<pre><code>c</code></pre>",
         "<h1>1</h1><h6>6</h6><ul><li>x</li></ul><ol><li>y</li></ol><blockquote>q</blockquote>"
         "<pre><code>c</code></pre>"},
        {"a table",
         "<table><caption>t</caption><tr><th>h</th><td width=\"50%\">d</td></tr></table>",
         "<table><caption>t</caption><tbody><tr><th>h</th><td "
         "width=\"50%\">d</td></tr></tbody></table>"},
        {"figure, span, div",
         "<figure><img src=\"a.png\" alt=\"an &quot;image&quot;\" width=\"10\" height=\"20\">"
         "<figcaption title=\"t\">c</figcaption></figure><div><span>s</span></div>",
         "<figure><img src=\"http://127.0.0.1/news/a.png\" alt=\"an &quot;image&quot;\" "
         "width=\"10\" "
         "height=\"20\"><figcaption title=\"t\">c</figcaption></figure><div><span>s</span></div>"},
        {"a line break, void", "a<br/>b<br>c", "a<br>b<br>c"},
        {"text escaped once", "a &amp; b &lt;c&gt; &quot;d&quot; &eacute;",
         "a &amp; b &lt;c&gt; \"d\" \xC3\xA9"},
    });
}

// These elements go with everything inside them, text included; an unclosed script swallows the
// rest of the input, and comments, conditional ones too, leave nothing.
TEST(SanitizeFeedHtml, DropsWhatRunsOrEmbedsWithEverythingItHolds) {
    expectAll({
        {"script", "a<script>alert(1)</script>b", "ab"},
        {"mixed-case script", "a<ScRiPt>alert(1)</sCrIpT>b", "ab"},
        {"unclosed script with src", "a<script src=\"http://x/evil.js\">b", "a"},
        {"style", "<style>p{}</style>x", "x"},
        {"iframe", "<iframe src=\"http://x/\">fallback</iframe>x", "x"},
        {"object, embed, applet",
         "<object data=\"x\"><param name=a></object><embed src=\"x\"><applet>j</applet>x", "x"},
        {"form and its controls",
         "<form action=\"http://x/\"><input "
         "name=a><textarea>t</textarea><button>b</button></form>x",
         "x"},
        {"svg with onload",
         "<svg onload=\"alert(1)\"><circle/><foreignObject><p>p</p></foreignObject></svg>x", "x"},
        {"math", "<math><mi>x</mi></math>y", "y"},
        {"template", "<template><script>x</script><p>t</p></template>y", "y"},
        {"noscript", "<noscript><p>n</p></noscript>y", "y"},
        {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=http://x/\">y", "y"},
        {"base and link", "<base href=\"http://x/\"><link rel=stylesheet href=\"http://x/\">y",
         "y"},
        {"frameset", "<frameset><frame src=\"x\"></frameset>y", "y"},
        {"comments", "a<!-- <script>x</script> -->b<!--[if IE]><script>y</script><![endif]-->c",
         "abc"},
    });
}

// Only attributes from a fixed set per element survive; an address stays only with a web scheme,
// and a tab or newline inside the scheme does not let it pass; sizes must be plain numbers. A
// single-quoted value is rewritten in double quotes with its markup characters escaped, so it
// cannot end the attribute.
TEST(SanitizeFeedHtml, DropsEveryOtherAttributeAndEveryAddressThatIsNotTheWeb) {
    expectAll({
        {"event handlers",
         "<img src=\"x.png\" onerror=\"alert(1)\"><p onclick=\"x()\" ONMOUSEOVER=y>p</p>",
         "<img src=\"http://127.0.0.1/news/x.png\"><p>p</p>"},
        {"style, class, id", "<p style=\"background:url(javascript:x)\" class=c id=i>p</p>",
         "<p>p</p>"},
        {"javascript: links",
         "<a href=\"javascript:alert(1)\">a</a><a href=\" JaVaScRiPt:alert(1)\">b</a>",
         "<a>a</a><a>b</a>"},
        {"a control character inside the scheme",
         "<a href=\"java&#9;script:alert(1)\">a</a><a href=\"java\nscript:x\">b</a>",
         "<a>a</a><a>b</a>"},
        {"data and vbscript",
         "<img src=\"data:image/svg+xml,<svg onload=alert(1)>\"><a href=\"vbscript:x\">v</a>",
         "<img><a>v</a>"},
        {"file and ftp", "<a href=\"file:///etc/passwd\">f</a><img src=\"ftp://127.0.0.1/a.png\">",
         "<a>f</a><img>"},
        {"href on an image, src on a link", "<img href=\"http://x/\"><a src=\"http://x/\">a</a>",
         "<img><a>a</a>"},
        {"bad sizes", "<img width=\"100px\" height=\"expression(alert(1))\">", "<img>"},
        {"quotes in values",
         "<a title='\"><script>x</script>' href=\"http://127.0.0.1/?a=1&amp;b=\">t</a>",
         "<a title=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\" "
         "href=\"http://127.0.0.1/?a=1&amp;b=\">t</a>"},
    });
}

// Each address is trimmed, then resolved: a protocol-relative one takes the base's http scheme,
// and an inner space becomes %20.
TEST(SanitizeFeedHtml, ResolvesAddressesAgainstTheBase) {
    expectAll({
        {"relative path", "<img src=\"img/a.png\">",
         "<img src=\"http://127.0.0.1/news/img/a.png\">"},
        {"absolute path", "<img src=\"/img/a.png\">", "<img src=\"http://127.0.0.1/img/a.png\">"},
        {"parent", "<a href=\"../up.html\">u</a>", "<a href=\"http://127.0.0.1/up.html\">u</a>"},
        {"protocol-relative", "<a href=\"//cdn.example/x.png\">c</a>",
         "<a href=\"http://cdn.example/x.png\">c</a>"},
        {"query only", "<a href=\"?page=2\">q</a>",
         "<a href=\"http://127.0.0.1/news/today.html?page=2\">q</a>"},
        {"absolute https kept", "<a href=\"https://127.0.0.1/s\">s</a>",
         "<a href=\"https://127.0.0.1/s\">s</a>"},
        {"spaces encoded", "<img src=\" my pic.png \">",
         "<img src=\"http://127.0.0.1/news/my%20pic.png\">"},
    });
    // With an empty base relative addresses have nothing to resolve against and are dropped, while
    // absolute web addresses stay.
    EXPECT_EQ(sanitizeFeedHtml("<img src=\"a.png\"><a href=\"http://127.0.0.1/\">x</a>", ""),
              "<img><a href=\"http://127.0.0.1/\">x</a>");  // no base: relative ones dropped
    // A base that is not a web address counts as none.
    EXPECT_EQ(sanitizeFeedHtml("<img src=\"a.png\">", "javascript:x"), "<img>");
}

// Broken input is repaired the way HTML parsing does: the misnested i closes with the b and
// reopens for y, a stray </p> makes an empty paragraph while stray </div> and </span> vanish, and
// an unterminated tag is dropped to the end of input.
TEST(SanitizeFeedHtml, BrokenMarkupBecomesAWellFormedTree) {
    expectAll({
        {"unclosed elements", "<p>a<b>b", "<p>a<b>b</b></p>"},
        {"misnested", "<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
        {"stray end tags", "</p></div>a</span>", "<p></p>a"},
        {"a lone angle bracket", "a < b > c", "a &lt; b &gt; c"},
        {"unterminated tag", "a<img src=\"x.png\"", "a"},
        {"unknown and prefixed elements keep their text",
         "<font>f</font><xhtml:p>x</xhtml:p><section>s</section>", "fxs"},
        {"nothing but white space", " \n ", " \n "},
    });
    // Empty input gives empty output.
    EXPECT_EQ(sanitizeFeedHtml("", kBase), "");
}

// With 15000 nested divs the text must survive and the output must still end with a closing div.
TEST(SanitizeFeedHtml, DeepNestingAndTooManyTagsAreBounded) {
    std::string deep;
    for (int i = 0; i < 15000; ++i) deep += "<div>";
    deep += "x";
    const std::string safe = sanitizeFeedHtml(deep, kBase);
    EXPECT_NE(safe.find('x'), std::string::npos);
    EXPECT_EQ(safe.substr(safe.size() - 6), "</div>");

    std::string tooMany;
    // kMaxSanitizedTags + 1 tags, one over the limit, give an empty result rather than a truncated
    // one.
    for (std::size_t i = 0; i <= kMaxSanitizedTags; ++i) tooMany += "<b>";
    EXPECT_EQ(sanitizeFeedHtml(tooMany, kBase), "");
}

}  // namespace
}  // namespace qm
