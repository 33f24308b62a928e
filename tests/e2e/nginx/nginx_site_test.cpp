// End to end: a site created through the site editor is registered with a real nginx
// on 127.0.0.1, filled by one headless pass against the sample portal and served
// under its host header, with the robots.txt, sitemap.xml and feed.xml the pass
// wrote; deleting it through the editor makes nginx stop serving it. A site never
// changes what the other server blocks of the machine answer.
//
// The test starts its own nginx (own prefix, configuration, pid file and logs; a
// default server answers 404 for unknown hosts) and its own portal, and stops both
// whatever the outcome. The administration tool is the shipped tools/iisweb, pointed
// at that nginx through its environment variables.
#include <gtest/gtest.h>

#include "engine/store/site_database.h"
#include "engine/xml_reader.h"
#include "nginx_fixture.h"

namespace qm {
namespace {

using namespace nginxtest;

const std::string kDomain = "e2e.quillmoor.test";

class NginxSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kNginx)) GTEST_SKIP() << "nginx is not installed: " << kNginx;
        chmod(dir_.path().c_str(), 0755);  // nginx's workers may run as another user
    }

    test::TempDir dir_;
};

TEST_F(NginxSiteTest, ACreatedSiteIsServedUntilItIsDeleted) {
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    NginxInstance nginx(dir_.sub("nginx"), port);
    ASSERT_TRUE(nginx.started()) << readText(dir_.sub("nginx/logs/error.log"));

    useNginx(nginx, port);

    // A run directory with the shipped empty database and a small template set.
    const Text runDir = dir_.sub("run");
    const std::string db = "/数据库";
    std::filesystem::create_directories(runDir + db + "/list");
    std::filesystem::create_directories(runDir + db + "/pak");
    std::filesystem::copy_file(kBuildDir + db + "/pak/bak.mdb", runDir + db + "/pak/bak.mdb");
    const std::string set = runDir + "/模板/e2e";
    writeText(set + "/首页.htm",
              gbk("<html><head><title>{网站标题}</title></head><body>{最新文章}</body></html>"));
    writeText(set + "/栏目页.htm", gbk("<html><body>{当前栏目} {最新文章}</body></html>"));
    writeText(set + "/内容页.htm",
              gbk("<html><head><title>{文章标题}</title></head><body>{文章内容}</body></html>"));
    writeText(set + "/css/site.css", "body { margin: 0 }\n");
    const std::string install = dir_.sub("www");
    std::filesystem::create_directories(install);

    // Create the site through the editor, as the save button does.
    test::FakeForm form;
    form.fillBasic(kDomain, "127.0.0.1", install);
    form.fields[FormField::Template] = "e2e";
    form.fields[FormField::Title] = QM_GBK("端到端站点");
    form.fields[FormField::GenerateCount] = "3";
    SiteList sites;
    test::SequenceLog log;
    IisBinder binder = IisBinder::fromEnvironment(runDir);
    FakeClock clock;
    SiteEditorContext ctx{runDir, sites, form, log, binder, clock};
    saveSite(ctx);
    ASSERT_EQ(log.prompts(), std::vector<Text>{QM_GBK("恭喜你：网站配置成功")})
        << readText(dir_.sub("nginx/logs/error.log"));
    EXPECT_EQ(sites.cell(0, 1), kDomain);
    const std::string siteFolder = install + "/" + kDomain;
    EXPECT_EQ(readText(siteFolder + "/css/site.css"), "body { margin: 0 }\n");

    // One headless pass against the sample portal fills the site.
    const std::string portalOut = dir_.sub("portal.out");
    Background portal({kBuildDir + "/tools/sample_portal", "--port", "0", "--articles", "60"},
                      portalOut);
    ASSERT_TRUE(portal.started());
    ASSERT_TRUE(eventually([&] { return readText(portalOut).find('\n') != std::string::npos; }));
    const std::string portalPort = readText(portalOut).substr(std::string("listening on ").size());
    const int runStatus = launch_program_to_file(
        {kBuildDir + "/quillmoor", "--headless", "--run-dir", runDir, "--portal",
         "http://127.0.0.1:" + portalPort.substr(0, portalPort.find('\n')), "--interval", "0",
         "--site-index"},
        dir_.sub("pass.log"));
    ASSERT_EQ(runStatus, 0) << readText(dir_.sub("pass.log"));
    const std::string index = readText(siteFolder + "/index.html");
    ASSERT_FALSE(index.empty()) << readText(dir_.sub("pass.log"));
    std::string articleName;
    for (const auto& entry : std::filesystem::directory_iterator(siteFolder + "/html")) {
        articleName = entry.path().filename().string();
    }
    ASSERT_FALSE(articleName.empty()) << readText(dir_.sub("pass.log"));

    // nginx serves both pages under the site's host header, byte for byte.
    Response home;
    ASSERT_TRUE(eventually([&] {
        home = fetch(dir_.path(), port, kDomain, "/index.html");
        return home.status == 200;
    })) << home.status
        << "\n"
        << readText(dir_.sub("nginx/logs/error.log"));
    EXPECT_EQ(home.body, index);
    EXPECT_NE(home.body.find(QM_GBK("端到端站点")), std::string::npos);
    EXPECT_EQ(fetch(dir_.path(), port, kDomain, "/").body, index) << "index.html is the index";
    const Response article = fetch(dir_.path(), port, kDomain, "/html/" + articleName);
    EXPECT_EQ(article.status, 200);
    EXPECT_EQ(article.body, readText(siteFolder + "/html/" + articleName));
    EXPECT_EQ(fetch(dir_.path(), port, "other.test", "/index.html").status, 404)
        << "another host name does not reach the site";

    // The pass wrote the site's robots.txt, sitemap.xml and feed.xml; nginx serves
    // them, and every address they name is served too.
    const std::string site = "http://" + kDomain;
    const Response robots = fetch(dir_.path(), port, kDomain, "/robots.txt");
    EXPECT_EQ(robots.status, 200);
    EXPECT_NE(robots.body.find("\nSitemap: " + site + "/sitemap.xml\n"), std::string::npos)
        << robots.body;
    const Response sitemapResponse = fetch(dir_.path(), port, kDomain, "/sitemap.xml");
    EXPECT_EQ(sitemapResponse.status, 200);
    EXPECT_EQ(sitemapResponse.body, readText(siteFolder + "/sitemap.xml"));
    const auto sitemap = xmltest::XmlFile::fromBytes(sitemapResponse.body);
    ASSERT_TRUE(sitemap.parsed()) << sitemapResponse.body;
    const std::vector<std::string> locs = sitemap.texts("/s:urlset/s:url/s:loc");
    EXPECT_EQ(std::count(locs.begin(), locs.end(), site + "/"), 1);
    EXPECT_EQ(std::count(locs.begin(), locs.end(), site + "/html/" + articleName), 1);
    const Response feedResponse = fetch(dir_.path(), port, kDomain, "/feed.xml");
    EXPECT_EQ(feedResponse.status, 200);
    const auto feed = xmltest::XmlFile::fromBytes(feedResponse.body);
    ASSERT_TRUE(feed.parsed()) << feedResponse.body;
    EXPECT_EQ(feed.texts("/rss/channel/title"), std::vector<std::string>{"端到端站点"});
    std::vector<std::string> addresses = feed.texts("/rss/channel/item/link");
    EXPECT_FALSE(addresses.empty());
    addresses.insert(addresses.end(), locs.begin(), locs.end());
    for (const std::string& address : addresses) {
        ASSERT_EQ(address.rfind(site + "/", 0), 0u) << address;
        EXPECT_EQ(fetch(dir_.path(), port, kDomain, address.substr(site.size())).status, 200)
            << address;
    }

    // The same domain without its profile is refused by the web server's side.
    std::filesystem::rename(runDir + db + "/list/" + kDomain + ".txt", dir_.sub("kept.txt"));
    form.fillBasic(kDomain, "127.0.0.1", install);
    log.events.clear();
    saveSite(ctx);
    EXPECT_EQ(log.prompts(), std::vector<Text>{QM_GBK("创建失败：iisweb: a site named ") + kDomain +
                                               " exists already"});
    std::filesystem::rename(dir_.sub("kept.txt"), runDir + db + "/list/" + kDomain + ".txt");

    // Deleting the site through the editor: nginx stops serving it, the folder stays.
    refreshSiteList(ctx);
    form.selectedRow = 0;
    log.events.clear();
    deleteSite(ctx);
    EXPECT_EQ(log.prompts(), std::vector<Text>{QM_GBK("删除成功")});
    EXPECT_FALSE(std::filesystem::exists(nginx.sites() + "/quillmoor-" + kDomain + ".conf"));
    Response gone;
    EXPECT_TRUE(eventually([&] {
        gone = fetch(dir_.path(), port, kDomain, "/index.html");
        return gone.status == 404;
    })) << gone.status;
    EXPECT_TRUE(std::filesystem::exists(siteFolder + "/index.html"));
    EXPECT_FALSE(file_exists(siteDatabasePath(runDir, kDomain)));
    EXPECT_FALSE(file_exists(join_path(runDir, kToolOutputFile))) << "no tool output is left";
}

