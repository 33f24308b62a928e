// How fast `quillmoor site rebuild DOMAIN` makes a site's article pages again, beside
// Hugo building the same pages and beside what the file system can take.
//
// For each page count N, one custom site is laid out below --dir (default the system's
// temporary folder): its profile (the real profile writer), a copy of the shipped empty
// database filled through the engine's own database API with N records and N kept
// bodies (Chinese text of 2 to 4 KB GBK with full-width commas and a few internal links
// in it, unique titles), and a template set of realistic size (the article template
// about 10 KB: head, a nav of {网站栏目} slots, title, body, ten {最新文章}{发布时间}
// slots, four {随机文章}, {长尾词}, footer). One rebuild makes the pages; the next --runs
// rebuilds, each replacing every page as an operator's rebuild does, are timed: the
// child's wall time and its processor time (user + system) from wait4, its peak
// resident set from its VmHWM, read while it runs. Then the file-system ceiling: the files that
// rebuild wrote (same count, same sizes, same folders) are written again into a fresh folder by a
// plain loop, each to a temporary file renamed into place, nothing flushed; once on one thread (the
// figure the rebuild is held against), once more on one thread over the files just written (flushed
// first), so that each rename replaces a file as the rebuild's do (on ext4 that costs the freeing
// of the old file, a discard where mounted with discard, and, unless mounted noauto_da_alloc, the
// start of the new one's writeback: none of which a fresh folder pays), and once in a fresh folder
// spread over every core. When `hugo` is on PATH the same N articles are built as a Hugo site:
// content/posts/<id>.md (front matter title, date, column, long-tail text; the same body as HTML),
// a single.html of the same shape and about the same size whose list of the ten earlier articles
// follows .PrevInSection from page to page and whose four "random" links are picked from
// .Site.RegularPages by index (both constant work per page), ugly URLs (posts/<id>.html,
// as flat as html/<id>.html), and every kind that is not an article page, a section
// page or the home page disabled; `hugo --quiet -s SITE -d OUT` is timed --runs times,
// each into a fresh OUT. Every figure is the median of its runs.
//
//   build/bench/rebuild_bench                        the default: 10000 100000, 3 runs
//   build/bench/rebuild_bench 2000 --runs 1          a quick look
//   build/bench/rebuild_bench --dir /srv/www-disk --no-hugo 100000
//   build/bench/rebuild_bench 5000 --runs 1 --keep   leaves the site to look at or profile
//
// The table gives per N, for Quillmoor and Hugo: wall and processor seconds, article
// pages per processor second and per wall second, peak RSS, and the ratios against
// what a rebuild aims for (5x Hugo's pages per processor second, 1.5x its pages per
// wall second, at least 50% of the one-thread ceiling, and a peak RSS that does not
// grow with N). The rebuild's time includes its final flush of the site's file system;
// the ceiling's does not. Every timed run writes into a folder of its own and the file
// system is flushed before it starts; the trees are removed only after the table is
// printed (on a file system mounted with discard that takes minutes for 100,000 pages).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_sites.h"
#include "bench_tools.h"
#include "engine/profile/site_profile.h"
#include "engine/store/site_database.h"
#include "foundation/gbk_codec.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::fileSystemOf;
using qm::bench::loadAverage;
using qm::bench::median;
using qm::bench::removeTree;
using qm::bench::seconds;
using qm::bench::settle;
using qm::bench::writeBytes;
using qm::bench::writeReplacing;

const fs::path kBuildDir = QUILLMOOR_BUILD_DIR;
const fs::path kProgram = QUILLMOOR_EXE;
const std::string kDomain = "rebuild.bench";
const std::string kTemplateName = "bench";
const std::vector<std::string> kColumns = {"新闻", "体育", "财经", "科技", "娱乐"};

struct Options {
    std::vector<int> counts;
    fs::path dir = fs::temp_directory_path();
    int runs = 3;
    bool hugo = true;
    bool keep = false;  // leave the sites and pages for a look
};

// ---- the corpus --------------------------------------------------------------------

