/*
 * Exercises the site editor's handlers: saving, updating, creating, loading and deleting a site,
 * refreshing the site grid, and the small form handlers. Each test starts from the EditorWorld
 * fixture, sets its form or grid, calls one handler with ctx, and then checks what was recorded.
 * That covers the prompts in log, the profile, database and install folders on disk, the grid
 * cells, the tool's call count and arguments, and the clock's waits. Each tested refusal must
 * leave the save button enabled and must touch neither the disk nor the tool, so the tests also
 * fix the order of the checks ahead of any work. Stop tokens are covered both ways: a stop before
 * work changes nothing, while a stop after the tool succeeded still finishes the site.
 */
#include "site/site_editor.h"

#include <gtest/gtest.h>

#include "site/domain_rules.h"
#include "site/save_rules.h"
#include "site_test_support.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using test::EditorWorld;

// prompts lists the shown texts in order. gridName reads column 1 of a row, where the site name
// sits, while column 0 holds the row's 1-based number.
class EditorTest : public ::testing::Test, protected EditorWorld {
  protected:
    std::vector<Text> prompts() const { return log.prompts(); }
    Text gridName(int row) { return sites.cell(row, 1); }
};

// ---- saving ------------------------------------------------------------------------

TEST_F(EditorTest, EveryEmptyBasicFieldIsRefusedWithOneMessage) {
    // Each pass refills the basic fields and blanks only one of them, so every field is shown to
    // trigger the shared message on its own. saveEnabled is cleared before the call so that the
    // later check proves the handler turns it back on after a refusal.
    for (const FormField field : kBasicFields) {
        form.fillBasic("a.com", "127.0.0.1", install);
        form.fields[field] = "";
        form.saveEnabled = false;
        log.events.clear();
        saveSite(ctx);
        EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("基本设置中有内容没有填写")});
        EXPECT_TRUE(form.saveEnabled);
    }
    // No pass ran the tool or wrote a profile for a.com, so the empty-field check comes before any
    // creation.
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_FALSE(file_exists(profileFile("a.com")));
}

TEST_F(EditorTest, LibraryPathsAreRequiredByTheOptionsThatUseThem) {
    struct Case {
        bool custom;
        Text customFolder;
        bool longTail;
        Text longTailFolder;
        Text prompt;  // empty: the save goes on
    };
    const Text needCustom = QM_GBK("自定义文章，必须填写文章库路径");
    const Text needLongTail = QM_GBK("开启长尾词，必须填写长尾词库的路径");
    const Case cases[] = {
        {true, "", false, "", needCustom},
        {true, "", true, "", needCustom},  // the custom check comes first
        {false, "", true, "", needLongTail},
        {true, "/lib", true, "", needLongTail},
        {true, "/lib", true, "/words", Text()},
        {false, "", false, "", Text()},  // both modes off: no path needed
    };
    addProfile("a.com");  // an existing site, so a passing save only rewrites the profile
    for (const Case& c : cases) {
        // News is always set opposite to CustomArticles here. The expected prompt is the case's
        // refusal, or the modification message where the case leaves it empty.
        form.checks[FormCheck::News] = !c.custom;
        form.checks[FormCheck::CustomArticles] = c.custom;
        form.fields[FormField::CustomLibrary] = c.customFolder;
        form.checks[FormCheck::LongTail] = c.longTail;
        form.fields[FormField::LongTailLibrary] = c.longTailFolder;
        form.saveEnabled = false;
        log.events.clear();
        saveSite(ctx);
        EXPECT_EQ(prompts(), std::vector<Text>{c.prompt.empty() ? QM_GBK("修改成功") : c.prompt});
        EXPECT_TRUE(form.saveEnabled);
    }
}

// With both boxes off the save goes through. The stored custom flag still reads 真 with an empty
// library path, so it follows News being off rather than the CustomArticles box.
TEST_F(EditorTest, BothModesOffSavesACustomArticleSiteWithoutLibrary) {
    addProfile("a.com");
    form.checks[FormCheck::News] = false;
    form.checks[FormCheck::CustomArticles] = false;
    saveSite(ctx);
    const SiteProfile p = readProfile(runDir, "a.com");
    EXPECT_EQ(p.profileValue(profile_key::kCustom), QM_GBK("真"));
    EXPECT_EQ(p.profileValue(profile_key::kCustomFolder), "");
}

