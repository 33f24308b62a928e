// The command line of the site commands: where settings go in the form, the folders a
// relative path names, the values it refuses and the run directory it takes. (Usage
// errors and every refusal are tested end to end in tests/e2e/nginx/site_commands_test.cpp
// and tests/e2e/site_command_safety_test.cpp.)
#include "app/site_command_line.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/run_fixture.h"

namespace qm {
namespace {

// parseSiteCommand is given a whole argv, with the program name and "site" in front and index 2
// where the site arguments begin; args is taken by value so that data() yields writable char*
// pointers that live until the parse returns.
std::optional<SiteCommand> parse(std::vector<std::string> args, std::string& error) {
    std::vector<char*> argv;
    static char program[] = "quillmoor";
    static char site[] = "site";
    argv.push_back(program);
    argv.push_back(site);
    for (std::string& a : args) argv.push_back(a.data());
    return parseSiteCommand(static_cast<int>(argv.size()), argv.data(), 2, error);
}

// "www/../sites" becomes cwd + "/sites" after normalization and "words" becomes cwd + "/words",
// while the absolute "/srv/lib/" keeps its trailing slash.
TEST(SiteCommandLine, RelativeFoldersAreTakenFromTheCurrentDirectory) {
    runtest::RunDir dir;
    std::string error;
    const auto command =
        parse({"add", "a.test", "--root", "www/../sites", "--custom-library", "/srv/lib/",
               "--long-tail", "words", "--run-dir", dir.run().string()},
              error);
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->verb, SiteVerb::Add);
    EXPECT_EQ(command->domain, "a.test");
    EXPECT_EQ(command->runDir, dir.run().string());
    const std::string cwd = std::filesystem::current_path().string();
    // The settings keep the order they were given in; --run-dir is not one of them.
    ASSERT_EQ(command->settings.size(), 3u);
    EXPECT_EQ(command->settings[0].value, cwd + "/sites");
    EXPECT_EQ(command->settings[1].value, "/srv/lib/");  // absolute: stored as typed
    EXPECT_EQ(command->settings[2].value, cwd + "/words");
}

// Each case applies its setting to a fresh form; a false box may be one the setting turned off or
// one the fresh form left off.
TEST(SiteCommandLine, SettingsFillTheirFieldsAndCheckTheirBoxes) {
    struct Case {
        std::vector<std::string> args;
        FormField field;
        Text value;
        std::vector<std::pair<FormCheck, bool>> boxes;
    };
    const Case cases[] = {
        {{"--custom-library", "/lib"},
         FormField::CustomLibrary,
         "/lib",
         {{FormCheck::CustomArticles, true}, {FormCheck::News, false}}},
        {{"--long-tail", "/w"}, FormField::LongTailLibrary, "/w", {{FormCheck::LongTail, true}}},
        {{"--internal-links", "4"},
         FormField::InternalLinkCount,
         "4",
         {{FormCheck::InternalLinks, true}}},
        {{"--keyword-links", "5"},
         FormField::InsertKeywordCount,
         "5",
         {{FormCheck::InsertKeywords, true}}},
        {{"--count", "7"}, FormField::GenerateCount, "7", {{FormCheck::News, true}}},
        {{"--long-tail-count", "9"}, FormField::LongTailCount, "9", {{FormCheck::LongTail, false}}},
        {{"--title", "标题"}, FormField::Title, utf8_to_gbk("标题"), {}},
    };
    runtest::RunDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"add", "a.test", "--run-dir", dir.run().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        const auto command = parse(args, error);
        ASSERT_TRUE(command) << error;
        CommandForm form;
        applySiteSettings(command->settings, form);
        EXPECT_EQ(form.text(c.field), c.value);
        for (const auto& [box, on] : c.boxes) EXPECT_EQ(form.checked(box), on);
    }

    // Turning things off, and a custom-article site back to news.
    CommandForm form;
    form.setChecked(FormCheck::News, false);
    form.setChecked(FormCheck::CustomArticles, true);
    for (const FormCheck box :
         {FormCheck::LongTail, FormCheck::InternalLinks, FormCheck::InsertKeywords})
        form.setChecked(box, true);
    std::string error;
    const auto command = parse({"set", "a.test", "--run-dir", dir.run().string(), "--news",
                                "--no-long-tail", "--no-internal-links", "--no-keyword-links"},
                               error);
    ASSERT_TRUE(command) << error;
    applySiteSettings(command->settings, form);
    EXPECT_TRUE(form.checked(FormCheck::News));
    for (const FormCheck box : {FormCheck::CustomArticles, FormCheck::LongTail,
                                FormCheck::InternalLinks, FormCheck::InsertKeywords})
        EXPECT_FALSE(form.checked(box));
}