// A small deterministic generator, so every run and both programs see the same text.
class Draws {
  public:
    explicit Draws(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

  private:
    std::uint64_t state_;
};

const std::vector<std::string> kClauses = {
    "记者从有关部门了解到",
    "今年以来各地持续推进重点项目建设",
    "城市更新工作取得了阶段性成效",
    "相关负责人在接受采访时表示",
    "下一步将进一步加大政策支持力度",
    "不少市民对此表示欢迎",
    "业内人士分析认为",
    "这一变化与市场需求的回升密切相关",
    "从目前掌握的情况来看",
    "全年目标任务有望顺利完成",
    "企业生产经营总体保持稳定",
    "多个部门联合开展了专项检查",
    "随着气温逐渐回升",
    "周边景区迎来了客流高峰",
    "当地居民的出行更加便利",
    "新建的社区服务中心已经投入使用",
    "专家建议消费者理性看待价格波动",
    "在数字经济快速发展的背景下",
    "传统产业正在加快转型升级",
    "乡村振兴各项工作扎实推进",
    "农产品销售渠道不断拓宽",
    "学校周边的交通秩序明显好转",
    "医疗服务水平持续提升",
    "基层治理能力得到进一步增强",
    "比赛现场气氛十分热烈",
    "主队凭借出色的防守赢得了比赛",
    "球迷们纷纷为球员加油助威",
    "新赛季的赛程安排已经公布",
    "这部影片上映以来口碑不断攀升",
    "多位演员在发布会上分享了拍摄经历",
    "新一代产品在续航方面有了明显改进",
    "研发团队经过三年的努力",
    "终于攻克了关键技术难题",
    "数据显示上半年进出口总额同比增长",
    "金融机构加大了对小微企业的信贷投放",
    "居民消费价格总体保持平稳",
    "有关方面提醒广大群众注意防范风险",
    "活动吸引了众多市民前来参观",
    "现场还设置了互动体验区",
    "工作人员耐心地为大家讲解相关知识",
};

const std::vector<std::string> kTitleHeads = {
    "城市更新", "乡村振兴", "数字经济", "新能源汽车", "文化旅游", "职业教育",
    "社区服务", "体育赛事", "金融服务", "科技创新",   "生态保护", "交通出行",
};
const std::vector<std::string> kTitleTails = {
    "进入新阶段",   "迎来发展机遇", "取得明显成效", "多地出台新举措",
    "市场持续回暖", "释放新活力",   "成为新热点",   "交出亮眼成绩单",
};
const std::vector<std::string> kTailWords = {"本地新闻", "最新消息", "今日头条", "热点资讯",
                                             "权威发布", "深度报道", "专题聚焦", "便民信息"};

// Title of article i, unique: UTF-8.
std::string titleOf(int i) {
    Draws d(static_cast<std::uint64_t>(i) + 7);
    return kTitleHeads[d.below(kTitleHeads.size())] + kTitleTails[d.below(kTitleTails.size())] +
           " 第" + std::to_string(i) + "期";
}

int columnOf(int i) {
    return static_cast<int>(Draws(static_cast<std::uint64_t>(i) + 3).below(kColumns.size())) + 1;
}

// Publication time of article i: one every four minutes from 2023-01-01 00:00 UTC.
std::tm timeOf(int i) {
    const std::time_t when = 1672531200 + static_cast<std::time_t>(i) * 240;
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    return parts;
}

// Its date as 时间 holds it ("2023-01-01"), or its date and time as Hugo's front
// matter does ("2023-01-01T00:04:00Z").
std::string dateOf(int i, bool withTime) {
    const std::tm parts = timeOf(i);
    char text[64];
    if (withTime)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    else
        std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The body of article i as published, UTF-8: paragraphs of clauses joined by "，",
// between 1000 and 2000 characters (2 to 4 KB in GBK), with three links to earlier
// articles each right after a "，" as the pass draws them.
std::string bodyOf(int i) {
    Draws d(static_cast<std::uint64_t>(i));
    const std::size_t target = 1000 + d.below(1000);  // characters
    std::vector<std::string> paragraphs;
    std::size_t characters = 0;
    while (characters < target) {
        std::string paragraph;
        const std::size_t clauses = 4 + d.below(4);
        for (std::size_t c = 0; c < clauses; ++c) {
            const std::string& clause = kClauses[d.below(kClauses.size())];
            paragraph += clause + (c + 1 == clauses ? "。" : "，");
            characters += clause.size() / 3 + 1;
        }
        paragraphs.push_back(paragraph);
    }
    const std::string comma = "，";
    for (int k = 0; k < 3 && i > 1; ++k) {
        std::string& paragraph = paragraphs[d.below(paragraphs.size())];
        const std::size_t at = paragraph.find(comma, d.below(paragraph.size() / 2));
        if (at == std::string::npos) continue;
        const int other = 1 + static_cast<int>(d.below(static_cast<std::size_t>(i - 1)));
        std::string link = "<a href=\"/html/";
        link += std::to_string(other) + ".html\">" + titleOf(other) + "</a>";
        paragraph.insert(at + comma.size(), link);
    }
    std::string body;
    for (const std::string& paragraph : paragraphs) body += "<p>" + paragraph + "</p>\n";
    return body;
}

std::string longTailOf(int i) {
    Draws d(static_cast<std::uint64_t>(i) + 11);
    std::string text;
    for (int k = 0; k < 3; ++k)
        text += (k == 0 ? "" : ",") + kTailWords[d.below(kTailWords.size())];
    return text;
}

// ---- the templates -----------------------------------------------------------------

// What fills the slots of the article template: Quillmoor's slot names, or the Hugo
// template actions that give the same.
struct ArticleSlots {
    std::string siteTitle, columnLinks, column, title, time, body, latestList, randomList, longTail;
};

ArticleSlots quillmoorSlots() {
    ArticleSlots s;
    s.siteTitle = "{网站标题}";
    for (std::size_t k = 0; k < kColumns.size(); ++k) s.columnLinks += "{网站栏目}";
    s.column = "{当前栏目}";
    s.title = "{文章标题}";
    s.time = "{文章时间}";
    s.body = "{文章内容}";
    for (int k = 0; k < 10; ++k)
        s.latestList += "        <li>{最新文章}<span class=\"time\">{发布时间}</span></li>\n";
    for (int k = 0; k < 4; ++k) s.randomList += "        <li>{随机文章}</li>\n";
    s.longTail = "{长尾词}";
    return s;
}

ArticleSlots hugoSlots() {
    ArticleSlots s;
    s.siteTitle = "{{ .Site.Title }}";
    s.columnLinks =
        "{{ range $i, $c := .Site.Params.columns }}<a href=\"/list/{{ add $i 1 }}.html\">{{ $c "
        "}}</a>{{ end }}";
    s.column = "{{ .Params.column }}";
    s.title = "{{ .Title }}";
    s.time = "{{ .Date.Format \"2006-01-02\" }}";
    s.body = "{{ .Content }}";
    s.latestList =
        "{{ $p := .PrevInSection }}{{ range seq 10 }}{{ with $p }}\n"
        "        <li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a><span "
        "class=\"time\">{{ .Date.Format \"2006-01-02\" }}</span></li>"
        "{{ $p = .PrevInSection }}{{ end }}{{ end }}\n";
    s.randomList =
        "{{ $all := .Site.RegularPages }}{{ $n := len $all }}{{ range seq 4 }}"
        "{{ with index $all (mod (mul $.Params.rid (add . 6151)) $n) }}\n"
        "        <li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a></li>{{ end }}{{ end }}\n";
    s.longTail = "{{ .Params.tail }}";
    return s;
}

// The style sheet inlined in the head, as many templates carry one (about 5 KB).
std::string inlineStyle() {
    std::string css = "<style>\n";
    const std::vector<std::string> blocks = {
        "body{margin:0;font:14px/1.7 \"Microsoft YaHei\",\"PingFang SC\",sans-serif;color:#333;"
        "background:#f4f5f7}",
        "a{color:#1d4f91;text-decoration:none}a:hover{color:#c00;text-decoration:underline}",
        ".wrap{width:1180px;margin:0 auto;padding:0 10px;box-sizing:border-box}",
        ".topbar{background:#222;color:#bbb;font-size:12px;line-height:30px}",
        ".topbar .date{float:right}",
        ".masthead{background:#fff;border-bottom:1px solid #e5e5e5;padding:18px 0}",
        ".masthead .logo{font-size:28px;font-weight:bold;color:#c00;letter-spacing:2px}",
        ".masthead .tagline{margin:4px 0 0;color:#888}",
        ".nav{background:#c00}.nav a{display:inline-block;color:#fff;padding:0 18px;line-height:"
        "42px;font-size:15px}",
        ".nav a:hover,.nav a.current{background:#a00;text-decoration:none}",
        ".layout{display:flex;gap:20px;margin-top:20px}.main{flex:1;min-width:0}.side{width:"
        "320px}",
        ".panel{background:#fff;border:1px solid #e5e5e5;margin-bottom:20px;padding:16px 20px}",
        ".panel-title{font-size:16px;border-left:4px solid #c00;padding-left:10px;margin:0 0 "
        "12px}",
        ".crumb{color:#999;font-size:12px}.crumb span{margin:0 6px}",
        ".article h1{font-size:26px;line-height:1.4;margin:10px 0 12px;color:#111}",
        ".article .meta{color:#999;font-size:12px;border-bottom:1px dashed #ddd;padding-bottom:"
        "10px}",
        ".article .meta span{margin-right:16px}",
        ".article .content{font-size:16px;line-height:1.9;margin-top:16px}",
        ".article .content p{text-indent:2em;margin:0 0 1em}",
        ".article .content img{max-width:100%;height:auto;display:block;margin:10px auto}",
        ".tags{margin-top:20px;color:#666}.tags b{margin-right:8px}",
        ".news-list{list-style:none;margin:0;padding:0}.news-list li{line-height:32px;border-"
        "bottom:1px dotted #e5e5e5;overflow:hidden;white-space:nowrap;text-overflow:ellipsis}",
        ".news-list .time{float:right;color:#aaa;font-size:12px}",
        ".rank{margin:0;padding-left:22px}.rank li{line-height:30px;overflow:hidden;white-"
        "space:nowrap;text-overflow:ellipsis}",
        ".rank li:nth-child(-n+3)::marker{color:#c00;font-weight:bold}",
        ".footer{background:#2b2b2b;color:#999;text-align:center;padding:24px 0;margin-top:"
        "30px;font-size:12px}",
        ".footer a{color:#ccc}.footer .links a{margin:0 8px}",
        "@media (max-width:768px){.wrap{width:auto}.layout{display:block}.side{width:auto}"
        ".nav a{padding:0 10px}.article h1{font-size:21px}}",
        ".share{margin-top:16px;font-size:12px;color:#999}.share a{display:inline-block;"
        "margin-right:8px;padding:2px 10px;border:1px solid #ddd;border-radius:3px}",
        ".pager{display:flex;justify-content:space-between;margin-top:16px;border-top:1px "
        "solid #eee;padding-top:12px;color:#666}",
        ".notice{background:#fffbe6;border:1px solid #ffe58f;padding:8px 12px;color:#8a6d3b;"
        "font-size:12px;margin-top:16px}",
        ".search{float:right;margin-top:6px}.search input{width:200px;height:28px;border:1px "
        "solid #ddd;padding:0 8px}.search button{height:30px;border:0;background:#c00;color:#fff;"
        "padding:0 14px}",
    };
    for (const std::string& block : blocks) css += block + "\n";
    css += "</style>\n";
    return css;
}

// The fixed parts many templates carry: a side panel of topic links and a footer row of
// partner links (about 2 KB each in GBK).
std::string topicPanel() {
    std::string t =
        "    <section class=\"panel\">\n      <h2 class=\"panel-title\">热门专题</h2>\n"
        "      <ul class=\"news-list\">\n";
    for (std::size_t k = 0; k < kTitleHeads.size(); ++k)
        t += "        <li><a href=\"/topic/" + std::to_string(k + 1) + ".html\">" + kTitleHeads[k] +
             "专题：" + kTitleTails[k % kTitleTails.size()] + "</a></li>\n";
    return t + "      </ul>\n    </section>\n";
}

std::string partnerLinks() {
    std::string t = "    <p class=\"links\">友情链接：";
    for (std::size_t k = 0; k < 2 * kTitleHeads.size(); ++k)
        t += "<a href=\"http://partner" + std::to_string(k + 1) + ".example/\">" +
             kTitleHeads[k % kTitleHeads.size()] + "网</a>";
    return t + "</p>\n";
}

// The article template filled with s: UTF-8, about 10 KB in GBK.
std::string articleTemplate(const ArticleSlots& s, bool hugo) {
    std::string t;
    t += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n";
    t += hugo ? "<meta charset=\"utf-8\">\n" : "<meta charset=\"gbk\">\n";
    t += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    t += "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n";
    t += "<title>" + s.title + " - " + s.siteTitle + "</title>\n";
    t += "<meta name=\"keywords\" content=\"" + s.title + "," + s.column + "\">\n";
    t += "<meta name=\"description\" content=\"" + s.title + "，" + s.siteTitle + s.column +
         "频道为您提供最新资讯。\">\n";
    t += "<link rel=\"stylesheet\" href=\"/style.css\">\n";
    t += inlineStyle();
    t += "</head>\n<body class=\"page-article\">\n";
    t += "<div class=\"topbar\"><div class=\"wrap\"><span>欢迎访问" + s.siteTitle +
         "</span><span class=\"date\" id=\"today\"></span></div></div>\n";
    t += "<header class=\"masthead\"><div class=\"wrap\">\n  <a class=\"logo\" href=\"/\">" +
         s.siteTitle + "</a>\n  <p class=\"tagline\">" + s.column +
         "</p>\n  <form class=\"search\" action=\"/search\" method=\"get\"><input name=\"q\" "
         "placeholder=\"请输入关键词\"><button type=\"submit\">搜索</button></form>\n"
         "</div></header>\n";
    t += "<nav class=\"nav\">\n  <div class=\"wrap\"><a href=\"/\">首页</a>" + s.columnLinks +
         "</div>\n</nav>\n";
    t += "<main class=\"wrap layout\">\n  <div class=\"main\">\n";
    t += "    <article class=\"panel article\">\n";
    t += "      <p class=\"crumb\"><a href=\"/\">首页</a><span>&gt;</span>" + s.column +
         "<span>&gt;</span>正文</p>\n";
    t += "      <h1>" + s.title + "</h1>\n";
    t += "      <div class=\"meta\"><span>发布时间：" + s.time + "</span><span>栏目：" + s.column +
         "</span><span>来源：" + s.siteTitle + "</span></div>\n";
    t += "      <div class=\"content\">\n" + s.body + "\n      </div>\n";
    t += "      <p class=\"tags\"><b>相关搜索</b><span>" + s.longTail + "</span></p>\n";
    t += "      <div class=\"share\">分享到：<a href=\"#\">微博</a><a href=\"#\">微信</a><a "
         "href=\"#\">QQ空间</a><a href=\"#\">复制链接</a></div>\n";
    t += "      <div class=\"notice\">声明：本站部分内容来源于网络，仅供参考，如有侵权请联系"
         "我们删除。文中观点不代表本站立场。</div>\n";
    t += "    </article>\n";
    t += "    <section class=\"panel\">\n      <h2 class=\"panel-title\">相关阅读</h2>\n"
         "      <ul class=\"news-list\">\n" +
         s.latestList + "      </ul>\n    </section>\n  </div>\n";
    t += "  <aside class=\"side\">\n    <section class=\"panel\">\n"
         "      <h2 class=\"panel-title\">随机推荐</h2>\n      <ol class=\"rank\">\n" +
         s.randomList + "      </ol>\n    </section>\n";
    t += "    <section class=\"panel\">\n      <h2 class=\"panel-title\">关于本站</h2>\n"
         "      <p>" +
         s.siteTitle +
         "专注于报道本地新闻、体育赛事、财经动态、科技前沿和娱乐资讯，每日更新，"
         "为读者提供及时、准确、全面的信息服务。</p>\n    </section>\n" +
         topicPanel() + "  </aside>\n</main>\n";
    t += "<footer class=\"footer\">\n  <div class=\"wrap\">\n    <p class=\"links\"><a "
         "href=\"/\">首页</a><a href=\"/about.html\">关于我们</a><a "
         "href=\"/contact.html\">联系方式</a><a href=\"/ads.html\">广告服务</a><a "
         "href=\"/sitemap.xml\">网站地图</a></p>\n    <p>&copy; <a href=\"/\">" +
         s.siteTitle + "</a> 版权所有　未经授权禁止复制或建立镜像</p>\n" + partnerLinks() +
         "    <p>本站内容每日更新，转载请注明出处</p>\n  </div>\n</footer>\n";
    t += "<script>\n(function(){var d=new Date(),w=['日','一','二','三','四','五','六'];"
         "var e=document.getElementById('today');if(e){e.textContent=d.getFullYear()+'年'+"
         "(d.getMonth()+1)+'月'+d.getDate()+'日 星期'+w[d.getDay()];}})();\n</script>\n";
    t += "</body>\n</html>\n";
    return t;
}

// A column or home page template: a nav, 30 latest articles, 4 random ones.
std::string listTemplate(const std::string& heading) {
    std::string t =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"gbk\">\n"
        "<title>" +
        heading +
        " - {网站标题}</title>\n<meta name=\"keywords\" content=\""
        "{网站关键词}\">\n<meta name=\"description\" content=\"{网站描述}\">\n" +
        inlineStyle() + "</head>\n<body>\n<nav class=\"nav\"><a href=\"/\">首页</a>";
    for (std::size_t k = 0; k < kColumns.size(); ++k) t += "{网站栏目}";
    t += "</nav>\n<h1>" + heading + "</h1>\n<ul class=\"news-list\">\n";
    for (int k = 0; k < 30; ++k) t += "<li>{最新文章}<span class=\"time\">{发布时间}</span></li>\n";
    t += "</ul>\n<ol class=\"rank\">\n";
    for (int k = 0; k < 4; ++k) t += "<li>{随机文章}</li>\n";
    t += "</ol>\n<footer>&copy; {网站标题}</footer>\n</body>\n</html>\n";
    return t;
}

// Hugo's template for the home and section pages: 30 latest articles.
std::string hugoListTemplate() {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>{{ .Title }} - {{ .Site.Title }}</title>\n" +
           inlineStyle() +
           "</head>\n<body>\n<nav class=\"nav\"><a href=\"/\">首页</a>{{ range $i, $c := "
           ".Site.Params.columns }}<a href=\"/list/{{ add $i 1 }}.html\">{{ $c }}</a>{{ end "
           "}}</nav>\n<h1>{{ .Title }}</h1>\n<ul class=\"news-list\">\n{{ range first 30 "
           ".Site.RegularPages }}<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a><span "
           "class=\"time\">{{ .Date.Format \"2006-01-02\" }}</span></li>\n{{ end }}</ul>\n"
           "<footer>&copy; {{ .Site.Title }}</footer>\n</body>\n</html>\n";
}

// ---- laying out the site -----------------------------------------------------------

struct Layout {
    fs::path root;
    fs::path run;    // root/run
    fs::path www;    // root/www: the install folder
    fs::path hugo;   // root/hugo: the Hugo site
    fs::path pages;  // www/<domain>
};

Layout layoutOf(const fs::path& root) {
    return {root, root / "run", root / "www", root / "hugo", root / "www" / kDomain};
}

// The run directory with the template set, the profile and the empty database.
bool prepareRunDir(const Layout& l) {
    std::error_code ec;
    const fs::path templates = l.run / "模板" / kTemplateName;
    for (const fs::path& folder :
         {l.run / "数据库" / "list", l.run / "数据库" / "pak", templates, l.root / "lib"})
        if (fs::create_directories(folder, ec); ec) return false;
    const fs::path empty = kBuildDir / "数据库" / "pak" / "bak.mdb";
    if (fs::copy_file(empty, l.run / "数据库" / "pak" / "bak.mdb", ec); ec) return false;
    if (!writeBytes(templates / "内容页.htm",
                    qm::utf8_to_gbk(articleTemplate(quillmoorSlots(), false))) ||
        !writeBytes(templates / "栏目页.htm", qm::utf8_to_gbk(listTemplate("{当前栏目}"))) ||
        !writeBytes(templates / "首页.htm", qm::utf8_to_gbk(listTemplate("{网站标题}"))))
        return false;
    qm::SiteSettings s;
    s.domain = kDomain;
    s.ip = "127.0.0.1";
    s.installFolder = qm::utf8_to_gbk(l.www.string());
    s.templateName = kTemplateName;
    s.title = qm::utf8_to_gbk("重建测速网");
    s.keywords = qm::utf8_to_gbk("本地新闻,热点资讯");
    s.description = qm::utf8_to_gbk("每日更新的本地资讯");
    std::string columns;
    for (const std::string& c : kColumns) columns += (columns.empty() ? "" : ",") + c;
    s.columns = qm::utf8_to_gbk(columns);
    s.news = false;
    s.customFolder = qm::utf8_to_gbk((l.root / "lib").string());
    s.longTailCount = "3";
    s.internalLinkCount = "3";
    s.generateCount = "20";
    s.intervalMinutes = "60";
    return qm::bench::addSite(l.run, s, empty);
}

// Fills the site database with articles 1..n and their kept bodies, in transactions of
// a thousand records, through the engine's own API. False (with a message) on failure.
bool fillDatabase(const Layout& l, int n) {
    const fs::path path = l.run / "数据库" / (kDomain + ".mdb");
    qm::DbConnection connection;
    qm::DbRecordSet records;
    if (const qm::Status opened = connection.openAccess(qm::utf8_to_gbk(path.string())); !opened) {
        std::fprintf(stderr, "rebuild_bench: cannot open %s\n", path.c_str());
        return false;
    }
    records.attach(connection);
    if (!records.open(qm::kArticleTable, qm::kDbSourceTable)) return false;
    constexpr int kChunk = 1000;
    for (int first = 1; first <= n; first += kChunk) {
        const int last = std::min(n, first + kChunk - 1);
        bool ok = static_cast<bool>(connection.beginTransaction());
        for (int i = first; ok && i <= last; ++i) {
            ok = records.addNew() &&
                 records.writeField(qm::kFieldColumn, std::to_string(columnOf(i))) &&
                 records.writeField(qm::kFieldTime, dateOf(i, false)) &&
                 records.writeField(qm::kFieldTitle, qm::utf8_to_gbk(titleOf(i))) &&
                 records.writeField(qm::kFieldArticleId, std::to_string(i));
        }
        ok = ok && static_cast<bool>(records.update());
        // The shipped database is empty: its records get IDs 1, 2, ... in order.
        for (int i = first; ok && i <= last; ++i) {
            const qm::PublishedBody body{qm::utf8_to_gbk(bodyOf(i)),
                                         qm::utf8_to_gbk(longTailOf(i))};
            ok = static_cast<bool>(connection.storeArticleBody(i, body));
        }
        ok = ok && static_cast<bool>(connection.commitTransaction());
        if (!ok) {
            std::fprintf(stderr, "rebuild_bench: storing records %d-%d failed: %s\n", first, last,
                         qm::gbk_to_utf8(connection.lastFailure()).c_str());
            return false;
        }
    }
    records.close();
    // The IDs must be what the bodies were stored under.
    std::map<long long, qm::PublishedBody> check;
    const bool sound = records.open("SELECT MIN(ID), MAX(ID), COUNT(*) FROM " + qm::kArticleTable,
                                    qm::kDbSourceSql);
    std::string low, high, count;
    if (sound) {
        records.readField(0, low);
        records.readField(1, high);
        records.readField(2, count);
    }
    records.close();
    connection.articleBodies({1, n}, check);
    connection.close();
    if (low != "1" || high != std::to_string(n) || count != std::to_string(n) ||
        check.size() != 2) {
        std::fprintf(stderr, "rebuild_bench: the database holds IDs %s..%s (%s records)\n",
                     low.c_str(), high.c_str(), count.c_str());
        return false;
    }
    return true;
}

// The same articles as a Hugo site in l.hugo.
bool prepareHugoSite(const Layout& l, int n) {
    std::error_code ec;
    const fs::path posts = l.hugo / "content" / "posts";
    const fs::path layouts = l.hugo / "layouts" / "_default";
    for (const fs::path& folder : {posts, layouts})
        if (fs::create_directories(folder, ec); ec) return false;
    std::string columns;
    for (const std::string& c : kColumns) columns += (columns.empty() ? "\"" : ", \"") + c + "\"";
    const std::string config =
        "baseURL = \"http://" + kDomain +
        "/\"\n"
        "title = \"重建测速网\"\n"
        "languageCode = \"zh-cn\"\n"
        "uglyURLs = true\n"
        "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"robotsTXT\", \"404\"]\n"
        "[markup.goldmark.renderer]\n"
        "unsafe = true\n"
        "[params]\n"
        "columns = [" +
        columns + "]\n";
    if (!writeBytes(l.hugo / "config.toml", config) ||
        !writeBytes(layouts / "single.html", articleTemplate(hugoSlots(), true)) ||
        !writeBytes(layouts / "list.html", hugoListTemplate()))
        return false;
    for (int i = 1; i <= n; ++i) {
        std::string page = "+++\ntitle = \"" + titleOf(i) + "\"\ndate = " + dateOf(i, true) +
                           "\nrid = " + std::to_string(i) + "\ncolumn = \"" +
                           kColumns[static_cast<std::size_t>(columnOf(i) - 1)] + "\"\ntail = \"" +
                           longTailOf(i) + "\"\n+++\n";
        // One paragraph per block, so each is passed through as it is.
        std::string body;
        for (const char c : bodyOf(i)) {
            body += c;
            if (c == '\n') body += '\n';
        }
        if (!writeBytes(posts / (std::to_string(i) + ".md"), page + body)) return false;
    }
    return true;
}

// ---- running the programs ----------------------------------------------------------

struct ChildRun {
    bool ok = false;
    int exitStatus = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakRssMb = 0;
};

// The VmHWM line of /proc/<pid>/status in kB: the highest resident set of the process
// since its exec; 0 when it cannot be read (the process has ended).
long long residentHighWaterKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

// Runs args (args[0] found on PATH when it has no slash) with standard output and error
// to log, and measures it: wall and processor time from wait4, the peak resident set
// from the child's VmHWM.
ChildRun runChild(const std::vector<std::string>& args, const fs::path& log) {
    ChildRun result;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    // The peak resident set is read from the child's own VmHWM while it runs: wait4's
    // ru_maxrss would also count the bench's own resident set, which the child shared
    // until its exec (posix_spawn starts it in the bench's memory), and which grows with
    // the page count.
    int status = 0;
    rusage usage{};
    long long peakKb = 0;
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) return result;
        peakKb = std::max(peakKb, residentHighWaterKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.wallSeconds = seconds(Clock::now() - start);
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
    result.peakRssMb = static_cast<double>(peakKb > 0 ? peakKb : usage.ru_maxrss) / 1024.0;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.ok = result.exitStatus == 0;
    return result;
}

ChildRun rebuild(const Layout& l) {
    return runChild({kProgram.string(), "site", "--run-dir", l.run.string(), "rebuild", kDomain},
                    l.root / "rebuild.log");
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    for (std::size_t from = 0; from <= folders.size();) {
        std::size_t to = folders.find(':', from);
        if (to == std::string::npos) to = folders.size();
        const fs::path candidate = fs::path(folders.substr(from, to - from)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

// ---- the ceiling -------------------------------------------------------------------

struct Page {
    fs::path relative;  // below the install folder
    std::uintmax_t size = 0;
};

std::vector<Page> pagesIn(const fs::path& www) {
    std::vector<Page> pages;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(www, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            pages.push_back({fs::relative(it->path(), www), it->file_size()});
    return pages;
}

int articlePages(const std::vector<Page>& pages) {
    return static_cast<int>(std::count_if(pages.begin(), pages.end(), [](const Page& p) {
        return p.relative.parent_path().filename() == "html";
    }));
}

// Writes pages i, i + step, ... below www, each to a temporary file in its folder
// renamed into place, none flushed. False on the first failure.
bool writePages(const fs::path& www, const std::vector<Page>& pages, const std::string& filler,
                std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < pages.size(); i += step) {
        const Page& page = pages[i];
        if (!writeReplacing(www / page.relative, filler.data(), page.size)) return false;
    }
    return true;
}

// This process's processor seconds (user + system) so far.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return cpu(usage.ru_utime) + cpu(usage.ru_stime);
}

struct Timing {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// The time to write pages below www on `threads` threads (folders made beforehand,
// untimed): into a fresh folder, or over the same pages written before, so that each
// rename replaces a file as a rebuild's do. Nothing on failure.
std::optional<Timing> ceilingTime(const fs::path& www, const std::vector<Page>& pages,
                                  unsigned threads) {
    std::set<fs::path> folders;
    std::uintmax_t largest = 0;
    for (const Page& page : pages) {
        folders.insert(page.relative.parent_path());
        largest = std::max(largest, page.size);
    }
    std::error_code ec;
    for (const fs::path& folder : folders) fs::create_directories(www / folder, ec);
    if (ec) return std::nullopt;
    settle(www);
    const std::string filler(largest, 'x');
    std::atomic<bool> failed{false};
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            if (!writePages(www, pages, filler, t, threads)) failed = true;
        });
    for (std::thread& worker : workers) worker.join();
    const double elapsed = seconds(Clock::now() - start);
    if (failed) return std::nullopt;
    return Timing{elapsed, processCpuSeconds() - cpuBefore};
}

// ---- measuring ---------------------------------------------------------------------

struct Figures {
    int n = 0;
    int files = 0;  // files the rebuild wrote: article pages, column pages, home page
    double bytesMb = 0;
    double fillSeconds = 0;
    double firstRebuild = 0;
    ChildRun quillmoor;  // medians, figure by figure
    std::optional<ChildRun> hugo;
    int hugoPages = 0;
    double ceilingOne = 0;        // seconds, one thread
    double ceilingAll = 0;        // seconds, every core
    double ceilingReplacing = 0;  // seconds, one thread, each file replacing one
};

ChildRun medianOf(const std::vector<ChildRun>& runs) {
    std::vector<double> wall, cpu, rss;
    for (const ChildRun& r : runs) {
        wall.push_back(r.wallSeconds);
        cpu.push_back(r.cpuSeconds);
        rss.push_back(r.peakRssMb);
    }
    ChildRun m;
    m.ok = true;
    m.exitStatus = 0;
    m.wallSeconds = median(wall);
    m.cpuSeconds = median(cpu);
    m.peakRssMb = median(rss);
    return m;
}

int filesBelow(const fs::path& folder, const std::string& extension) {
    int count = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == extension) ++count;
    return count;
}

// Measures n pages in a tree below options.dir, added to trees at once. Nothing is
// removed meanwhile (every run writes into a folder of its own): where the file system
// frees each file with a synchronous discard, removing 100,000 pages takes minutes,
// so that is left to the end, after the figures.
std::optional<Figures> measure(const Options& options, int n, bool hugo,
                               std::vector<fs::path>& trees) {
    Figures f;
    f.n = n;
    const Layout l = layoutOf(options.dir / ("rebuild-bench-" + std::to_string(n)));
    removeTree(l.root);
    trees.push_back(l.root);
    std::printf("== %d article pages (in %s)\n", n, l.root.c_str());
    std::fflush(stdout);
    const Clock::time_point fillStart = Clock::now();
    if (!prepareRunDir(l) || !fillDatabase(l, n)) {
        std::fprintf(stderr, "rebuild_bench: cannot lay out %s\n", l.root.c_str());
        return std::nullopt;
    }
    if (hugo && !prepareHugoSite(l, n)) {
        std::fprintf(stderr, "rebuild_bench: cannot lay out the Hugo site in %s\n", l.hugo.c_str());
        return std::nullopt;
    }
    f.fillSeconds = seconds(Clock::now() - fillStart);
    settle(l.root);

    // The first rebuild makes the pages; the timed ones replace them.
    const ChildRun first = rebuild(l);
    const std::vector<Page> pages = pagesIn(l.www);
    if (!first.ok || articlePages(pages) != n) {
        std::fprintf(stderr,
                     "rebuild_bench: the first rebuild exited with %d and left %d article pages "
                     "of %d (its log: %s)\n",
                     first.exitStatus, articlePages(pages), n, (l.root / "rebuild.log").c_str());
        return std::nullopt;
    }
    f.firstRebuild = first.wallSeconds;
    f.files = static_cast<int>(pages.size());
    std::uintmax_t bytes = 0;
    for (const Page& page : pages) bytes += page.size;
    f.bytesMb = static_cast<double>(bytes) / 1e6;
    std::printf("  corpus laid out in %.1f s; first rebuild %.2f s: %d files, %.1f MB\n",
                f.fillSeconds, f.firstRebuild, f.files, f.bytesMb);
    std::fflush(stdout);

    std::vector<ChildRun> rebuilds;
    for (int run = 1; run <= options.runs; ++run) {
        settle(l.root);
        const ChildRun r = rebuild(l);
        if (!r.ok || articlePages(pagesIn(l.www)) != n) {
            std::fprintf(stderr, "rebuild_bench: rebuild %d exited with %d (its log: %s)\n", run,
                         r.exitStatus, (l.root / "rebuild.log").c_str());
            return std::nullopt;
        }
        std::printf("  rebuild %d: wall %.2f s, cpu %.2f s, peak RSS %.1f MB\n", run, r.wallSeconds,
                    r.cpuSeconds, r.peakRssMb);
        std::fflush(stdout);
        rebuilds.push_back(r);
    }
    f.quillmoor = medianOf(rebuilds);

    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    struct Ceiling {
        unsigned threads;
        const char* folder;  // the one-thread runs write in a fresh folder, then over it
        double* figure;
        std::vector<double> runs;
        std::vector<double> cpu;
    };
    std::vector<Ceiling> ceilings = {{1, "one", &f.ceilingOne, {}, {}},
                                     {1, "one", &f.ceilingReplacing, {}, {}},
                                     {cores, "all", &f.ceilingAll, {}, {}}};
    for (int run = 1; run <= options.runs; ++run) {
        for (Ceiling& c : ceilings) {
            const fs::path folder =
                l.root / ("ceiling-" + std::to_string(run) + "-" + c.folder) / "www";
            const std::optional<Timing> s = ceilingTime(folder, pages, c.threads);
            if (!s) {
                std::fprintf(stderr, "rebuild_bench: cannot write pages in %s\n", folder.c_str());
                return std::nullopt;
            }
            c.runs.push_back(s->wallSeconds);
            c.cpu.push_back(s->cpuSeconds);
        }
    }
    for (Ceiling& c : ceilings) *c.figure = median(c.runs);
    std::printf(
        "  ceiling: %.2f s (cpu %.2f s) on one thread, %.2f s (cpu %.2f s) on %u threads, in a "
        "fresh folder; %.2f s (cpu %.2f s) on one thread replacing existing files\n",
        f.ceilingOne, median(ceilings[0].cpu), f.ceilingAll, median(ceilings[2].cpu), cores,
        f.ceilingReplacing, median(ceilings[1].cpu));
    std::fflush(stdout);

    if (hugo) {
        std::vector<ChildRun> builds;
        for (int run = 1; run <= options.runs; ++run) {
            // Every build writes into an output folder of its own, empty.
            const fs::path out = l.root / ("hugo-out-" + std::to_string(run));
            settle(l.root);
            const ChildRun r =
                runChild({"hugo", "--quiet", "-s", l.hugo.string(), "-d", out.string()},
                         l.root / "hugo.log");
            f.hugoPages = filesBelow(out / "posts", ".html");
            if (!r.ok || f.hugoPages != n) {
                std::fprintf(stderr,
                             "rebuild_bench: hugo exited with %d and wrote %d pages of %d (its "
                             "log: %s)\n",
                             r.exitStatus, f.hugoPages, n, (l.root / "hugo.log").c_str());
                return std::nullopt;
            }
            std::printf("  hugo %d: wall %.2f s, cpu %.2f s, peak RSS %.1f MB\n", run,
                        r.wallSeconds, r.cpuSeconds, r.peakRssMb);
            std::fflush(stdout);
            builds.push_back(r);
        }
        f.hugo = medianOf(builds);
    }
    return f;
}

std::string rate(double pages, double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", s > 0 ? pages / s : 0.0);
    return text;
}

void printTable(const std::vector<Figures>& all, unsigned cores) {
    std::printf(
        "\n| pages | program | wall s | CPU s | pages/CPU-s | pages/wall-s | peak RSS MB |\n"
        "|---|---|---|---|---|---|---|\n");
    for (const Figures& f : all) {
        const auto row = [&](const char* name, const ChildRun& r) {
            std::printf("| %d | %s | %.2f | %.2f | %s | %s | %.1f |\n", f.n, name, r.wallSeconds,
                        r.cpuSeconds, rate(f.n, r.cpuSeconds).c_str(),
                        rate(f.n, r.wallSeconds).c_str(), r.peakRssMb);
        };
        row("quillmoor rebuild", f.quillmoor);
        if (f.hugo) row("hugo", *f.hugo);
    }
    std::printf(
        "\n| pages | CPU ratio (goal >= 5x) | wall ratio (goal >= 1.5x) | ceiling pages/s, 1 "
        "thread | rebuild / ceiling (goal >= 50%%) | ceiling pages/s, %u threads | rebuild / "
        "that | ceiling pages/s, 1 thread replacing | rebuild / that |\n"
        "|---|---|---|---|---|---|---|---|---|\n",
        cores);
    for (const Figures& f : all) {
        std::string cpuRatio = "hugo not installed", wallRatio = cpuRatio;
        if (f.hugo) {
            char text[64];
            const double c = f.hugo->cpuSeconds / f.quillmoor.cpuSeconds;
            std::snprintf(text, sizeof text, "%.2fx %s", c, c >= 5 ? "met" : "NOT met");
            cpuRatio = text;
            const double w = f.hugo->wallSeconds / f.quillmoor.wallSeconds;
            std::snprintf(text, sizeof text, "%.2fx %s", w, w >= 1.5 ? "met" : "NOT met");
            wallRatio = text;
        }
        const double ofCeiling = 100.0 * f.ceilingOne / f.quillmoor.wallSeconds;
        std::printf("| %d | %s | %s | %s | %.1f%% %s | %s | %.1f%% | %s | %.1f%% |\n", f.n,
                    cpuRatio.c_str(), wallRatio.c_str(), rate(f.files, f.ceilingOne).c_str(),
                    ofCeiling, ofCeiling >= 50 ? "met" : "NOT met",
                    rate(f.files, f.ceilingAll).c_str(),
                    100.0 * f.ceilingAll / f.quillmoor.wallSeconds,
                    rate(f.files, f.ceilingReplacing).c_str(),
                    100.0 * f.ceilingReplacing / f.quillmoor.wallSeconds);
    }
    if (all.size() >= 2) {
        const Figures& small = all.front();
        const Figures& large = all.back();
        const double growth = large.quillmoor.peakRssMb / small.quillmoor.peakRssMb;
        std::printf(
            "\npeak RSS of the rebuild: %.1f MB at %d pages, %.1f MB at %d pages "
            "(x%.2f for x%.0f pages: %s)\n",
            small.quillmoor.peakRssMb, small.n, large.quillmoor.peakRssMb, large.n, growth,
            static_cast<double>(large.n) / small.n,
            growth <= 1.25 ? "does not grow with the page count" : "GROWS");
    }
}

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: rebuild_bench [--dir FOLDER] [--runs N] [--no-hugo] [PAGES ...]\n"
        "  PAGES         article pages of the site, one measurement each\n"
        "                (default: 10000 100000)\n"
        "  --dir FOLDER  where the sites are laid out (default: the system's temporary\n"
        "                folder); on the file system to measure\n"
        "  --runs N      timed runs of each figure; the median is shown (default: 3)\n"
        "  --no-hugo     leave Hugo out even when it is installed\n"
        "  --keep        leave each site, its pages and Hugo's last output in place\n",
        out);
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            options.dir = fs::absolute(argv[++i]);
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::atoi(argv[++i]);
            if (options.runs < 1) return std::nullopt;
        } else if (arg == "--no-hugo") {
            options.hugo = false;
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            char* end = nullptr;
            const long n = std::strtol(arg.c_str(), &end, 10);
            if (end == arg.c_str() || *end != '\0' || n < 1 || n > 10000000) return std::nullopt;
            options.counts.push_back(static_cast<int>(n));
        }
    }
    if (options.counts.empty()) options.counts = {10000, 100000};
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
    }
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    for (const fs::path& needed : {kProgram, kBuildDir / "数据库" / "pak" / "bak.mdb"}) {
        if (!fs::exists(needed)) {
            std::fprintf(stderr, "rebuild_bench: %s is missing (build the rebuild_bench target)\n",
                         needed.c_str());
            return 1;
        }
    }
    std::error_code ec;
    fs::create_directories(options->dir, ec);
    const bool hugo = options->hugo && onPath("hugo");
    std::printf("rebuild_bench: one custom site, in %s (%s), median of %d; %s\n",
                options->dir.c_str(), fileSystemOf(options->dir).c_str(), options->runs,
                loadAverage().c_str());
    if (!hugo) std::printf(options->hugo ? "hugo not installed\n" : "hugo left out\n");
    std::fflush(stdout);
    std::vector<Figures> all;
    std::vector<fs::path> trees;
    for (const int n : options->counts) {
        const std::optional<Figures> figures = measure(*options, n, hugo, trees);
        if (!figures) return 1;  // what it wrote stays for a look
        all.push_back(*figures);
    }
    printTable(all, std::max(1U, std::thread::hardware_concurrency()));
    std::printf("%s\n", loadAverage().c_str());
    std::fflush(stdout);
    if (!options->keep) {
        for (const fs::path& tree : trees) {
            std::printf("removing %s\n", tree.c_str());
            std::fflush(stdout);
            const Clock::time_point start = Clock::now();
            removeTree(tree);
            std::printf("  removed in %.1f s\n", seconds(Clock::now() - start));
        }
    }
    return 0;
}