// The names mix shell syntax, path steps, a space, a slash, a trailing newline, a plain file name
// and a name made of non-ASCII bytes. Afterwards the profile and install folders are both still
// empty, so the domain check comes before any file or web-server work.
TEST_F(EditorTest, UnsafeDomainsAreRefusedBeforeAnythingIsCreated) {
    const Text domains[] = {"a;touch x", "../a.com", "a b.com",  "a/b",
                            "a.com\n",   "$(id)",    "site.txt", "\xD6\xD0\xCE\xC4.com"};
    for (const Text& domain : domains) {
        form.fields[FormField::Domain] = domain;
        form.saveEnabled = false;
        log.events.clear();
        saveSite(ctx);
        EXPECT_EQ(prompts(), std::vector<Text>{kBadDomainPrompt}) << domain;
        EXPECT_TRUE(form.saveEnabled);
    }
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_TRUE(list_files(profileFolder(runDir), "*", false).empty());
    EXPECT_TRUE(list_files(install, "*", false).empty());
}

// The field must hold the address alone: a valid IPv4 start followed by more text still gets
// kBadIpPrompt.
TEST_F(EditorTest, ANewSiteNeedsAnIpv4Address) {
    form.fields[FormField::Ip] = "1.2.3.4; include /etc/passwd";
    saveSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{kBadIpPrompt});
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_TRUE(form.saveEnabled);
}

// succeedCreating primes the tool to report success, so the zero call count shows that the name
// clash, not a tool failure, stopped the save. The prompt names the stored spelling, and nothing
// is created under the new spelling.
TEST_F(EditorTest, ADomainThatDiffersFromASiteOnlyInLetterCaseIsRefused) {
    addProfile("victim.test");
    tool.succeedCreating();
    form.fields[FormField::Domain] = "Victim.test";
    saveSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{sameSitePrompt("victim.test")});
    EXPECT_EQ(prompts().front(),
              QM_GBK("域名与已有网站 victim.test 相同（不区分字母大小写），不能再建"));
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_FALSE(file_exists(profileFile("Victim.test")));
    EXPECT_FALSE(file_exists(databaseFile("Victim.test")));
    EXPECT_FALSE(file_exists(join_path(install, "Victim.test")));
}

TEST_F(EditorTest, TextGbkCannotHoldIsRefusedNamingItsField) {
    // The form port tells which fields lost a character; the save stores none of them.
    const std::pair<FormField, Text> cases[] = {
        {FormField::Title, QM_GBK("标题中有无法保存的字符")},
        {FormField::Keywords, QM_GBK("关键词中有无法保存的字符")},
        {FormField::Columns, QM_GBK("栏目中有无法保存的字符")},
        {FormField::LongTailLibrary, QM_GBK("长尾词库路径中有无法保存的字符")},
    };
    // The tool is primed to succeed and old.com exists, so in both the new-site pass and the
    // modification pass only the field in form.unfit can stop the save.
    tool.succeedCreating();
    addProfile("old.com");
    for (const auto& [field, prompt] : cases) {
        for (const Text& domain :
             {Text("a.com"), Text("old.com")}) {  // a new site and a modification
            form.fillBasic(domain, "127.0.0.1", install);
            form.fields[FormField::Title] = "?";
            form.unfit = {field};
            form.saveEnabled = false;
            log.events.clear();
            saveSite(ctx);
            EXPECT_EQ(prompts(), std::vector<Text>{prompt}) << domain;
            EXPECT_TRUE(form.saveEnabled);
        }
    }
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_FALSE(file_exists(profileFile("a.com")));
    EXPECT_EQ(readProfile(runDir, "old.com").field(4), "T") << "the stored site is unchanged";
}

