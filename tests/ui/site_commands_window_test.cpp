// The site commands write the very profile the window writes: the same values are
// entered once in the real window (offscreen) and once on the command line of the
// real program, each into a run directory of its own, and the two profile files are
// compared byte for byte, for a new news site, a new custom-article site with every
// option, and a change of a site loaded from the grid.
#include <gtest/gtest.h>

#include "foundation/process_output.h"
#include "ui_test_support.h"

namespace qm {
namespace {

using test::readText;
using test::u;

class SiteCommandsWindowTest : public test::WindowTest {
  protected:
    SiteCommandsWindowTest() : commandRun(dir.sub("command-run")) {
        test::layOutRunDirectory(commandRun, install);
        tool.succeedCreating();
        // The command starts the same stand-in tool as the window.
        setenv("QUILLMOOR_IISWEB", tool.path().c_str(), 1);
        openWindow();
    }
    ~SiteCommandsWindowTest() override { unsetenv("QUILLMOOR_IISWEB"); }

    // quillmoor site --run-dir <command run> <args...>; its exit status.
    int command(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(QUILLMOOR_BUILD_DIR) + "/quillmoor", "site",
                                         "--run-dir", commandRun};
        argv.insert(argv.end(), args.begin(), args.end());
        return launch_program_to_file(argv, dir.sub("command.out"));
    }

    std::string windowProfile(const std::string& domain) const {
        return readText(runDir + "/数据库/list/" + domain + ".txt");
    }
    std::string commandProfile(const std::string& domain) const {
        return readText(commandRun + "/数据库/list/" + domain + ".txt");
    }

    std::string commandRun;
};

TEST_F(SiteCommandsWindowTest, ProfilesAreTheWindowsByteForByte) {
    const std::string lib = dir.sub("library");
    const std::string words = dir.sub("words");

    // A news site: the basic fields and the count; everything else as the window opens.
    fillBasic(QStringLiteral("news.example.com"));
    c().generateCount->setText(QStringLiteral("3"));
    clickAndSettle(c().saveButton);
    ASSERT_EQ(promptTexts().back(), u("恭喜你：网站配置成功"));
    ASSERT_EQ(command({"add", "news.example.com", "--ip", "127.0.0.1", "--root", install,
                       "--template", "t1", "--title", "标题一", "--keywords", "关键词",
                       "--description", "描述", "--columns", "新闻,图片", "--count", "3"}),
              0);
    EXPECT_FALSE(windowProfile("news.example.com").empty());
    EXPECT_EQ(commandProfile("news.example.com"), windowProfile("news.example.com"));

    // A custom-article site with long-tail words, internal links and keywords.
    fillBasic(QStringLiteral("own.example.com"));
    c().custom->click();  // unchecks 选择框6, as the operator's click does
    c().customLibrary->setText(QString::fromStdString(lib));
    c().longTail->click();
    c().longTailLibrary->setText(QString::fromStdString(words));
    c().longTailCount->setText(QStringLiteral("2"));
    c().internalLinks->click();
    c().internalLinkCount->setText(QStringLiteral("4"));
    c().insertKeywords->click();
    c().insertKeywordCount->setText(QStringLiteral("5"));
    c().generateCount->setText(QStringLiteral("2"));
    clickAndSettle(c().saveButton);
    ASSERT_EQ(promptTexts().back(), u("恭喜你：网站配置成功"));
    ASSERT_EQ(command({"add",
                       "own.example.com",
                       "--ip",
                       "127.0.0.1",
                       "--root",
                       install,
                       "--template",
                       "t1",
                       "--title",
                       "标题一",
                       "--keywords",
                       "关键词",
                       "--description",
                       "描述",
                       "--columns",
                       "新闻,图片",
                       "--custom-library",
                       lib,
                       "--long-tail",
                       words,
                       "--long-tail-count",
                       "2",
                       "--internal-links",
                       "4",
                       "--keyword-links",
                       "5",
                       "--count",
                       "2"}),
              0);
    EXPECT_NE(windowProfile("own.example.com").find(QM_GBK("选择框6=假||选择框5=真||选择框1=真")),
              std::string::npos);
    EXPECT_EQ(commandProfile("own.example.com"), windowProfile("own.example.com"));

    // A change of the site loaded from the grid: the rest stays as loaded.
    selectRow(1);
    ASSERT_EQ(c().domain->text(), u("own.example.com"));
    c().title->setText(u("新标题"));
    c().generateCount->setText(QStringLiteral("7"));
    c().longTail->click();  // off
    c().news->click();      // a news site again
    clickAndSettle(c().saveButton);
    ASSERT_EQ(promptTexts().back(), u("修改成功"));
    ASSERT_EQ(command({"set", "own.example.com", "--title", "新标题", "--count", "7",
                       "--no-long-tail", "--news"}),
              0);
    EXPECT_NE(windowProfile("own.example.com").find(QM_GBK("||新标题||")), std::string::npos);
    EXPECT_EQ(commandProfile("own.example.com"), windowProfile("own.example.com"));
}

}  // namespace
}  // namespace qm
