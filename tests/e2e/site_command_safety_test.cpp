// The real program on a run directory that others may write to, as root runs it on a
// server: `quillmoor site ...` with the shipped tools/iisweb (its nginx commands
// replaced by `true` or `false`, so no web server is needed) and `quillmoor --headless`.
//
//   - A value that does not belong in a profile (a count that is no count, a control
//     character in any text, the profile's separator) is refused with status 2 and
//     nothing is written: the profile stays byte for byte as it was.
//   - A profile or database that cannot be written (a read-only bind mount) is a
//     failure with the path and the reason, and the web-server tool's own reason is
//     shown when it refuses.
//   - Symbolic and hard links planted where the program writes (the tool's output
//     file, the site database, a profile, the lock, a template file in the site
//     folder) are replaced or refused, never written through.
//   - A folder that does not look like a run directory is refused, nothing created.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../read_only_mount.h"
#include "e2e_run_dir.h"

namespace qm::e2e {
namespace {

const std::string kVictimBytes = "root:x:0:0:bytes that must stay as they are\n";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class SiteCommandSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillmoor-safety-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        run = root / "run";
        www = root / "www";
        sites = root / "sites";
        fs::create_directories(run / "数据库" / "list");
        fs::create_directories(run / "数据库" / "pak");
        fs::copy_file(EMPTY_DATABASE, run / "数据库" / "pak" / "bak.mdb");
        writeFile(run / "模板" / "t1" / "index.htm", "<html>{网站标题}</html>");
        fs::create_directories(www);
        fs::create_directories(sites);
        writeFile(victim(), kVictimBytes);
        // The shipped tool, its nginx commands standing in: a test that passes and a
        // reload that does (or fails, where a test says so).
        setenv("QUILLMOOR_IISWEB", (std::string(QUILLMOOR_BUILD_DIR) + "/tools/iisweb").c_str(), 1);
        setenv("QUILLMOOR_NGINX_SITES", sites.c_str(), 1);
        setenv("QUILLMOOR_NGINX_TEST", "true", 1);
        setenv("QUILLMOOR_NGINX_RELOAD", "true", 1);
        unsetenv("QUILLMOOR_NGINX_PORT");
        unsetenv("QUILLMOOR_RUN_DIR");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path victim() const { return root / "victim"; }
    fs::path profile(const std::string& domain) const {
        return run / "数据库" / "list" / (domain + ".txt");
    }
    fs::path database(const std::string& domain) const {
        return run / "数据库" / (domain + ".mdb");
    }
    fs::path block(const std::string& domain) const {
        return sites / ("quillmoor-" + domain + ".conf");
    }

    static Result quillmoor(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QUILLMOOR_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        Child child(argv);
        EXPECT_TRUE(child.started());
        const int status = child.wait();
        return {status, child.out(), child.err()};
    }
    Result site(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"site", "--run-dir", run.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return quillmoor(argv);
    }
    // `site add` of a complete news site; changed replaces settings or adds more.
    Result add(const std::string& domain,
               const std::vector<std::pair<std::string, std::string>>& changed = {}) const {
        std::vector<std::pair<std::string, std::string>> settings = {
            {"--ip", "127.0.0.1"},     {"--root", www},         {"--template", "t1"},
            {"--title", "标题"},       {"--keywords", "k1,k2"}, {"--description", "描述"},
            {"--columns", "新闻,体育"}};
        for (const auto& change : changed) {
            const auto same = std::find_if(settings.begin(), settings.end(),
                                           [&](const auto& s) { return s.first == change.first; });
            if (same != settings.end())
                same->second = change.second;
            else
                settings.push_back(change);
        }
        std::vector<std::string> args = {"add", domain};
        for (const auto& [option, value] : settings) {
            args.push_back(option);
            args.push_back(value);
        }
        return site(args);
    }