// The last name starts with a real folder and then climbs out of it, so the check must look at
// every path component, not only the first.
TEST_F(EditorTest, ATemplateNameLeavingTheTemplateFolderIsRefusedBeforeAnythingIsCreated) {
    tool.succeedCreating();
    for (const Text& name : {QM_GBK("../数据库"), Text("../../../../etc"), Text(".."), Text("."),
                             Text("t1/../../x")}) {
        form.fillBasic("a.com", "127.0.0.1", install);
        form.fields[FormField::Template] = name;
        form.saveEnabled = false;
        log.events.clear();
        saveSite(ctx);
        EXPECT_EQ(prompts(), std::vector<Text>{kBadTemplatePrompt}) << name;
        EXPECT_TRUE(form.saveEnabled);
    }
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_TRUE(list_files(install, "*", false).empty());
    EXPECT_FALSE(file_exists(profileFile("a.com")));

    // A set that does not exist is a usable name: the site gets only its own folders.
    form.fillBasic("a.com", "127.0.0.1", install);
    form.fields[FormField::Template] = QM_GBK("还没有的模板");
    log.events.clear();
    saveSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("恭喜你：网站配置成功")});
    EXPECT_EQ(list_files(join_path(install, "a.com"), "*", false), TextList{});
}

// The IP holds text that is no address, yet the save succeeds. The clock is expected to record 20
// ms of waiting in all.
TEST_F(EditorTest, SavingAnExistingDomainRewritesItsProfileOnly) {
    addProfile("a.com");
    form.fields[FormField::Title] = "New title";
    form.fields[FormField::Interval] = "5";
    form.fields[FormField::Ip] = "not an address";  // not used by a modification
    saveSite(ctx);

    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("修改成功")});
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_EQ(readProfile(runDir, "a.com").field(4), "New title");
    EXPECT_EQ(readProfile(runDir, "a.com").profileValue(profile_key::kInterval), "5");
    EXPECT_EQ(tool.calls(), 0) << "no web-server site is created for a modification";
    EXPECT_FALSE(file_exists(databaseFile("a.com")));
    EXPECT_FALSE(file_exists(join_path(install, "a.com")));
    EXPECT_EQ(gridName(0), "a.com") << "the grid is refreshed";
    EXPECT_EQ(sites.cell(0, 0), "1");
    EXPECT_EQ(clock.total_waited(), milliseconds(20));
}

// The fixture form already holds a valid new site, a.com, so one tool call creates it and its
// profile is written.
TEST_F(EditorTest, SavingANewDomainCreatesTheSite) {
    tool.succeedCreating();
    saveSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("恭喜你：网站配置成功")});
    EXPECT_EQ(tool.calls(), 1);
    EXPECT_TRUE(file_exists(profileFile("a.com")));
    EXPECT_TRUE(form.saveEnabled);
}

// updateProfile is called directly, without saveSite. News off stores 假 and custom 真, and combo
// index 1 stores its item text with the leading space.
TEST_F(EditorTest, TheSavedProfileIsTheFormAsChecked) {
    addProfile("a.com");
    form.checks[FormCheck::News] = false;
    form.checks[FormCheck::LongTail] = true;
    form.fields[FormField::LongTailLibrary] = "/words";
    form.combo = 1;
    updateProfile(ctx);
    const SiteProfile p = readProfile(runDir, "a.com");
    EXPECT_TRUE(p.isComplete());
    EXPECT_EQ(p.profileValue(profile_key::kNews), QM_GBK("假"));
    EXPECT_EQ(p.profileValue(profile_key::kCustom), QM_GBK("真"));
    EXPECT_EQ(p.profileValue(profile_key::kLongTail), QM_GBK("真"));
    EXPECT_EQ(p.profileValue(profile_key::kLongTailFolder), "/words");
    EXPECT_EQ(p.profileValue(profile_key::kCombo), QM_GBK(" 热门新闻"));
}

// ---- new and load --------------------------------------------------------------------

TEST_F(EditorTest, NewSiteClearsTheSiteFieldsAndUnlocks) {
    // The library path and the long-tail box are set first, so the test can show that newSite
    // keeps them while it empties the site's own fields.
    form.locked = true;
    form.fields[FormField::CustomLibrary] = "/lib";
    form.checks[FormCheck::LongTail] = true;
    newSite(ctx);
    for (const FormField f : {FormField::Domain, FormField::Template, FormField::Title,
                              FormField::Keywords, FormField::Description, FormField::Columns}) {
        EXPECT_EQ(form.fields[f], "");
    }
    EXPECT_EQ(form.fields[FormField::Ip], "127.0.0.1");
    EXPECT_EQ(form.fields[FormField::InstallPath], install);
    EXPECT_EQ(form.fields[FormField::CustomLibrary], "/lib");
    EXPECT_TRUE(form.checks[FormCheck::LongTail]);
    EXPECT_FALSE(form.locked);
}

