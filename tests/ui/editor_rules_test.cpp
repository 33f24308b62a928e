// The editor's rules as the operator meets them in the window: the template name, text
// GBK cannot hold, one name per site, the grid's order and cursor, the save button
// while a save runs, closing the window while the web-server tool is slow, and Qt's
// own dialogs in Chinese.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <filesystem>

#include "site/save_rules.h"
#include "ui/ui_test_support.h"

namespace qm::test {
namespace {

const std::string kShippedTool = std::string(QUILLMOOR_BUILD_DIR) + "/tools/iisweb";

class EditorRulesTest : public WindowTest {
  protected:
    QString gridName(int row) const {
        const QTableWidgetItem* item = c().siteGrid->item(row, 1);
        return item != nullptr ? item->text() : QString();
    }
    bool exists(const std::string& path) const { return std::filesystem::exists(path); }
    // Nothing of the site was created: no profile, database, folder or web-server call.
    void expectNothingCreated(const std::string& domain) {
        EXPECT_FALSE(exists(runDir + "/数据库/list/" + domain + ".txt"));
        EXPECT_FALSE(exists(runDir + "/数据库/" + domain + ".mdb"));
        EXPECT_FALSE(exists(install + "/" + domain));
        EXPECT_EQ(tool.calls(), 0);
    }
    void clearPrompts() {
        std::lock_guard lock(promptMutex);
        prompts.clear();
    }
    // Saves news.example.com with a tool that records its start and then waits for the
    // file "go" before it reports success; true once the tool runs.
    bool startSlowSave() {
        writeScript(tool.path(), "cd '" + dir.path() +
                                     "'\necho run >> calls\ntouch started\n"
                                     "for i in $(seq 1200); do [ -e go ] && break; sleep 0.05; "
                                     "done\necho 'Metabase Path = W3SVC/1'\n");
        fillBasic(QStringLiteral("news.example.com"));
        click(c().saveButton);
        return pumpUntil([&] { return exists(dir.sub("started")); });
    }
};

TEST_F(EditorRulesTest, ATemplateNameOutsideTheTemplateFolderIsRefused) {
    openWindow();
    tool.succeedCreating();
    for (const char* name : {"../数据库", "../../../../etc", "..", "t1/x"}) {
        SCOPED_TRACE(name);
        clearPrompts();
        fillBasic(QStringLiteral("news.example.com"));
        c().templateName->setText(u(name));
        clickAndSettle(c().saveButton);
        EXPECT_EQ(promptTexts(),
                  std::vector<QString>{u("模板名称不正确：只能填写模板文件夹里的一个文件夹名")});
        EXPECT_TRUE(c().saveButton->isEnabled());
        expectNothingCreated("news.example.com");
    }
}

TEST_F(EditorRulesTest, TextGbkCannotHoldIsRefusedNamingTheField) {
    openWindow();
    tool.succeedCreating();
    fillBasic(QStringLiteral("news.example.com"));
    c().title->setText(u("标题\xF0\x9F\x98\x80"));  // an emoji
    clickAndSettle(c().saveButton);
    EXPECT_EQ(promptTexts(), std::vector<QString>{u("标题中有无法保存的字符")});
    expectNothingCreated("news.example.com");

    // A modification is refused the same way; the stored profile stays as it was.
    addProfile("old.example.com");
    const std::string before = readText(runDir + "/数据库/list/old.example.com.txt");
    clearPrompts();
    fillBasic(QStringLiteral("old.example.com"));
    c().customLibrary->setText(u("/srv/文章\xC2\xA5"));  // U+00A5 has no GBK form
    clickAndSettle(c().saveButton);
    EXPECT_EQ(promptTexts(), std::vector<QString>{u("文章库路径中有无法保存的字符")});
    EXPECT_EQ(readText(runDir + "/数据库/list/old.example.com.txt"), before);
    EXPECT_TRUE(c().saveButton->isEnabled());
}

TEST_F(EditorRulesTest, ADomainDifferingFromASiteOnlyInLetterCaseIsRefused) {
    addProfile("victim.test");
    openWindow();
    tool.succeedCreating();
    fillBasic(QStringLiteral("Victim.test"));
    clickAndSettle(c().saveButton);
    EXPECT_EQ(
        promptTexts(),
        std::vector<QString>{u("域名与已有网站 victim.test 相同（不区分字母大小写），不能再建")});
    expectNothingCreated("Victim.test");
    EXPECT_EQ(gridName(0), u("victim.test"));
    EXPECT_TRUE(gridName(1).isEmpty());
}

TEST_F(EditorRulesTest, TheGridListsSitesInNameOrderAndItsCursorFollowsTheForm) {
    for (const char* name : {"c.example.com", "a.example.com", "b.example.com"}) addProfile(name);
    openWindow();
    EXPECT_EQ(gridName(0), u("a.example.com"));
    EXPECT_EQ(gridName(1), u("b.example.com"));
    EXPECT_EQ(gridName(2), u("c.example.com"));

    selectRow(2);
    ASSERT_EQ(c().domain->text(), u("c.example.com"));
    addProfile("a0.example.com");  // another front end adds a site meanwhile
    c().title->setText(QStringLiteral("changed"));
    clickAndSettle(c().saveButton);
    ASSERT_EQ(promptTexts(), std::vector<QString>{u("修改成功")});
    EXPECT_EQ(gridName(1), u("a0.example.com"));
    EXPECT_EQ(c().siteGrid->currentRow(), 3) << "the cursor moved with the site";
    EXPECT_EQ(gridName(c().siteGrid->currentRow()), u("c.example.com"));
    EXPECT_EQ(c().title->text(), u("changed")) << "moving the cursor loaded nothing";

    tool.succeedDeleting();
    clickAndSettle(c().deleteButton);
    ASSERT_EQ(promptTexts().back(), u("删除成功"));
    EXPECT_EQ(tool.lastArgs(), (std::vector<std::string>{"/delete", "c.example.com"}));
    EXPECT_EQ(c().siteGrid->currentRow(), -1) << "no row names the deleted site";
    // 删除 again now has nothing to act on: b.example.com is not removed by mistake.
    click(c().deleteButton);
    EXPECT_EQ(promptTexts().back(), u("未选中网站"));
    EXPECT_TRUE(exists(runDir + "/数据库/list/b.example.com.txt"));
}

TEST_F(EditorRulesTest, SaveAndDeleteStayDisabledWhileASaveRunsWhateverStartAndStopDo) {
    openWindow();
    ASSERT_TRUE(startSlowSave());
    EXPECT_FALSE(c().saveButton->isEnabled());
    EXPECT_FALSE(c().deleteButton->isEnabled()) << "no site is removed while one is stored";

    // A single run starts and ends (locking, then unlocking the run controls), and Stop
    // unlocks them again: none of it frees 保存 or 删除 while the save works.
    c().interval->setText(QStringLiteral("0"));
    click(c().startButton);
    ASSERT_TRUE(pumpUntil([&] { return c().startButton->isEnabled(); }));
    EXPECT_FALSE(c().saveButton->isEnabled());
    EXPECT_FALSE(c().deleteButton->isEnabled());
    click(c().stopButton);
    EXPECT_FALSE(c().saveButton->isEnabled());
    EXPECT_FALSE(c().deleteButton->isEnabled());
    EXPECT_TRUE(c().newButton->isEnabled());
    click(c().saveButton);    // a disabled button starts nothing
    click(c().deleteButton);  // (an enabled one would say that no site is selected)

    writeText(dir.sub("go"), "");
    window->waitForEditorWork();
    QCoreApplication::processEvents();
    EXPECT_TRUE(c().saveButton->isEnabled());
    EXPECT_TRUE(c().deleteButton->isEnabled());
    EXPECT_EQ(tool.calls(), 1) << "one save ran the tool once";
    EXPECT_EQ(promptTexts(),
              (std::vector<QString>{u("任务完成"), u("已经停止"), u("恭喜你：网站配置成功")}));
}

TEST_F(EditorRulesTest, ClosingDuringASaveWhoseToolIsSlowEndsItAndLeavesNoSite) {
    // The shipped tool, with a configuration test that never finishes by itself.
    std::filesystem::create_directory(dir.sub("sites"));
    writeScript(dir.sub("test-slow"), slowCommandBody(dir.path(), dir.sub("slow.pid")));
    writeScript(dir.sub("reload-ok"), "echo reload >> '" + dir.sub("calls") + "'\n");
    writeScript(tool.path(), "export QUILLMOOR_NGINX_SITES='" + dir.sub("sites") +
                                 "'\nexport QUILLMOOR_NGINX_TEST='" + dir.sub("test-slow") +
                                 " -t'\nexport QUILLMOOR_NGINX_RELOAD='" + dir.sub("reload-ok") +
                                 "'\nexec '" + kShippedTool + "' \"$@\"\n");
    openWindow();
    fillBasic(QStringLiteral("news.example.com"));
    click(c().saveButton);
    ASSERT_TRUE(pumpUntil([&] { return exists(dir.sub("slow.pid")); }));

    window->close();  // returns once the save has ended
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(c().saveButton->isEnabled()) << "nothing of a closing window can be used";
    EXPECT_TRUE(eventually([&] { return !processExists(readText(dir.sub("slow.pid"))); }))
        << "the tool's configuration test was ended";
    EXPECT_TRUE(std::filesystem::is_empty(dir.sub("sites"))) << "no half-registered site";
    EXPECT_EQ(readText(dir.sub("calls")), "test-slow -t\n") << "nginx was never reloaded";
    EXPECT_FALSE(exists(runDir + "/数据库/list/news.example.com.txt"));
    EXPECT_FALSE(exists(runDir + "/数据库/news.example.com.mdb"));
    EXPECT_FALSE(exists(install + "/news.example.com"));
    EXPECT_TRUE(promptTexts().empty()) << "a closing window shows no more prompts";
}

// The save's worker has passed its last stop check and queued its box, but the
// window's thread is busy and has not shown it yet (as while a close handler runs):
// the close that follows shows no box, so it never waits for the operator.
TEST_F(EditorRulesTest, ABoxQueuedJustBeforeTheCloseIsNotShown) {
    openWindow();
    ASSERT_TRUE(startSlowSave());
    writeText(dir.sub("go"), "");
    // No events are handled here: the worker's success line reaches the log, and its
    // box waits in the window's queue.
    const Text success = utf8_to_gbk("恭喜你：网站配置成功");
    ASSERT_TRUE(
        eventually([&] { return window->runLog().read_log().find(success) != Text::npos; }));
    ASSERT_TRUE(promptTexts().empty());

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(promptTexts().empty()) << promptTexts().back().toStdString();
    EXPECT_TRUE(exists(runDir + "/数据库/list/news.example.com.txt")) << "the save itself ended";
}

TEST_F(EditorRulesTest, TheFolderDialogSpeaksChinese) {
    realFolderDialog = true;
    openWindow();
    QStringList texts;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            texts << button->text();
        }
        for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
        seen = true;
        dialog->reject();
    });
    poll.start(10);
    c().installPath->setText(QStringLiteral("/old"));
    click(c().installPick);
    poll.stop();
    ASSERT_TRUE(seen);
    // Cancel and "Look in:" as Qt's zh_CN catalogue gives them.
    EXPECT_TRUE(texts.contains(u("取消"))) << texts.join(u("|")).toStdString();
    EXPECT_TRUE(texts.contains(u("查找范围："))) << texts.join(u("|")).toStdString();
    EXPECT_TRUE(c().installPath->text().isEmpty()) << "a cancelled dialog clears the field";
}

}  // namespace
}  // namespace qm::test
