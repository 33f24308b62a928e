// The rules a save applies, each with its prompt: the order they are checked in, the
// text GBK cannot hold, the template name, and one name per site whatever the case.
#include "site/save_rules.h"

#include <gtest/gtest.h>

#include "engine/pages/page_render.h"
#include "site_test_support.h"

namespace qm {
namespace {

using test::TempDir;

// Each case pairs UTF-8 input with the expected answer. Empty text passes, and so does text whose
// every character has a GBK form. One character without a form anywhere in the string makes the
// whole string fail, and so does a cut-off multi-byte sequence or a byte that cannot start UTF-8.
TEST(GbkCanHold, OnlyTextThatReadsBackUnchanged) {
    struct Case {
        const char* utf8;
        bool held;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII 123", true},
        {"标题，关键词。", true},
        {"€", true},  // 0x80 in the code page
        {"—―·〇﹏￥", true},
        {"\xF0\x9F\x98\x80", false},  // an emoji
        {"a\xF0\x9F\x98\x80", false},
        {"¥", false},         // U+00A5 has no GBK form (only the full-width ￥ has)
        {"\xC2\xA0", false},  // no-break space
        {"・", false},        // U+30FB
        {"\xE4\xB8", false},  // a truncated character
        {"\xC3", false},
        {"\xFF", false},
    };
    // Streaming the input into the message names the failing case, since EXPECT_EQ alone would
    // print only two booleans.
    for (const Case& c : cases) EXPECT_EQ(gbkCanHold(c.utf8), c.held) << c.utf8;
    // The view is built with an explicit length so that the NUL is part of it; a plain literal
    // would end at the NUL and test only "a".
    EXPECT_FALSE(gbkCanHold(std::string_view("a\0b", 3)));
}

// Each prompt is compared byte for byte with its QM_GBK text, so any change of wording breaks the
// test. The last loop requires a non-empty fieldName for every member of kSavedFields.
TEST(SavePrompts, NameTheirField) {
    EXPECT_EQ(unsavableTextPrompt(FormField::Title), QM_GBK("标题中有无法保存的字符"));
    EXPECT_EQ(unsavableTextPrompt(FormField::CustomLibrary),
              QM_GBK("文章库路径中有无法保存的字符"));
    EXPECT_EQ(unsavableTextPrompt(FormField::Ip), QM_GBK("IP中有无法保存的字符"));
    EXPECT_EQ(sameSitePrompt("victim.test"),
              QM_GBK("域名与已有网站 victim.test 相同（不区分字母大小写），不能再建"));
    EXPECT_EQ(kBadTemplatePrompt, QM_GBK("模板名称不正确：只能填写模板文件夹里的一个文件夹名"));
    for (const FormField field : kSavedFields) EXPECT_FALSE(fieldName(field).empty());
}

// A usable name is one non-empty folder name. ".", "..", and any name with "/" or an embedded NUL
// are refused. Dots inside a longer name, spaces, and a GBK character whose last byte is a
// backslash are kept, and whether the folder exists is not checked.
TEST(TemplateNames, OneFolderNameUnderTheTemplateFolder) {
    struct Case {
        Text name;
        bool usable;
    };
    const Case cases[] = {
        {"t1", true},
        {QM_GBK("默认"), true},
        {QM_GBK("不存在的模板"), true},  // a set that does not exist is allowed
        {"..x", true},
        {"a b", true},
        {"\x95\x5C", true},  // a GBK character whose trail byte is "\"
        {"", false},
        {".", false},
        {"..", false},
        {QM_GBK("../数据库"), false},
        {"../../../../etc", false},
        {"a/b", false},
        {"/etc", false},
        {"t1/", false},
        {Text("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUsableTemplateName(c.name), c.usable) << c.name;
}

// The same home template is written inside the template folder and in a sibling folder, so loading
// "../secret" could only find a file by leaving the template folder. kHomeTemplate goes through
// gbk_to_utf8 to match the UTF-8 folder names in the literals.
TEST(TemplateNames, TheLoaderReadsNothingOutsideTheTemplateFolder) {
    TempDir dir;
    const Text runDir = dir.sub("run");
    test::writeText(runDir + "/模板/t1/" + gbk_to_utf8(kHomeTemplate), "home");
    test::writeText(runDir + "/secret/" + gbk_to_utf8(kHomeTemplate), "secret");
    EXPECT_TRUE(loadTemplate(runDir, "t1", kHomeTemplate).has_value());
    EXPECT_FALSE(loadTemplate(runDir, "../secret", kHomeTemplate).has_value());
    EXPECT_FALSE(loadTemplateSet(runDir, "../secret").home.has_value());
}

// The constructor fills a request that passes every rule, so each case changes one thing from a
// valid start. dir is declared before runDir, so it is built first and dir.sub can run in runDir's
// initialiser; swapping the two members would use dir before it exists.
class SaveRulesTest : public ::testing::Test {
  protected:
    SaveRulesTest() : runDir(dir.sub("run")) {
        test::layOutRunDirectory(runDir, dir.sub("www"));
        SiteSettings& s = request.settings;
        s.domain = "new.test";
        s.ip = "127.0.0.1";
        s.installFolder = dir.sub("www");
        s.templateName = "t1";
        s.title = "T";
        s.keywords = "K";
        s.description = "D";
        s.columns = "C";
    }
    // Writes a profile that copies the baseline under another domain, making that domain an
    // existing site. A failed ASSERT_TRUE here returns only from this helper, and the calling test
    // goes on.
    void addSite(const Text& domain) {
        SiteSettings s = request.settings;
        s.domain = domain;
        ASSERT_TRUE(writeProfile(runDir, s));
    }

    TempDir dir;
    Text runDir;
    SaveRequest request;
};

// Cases that break two rules at once fix which rule wins: an empty field before unsavable text,
// unsavable text before a bad domain, and a bad IP before a case-different name. An empty expected
// prompt means saveRefusal lets the save go on.
TEST_F(SaveRulesTest, TheFirstBrokenRuleGivesThePrompt) {
    struct Case {
        const char* name;
        std::function<void(SaveRequest&)> change;
        Text prompt;
    };
    const Text empty = QM_GBK("基本设置中有内容没有填写");
    const Case cases[] = {
        {"a valid new site", [](SaveRequest&) {}, Text()},
        {"empty title", [](SaveRequest& r) { r.settings.title.clear(); }, empty},
        {"empty title beats unsavable text",
         [](SaveRequest& r) {
             r.settings.title.clear();
             r.unsavableFields = {FormField::Keywords};
         },
         empty},
        {"custom articles without library", [](SaveRequest& r) { r.customArticles = true; },
         QM_GBK("自定义文章，必须填写文章库路径")},
        {"long-tail words without list", [](SaveRequest& r) { r.settings.longTail = true; },
         QM_GBK("开启长尾词，必须填写长尾词库的路径")},
        {"unsavable title and description",
         [](SaveRequest& r) {
             r.unsavableFields = {FormField::Title, FormField::Description};
         },
         QM_GBK("标题中有无法保存的字符")},
        {"unsavable text beats a bad domain",
         [](SaveRequest& r) {
             r.settings.domain = "?.test";
             r.unsavableFields = {FormField::Domain};
         },
         QM_GBK("域名中有无法保存的字符")},
        {"bad domain", [](SaveRequest& r) { r.settings.domain = "a b"; }, kBadDomainPrompt},
        {"a domain with a line break is a bad domain",
         [](SaveRequest& r) { r.settings.domain = "a.test\r\n"; }, kBadDomainPrompt},
        {"a title with CR LF would start another profile line",
         [](SaveRequest& r) { r.settings.title = "T\r\n\xD1\xA1\xD4\xF1\xBF\xF2\x36=x"; },
         QM_GBK("标题中不能有换行或其他控制字符")},
        {"a lone LF in the columns", [](SaveRequest& r) { r.settings.columns = "a\nb"; },
         QM_GBK("栏目中不能有换行或其他控制字符")},
        {"a tab in the keywords", [](SaveRequest& r) { r.settings.keywords = "k\tk"; },
         QM_GBK("关键词中不能有换行或其他控制字符")},
        {"DEL in a library folder",
         [](SaveRequest& r) {
             // Turning custom articles on with a non-empty path satisfies the library rule, so
             // only the DEL byte (0x7F) at its end can refuse the save.
             r.customArticles = true;
             r.settings.customFolder = "/lib\x7F";
         },
         QM_GBK("文章库路径中不能有换行或其他控制字符")},
        {"ESC in a count", [](SaveRequest& r) { r.settings.generateCount = "2\x1B"; },
         QM_GBK("生成数量中不能有换行或其他控制字符")},
        {"a GBK trail byte is no control character",
         [](SaveRequest& r) { r.settings.title = "\x81\x40\x81\x7E\xFE\x40"; }, Text()},
        {"template leaving its folder",
         [](SaveRequest& r) { r.settings.templateName = QM_GBK("../数据库"); }, kBadTemplatePrompt},
        {"template that does not exist",
         [](SaveRequest& r) { r.settings.templateName = QM_GBK("新模板"); }, Text()},
        {"bad IP of a new site", [](SaveRequest& r) { r.settings.ip = "1.2.3"; }, kBadIpPrompt},
        {"case-different domain", [](SaveRequest& r) { r.settings.domain = "VICTIM.test"; },
         sameSitePrompt("victim.test")},
        {"bad IP beats the case-different domain",
         [](SaveRequest& r) {
             r.settings.domain = "Victim.test";
             r.settings.ip = "x";
         },
         kBadIpPrompt},
        // An existing site is a modification: its IP is not used, and it is its own name.
        {"existing site with a bad IP",
         [](SaveRequest& r) {
             r.settings.domain = "victim.test";
             r.settings.ip = "x";
         },
         Text()},
        {"existing site with a bad template",
         [](SaveRequest& r) {
             // The template rule still applies to a modification, unlike the IP rule in the case
             // above.
             r.settings.domain = "victim.test";
             r.settings.templateName = "..";
         },
         kBadTemplatePrompt},
    };
    // The site is stored once before the loop, so every case runs with victim.test already
    // present, the valid new.test case included.
    addSite("victim.test");
    for (const Case& c : cases) {
        SaveRequest r = request;
        c.change(r);
        EXPECT_EQ(saveRefusal(runDir, r), c.prompt) << c.name;
    }
}

// Only ASCII letters outside GBK characters fold. ".TEST" matches ".test" after the same GBK
// character, but a different trail byte (0x61 against 0x41) makes it another name. A domain equal
// to a stored name byte for byte returns empty, because it is that site.
TEST_F(SaveRulesTest, SitesNamedAlikeDifferOnlyInAsciiLetterCase) {
    addSite("victim.test");
    addSite("Other.Test");
    addSite("\x81\x41.test");  // a GBK character whose trail byte is "A"
    struct Case {
        Text domain;
        Text alike;
    };
    const Case cases[] = {
        {"Victim.test", "victim.test"},
        {"VICTIM.TEST", "victim.test"},
        {"victim.test", ""},  // the site itself
        {"victim.tests", ""},
        {"other.test", "Other.Test"},
        {"\x81\x61.test", ""},  // another GBK character, not another case
        {"\x81\x41.TEST", "\x81\x41.test"},
    };
    for (const Case& c : cases) EXPECT_EQ(siteNamedAlike(runDir, c.domain), c.alike) << c.domain;
}

// All three names fold to "b.test", and the first in byte order is returned. "B.TEST" comes before
// "B.test" because 'T' (0x54) is below 't' (0x74), and both come before "b.test" because 'B'
// (0x42) is below 'b' (0x62).
TEST_F(SaveRulesTest, OfSeveralSitesNamedAlikeTheFirstInNameOrderIsNamed) {
    addSite("b.test");
    addSite("B.TEST");
    addSite("B.test");
    EXPECT_EQ(siteNamedAlike(runDir, "b.TEST"), "B.TEST");
}

}  // namespace
}  // namespace qm