// A stop requested before the call leaves everything as it was: the domain keeps the fixture's
// a.com and the form stays locked.
TEST_F(EditorTest, NewSiteWhoseStopWasRequestedLeavesTheForm) {
    std::stop_source stop;
    stop.request_stop();
    form.locked = true;
    newSite(ctx, stop.get_token());
    EXPECT_EQ(form.fields[FormField::Domain], "a.com");
    EXPECT_TRUE(form.locked);
}

class LoadTest : public EditorTest {
  protected:
    // A profile with every function setting away from the defaults.
    void SetUp() override {
        // Any field that loadSite leaves unset keeps its default value and so fails its check.
        SiteSettings s;
        s.domain = "b.com";
        s.ip = "10.0.0.2";
        s.installFolder = "/srv/b";
        s.templateName = "t2";
        s.title = QM_GBK("标题");
        s.keywords = "k1,k2";
        s.description = "desc";
        s.columns = "c1,c2";
        s.news = false;
        s.longTail = true;
        s.internalLinks = true;
        s.keywordLinks = true;
        s.keywordLinkCount = "4";
        s.customFolder = "/lib";
        s.longTailFolder = "/words";
        s.longTailCount = "5";
        s.internalLinkCount = "6";
        s.generateCount = "7";
        s.intervalMinutes = "99";
        s.comboText = "";
        // stored keeps these settings so that later tests can change one value and write the
        // profile again.
        stored = s;
        writeProfile(runDir, s);
        // The name sits in row 3, not row 0, so loadSite must find the profile through the
        // selected row.
        sites.setCell(3, 1, "b.com");
        form.selectedRow = 3;
    }
    SiteSettings stored;
};

TEST_F(LoadTest, FillsTheFormAndLocksTheIdentityFields) {
    // CustomArticles is cleared first, so the later check shows that loadSite set it from the
    // profile.
    form.checks[FormCheck::CustomArticles] = false;
    loadSite(ctx);
    EXPECT_TRUE(prompts().empty());
    const SiteSettings shown = readSettings(form);
    EXPECT_EQ(shown.domain, "b.com");
    EXPECT_EQ(shown.ip, "10.0.0.2");
    EXPECT_EQ(shown.installFolder, "/srv/b");
    EXPECT_EQ(shown.templateName, "t2");
    EXPECT_EQ(shown.title, QM_GBK("标题"));
    EXPECT_EQ(shown.columns, "c1,c2");
    EXPECT_FALSE(form.checks[FormCheck::News]);
    EXPECT_TRUE(form.checks[FormCheck::CustomArticles]) << "follows 选择框6, not its own key";
    EXPECT_TRUE(shown.longTail && shown.internalLinks && shown.keywordLinks);
    EXPECT_EQ(shown.keywordLinkCount, "4");
    EXPECT_EQ(shown.customFolder, "/lib");
    EXPECT_EQ(shown.longTailFolder, "/words");
    EXPECT_EQ(shown.longTailCount, "5");
    EXPECT_EQ(shown.internalLinkCount, "6");
    EXPECT_EQ(shown.generateCount, "7");
    EXPECT_EQ(shown.intervalMinutes, "60") << "the loop interval is never loaded";
    EXPECT_EQ(form.combo, 0) << "an empty stored category selects the first item";
    EXPECT_TRUE(form.locked);
}

// The stored text must begin an item, with ASCII letters compared without case. " IT" and " it互联网"
// both pick item 2. A lone space picks item 0, the first item that begins with a space. Text
// without the leading space matches nothing, so the index keeps its earlier value.
TEST_F(LoadTest, TheCategoryIsTheFirstItemBeginningWithTheStoredText) {
    struct Case {
        Text stored;
        int before;
        int after;
    };
    const Case cases[] = {
        {QM_GBK(" 热门新闻"), 0, 1},
        {QM_GBK(" IT"), 0, 2},
        {QM_GBK(" it互联网"), 0, 2},  // ASCII letters ignore case
        {" ", 3, 0},
        {QM_GBK("热门"), 3, 3},  // no item begins with it: unchanged
    };
    for (const Case& c : cases) {
        stored.comboText = c.stored;
        writeProfile(runDir, stored);
        form.combo = c.before;
        loadSite(ctx);
        EXPECT_EQ(form.combo, c.after) << c.stored;
    }
}

