/*
 * Exercises site provisioning through the context EditorWorld wires up, with a fresh run
 * directory, install folder and form filled for a.com in each test. createSite registers the
 * domain with the scripted administration tool first. Only when the tool's reply carries the
 * creation marker does it make the site folder, copy the template set, put an empty database in
 * place and write the profile, logging each step and prompting once. Refusals and bad template
 * names leave no folder, database or profile. A registered site whose files cannot be written is
 * undone with a /delete call. copyFolderTree and the path helpers are checked on their own in a
 * temporary folder.
 */
#include "site/site_provision.h"

#include <gtest/gtest.h>

#include "site/save_rules.h"
#include "site_test_support.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using test::EditorWorld;
using test::TempDir;

// Fixture joining gtest with EditorWorld, so every test gets its own temporary run directory,
// tool, form, grid, log and clock.
class ProvisionTest : public ::testing::Test, protected EditorWorld {
  protected:
    // Where the site's own folder is expected: the domain joined onto the install folder, the same
    // layout siteFolderPath is checked for in the last test.
    Text siteFolder() const { return join_path(install, "a.com"); }
};

TEST_F(ProvisionTest, RegistersFirstThenBuildsTheSiteInOrder) {
    tool.succeedCreating();
    createSite(ctx);

    // The tool is called once with /create, the site folder and the domain, then the domain again
    // after /d, the form's IP after /i and port 80 after /b, in exactly this order.
    EXPECT_EQ(tool.lastArgs(), (std::vector<std::string>{"/create", siteFolder(), "a.com", "/d",
                                                         "a.com", "/i", "127.0.0.1", "/b", "80"}));
    // seen only gets lines for probe paths that existed during the run, so an empty string shows
    // that the site folder, its database and its profile were all absent while the tool registered
    // the site.
    EXPECT_EQ(tool.seen(), "") << "nothing of the site exists while the tool registers it";
    // Log lines end in CRLF and the prompt has none; the sequence pins both the order of the steps
    // and that the final success is logged and then prompted.
    const std::vector<Text> expected = {
        QM_GBK("log:绑定IIS\r\n"),
        QM_GBK("log:创建网站路径\r\n"),
        QM_GBK("log:复制模板文件\r\n"),
        QM_GBK("log:保存配置\r\n"),
        QM_GBK("log:恭喜你：网站配置成功\r\n"),
        QM_GBK("prompt:恭喜你：网站配置成功"),
    };
    EXPECT_EQ(log.events, expected);

    // empty-db is what layOutRunDirectory wrote into pak/bak.mdb, so this shows the site database
    // is a copy of that file.
    EXPECT_EQ(to_text(read_file(databaseFile("a.com"))), "empty-db");
    for (const char* sub : {"images", "html", "list"}) {
        EXPECT_TRUE(file_exists(join_path(siteFolder(), sub))) << sub;
    }
    EXPECT_EQ(to_text(read_file(join_path(siteFolder(), "index.htm"))), "<html>");
    // field(2) is the third ||-separated entry of the profile, the install folder.
    const SiteProfile profile = readProfile(runDir, "a.com");
    EXPECT_TRUE(profile.isComplete());
    EXPECT_EQ(profile.field(2), install);
    // Three waits totalling 200 ms, as recorded by the world's clock; the refused-site test below
    // expects none.
    EXPECT_EQ(clock.total_waited(), milliseconds(200));
    EXPECT_EQ(clock.wait_count(), 3);
}

TEST_F(ProvisionTest, SuccessRefreshesTheGridAppendsARowAndClearsTheBasicFields) {
    tool.succeedCreating();
    // CustomLibrary is not among kBasicFields, so it shows that only the basic fields are cleared
    // after success.
    form.fields[FormField::CustomLibrary] = "/lib";
    createSite(ctx);
    EXPECT_EQ(sites.cell(0, 1), "a.com");
    // A creation adds exactly one row beyond kSiteListInitialRows.
    EXPECT_EQ(sites.rowCount(), kSiteListInitialRows + 1);
    for (const FormField f : kBasicFields) EXPECT_EQ(form.fields[f], "");
    EXPECT_EQ(form.fields[FormField::CustomLibrary], "/lib");
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_FALSE(form.locked) << "the lock state is left as it was";
}

