// Stored titles: plain text escaped into HTML source, HTML source decoded into text.
#include "collect/feeds/html_text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(HtmlText, EscapesTheFiveMarkupCharactersAndNothingElse) {
    EXPECT_EQ(htmlEscapedText("<script>alert('x') & \"y\"</script>"),
              "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
    // GBK characters whose trail bytes look like ASCII pass unchanged.
    const Text gbk = "\x81\x40\x81\x7C\x95\x5C\x81\x41";
    EXPECT_EQ(htmlEscapedText(gbk), gbk);
}

TEST(HtmlText, DecodesCharacterReferencesOnce) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"AT&amp;T", "AT&T"},
        {"&amp;amp;", "&amp;"},
        {"&lt;script&gt;", "<script>"},
        {"caf&eacute; &copy; &nbsp;", "caf\xC3\xA9 \xC2\xA9 \xC2\xA0"},
        {"&#20013;&#x6587;&#X41;",
         "\xE4\xB8\xAD\xE6\x96\x87"
         "A"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"a & b", "a & b"},                                    // no reference
        {"&amp", "&amp"},                                      // no ";"
        {"&nosuchname;", "&nosuchname;"},                      // names nothing
        {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},  // no character
        {"&#;&#x;", "&#;&#x;"},
        {"&verylongnamethatisnot;", "&verylongnamethatisnot;"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlDecodedText(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace qm