// Values that go straight into a profile are checked before anything is done: counts
// are counts, and no text may start another line of the profile or split a setting.
// (tests/e2e/site_command_safety_test.cpp runs the real program on them.)
TEST(SiteCommandLine, ValuesAreCheckedBeforeAnythingIsDone) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    // The count refusal ends the same way for every bad value, with the option and the value as
    // typed in front of it.
    const std::string count = ": 生成数量必须是 0 到 1000 之间的数字";
    const std::string lineBreak = "中不能有换行或其他控制字符";
    // "007" passes, while a leading space, a full-width digit, a minus sign or an empty value do
    // not; "5\n" is echoed as "5?", so no control character reaches the message.
    const Case cases[] = {
        {{"--count", "0"}, ""},
        {{"--count", "1000"}, ""},
        {{"--count", "007"}, ""},
        {{"--count", "abc"}, "--count abc" + count},
        {{"--count", "1001"}, "--count 1001" + count},
        {{"--count", "-1"}, "--count -1" + count},
        {{"--count", ""}, "--count " + count},
        {{"--count", " 5"}, "--count  5" + count},
        {{"--count", "５"}, "--count ５" + count},
        {{"--count", "5\n"}, "--count 5?" + count},
        {{"--long-tail-count", "xyz"},
         "--long-tail-count xyz: 长尾词调用数必须是 0 到 1000 之间的数字"},
        {{"--internal-links", "2x"}, "--internal-links 2x: 内链调用数必须是 0 到 1000 之间的数字"},
        {{"--keyword-links", "1e3"},
         "--keyword-links 1e3: 插入关键词数必须是 0 到 1000 之间的数字"},
        {{"--title", "a\r\n选择框6=真||"}, "--title: 标题" + lineBreak},
        {{"--title",
          "a\xC2\x85"
          "b"},
         "--title: 标题" + lineBreak},
        {{"--keywords", "k\tk"}, "--keywords: 关键词" + lineBreak},
        {{"--description", "d\x1B[2J"}, "--description: 描述" + lineBreak},
        {{"--columns", "c\x7F"}, "--columns: 栏目" + lineBreak},
        {{"--ip", "127.0.0.1\n"}, "--ip: IP" + lineBreak},
        {{"--root", "/srv\r"}, "--root: 安装路径" + lineBreak},
        {{"--template", "t1\n"}, "--template: 模板" + lineBreak},
        {{"--custom-library", "/lib\n"}, "--custom-library: 文章库路径" + lineBreak},
        {{"--long-tail", "/w\x01"}, "--long-tail: 长尾词库路径" + lineBreak},
        {{"--title", "a||b"}, "--title: 标题中不能有“||”（网站配置文件用它分隔设置）"},
        {{"--custom-library", "/x||生成数量=999"},
         "--custom-library: 文章库路径中不能有“||”（网站配置文件用它分隔设置）"},
        {{"--title", "标题 with spaces, 中文"}, ""},
    };
    runtest::RunDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"add", "a.test", "--run-dir", dir.run().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        const auto command = parse(args, error);
        EXPECT_EQ(command.has_value(), c.error.empty());
        // The error must match exactly, so an accepted value must leave it empty.
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // The domain is checked for control characters as well; its message has no option name in
    // front of it.
    EXPECT_FALSE(parse({"set", "a.test\n", "--run-dir", dir.run().string()}, error));
    EXPECT_EQ(error, "域名" + lineBreak);
}

// "--all" may come before or after "rebuild", but a domain and --all together are refused, and so
// is --all given twice.
TEST(SiteCommandLine, RebuildTakesADomainOrAll) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{"rebuild", "a.test"}, ""},
        {{"rebuild", "--all"}, ""},
        {{"--all", "rebuild"}, ""},
        {{"rebuild"}, "site rebuild needs a domain or --all"},
        {{"rebuild", "a.test", "--all"}, "unexpected argument: a.test"},
        {{"rebuild", "--all", "--all"}, "--all is given twice"},
        {{"rebuild", "a.test", "--count", "1"}, "site rebuild takes no --count"},
        {{"show", "--all"}, "site show takes no --all"},
        {{"rebuild", "a\x1b]0;x\x07"}, "域名中不能有换行或其他控制字符"},
    };
    runtest::RunDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--run-dir", dir.run().string()});
        std::string error;
        const auto command = parse(args, error);
        EXPECT_EQ(command.has_value(), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (command) {
            EXPECT_EQ(command->verb, SiteVerb::Rebuild);
            // allSites must be true exactly when no domain was given.
            EXPECT_EQ(command->allSites, command->domain.empty());
        }
    }
}

// Only a folder that looks like a run directory is taken; nothing is made in another.
TEST(SiteCommandLine, TheRunDirectoryMustLookLikeOne) {
    runtest::RunDir dir;
    const runtest::fs::path empty = dir.root() / "empty";
    runtest::fs::create_directories(empty);
    std::string error;
    EXPECT_FALSE(parse({"list", "--run-dir", empty.string()}, error));
    EXPECT_EQ(error, "not a Quillmoor run directory: " + empty.string() +
                         " (it has no 数据库/; a run directory holds 数据库/list/ and "
                         "数据库/pak/bak.mdb)");
    EXPECT_TRUE(runtest::fs::is_empty(empty));
    runtest::fs::remove(dir.run() / "数据库" / "pak" / "bak.mdb");
    // With only the pak backup database gone, the message names that piece as the one missing.
    EXPECT_FALSE(parse({"list", "--run-dir", dir.run().string()}, error));
    EXPECT_NE(error.find("(it has no 数据库/pak/bak.mdb;"), std::string::npos) << error;
}

TEST(SiteCommandLine, TextsGbkCannotHoldAreMarkedAsTheWindowMarksThem) {
    CommandForm form;
    // type takes UTF-8; textFitsGbk turns false for a character GBK cannot encode, and text()
    // returns the GBK bytes.
    form.type(FormField::Title, "标题😀");
    EXPECT_FALSE(form.textFitsGbk(FormField::Title));
    form.type(FormField::Title, "标题");
    EXPECT_TRUE(form.textFitsGbk(FormField::Title));
    EXPECT_EQ(form.text(FormField::Title), utf8_to_gbk("标题"));
    // A fresh window's form.
    EXPECT_EQ(form.text(FormField::GenerateCount), "20");
    EXPECT_EQ(form.text(FormField::Interval), "60");
    EXPECT_EQ(form.comboIndex(), -1);
    EXPECT_EQ(form.comboItems().size(), 10u);
}

}  // namespace
}  // namespace qm