TEST_F(LoadTest, AnIncompleteProfileLeavesTheFormAsItWas) {
    // Line 1 ends in "||" when the column field is empty: 20 parts.
    stored.columns = "";
    // The fields are copied before the load and compared whole afterwards; a lockCalls count of
    // zero shows the lock was never even requested.
    writeProfile(runDir, stored);
    const std::map<FormField, Text> before = form.fields;
    loadSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("配置数据不完整")});
    EXPECT_EQ(form.fields, before);
    EXPECT_FALSE(form.locked);
    EXPECT_EQ(form.lockCalls, 0);
}

TEST_F(LoadTest, AMissingProfileIsIncomplete) {
    // The row names a domain that has no profile file, and loadSite answers with the
    // incomplete-profile prompt.
    sites.setCell(3, 1, "gone.com");
    loadSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("配置数据不完整")});
}

TEST_F(LoadTest, AnEmptyRowOrNoSelectionDoesNothing) {
    // Row 0 is empty in this fixture, -1 means no selection, and 400 lies far past the filled
    // rows. None of them prompts, changes the form or locks it.
    for (const int row : {0, -1, 400}) {
        form.selectedRow = row;
        loadSite(ctx);
    }
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(form.fields[FormField::Domain], "a.com");
    EXPECT_EQ(form.lockCalls, 0);
}

TEST_F(LoadTest, ShortFirstLineFillsOnlyThePiecesThatExist) {
    // 5 pieces on line 1, and a line 2 whose value holds "||" lifts the count to 21.
    const Text line2 = QM_GBK(
        "选择框6=真||选择框5=假||选择框1=假||选择框2=假||插入关键词=假||插入关键词数=1||"
        "编辑框8=a||b||c||d||编辑框12=||长尾词调用数=3||内链调用数=2||生成数量=20||"
        "间隔时间=60||组合框1=||");
    write_file(profileFile("b.com"), ByteArray("b.com||1.2.3.4||/srv||t||T\r\n" + line2));
    ASSERT_TRUE(readProfile(runDir, "b.com").isComplete());
    loadSite(ctx);
    EXPECT_EQ(form.fields[FormField::Title], "T");
    EXPECT_EQ(form.fields[FormField::Keywords], "");
    EXPECT_EQ(form.fields[FormField::Columns], "");
    EXPECT_TRUE(form.locked);
}

TEST_F(LoadTest, AStoppedLoadLeavesTheForm) {
    std::stop_source stop;
    stop.request_stop();
    loadSite(ctx, stop.get_token());
    EXPECT_EQ(form.fields[FormField::Domain], "a.com");
    EXPECT_EQ(form.lockCalls, 0);
}

// ---- delete --------------------------------------------------------------------------

TEST_F(EditorTest, DeleteNeedsASelectedSite) {
    // Row 0's name is blanked, so both no selection and a selected empty row get the same prompt.
    sites.setCell(0, 1, "");
    for (const int row : {-1, 0}) {
        form.selectedRow = row;
        log.events.clear();
        deleteSite(ctx);
        EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("未选中网站")});
    }
    EXPECT_EQ(tool.calls(), 0);
}

// A profile that cannot be written is a failure the operator is told about, with the
// file and the reason, and the profile on disk stays as it was (the window runs the
// same code).
TEST_F(EditorTest, AProfileThatCannotBeWrittenIsNotReportedAsModified) {
    addProfile("a.com");
    // The database file lets the later delete show that nothing is removed when the profile folder
    // cannot be written.
    write_file(databaseFile("a.com"), ByteArray("db"));
    const std::string profile = native_path(profileFile("a.com"));
    const std::string before = test::readText(profile);
    const test::ReadOnlyMount readOnly(native_path(profileFolder(runDir)));
    // Where the folder cannot be made read-only, the failure cannot be produced, so the test is
    // skipped.
    if (!readOnly.mounted()) GTEST_SKIP() << test::ReadOnlyMount::skipReason();

    form.fields[FormField::Title] = "changed";
    saveSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("修改失败：") + profileFile("a.com") +
                                           QM_GBK(" 写入失败：没有权限")});
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_EQ(test::readText(profile), before);

    // Removing it is refused before the web server is asked: a site the web server no
    // longer serves must not keep a profile that cannot go.
    log.events.clear();
    // This call names the domain directly instead of using the selected row. Its prompt names the
    // profile folder, not the profile file.
    deleteSite(ctx, "a.com");
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("删除失败：") + profileFolder(runDir) +
                                           QM_GBK(" 无法写入：没有权限")});
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_EQ(test::readText(profile), before);
    EXPECT_TRUE(file_exists(databaseFile("a.com")));
}

