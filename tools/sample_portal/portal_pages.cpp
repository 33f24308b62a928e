/*
 * Builds every response of the sample portal from the layout and a page or article number alone,
 * with no state kept between calls. A seeded word generator turns an article number into its
 * headline and into a list of body pieces, each marked kept or removed. That one list yields the
 * served page, the stored body (kept pieces only) and the feed body (all pieces). List, article
 * and 404 pages are assembled in GBK, while the RSS and Atom feeds convert back to UTF-8 and
 * escape for XML. respond maps a request path to one of these builders, and pageCount sets the
 * page, article and feed limits they share.
 */
#include "portal_pages.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/gbk_codec.h"

namespace qm::portal {
namespace {

// Word tables in UTF-8, turned into GBK once. Some words hold characters whose GBK
// trail byte looks like ASCII ("\" in 淺, "|" in 東, "@" in 園, "S" in 維, "s" in 縮).
constexpr std::array<std::string_view, 12> kCities = {
    "北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "西安", "南京", "重庆", "天津", "東園"};
constexpr std::array<std::string_view, 10> kTopics = {
    "科技创新", "交通建设", "教育改革", "医疗服务", "文化旅游",
    "农业生产", "环境保护", "金融市场", "體育維修", "社区治理"};
constexpr std::array<std::string_view, 6> kEvents = {"取得新进展", "迎来新机遇",   "发布新举措",
                                                     "召开座谈会", "启动试点工作", "公布年度数据"};
constexpr std::array<std::string_view, 6> kOpenings = {
    "记者从有关部门获悉", "据了解", "业内人士表示", "相关负责人介绍", "数据显示", "专家认为"};
constexpr std::array<std::string_view, 7> kMiddles = {"今年以来该领域整体运行平稳",
                                                      "多项措施已经落地见效",
                                                      "市民对此反响积极",
                                                      "相关工作正在有序推进",
                                                      "下一步将继续加大投入力度",
                                                      "各方合作不断深化",
                                                      "東園路淺灘一带的維修工程已縮短工期"};
constexpr std::array<std::string_view, 4> kEndings = {
    "预计全年目标能够顺利完成。", "未来发展空间依然广阔。", "群众获得感持续增强。",
    "有关情况将及时向社会公布。"};

// Every word is converted from UTF-8 on each call, so a result depends only on the table entry.
Text gbk(std::string_view utf8) {
    return utf8_to_gbk(utf8);
}

// A small deterministic generator: the same article number always gives the same
// words.
class Words {
  public:
    // Each seed gives its own stream of state values. Titles seed with n and bodies with n * 7 +
    // 3, so a headline and its body draw different words.
    explicit Words(int seed) : state_(static_cast<std::uint32_t>(seed) * 2654435761u + 1u) {}
    template <std::size_t N>
    Text pick(const std::array<std::string_view, N>& table) {
        // One linear congruential step per pick. The index comes from the high bits and is reduced
        // modulo the table size, so it always lies in 0 .. N-1.
        state_ = state_ * 1103515245u + 12345u;
        return gbk(table[(state_ >> 16) % N]);
    }

  private:
    std::uint32_t state_;
};

// n = 3, 6, 9 … use the media layout. Its page has no script inside the body pieces and closes the
// body with a media script instead.
bool isMediaLayout(int n) {
    return n % 3 == 0;
}
// With the default layout, n = 17, 34, 51 … get a short headline. n = 221 is both a short-title
// and a short-body reject.
bool hasShortTitle(const PortalLayout& layout, int n) {
    return layout.rejects && n % 17 == 0;
}
bool hasShortBody(const PortalLayout& layout, int n) {
    return layout.rejects && n % 13 == 0;
}

// Five picks in a fixed order (opening, city, topic, middle, ending), so the same generator state
// always yields the same sentence.
Text sentence(Words& words) {
    return words.pick(kOpenings) + gbk("，") + words.pick(kCities) + words.pick(kTopics) +
           words.pick(kMiddles) + gbk("，") + words.pick(kEndings);
}

// One stretch of an article body: kept by the collector, or removed by its cleaning.
struct Piece {
    Text text;
    bool kept;
};

// Piece order matters. Concatenating every piece gives the served body, and concatenating only the
// kept ones gives the stored body.
std::vector<Piece> bodyPieces(const PortalLayout& layout, int n) {
    Words words(n * 7 + 3);
    std::vector<Piece> pieces;
    pieces.push_back({"\r\n<p>", true});
    pieces.push_back({"<span class=\"source\">" + gbk("来源：样例通讯社") + "</span>", false});
    // Short body: the only kept text is one brief sentence. The style block with 400 spaces keeps
    // the raw body long while the cleaned body stays short.
    if (hasShortBody(layout, n)) {
        pieces.push_back({gbk("简讯。") + "</p>\r\n", true});
        pieces.push_back({"<style type=\"text/css\">\r\n.note { color: #333; }\r\n" +
                              Text(400, ' ') + "\r\n</style>",
                          false});
        return pieces;
    }
    // A normal body draws five sentences from one generator. Adding, removing or reordering a
    // sentence call changes every later sentence of that article.
    pieces.push_back({sentence(words) + "</p>\r\n<p>" + sentence(words), true});
    pieces.push_back({"<strong>" + gbk("重点提示") + "</strong>", false});
    pieces.push_back({sentence(words) + "</p>\r\n", true});
    if (!isMediaLayout(n)) {
        // The media layout's body ends at its first script tag.
        pieces.push_back({"<script type=\"text/javascript\">\r\nvar shown = " + to_text(n) +
                              ";\r\nfunction note() { return shown; }\r\n</script>",
                          false});
    }
    // Upper-case tag name, so removing style blocks has to match either case.
    pieces.push_back({"<STYLE>P.lead { font-weight: bold; }</STYLE>", false});
    pieces.push_back({"<p>" + sentence(words) + sentence(words) + "</p>\r\n", true});
    return pieces;
}

// Served for every unknown path and every out-of-range page or article number.
const Text kNotFoundPage = "<html><head><title>404</title></head><body>" +
                           utf8_to_gbk("页面不存在") + "</body></html>\r\n";

// At most 9 digits, so the value stays below 1000000000 and cannot overflow an int. Signs, spaces
// and an empty string are rejected.
bool parseNumber(std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 9) return false;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// The number between prefix and suffix of path, when path has that shape.
bool numberIn(std::string_view path, std::string_view prefix, std::string_view suffix, int& out) {
    // Requires at least one character between prefix and suffix. For example, "/a/12.shtml" with
    // "/a/" and ".shtml" leaves "12".
    if (path.size() <= prefix.size() + suffix.size()) return false;
    if (path.substr(0, prefix.size()) != prefix) return false;
    if (path.substr(path.size() - suffix.size()) != suffix) return false;
    return parseNumber(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()),
                       out);
}

// A fixed timestamp, so both feeds are byte-identical on every run.
const Text kFeedUpdated = "2024-01-01T00:00:00Z";

// Works byte by byte. UTF-8 continuation bytes are all 0x80 or above and never match these ASCII
// characters. The quote is escaped because the result also goes into double-quoted href
// attributes.
Text xmlEscaped(const Text& text) {
    Text escaped;
    for (const char c : text) {
        if (c == '&') {
            escaped += "&amp;";
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else if (c == '"') {
            escaped += "&quot;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// CDATA holds anything but its own end marker.
Text cdataSafe(const Text& text) {
    Text safe;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find("]]>", at);
        if (end == Text::npos) return safe + text.substr(at);
        // Splits the marker across two CDATA sections. For example, "a]]>b" becomes
        // "a]]]]><![CDATA[>b", which a reader joins back into "a]]>b".
        safe += text.substr(at, end - at) + "]]]]><![CDATA[>";
        at = end + 3;
    }
}

// UTF-8, as the feeds are written.
Text utf8Title() {
    // Returned as UTF-8 without GBK conversion, because only the feeds use it.
    return "样例门户";
}

// The whole body of article n (everything the collector cleans away included), in
// UTF-8 for the feeds.
Text feedBody(const PortalLayout& layout, int n) {
    Text body;
    for (const Piece& piece : bodyPieces(layout, n)) body += piece.text;
    return gbk_to_utf8(body);
}

}  // namespace

// Ceiling of articles / perPage, plus one extra page. Defaults: (400 + 19) / 20 + 1 = 21 pages.
// With no articles there is still 1 page.
int pageCount(const PortalLayout& layout) {
    const int perPage = layout.perPage < 1 ? 1 : layout.perPage;
    const int articles = layout.articles < 0 ? 0 : layout.articles;
    return (articles + perPage - 1) / perPage + 1;
}

int lastArticle(const PortalLayout& layout) {
    // Equals pageCount * perPage: 21 * 20 = 420 by default, the last article of the extra newest
    // page.
    return (pageCount(layout) - 1) * layout.perPage + layout.perPage;
}

std::vector<int> articlesOnPage(const PortalLayout& layout, int n) {
    std::vector<int> numbers;
    if (n < 1 || n > pageCount(layout)) return numbers;
    const int first = (n - 1) * layout.perPage + 1;
    int last = n * layout.perPage;
    // Only the pages before the newest are clamped to layout.articles. With 390 articles, page 20
    // lists 390 .. 381 and page 21 still lists 420 .. 401.
    if (n < pageCount(layout) && last > layout.articles) last = layout.articles;
    for (int id = last; id >= first; --id) numbers.push_back(id);  // newest first
    return numbers;
}

Text articlePath(int n) {
    return "/a/" + to_text(n) + ".shtml";
}
Text articleAddress(const Text& base, int n) {
    return base + articlePath(n);
}

Text pageTitle(const PortalLayout& layout, int n) {
    // GBK stores these two characters in 4 bytes, so with up to 7 digits the title stays under 20
    // bytes.
    if (hasShortTitle(layout, n)) return gbk("快讯") + to_text(n);
    Words words(n);
    // Even n gets a full-width colon and odd n an ASCII one, so storedTitle must remove both
    // forms.
    const Text colon = n % 2 == 0 ? gbk("：") : Text(":");
    return words.pick(kCities) + words.pick(kTopics) + colon + gbk("第") + to_text(n) + gbk("期") +
           words.pick(kEvents);
}

Text storedTitle(const PortalLayout& layout, int n) {
    Text title = pageTitle(layout, n);
    const Text fullWidthColon = gbk("：");
    // Each search restarts at the beginning of the string, so every occurrence is erased, not just
    // the first.
    for (std::size_t at; (at = title.find(fullWidthColon)) != Text::npos;) {
        title.erase(at, fullWidthColon.size());
    }
    for (std::size_t at; (at = title.find(':')) != Text::npos;) title.erase(at, 1);
    return title;
}

bool isStorable(const PortalLayout& layout, int n) {
    // Article 0 and negative numbers are never storable, even with rejects switched off.
    return n >= 1 && !hasShortTitle(layout, n) && !hasShortBody(layout, n);
}

Text storedBody(const PortalLayout& layout, int n) {
    Text body;
    for (const Piece& piece : bodyPieces(layout, n)) {
        if (piece.kept) body += piece.text;
    }
    return body;
}

Text articlePage(const PortalLayout& layout, int n) {
    if (n < 1) return {};
    Text page = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gbk\">\r\n<title>" +
                pageTitle(layout, n) + gbk("-搜狐新闻") + "</title>\r\n</head>\r\n<body>\r\n" +
                "<div class=\"nav\"><a href=\"/news_flash.shtml\">" + gbk("滚动新闻") +
                "</a></div>\r\n<div class=\"article\">\r\n<div itemprop=\"articleBody\">";
    // The full body, including the pieces the collector removes.
    for (const Piece& piece : bodyPieces(layout, n)) page += piece.text;
    if (isMediaLayout(n)) {
        // Tag case alternates with parity: n = 6 gives "<SCRIPT", n = 3 gives "<script".
        const Text tag = n % 2 == 0 ? "<SCRIPT" : "<script";
        page += tag + " type=\"text/javascript\">media_span_url('http://127.0.0.1/v/" + to_text(n) +
                ".mp4');</script>\r\n</div>\r\n";
        // In the media layout the comment falls after the article body's closing div. In the other
        // layout it falls inside it.
        page += gbk("<!-- seo标签描述 -->") + "\r\n";
    } else {
        page += gbk("<!-- seo标签描述 -->") + "\r\n</div>\r\n";
    }
    page +=
        "<div class=\"footer\">" + gbk("版权所有 样例门户") + "</div>\r\n</body>\r\n</html>\r\n";
    return page;
}

Text listPage(const PortalLayout& layout, const Text& base, int n) {
    if (n < 1 || n > pageCount(layout)) return {};
    // maxPage and currentPage are written into an inline script in the head of every list page.
    Text page =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gbk\">\r\n<title>" +
        gbk("滚动新闻-搜狐") +
        "</title>\r\n<script type=\"text/javascript\">var maxPage = " + to_text(pageCount(layout)) +
        ";var currentPage = " + to_text(n) +
        ";</script>\r\n</head>\r\n<body>\r\n<div class=\"list\">\r\n";
    for (const int id : articlesOnPage(layout, n)) {
        // Links are absolute, built from base, and the newest article comes first.
        page += "<div class='scroll_news'><a href='" + articleAddress(base, id) +
                "' class='news' target=_blank>" + pageTitle(layout, id) + "</a></div>\r\n";
    }
    page += "</div>\r\n</body>\r\n</html>\r\n";
    return page;
}

Text firstListPage(const PortalLayout& layout, const Text& base) {
    // The first list page is the newest one, page maxPage.
    return listPage(layout, base, pageCount(layout));
}

std::vector<int> feedArticles(const PortalLayout& layout) {
    // Defaults: articles 420 down to 401. No list page below the newest lists them.
    return articlesOnPage(layout, pageCount(layout));
}

Text feedTitle(const PortalLayout& layout, int n) {
    return pageTitle(layout, n);
}

Text feedStoredBody(const PortalLayout& layout, int n) {
    Text body = storedBody(layout, n);
    // Erases only the CR of each CR LF pair, so every line break is left as a single LF.
    for (std::size_t at; (at = body.find("\r\n")) != Text::npos;) body.erase(at, 1);
    return body;
}

Text rssFeed(const PortalLayout& layout, const Text& base) {
    Text feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\r\n"
        "<channel>\r\n<title>" +
        utf8Title() + "</title>\r\n<link>" + xmlEscaped(base) + "/</link>\r\n<description>" +
        Text("滚动新闻") + "</description>\r\n";
    for (const int n : feedArticles(layout)) {
        const Text address = xmlEscaped(articleAddress(base, n));
        // Titles go from GBK back to UTF-8 before escaping. Bodies go into CDATA unescaped, with
        // only the end marker split.
        feed += "<item>\r\n<title>" + xmlEscaped(gbk_to_utf8(pageTitle(layout, n))) +
                "</title>\r\n<link>" + address + "</link>\r\n<guid>" + address +
                "</guid>\r\n<description>" + "摘要：" + to_text(n) +
                "</description>\r\n<content:encoded><![CDATA[" + cdataSafe(feedBody(layout, n)) +
                "]]></content:encoded>\r\n</item>\r\n";
    }
    return feed + "</channel>\r\n</rss>\r\n";
}

Text atomFeed(const PortalLayout& layout, const Text& base) {
    Text feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\r\n<title>" +
        utf8Title() + "</title>\r\n<id>" + xmlEscaped(base) + "/</id>\r\n<updated>" + kFeedUpdated +
        "</updated>\r\n<link rel=\"self\" href=\"" + xmlEscaped(base) + "/atom.xml\"/>\r\n";
    for (const int n : feedArticles(layout)) {
        const Text address = xmlEscaped(articleAddress(base, n));
        // Atom carries the same body as escaped HTML instead of CDATA.
        feed += "<entry>\r\n<title>" + xmlEscaped(gbk_to_utf8(pageTitle(layout, n))) +
                "</title>\r\n<link rel=\"alternate\" href=\"" + address + "\"/>\r\n<id>" + address +
                "</id>\r\n<updated>" + kFeedUpdated + "</updated>\r\n<summary>" + "摘要：" +
                to_text(n) + "</summary>\r\n<content type=\"html\">" +
                xmlEscaped(feedBody(layout, n)) + "</content>\r\n</entry>\r\n";
    }
    return feed + "</feed>\r\n";
}

PortalResponse respond(const PortalLayout& layout, const Text& base, const std::string& path) {
    int n = 0;
    // Exact paths are tested first. List and article pages keep the default GBK content type, and
    // the feeds override it with UTF-8.
    if (path == "/news_flash.shtml") return {200, firstListPage(layout, base)};
    if (path == "/rss.xml") {
        return {200, rssFeed(layout, base), "application/rss+xml; charset=utf-8"};
    }
    if (path == "/atom.xml") {
        return {200, atomFeed(layout, base), "application/atom+xml; charset=utf-8"};
    }
    if (numberIn(path, "/news_flash_", ".shtml", n)) {
        Text page = listPage(layout, base, n);
        if (!page.empty()) return {200, std::move(page)};
    } else if (numberIn(path, "/a/", ".shtml", n) && n <= lastArticle(layout)) {
        Text page = articlePage(layout, n);
        if (!page.empty()) return {200, std::move(page)};
    }
    return {404, kNotFoundPage};
}

}  // namespace qm::portal
