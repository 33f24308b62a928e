// End to end: `quillmoor site ...` as an operator runs it on a server, against a real
// nginx on 127.0.0.1 through the shipped tools/iisweb. Sites are added (a news site and
// a custom-article site, their profiles byte for byte as the window writes them),
// listed, shown, filled by one headless pass and served by nginx, changed, and removed;
// every refusal comes with the editor's message and its exit status, and bad usage
// with status 2. The commands work while a headless loop holds the run directory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/child_process.h"
#include "engine/store/site_database.h"
#include "nginx_fixture.h"

namespace qm {
namespace {

using namespace nginxtest;
using e2e::Child;

const std::string kExe = QUILLMOOR_EXE;
const std::string kNews = "news.e2e.test";
const std::string kOwn = "own.e2e.test";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class SiteCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kNginx)) GTEST_SKIP() << "nginx is not installed: " << kNginx;
        chmod(dir_.path().c_str(), 0755);  // nginx's workers may run as another user
        port_ = freeLoopbackPort();
        ASSERT_GT(port_, 0);
        nginx_ = std::make_unique<NginxInstance>(dir_.sub("nginx"), port_);
        ASSERT_TRUE(nginx_->started()) << readText(dir_.sub("nginx/logs/error.log"));
        useNginx(*nginx_, port_);

        // A run directory with the shipped empty database and a small template set.
        runDir_ = dir_.sub("run");
        std::filesystem::create_directories(runDir_ + "/数据库/list");
        std::filesystem::create_directories(runDir_ + "/数据库/pak");
        std::filesystem::copy_file(kBuildDir + "/数据库/pak/bak.mdb",
                                   runDir_ + "/数据库/pak/bak.mdb");
        const std::string set = runDir_ + "/模板/e2e";
        writeText(set + "/首页.htm", gbk("<html><title>{网站标题}</title>{最新文章}</html>"));
        writeText(set + "/栏目页.htm", gbk("<html>{当前栏目} {最新文章}</html>"));
        writeText(set + "/内容页.htm", gbk("<html><title>{文章标题}</title>{文章内容}</html>"));
        install_ = dir_.sub("www");
        library_ = dir_.sub("library");
        words_ = dir_.sub("words");
        std::filesystem::create_directories(install_);
        for (const char* name : {"第一篇", "第二篇", "第三篇"})
            writeText(library_ + "/" + name + ".txt", gbk(std::string(name) + "的正文，完。"));
        writeText(words_ + "/words.txt", gbk("长尾一\r\n长尾二"));
    }

    // quillmoor site --run-dir <run> <args...>
    Result site(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kExe, "site", "--run-dir", runDir_};
        argv.insert(argv.end(), args.begin(), args.end());
        Child child(argv);
        EXPECT_TRUE(child.started());
        const int status = child.wait();
        return {status, child.out(), withoutNginxNotices(child.err())};
    }

    // The tool's standard error reaches the operator too: nginx's own notices of a
    // reload ("... [notice] ... signal process started") are left out of comparisons.
    static std::string withoutNginxNotices(const std::string& text) {
        std::string kept;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            if (line.find(" [notice] ") == std::string::npos) kept += line;
            start = end;
        }
        return kept;
    }

    // The arguments of `site add` for the news site, with one option left out or changed.
    std::vector<std::string> addNews(const std::string& leaveOut = "",
                                     const std::vector<std::string>& more = {}) const {
        const std::vector<std::pair<std::string, std::string>> options = {
            {"--ip", "127.0.0.1"},      {"--root", install_},    {"--template", "e2e"},
            {"--title", "新闻站"},      {"--keywords", "k1,k2"}, {"--description", "描述"},
            {"--columns", "新闻,体育"}, {"--count", "3"},
        };
        std::vector<std::string> args = {"add", kNews};
        for (const auto& [option, value] : options) {
            if (option == leaveOut) continue;
            args.push_back(option);
            args.push_back(value);
        }
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string profile(const std::string& domain) const {
        return readText(runDir_ + "/数据库/list/" + domain + ".txt");
    }

    std::vector<std::string> serverBlocks() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(nginx_->sites()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    int port_ = -1;
    std::unique_ptr<NginxInstance> nginx_;
    std::string runDir_, install_, library_, words_;
};

TEST_F(SiteCommandsTest, EveryRefusalHasItsMessageAndStatus) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole of standard error
    };
    const Case refused[] = {
        {addNews("--columns"), "基本设置中有内容没有填写\n"},
        {addNews("--ip"), "基本设置中有内容没有填写\n"},
        {addNews("", {"--custom-library", ""}), "自定义文章，必须填写文章库路径\n"},
        {addNews("", {"--long-tail", ""}), "开启长尾词，必须填写长尾词库的路径\n"},
        {addNews("--title", {"--title", "标题😀"}), "标题中有无法保存的字符\n"},
        {addNews("--template", {"--template", "../e2e"}),
         "模板名称不正确：只能填写模板文件夹里的一个文件夹名\n"},
        {addNews("--ip", {"--ip", "127.0.0.256"}),
         "IP地址格式不正确：请填写形如 192.168.1.10 的地址\n"},
        {{"add", "bad_domain", "--ip", "127.0.0.1", "--root", install_, "--template", "e2e",
          "--title", "t", "--keywords", "k", "--description", "d", "--columns", "c"},
         "域名格式不正确：只能由字母、数字、减号和点组成\n"},
        {{"show", kNews}, "未找到网站：" + kNews + "\n"},
        {{"set", kNews, "--count", "5"}, "未找到网站：" + kNews + "\n"},
        {{"remove", kNews}, "未找到网站：" + kNews + "\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " ...");
        const Result r = site(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }

    const std::vector<std::string> badUsage[] = {
        {},
        {"frob"},
        {"add"},
        {"list", "extra"},
        {"show", kNews, "--count", "3"},
        {"add", kNews, "--bogus", "1"},
        {"add", kNews, "--count"},
        {"add", kNews, "--count", "1", "--count", "2"},
        {"add", kNews, "--news", "--custom-library", library_},
        {"set", kNews, "--ip", "127.0.0.1"},
        {"set", kNews, "--root", install_},
        {"set", kNews, "--template", "e2e"},
    };
    for (const auto& args : badUsage) {
        SCOPED_TRACE(args.empty() ? "(nothing)" : args[0]);
        const Result r = site(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("quillmoor: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    Child missingRunDir({kExe, "site", "--run-dir", dir_.sub("nowhere"), "list"});
    EXPECT_EQ(missingRunDir.wait(), 2);

    // Nothing was created anywhere.
    EXPECT_TRUE(serverBlocks().empty());
    EXPECT_EQ(site({"list"}).out, "");
    EXPECT_FALSE(std::filesystem::exists(install_ + "/" + kNews));
}

TEST_F(SiteCommandsTest, SitesAreAddedServedChangedAndRemoved) {
    // A headless loop serves the run directory: the site commands are the editor, not
    // a second runner, and are not refused.
    Child loop({kExe, "--headless", "--run-dir", runDir_, "--portal", "http://127.0.0.1:9",
                "--interval", "60", "--no-pauses"});
    ASSERT_TRUE(loop.waitForOutput("循环倒计时：60 分\n")) << loop.err();

    Result r = site(addNews());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "绑定IIS\n创建网站路径\n复制模板文件\n保存配置\n恭喜你：网站配置成功\n");
    // Byte for byte what the window writes for the same values (tests/ui has the
    // comparison with the window itself).
    EXPECT_EQ(profile(kNews),
              gbk(kNews + "||127.0.0.1||" + install_ +
                  "||e2e||新闻站||k1,k2||描述||新闻,体育\r\n"
                  "选择框6=真||选择框5=假||选择框1=假||选择框2=假||插入关键词=假||插入关键词数=1||"
                  "编辑框8=||编辑框12=||长尾词调用数=3||内链调用数=2||生成数量=3||间隔时间=60||"
                  "组合框1=||"));

    r = site({"add",
              kOwn,
              "--ip",
              "127.0.0.1",
              "--root",
              install_,
              "--template",
              "e2e",
              "--title",
              "自定义站",
              "--keywords",
              "k",
              "--description",
              "d",
              "--columns",
              "栏目",
              "--custom-library",
              library_,
              "--long-tail",
              words_,
              "--long-tail-count",
              "2",
              "--internal-links",
              "4",
              "--keyword-links",
              "5",
              "--count",
              "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(profile(kOwn),
              gbk(kOwn + "||127.0.0.1||" + install_ +
                  "||e2e||自定义站||k||d||栏目\r\n"
                  "选择框6=假||选择框5=真||选择框1=真||选择框2=真||插入关键词=真||插入关键词数=5||"
                  "编辑框8=" +
                  library_ + "||编辑框12=" + words_ +
                  "||长尾词调用数=2||内链调用数=4||生成数量=2||间隔时间=60||组合框1=||"));
    loop.signal(SIGTERM);
    EXPECT_EQ(loop.wait(), 0);

    // Refused once they exist, also under another letter case.
    r = site(addNews());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "该网站已存在\n");
    std::vector<std::string> upper = addNews();
    upper[1] = "NEWS.e2e.test";
    r = site(upper);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "域名与已有网站 news.e2e.test 相同（不区分字母大小写），不能再建\n");

    r = site({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\t" + kNews + "\n2\t" + kOwn + "\n");
    EXPECT_EQ(r.err, "");
    r = site({"show", kOwn});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "编辑框域名=" + kOwn + "\n编辑框IP=127.0.0.1\n编辑框安装路径=" + install_ +
                         "\n编辑框模板=e2e\n编辑框标题=自定义站\n编辑框关键词=k\n编辑框描述=d\n"
                         "编辑框栏目=栏目\n选择框6=假\n选择框5=真\n选择框1=真\n选择框2=真\n"
                         "插入关键词=真\n插入关键词数=5\n编辑框8=" +
                         library_ + "\n编辑框12=" + words_ +
                         "\n长尾词调用数=2\n内链调用数=4\n生成数量=2\n间隔时间=60\n组合框1=\n");

    // One pass from the sample portal fills both; nginx serves them.
    Child portal({kBuildDir + "/tools/sample_portal", "--port", "0", "--articles", "60"});
    ASSERT_TRUE(portal.waitForOutput("\n"));
    const std::string portalPort = portal.out().substr(13, portal.out().find('\n') - 13);
    Child pass({kExe, "--headless", "--run-dir", runDir_, "--portal",
                "http://127.0.0.1:" + portalPort, "--interval", "0", "--no-pauses", "--report",
                dir_.sub("report.json")});
    ASSERT_EQ(pass.wait(), 0) << pass.out() << pass.err();
    portal.signal(SIGTERM);
    portal.wait();
    const nlohmann::json report = nlohmann::json::parse(readText(dir_.sub("report.json")));
    EXPECT_GT(report["collection"]["linksFound"].get<int>(), 0);
    EXPECT_EQ(report["collection"]["articlesStored"], 3);
    ASSERT_EQ(report["sites"].size(), 2u);
    EXPECT_EQ(report["sites"][0]["articlesTaken"], 3);
    EXPECT_EQ(report["sites"][1]["articlesTaken"], 2);
    for (const std::string& domain : {kNews, kOwn}) {
        Response home;
        EXPECT_TRUE(eventually([&] {
            home = fetch(dir_.path(), port_, domain, "/");
            return home.status == 200;
        })) << domain;
        EXPECT_EQ(home.body, readText(install_ + "/" + domain + "/index.html")) << domain;
    }

    // Changes keep what is not named; the form shows what the window would save.
    r = site({"set", kNews, "--title", "新标题", "--count", "5", "--internal-links", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "修改成功\n");
    EXPECT_EQ(profile(kNews),
              gbk(kNews + "||127.0.0.1||" + install_ +
                  "||e2e||新标题||k1,k2||描述||新闻,体育\r\n"
                  "选择框6=真||选择框5=假||选择框1=假||选择框2=真||插入关键词=假||插入关键词数=1||"
                  "编辑框8=||编辑框12=||长尾词调用数=3||内链调用数=1||生成数量=5||间隔时间=60||"
                  "组合框1= 软件提供文章||"));
    r = site(
        {"set", kOwn, "--news", "--no-long-tail", "--no-internal-links", "--no-keyword-links"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        profile(kOwn).find(gbk("选择框6=真||选择框5=假||选择框1=假||选择框2=假||插入关键词=假||")),
        std::string::npos)
        << profile(kOwn);
    r = site({"set", kOwn, "--custom-library", ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "自定义文章，必须填写文章库路径\n");

    // Removal: nginx no longer serves the site; its folder and pages stay.
    r = site({"remove", kNews});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "删除成功\n");
    // nginx's workers take up a reload in their own time.
    EXPECT_TRUE(eventually([&] { return fetch(dir_.path(), port_, kNews, "/").status == 404; }));
    EXPECT_TRUE(std::filesystem::exists(install_ + "/" + kNews + "/index.html"));
    EXPECT_FALSE(std::filesystem::exists(runDir_ + "/数据库/" + kNews + ".mdb"));
    EXPECT_EQ(site({"list"}).out, "1\t" + kOwn + "\n");
    EXPECT_EQ(serverBlocks(), std::vector<std::string>{"quillmoor-" + kOwn + ".conf"});
    EXPECT_EQ(site({"remove", kOwn}).status, 0);
    EXPECT_EQ(site({"list"}).out, "");
    EXPECT_TRUE(serverBlocks().empty());
    EXPECT_FALSE(std::filesystem::exists(runDir_ + "/displayMsg.txt")) << "no tool output is left";
}

}  // namespace
}  // namespace qm
