// quillmoor --headless reading a hostile feed: markup spelled in titles and active
// content in bodies never reaches a page as markup. Every file of the site (article
// pages, column pages, home page, feed.xml) is searched for what a browser would run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "collect/test_server.h"
#include "e2e_run_dir.h"

namespace qm::e2e {
namespace {

using qm::testing::LoopbackServer;
using qm::testing::ReceivedRequest;
using qm::testing::Reply;

// Enough plain text that every body is long enough to publish.
const std::string kFiller = std::string(240, 'w') + " 正文结束";

struct HostileItem {
    std::string title;  // as written in the feed's XML
    std::string body;   // the description, as written in the feed's XML
};

const std::vector<HostileItem> kItems = {
    {"&lt;script&gt;alert(1)&lt;/script&gt;标题一：转义的脚本", "<![CDATA[<p>一</p>]]>"},
    {"<![CDATA[<img src=x onerror=alert(2)>]]>标题二：CDATA 里的图片", "<![CDATA[<p>二</p>]]>"},
    {"标题三：图片的事件属性足够长",
     "<![CDATA[<img src=\"/a.png\" onerror=\"alert(3)\"><svg onload=\"alert(3)\"/>]]>"},
    {"标题四：脚本链接和框架足够长",
     "<![CDATA[<a href=\"javascript:alert(4)\">x</a><iframe "
     "src=\"http://127.0.0.1/\"></iframe>]]>"},
    {"标题五：嵌入对象和表单足够长",
     "<![CDATA[<object data=\"x.swf\"></object><embed src=\"x.swf\"><form "
     "action=\"http://127.0.0.1/\">"
     "<input name=\"q\"></form>]]>"},
    {"标题六：元素刷新和大小写脚本",
     "<![CDATA[<meta http-equiv=\"refresh\" content=\"0\"><ScRiPt>alert(6)</sCrIpT>]]>"},
    {"标题七：没有结束的脚本足够长",
     "&lt;p&gt;七&lt;/p&gt;&lt;script src=\"http://127.0.0.1/x.js\"&gt;"},
};

std::string hostileFeed() {
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>";
    for (const HostileItem& item : kItems) {
        feed += "<item><title>" + item.title + "</title><description><![CDATA[<p>" + kFiller +
                "</p>]]>" + item.body + "</description></item>";
    }
    return feed + "</channel></rss>";
}

// Every tag of a page, from "<" to the next ">", in lower case: what a browser reads as
// markup. Text between tags (an escaped title) is not markup, whatever it spells.
std::vector<std::string> tagsOf(const std::string& page) {
    std::vector<std::string> tags;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const std::size_t end = page.find('>', at);
        std::string tag =
            page.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        std::transform(tag.begin(), tag.end(), tag.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        tags.push_back(std::move(tag));
    }
    return tags;
}

class HostileFeed : public E2eRunDir {};

TEST_F(HostileFeed, NothingActiveReachesAnyPage) {
    const std::string feed = hostileFeed();
    LoopbackServer server([&feed](const ReceivedRequest&) {
        Reply reply = Reply::page(feed);
        reply.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
        return reply;
    });
    addSite("h.e2e", true, static_cast<int>(kItems.size()));
    writeFile(run / "数据库" / "sources.txt", "feed " + server.url("/rss.xml") + "\n");
    std::vector<std::string> argv = command("0");
    argv.push_back("--site-index");
    Child quillmoor(argv);
    ASSERT_TRUE(quillmoor.started());
    ASSERT_EQ(quillmoor.wait(), 0) << quillmoor.out() << quillmoor.err();
    ASSERT_EQ(expectSiteSound("h.e2e"), static_cast<int>(kItems.size())) << quillmoor.out();

    const fs::path site = www / "h.e2e";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        for (const std::string& tag : tagsOf(readFile(entry.path()))) {
            for (const char* active :
                 {"<script", "onerror", "onload", "javascript:", "<iframe", "<object", "<embed",
                  "<form", "<input", "<svg", "<meta", "src=x"}) {
                EXPECT_EQ(tag.find(active), std::string::npos) << entry.path() << ": " << tag;
            }
        }
    }
    EXPECT_GE(files, static_cast<int>(kItems.size()) + 3);

    // The titles show the markup they spell as text; what is harmless stays: the
    // image with its address made absolute, the text.
    std::string pages;
    for (const Record& record : recordsIn(database("h.e2e"))) {
        const std::string page = readFile(site / "html" / (record.articleId + ".html"));
        EXPECT_NE(page.find(gbk(kFiller)), std::string::npos) << record.articleId;
        pages += page;
    }
    EXPECT_NE(pages.find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(pages.find("<h1>&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    EXPECT_NE(pages.find("<img src=\"" + server.url("/a.png") + "\">"), std::string::npos);
    // feed.xml decodes the stored title once: the text "<script>" escaped for XML once.
    const std::string feedXml = readFile(site / "feed.xml");
    EXPECT_NE(feedXml.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << feedXml;
    EXPECT_EQ(feedXml.find("&amp;lt;"), std::string::npos) << feedXml;
}

}  // namespace
}  // namespace qm::e2e