// The server blocks an administrator has beside Quillmoor's: Debian's default site
// (the fixture's default server) and two `listen <port>` sites whose files sort before
// and after Quillmoor's.
TEST_F(NginxSiteTest, SitesLeaveEveryOtherHostNameToTheBlockThatAnsweredIt) {
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    // The neighbours are in place before nginx starts.
    const std::string sites = dir_.sub("nginx/sites");
    std::filesystem::create_directories(sites);
    const std::string listen = "listen " + std::to_string(port) + ";";
    writeText(sites + "/aaa-shop.conf",
              "server { " + listen + " server_name shop.test; return 200 \"shop\\n\"; }\n");
    writeText(sites + "/zzz-blog.conf",
              "server { " + listen + " server_name blog.test; return 200 \"blog\\n\"; }\n");
    NginxInstance nginx(dir_.sub("nginx"), port, "return 200 \"default site\\n\";");
    ASSERT_TRUE(nginx.started()) << readText(dir_.sub("nginx/logs/error.log"));
    useNginx(nginx, port);

    const std::vector<std::string> others = {"shop.test", "blog.test", "unknown.test", "127.0.0.1",
                                             "localhost"};
    std::vector<Response> before;
    for (const std::string& host : others) before.push_back(fetch(dir_.path(), port, host, "/"));
    EXPECT_EQ(before[0].body, "shop\n");
    EXPECT_EQ(before[1].body, "blog\n");
    EXPECT_EQ(before[2].body, "default site\n");

    // A site on 127.0.0.1, where the requests arrive, and one on an address they do not
    // arrive on.
    const std::string www = dir_.sub("www");
    for (const std::string name : {"here.test", "elsewhere.test"}) {
        std::filesystem::create_directories(www + "/" + name);
        writeText(www + "/" + name + "/index.html", name + " home\n");
    }
    IisBinder binder = IisBinder::fromEnvironment(dir_.sub("run"));
    std::filesystem::create_directories(dir_.sub("run"));
    ASSERT_TRUE(
        binder.createWebSite(www + "/here.test", "here.test", "here.test", "127.0.0.1", "80", true))
        << readText(dir_.sub("nginx/logs/error.log"));
    ASSERT_TRUE(binder.createWebSite(www + "/elsewhere.test", "elsewhere.test", "elsewhere.test",
                                     "192.0.2.7", "80", true));

    // The default site answers 200 too: the reload has taken effect once the site's
    // own page comes back.
    Response home;
    EXPECT_TRUE(eventually([&] {
        home = fetch(dir_.path(), port, "here.test", "/");
        return home.body == "here.test home\n";
    })) << home.status
        << " " << home.body;
    EXPECT_EQ(home.status, 200);
    // Its block's reload has taken effect once the default site no longer answers.
    Response elsewhere;
    EXPECT_TRUE(eventually([&] {
        elsewhere = fetch(dir_.path(), port, "elsewhere.test", "/");
        return elsewhere.body != "default site\n";
    }));
    EXPECT_EQ(elsewhere.status, 404) << "a site answers on its own address only";
    for (std::size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(others[i]);
        const Response after = fetch(dir_.path(), port, others[i], "/");
        EXPECT_EQ(after.status, before[i].status);
        EXPECT_EQ(after.body, before[i].body);
    }
}

}  // namespace
}  // namespace qm