TEST_F(EditorTest, AFailedWebServerDeletionRemovesNothing) {
    addProfile("a.com");
    write_file(databaseFile("a.com"), ByteArray("db"));
    // The refresh puts a.com in row 0, which is then selected. The tool's reply text becomes the
    // end of the failure prompt.
    refreshSiteList(ctx);
    form.selectedRow = 0;
    tool.reply("no such site\n");
    deleteSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("删除失败：no such site")});
    EXPECT_EQ(tool.lastArgs(), (std::vector<std::string>{"/delete", "a.com"}));
    EXPECT_TRUE(file_exists(profileFile("a.com")));
    EXPECT_TRUE(file_exists(databaseFile("a.com")));
    EXPECT_EQ(gridName(0), "a.com");
}

TEST_F(EditorTest, DeleteRemovesProfileDatabaseAndRowButKeepsTheSiteFolder) {
    addProfile("a.com");
    addProfile("b.com");
    write_file(databaseFile("a.com"), ByteArray("db"));
    // The database's write-ahead log and its index go with it.
    write_file(databaseFile("a.com") + "-wal", ByteArray("log"));
    write_file(databaseFile("a.com") + "-shm", ByteArray("index"));
    make_directory(join_path(install, "a.com"));
    write_file(join_path(join_path(install, "a.com"), "index.html"), ByteArray("page"));
    refreshSiteList(ctx);
    const int rowsBefore = sites.rowCount();
    // The row is found by name because the refresh decides where a.com lands. After success the
    // site folder and its page remain, and b.com moves up to row 0.
    form.selectedRow = gridName(0) == "a.com" ? 0 : 1;
    tool.succeedDeleting();
    deleteSite(ctx);

    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("删除成功")});
    EXPECT_FALSE(file_exists(profileFile("a.com")));
    EXPECT_FALSE(file_exists(databaseFile("a.com")));
    EXPECT_FALSE(file_exists(databaseFile("a.com") + "-wal"));
    EXPECT_FALSE(file_exists(databaseFile("a.com") + "-shm"));
    EXPECT_TRUE(file_exists(join_path(join_path(install, "a.com"), "index.html")));
    EXPECT_EQ(sites.rowCount(), rowsBefore - 1);
    EXPECT_EQ(gridName(0), "b.com") << "refreshed from the listing";
    EXPECT_EQ(sites.cell(0, 0), "1");
}

TEST_F(EditorTest, DeleteRemovesTheFirstRowHoldingTheNameOnce) {
    // Rows as an earlier listing left them: the name "a.com" is contained once in the
    // earlier row "ba.com" (letter case ignored), twice in "a.coma.com".
    sites.setCell(0, 1, "a.coma.com");
    sites.setCell(1, 1, "BA.COM");
    sites.setCell(2, 1, "x.com");
    sites.setCell(3, 1, "a.com");
    form.selectedRow = 3;
    tool.succeedDeleting();
    deleteSite(ctx);  // no profile files are left, so the refresh changes nothing
    // Scanning starts at row 0. "a.coma.com" holds the name twice and is passed over. "BA.COM"
    // holds it once when case is ignored and is removed, so the selected row 3 moves up to row 2.
    EXPECT_EQ(gridName(0), "a.coma.com");
    EXPECT_EQ(gridName(1), "x.com");
    EXPECT_EQ(gridName(2), "a.com");
    EXPECT_EQ(sites.rowCount(), kSiteListInitialRows - 1);
}

// ---- the grid ------------------------------------------------------------------------