TEST_F(ProvisionTest, WithoutTheMarkerNothingIsCreated) {
    // The prompt carries the tool's last words, so the operator learns why.
    const std::pair<const char*, Text> replies[] = {
        {"", QM_GBK("网站管理工具没有说明原因（退出状态 0）")},
        {"iisweb: a site named a.com exists already\n",
         "iisweb: a site named a.com exists already"},
        {"Server W3SVC/a.com has been DELETED\n", "Server W3SVC/a.com has been DELETED"},
        {"checking...\niisweb: reload failed;\x1b[2J site not created\n\n",
         "iisweb: reload failed; [2J site not created"},
    };
    // None of these replies has the line succeedCreating writes, even the deletion report. The
    // reason is the last non-empty line of output with a control byte shown as a space, so
    // "checking..." is dropped and the escape byte becomes " ". An empty reply gets a fixed reason
    // naming exit status 0.
    for (const auto& [reply, reason] : replies) {
        tool.reply(reply);
        log.events.clear();
        // saveEnabled is reset each round so the check below proves that createSite re-enables
        // Save on a failure too.
        form.saveEnabled = false;
        createSite(ctx);
        EXPECT_EQ(log.events, std::vector<Text>{QM_GBK("prompt:创建失败：") + reason}) << reply;
        EXPECT_TRUE(form.saveEnabled);
    }
    EXPECT_FALSE(file_exists(databaseFile("a.com")));
    EXPECT_FALSE(file_exists(siteFolder()));
    EXPECT_FALSE(file_exists(profileFile("a.com")));
    EXPECT_EQ(sites.cell(0, 1), "");
    EXPECT_EQ(sites.rowCount(), kSiteListInitialRows);
    EXPECT_EQ(form.fields[FormField::Domain], "a.com") << "the operator can correct and retry";
    // No wait is made before the marker is checked, so a refused site costs no delay.
    EXPECT_EQ(clock.wait_count(), 0);
}