    void expectVictimUntouched() const {
        EXPECT_EQ(readFile(victim()), kVictimBytes);
        struct stat st {};
        ASSERT_EQ(::stat(victim().c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "a planted hard link to it is still in the run directory";
    }

    fs::path root, run, www, sites;
};

TEST_F(SiteCommandSafety, ValuesThatDoNotBelongInAProfileAreRefusedAndNothingIsWritten) {
    ASSERT_EQ(add("a.test").status, 0);
    const std::string before = readFile(profile("a.test"));
    ASSERT_FALSE(before.empty());

    const std::string count = "必须是 0 到 1000 之间的数字";
    const std::string control = "中不能有换行或其他控制字符";
    const std::string separator = "中不能有“||”";
    struct Case {
        std::vector<std::string> args;  // after "set a.test" (or "add b.test ...")
        std::string says;
    };
    const Case changes[] = {
        {{"--count", "abc"}, "生成数量" + count},
        {{"--count", "1001"}, "生成数量" + count},
        {{"--count", "-5"}, "生成数量" + count},
        {{"--count", ""}, "生成数量" + count},
        {{"--long-tail-count", "xyz"}, "长尾词调用数" + count},
        {{"--internal-links", "2x"}, "内链调用数" + count},
        {{"--keyword-links", "99999"}, "插入关键词数" + count},
        {{"--title", "新标题\r\n选择框6=假||生成数量=999||"}, "标题" + control},
        {{"--title", "a\rb"}, "标题" + control},
        {{"--keywords", "k\nk"}, "关键词" + control},
        {{"--description", "d\tx"}, "描述" + control},
        {{"--columns", "c\x1b[2J"}, "栏目" + control},
        {{"--custom-library", "/lib\n"}, "文章库路径" + control},
        {{"--long-tail", "/w\x7f"}, "长尾词库路径" + control},
        {{"--title", "a||b"}, "标题" + separator},
        {{"--custom-library", "/lib||生成数量=999"}, "文章库路径" + separator},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"set", "a.test"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = site(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quillmoor: " + c.args[0], 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(readFile(profile("a.test")), before);
    }

    // The settings only a new site takes, and a new site with any of the above.
    const Case additions[] = {
        {{"--ip", "127.0.0.2\n"}, "IP" + control},
        {{"--root", www.string() + "\r"}, "安装路径" + control},
        {{"--template", "t1\n"}, "模板" + control},
        {{"--count", "ten"}, "生成数量" + count},
        {{"--keywords", "k\x01"}, "关键词" + control},
    };
    for (const Case& c : additions) {
        SCOPED_TRACE(c.args[0]);
        const Result r = add("b.test", {{c.args[0], c.args[1]}});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    const Result r = site({"set", "a.test\r\n", "--count", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("域名" + control), std::string::npos) << r.err;

    EXPECT_FALSE(fs::exists(profile("b.test")));
    EXPECT_FALSE(fs::exists(database("b.test")));
    EXPECT_FALSE(fs::exists(block("b.test")));
    EXPECT_FALSE(fs::exists(www / "b.test"));
    EXPECT_EQ(readFile(profile("a.test")), before);
}

TEST_F(SiteCommandSafety, AProfileThatCannotBeWrittenIsAFailureNamingItsPath) {
    ASSERT_EQ(add("a.test").status, 0);
    const std::string before = readFile(profile("a.test"));
    {
        const test::ReadOnlyMount readOnly((run / "数据库" / "list").string());
        if (!readOnly.mounted()) GTEST_SKIP() << test::ReadOnlyMount::skipReason();

        Result r = site({"set", "a.test", "--title", "新标题"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "修改失败：" + profile("a.test").string() + " 写入失败：没有权限\n");
        EXPECT_EQ(readFile(profile("a.test")), before);

        // A new site: registered, then let go again, as its profile cannot be written.
        r = add("b.test");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("创建失败：" + profile("b.test").string() + " 写入失败：没有权限\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("恭喜你"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(block("b.test")));
        EXPECT_FALSE(fs::exists(database("b.test")));

        // Removal is refused before the web server is asked.
        r = site({"remove", "a.test"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "删除失败：" + (run / "数据库" / "list").string() + " 无法写入：没有权限\n");
        EXPECT_TRUE(fs::exists(block("a.test")));
    }
    {
        // A database that cannot be written is the same kind of failure.
        const test::ReadOnlyMount readOnly((run / "数据库").string());
        ASSERT_TRUE(readOnly.mounted());
        const Result r = add("c.test");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("创建失败：" + database("c.test").string() + " 写入失败：没有权限\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(block("c.test")));
    }
    {
        // A run directory nothing can be written to: not even the tool's output file.
        const test::ReadOnlyMount readOnly(run.string());
        ASSERT_TRUE(readOnly.mounted());
        const Result r = add("d.test");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "创建失败：" + (run / "displayMsg.txt").string() + " 写入失败：没有权限\n");
        EXPECT_FALSE(fs::exists(block("d.test")));
    }
    EXPECT_EQ(readFile(profile("a.test")), before);
}

TEST_F(SiteCommandSafety, TheWebServerToolsReasonIsShown) {
    setenv("QUILLMOOR_NGINX_RELOAD", "false", 1);
    Result r = add("a.test");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "创建失败：iisweb: reload failed; site not created\n");
    EXPECT_FALSE(fs::exists(profile("a.test")));
    EXPECT_FALSE(fs::exists(block("a.test")));

    setenv("QUILLMOOR_NGINX_RELOAD", "true", 1);
    ASSERT_EQ(add("a.test").status, 0);
    setenv("QUILLMOOR_NGINX_RELOAD", "false", 1);
    r = site({"remove", "a.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "删除失败：iisweb: reload failed; site kept\n");
    EXPECT_TRUE(fs::exists(profile("a.test")));
    EXPECT_TRUE(fs::exists(block("a.test")));

    setenv("QUILLMOOR_NGINX_SITES", (root / "no-such-folder").c_str(), 1);
    r = add("b.test");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "创建失败：iisweb: server block folder " + (root / "no-such-folder").string() +
                         " missing\n");

    r = site({"show", "c.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "未找到网站：c.test\n");
}

TEST_F(SiteCommandSafety, LinksPlantedWhereTheProgramWritesAreNeverWrittenThrough) {
    const std::string emptyDatabase = readFile(EMPTY_DATABASE);
    // The tool's output file and the site database, as symbolic links and as hard links.
    for (const bool hard : {false, true}) {
        const std::string domain = hard ? "hard.test" : "soft.test";
        SCOPED_TRACE(domain);
        const auto plant = [&](const fs::path& at) {
            if (hard)
                fs::create_hard_link(victim(), at);
            else
                fs::create_symlink(victim(), at);
        };
        plant(run / "displayMsg.txt");
        plant(database(domain));
        // A template file's place in the site folder, made ready by someone else.
        fs::create_directories(www / domain);
        plant(www / domain / "index.htm");

        const Result r = add(domain);
        ASSERT_EQ(r.status, 0) << r.err;
        expectVictimUntouched();
        EXPECT_FALSE(fs::exists(fs::symlink_status(run / "displayMsg.txt")));
        EXPECT_FALSE(fs::is_symlink(database(domain)));
        EXPECT_EQ(readFile(database(domain)), emptyDatabase);
        EXPECT_EQ(readFile(www / domain / "index.htm"), "<html>{网站标题}</html>");

        // A profile: the victim holds the site's profile, so the program reads it as
        // the site's and rewrites it.
        const std::string stored = readFile(profile(domain));
        writeFile(victim(), stored);
        fs::remove(profile(domain));
        plant(profile(domain));
        ASSERT_EQ(site({"set", domain, "--title", "新标题"}).status, 0);
        EXPECT_EQ(readFile(victim()), stored);
        EXPECT_FALSE(fs::is_symlink(profile(domain)));
        EXPECT_NE(readFile(profile(domain)).find(gbk("||新标题||")), std::string::npos);
        writeFile(victim(), kVictimBytes);
        expectVictimUntouched();
    }

    // The lock of a run: refused untouched, with a message that names it.
    const std::vector<std::string> pass = {"--headless", "--run-dir",          run.string(),
                                           "--portal",   "http://127.0.0.1:9", "--interval",
                                           "0",          "--no-pauses"};
    const fs::path lock = run / "quillmoor.lock";
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        if (hard)
            fs::create_hard_link(victim(), lock);
        else
            fs::create_symlink(victim(), lock);
        const Result r = quillmoor(pass);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillmoor: " + lock.string() +
                             (hard ? " is a hard link to another file" : " is a symbolic link") +
                             ", not Quillmoor's lock file: remove it and start again\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(victim()), kVictimBytes);
        EXPECT_FALSE(fs::exists(run / "临时文章库"));
        fs::remove(lock);
    }
    expectVictimUntouched();
}

TEST_F(SiteCommandSafety, AFolderThatIsNoRunDirectoryIsRefusedUntouched) {
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    const std::vector<std::vector<std::string>> commands = {
        {"site", "--run-dir", empty.string(), "list"},
        {"site", "--run-dir", empty.string(), "add", "a.test", "--ip", "127.0.0.1", "--root", www,
         "--template", "t1", "--title", "t", "--keywords", "k", "--description", "d", "--columns",
         "c"},
        {"--headless", "--run-dir", empty.string(), "--portal", "http://127.0.0.1:9", "--interval",
         "0"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Result r = quillmoor(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("quillmoor: not a Quillmoor run directory: " + empty.string() +
                                  " (it has no 数据库/;",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_empty(empty)) << "nothing is created in it";
    }
    EXPECT_TRUE(fs::is_empty(sites));

    // The run directory itself, short of its empty database.
    fs::remove(run / "数据库" / "pak" / "bak.mdb");
    const Result r = site({"list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("(it has no 数据库/pak/bak.mdb;"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qm::e2e