TEST_F(EditorTest, TheGridGetsOneRowPerSiteFrom21Sites) {
    // Twenty profiles fit the initial rows. A twenty-first makes the grid exactly one row per
    // site.
    for (int i = 0; i < 20; ++i) addProfile("s" + to_text(i) + ".com");
    refreshSiteList(ctx);
    EXPECT_EQ(sites.rowCount(), kSiteListInitialRows) << "20 sites keep the row count";
    addProfile("s20.com");
    refreshSiteList(ctx);
    EXPECT_EQ(sites.rowCount(), 21);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(sites.cell(i, 0), to_text(i + 1));
        EXPECT_FALSE(gridName(i).empty());
    }
}

TEST_F(EditorTest, RefreshKeepsRowsAfterTheLastSiteAndAnEmptyFolderChangesNothing) {
    // Row 5 is set by hand and survives both refreshes: an empty profile folder changes nothing,
    // and one site rewrites only row 0.
    sites.setCell(5, 1, "old.com");
    refreshSiteList(ctx);
    EXPECT_EQ(gridName(5), "old.com");
    addProfile("a.com");
    refreshSiteList(ctx);
    EXPECT_EQ(gridName(0), "a.com");
    EXPECT_EQ(gridName(5), "old.com");
}

TEST_F(EditorTest, EveryTxtIsRemovedFromTheShownName) {
    // x.TXT.txt shows as "x", so both the upper-case and the lower-case extension are cut.
    write_file(join_path(profileFolder(runDir), "x.TXT.txt"), ByteArray("x"));
    refreshSiteList(ctx);
    EXPECT_EQ(gridName(0), "x");
}

TEST_F(EditorTest, AGridWithFewerRowsThanSitesGrows) {
    sites.setRowCount(2);
    for (const char* d : {"a.com", "b.com", "c.com"}) addProfile(d);
    refreshSiteList(ctx);
    EXPECT_EQ(sites.rowCount(), 3);
    EXPECT_FALSE(gridName(2).empty());
}

TEST_F(EditorTest, TheGridListsSitesInByteOrderOfTheirNames) {
    // Written in another order; "a" sorts before "a-b" although "a-b.txt" sorts before
    // "a.txt"; upper-case ASCII before lower-case; GBK names after ASCII, by their bytes.
    const Text names[] = {
        QM_GBK("中文.com"), "b.com", "a-b", QM_GBK("啊.com"), "a", "B.com", "a.com"};
    for (const Text& name : names) addProfile(name);
    // The expected order comes from the refresh, not from the order of adding. 'B' (0x42) sorts
    // before 'a' (0x61), and "a-b" sorts before "a.com" because '-' (0x2D) is below '.' (0x2E).
    refreshSiteList(ctx);
    const Text expected[] = {"B.com",           "a", "a-b", "a.com", "b.com", QM_GBK("啊.com"),
                             QM_GBK("中文.com")};  // 啊 is B0A1, 中 is D6D0
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(gridName(i), expected[i]) << i;
        EXPECT_EQ(sites.cell(i, 0), to_text(i + 1));
    }
}

TEST_F(EditorTest, AfterASaveOrADeletionTheCursorNamesTheSiteTheFormShows) {
    // c.com is loaded from row 1 before a.com is added, so the refresh after the modification
    // moves c.com to row 2 and selectedRow must follow it.
    addProfile("b.com");
    addProfile("c.com");
    refreshSiteList(ctx);
    form.selectedRow = 1;  // c.com, loaded into the form
    loadSite(ctx);
    ASSERT_EQ(form.fields[FormField::Domain], "c.com");
    addProfile("a.com");  // another front end adds a site meanwhile

    saveSite(ctx);  // a modification refreshes the grid: a, b, c
    ASSERT_EQ(prompts(), std::vector<Text>{QM_GBK("修改成功")});
    EXPECT_EQ(gridName(2), "c.com");
    EXPECT_EQ(form.selectedRow, 2);

    tool.succeedDeleting();
    log.events.clear();
    deleteSite(ctx);
    ASSERT_EQ(prompts(), std::vector<Text>{QM_GBK("删除成功")});
    EXPECT_EQ(tool.lastArgs(), (std::vector<std::string>{"/delete", "c.com"}));
    EXPECT_EQ(form.selectedRow, -1) << "the form's site is gone: no row is named by the cursor";
    log.events.clear();
    deleteSite(ctx);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("未选中网站")});

    // After a creation the form shows no site.
    tool.succeedCreating();
    form.fillBasic("d.com", "127.0.0.1", install);
    // selectedRow is set to 0 first, so the -1 afterwards comes from the creation and is not left
    // over from the deletion.
    form.selectedRow = 0;
    log.events.clear();
    saveSite(ctx);
    ASSERT_EQ(prompts(), std::vector<Text>{QM_GBK("恭喜你：网站配置成功")});
    EXPECT_EQ(form.selectedRow, -1);
}