// A site the web server took but whose database or profile cannot be written is taken
// back: without its profile it could be neither served nor removed. The web server
// lets it go again, the database made for it goes, and nothing says it was created.
TEST_F(ProvisionTest, ASiteWhoseFilesCannotBeWrittenIsTakenBack) {
    // One reply serves both runs, because the tool prints the same reply file each time: the
    // marker line makes /create succeed and the deletion line makes the undoing /delete succeed.
    tool.reply("Metabase Path = W3SVC/a.com\nServer W3SVC/a.com has been DELETED\n");
    struct Case {
        const char* what;
        Text readOnlyFolder;
        Text failedFile;
    };
    const Case cases[] = {
        {"profile folder", profileFolder(runDir), profileFile("a.com")},
        {"database folder", join_path(runDir, QM_GBK("数据库")), databaseFile("a.com")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes just this case's folder unwritable; where that cannot be mounted, GTEST_SKIP ends
        // the whole test rather than one case.
        const test::ReadOnlyMount readOnly(native_path(c.readOnlyFolder));
        if (!readOnly.mounted()) GTEST_SKIP() << test::ReadOnlyMount::skipReason();
        const int callsBefore = tool.calls();
        log.events.clear();
        form.saveEnabled = false;
        createSite(ctx);
        EXPECT_EQ(log.prompts(), std::vector<Text>{QM_GBK("创建失败：") + c.failedFile +
                                                   QM_GBK(" 写入失败：没有权限")});
        // Two runs per case: the /create that succeeded and the /delete that takes the
        // registration back.
        EXPECT_EQ(tool.calls(), callsBefore + 2) << "registered, then let go again";
        EXPECT_EQ(tool.lastArgs(), (std::vector<std::string>{"/delete", "a.com"}));
        EXPECT_FALSE(file_exists(profileFile("a.com")));
        EXPECT_FALSE(file_exists(databaseFile("a.com")));
        EXPECT_EQ(sites.cell(0, 1), "");
        EXPECT_EQ(form.fields[FormField::Domain], "a.com") << "the operator can retry";
        EXPECT_TRUE(form.saveEnabled);
    }

    // A web server that will not let the site go is named in the prompt too.
    const test::ReadOnlyMount readOnly(native_path(profileFolder(runDir)));
    // The marker is still there, so /create succeeds, but there is no deletion line, so the undo
    // fails and the prompt adds the tool's last line after the write failure.
    tool.reply("Metabase Path = W3SVC/a.com\niisweb: reload failed; site kept\n");
    log.events.clear();
    createSite(ctx);
    EXPECT_EQ(log.prompts(),
              std::vector<Text>{QM_GBK("创建失败：") + profileFile("a.com") +
                                QM_GBK(" 写入失败：没有权限；网站管理工具未能撤销注册：") +
                                "iisweb: reload failed; site kept"});
}

TEST_F(ProvisionTest, AMissingTemplateSetOrInstallFolderStillEndsInSuccess) {
    tool.succeedCreating();
    // A template set that does not exist is skipped: the site's folders are still made but no
    // index.htm is copied.
    form.fields[FormField::Template] = "no-such-set";
    createSite(ctx);
    EXPECT_TRUE(file_exists(join_path(siteFolder(), "html")));
    EXPECT_FALSE(file_exists(join_path(siteFolder(), "index.htm")));

    // The install folder's parent is missing, so the site folder cannot be made (copyFolderTree
    // creates one level only). The profile is still written and success is still prompted.
    form.fillBasic("b.com", "127.0.0.1", join_path(install, "missing-parent"));
    log.events.clear();
    createSite(ctx);
    EXPECT_EQ(log.prompts(), std::vector<Text>{QM_GBK("恭喜你：网站配置成功")});
    EXPECT_FALSE(file_exists(join_path(join_path(install, "missing-parent"), "b.com")));
    EXPECT_TRUE(file_exists(profileFile("b.com")));
}

TEST_F(ProvisionTest, ATemplateNameOutsideTheTemplateFolderCreatesNothing) {
    // Provisioning applies the editor's rule itself: the set is copied into a folder
    // the web server serves.
    tool.succeedCreating();
    // A name that climbs out of the template folder with .. is refused before the tool runs, with
    // kBadTemplatePrompt as the only event and nothing on disk.
    form.fields[FormField::Template] = QM_GBK("../数据库");
    form.saveEnabled = false;
    createSite(ctx);
    EXPECT_EQ(log.events, std::vector<Text>{"prompt:" + kBadTemplatePrompt});
    EXPECT_TRUE(form.saveEnabled);
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_FALSE(file_exists(siteFolder()));
    EXPECT_FALSE(file_exists(databaseFile("a.com")));
    EXPECT_FALSE(file_exists(profileFile("a.com")));
}

TEST_F(ProvisionTest, AnExistingDatabaseIsReplacedByTheEmptyOne) {
    write_file(databaseFile("a.com"), ByteArray("old records"));
    // A log an earlier database of that name left would be applied to the new one.
    write_file(databaseFile("a.com") + "-wal", ByteArray("old log"));
    write_file(databaseFile("a.com") + "-shm", ByteArray("old index"));
    tool.succeedCreating();
    createSite(ctx);
    EXPECT_EQ(to_text(read_file(databaseFile("a.com"))), "empty-db");
    // Both the -wal and the -shm file are removed along with the old database.
    EXPECT_FALSE(file_exists(databaseFile("a.com") + "-wal"));
    EXPECT_FALSE(file_exists(databaseFile("a.com") + "-shm"));
}

TEST_F(ProvisionTest, TheProfileIsWhatWasReadBeforeTheToolRan) {
    // The form is read once: a change while the tool runs does not reach the profile.
    tool.succeedCreating();
    // readSettings takes a snapshot of the form. The overload given explicit settings writes that
    // snapshot, so field(4), the title, stays T despite the later edit.
    const SiteSettings checked = readSettings(form);
    form.fields[FormField::Title] = "changed meanwhile";
    createSite(ctx, checked);
    EXPECT_EQ(readProfile(runDir, "a.com").field(4), "T");
}

// Every file is copied, dot files included, and folders are recreated. A folder whose name starts
// with a dot is created empty and is not descended into.
TEST(CopyFolderTree, CopiesFilesAndFoldersButOnlyCreatesDotFolders) {
    TempDir dir;
    const Text src = dir.sub("src");
    test::writeText(src + "/a.htm", "A");
    test::writeText(src + "/noext", "N");
    test::writeText(src + "/.hidden", "H");
    test::writeText(src + "/css/site.css", "C");
    test::writeText(src + "/css/img/logo.png", "P");
    test::writeText(src + "/.git/config", "G");
    test::writeText(src + "/.cache/deep/x", "X");
    std::filesystem::create_directories(src + "/empty");
    // A file already at the destination, to show that copying overwrites it.
    test::writeText(dir.sub("dst/a.htm"), "old");

    copyFolderTree(src, dir.sub("dst"));
    const Text dst = dir.sub("dst");
    EXPECT_EQ(test::readText(dst + "/a.htm"), "A") << "an existing file is replaced";
    EXPECT_EQ(test::readText(dst + "/noext"), "N");
    EXPECT_EQ(test::readText(dst + "/.hidden"), "H") << "dot files are files like any other";
    EXPECT_EQ(test::readText(dst + "/css/site.css"), "C");
    EXPECT_EQ(test::readText(dst + "/css/img/logo.png"), "P");
    EXPECT_TRUE(std::filesystem::is_directory(dst + "/empty"));
    EXPECT_TRUE(std::filesystem::is_directory(dst + "/.git"));
    EXPECT_TRUE(std::filesystem::is_empty(dst + "/.git")) << "a dot folder is not descended into";
    EXPECT_TRUE(std::filesystem::is_empty(dst + "/.cache"));
}

TEST(CopyFolderTree, MakesOneFolderLevelOnlyAndHandlesGbkNames) {
    TempDir dir;
    const Text src = dir.sub("src");
    test::writeText(src + "/网页.htm", "G");  // UTF-8 on disk
    // Only the destination itself is made; with its parent missing nothing is created, not even
    // the first folder of the chain.
    copyFolderTree(src, dir.sub("no/such/parent"));
    EXPECT_FALSE(file_exists(dir.sub("no")));

    copyFolderTree(src, dir.sub("dst") + "/");  // a trailing separator is fine
    EXPECT_EQ(test::readText(dir.sub("dst/网页.htm")), "G");
    // A missing source still yields an empty destination folder.
    copyFolderTree(dir.sub("missing"), dir.sub("dst2"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.sub("dst2"))) << "made even without files";
}

TEST(CopyFolderTree, ALinkedFolderIsNotFollowed) {
    TempDir dir;
    const Text src = dir.sub("src");
    test::writeText(src + "/a.htm", "A");
    // A link to src inside src would recurse without end if followed; it is recreated as a plain
    // empty folder instead.
    std::filesystem::create_directory_symlink(src, src + "/loop");
    copyFolderTree(src, dir.sub("dst"));
    EXPECT_EQ(test::readText(dir.sub("dst/a.htm")), "A");
    EXPECT_TRUE(std::filesystem::is_directory(dir.sub("dst/loop")));
    EXPECT_FALSE(file_exists(dir.sub("dst/loop/a.htm")));
}

TEST(ProvisionPaths, FollowTheRunDirectoryLayout) {
    // The empty database sits at pak/bak.mdb in the database folder, each site database beside it
    // as domain.mdb, template sets under the template folder, and site folders directly under the
    // install folder.
    EXPECT_EQ(emptyDatabasePath("/r"), QM_GBK("/r/数据库/pak/bak.mdb"));
    EXPECT_EQ(siteDatabasePath("/r", "a.com"), QM_GBK("/r/数据库/a.com.mdb"));
    EXPECT_EQ(templateSetPath("/r", "t1"), QM_GBK("/r/模板/t1"));
    EXPECT_EQ(siteFolderPath("/srv/www", "a.com"), "/srv/www/a.com");
}

}  // namespace
}  // namespace qm