TEST_F(EditorTest, AStoppedContextShowsNoPromptAndDoesNotStartTheTool) {
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before either handler runs: no prompt appears, no profile is written
    // or removed, and the save button is still turned back on.
    ctx.stop = stop.get_token();
    tool.succeedCreating();
    saveSite(ctx);
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_FALSE(file_exists(profileFile("a.com")));

    addProfile("a.com");
    refreshSiteList(ctx);
    form.selectedRow = 0;
    tool.succeedDeleting();
    deleteSite(ctx);
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_TRUE(file_exists(profileFile("a.com")));
}

TEST_F(EditorTest, AStopAfterTheToolSucceededStillCompletesTheSite) {
    // The site is registered: its database, folders and profile are finished so that
    // nothing is left half done, without further prompts.
    std::stop_source stop;
    ctx.stop = stop.get_token();
    // Every wait on the clock requests the stop, and saveSite waits after the tool call. The site
    // is still finished without any prompt.
    clock.set_on_wait([&](milliseconds) { stop.request_stop(); });
    tool.succeedCreating();
    saveSite(ctx);
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(file_exists(profileFile("a.com")));
    EXPECT_TRUE(file_exists(databaseFile("a.com")));
    EXPECT_TRUE(file_exists(join_path(join_path(install, "a.com"), "html")));
    EXPECT_TRUE(form.saveEnabled);
}

// ---- small handlers ------------------------------------------------------------------

TEST_F(EditorTest, PickFolderPutsTheChoiceAndACancelClearsTheField) {
    EXPECT_EQ(kPickFolderTitle, QM_GBK("请选择要抽取的文件目录！"));
    pickFolder(form, FormField::CustomLibrary, "/srv/lib");
    EXPECT_EQ(form.fields[FormField::CustomLibrary], "/srv/lib");
    pickFolder(form, FormField::CustomLibrary, "");
    EXPECT_EQ(form.fields[FormField::CustomLibrary], "");
}

TEST_F(EditorTest, TheModeBoxesExcludeEachOtherOnlyWhenChecked) {
    form.checks[FormCheck::News] = true;
    form.checks[FormCheck::CustomArticles] = true;  // the click has just checked it
    // The box is checked before the call, as a click would leave it, because modeBoxClicked acts
    // on the box's new state.
    modeBoxClicked(form, FormCheck::CustomArticles);
    EXPECT_FALSE(form.checks[FormCheck::News]);
    form.checks[FormCheck::News] = true;
    modeBoxClicked(form, FormCheck::News);
    EXPECT_FALSE(form.checks[FormCheck::CustomArticles]);
    form.checks[FormCheck::News] = false;  // unchecking leaves the other alone
    modeBoxClicked(form, FormCheck::News);
    EXPECT_FALSE(form.checks[FormCheck::CustomArticles]);
    EXPECT_FALSE(form.checks[FormCheck::News]);
}

TEST_F(EditorTest, OnlyTheFirstTwoCategoriesAreOpen) {
    for (const int index : {0, 1}) {
        form.combo = index;
        // Indices 0 and 1 are kept with no prompt. Index 2 shows the notice, puts the combo back
        // to 1 and moves the focus three times.
        categoryChanged(form, log, index);
        EXPECT_EQ(form.combo, index);
    }
    EXPECT_TRUE(prompts().empty());
    form.combo = 2;  // " IT互联网"
    categoryChanged(form, log, 2);
    EXPECT_EQ(prompts(), std::vector<Text>{QM_GBK("当前只开放 新闻类 文章，其他类型文章即将开放")});
    EXPECT_EQ(form.combo, 1);
    EXPECT_EQ(form.focusMoves, 3);
}

}  // namespace
}  // namespace qm
