// The layout of a site folder <install folder>/<domain>: the one place its folder and
// file names, the pages' addresses and the article-id rule are spelled, built and read
// back.
//
//   <install folder>/<domain>/            the site folder; address "/"
//     index.html                          the home page; address "/"
//     list/<n>.html                       column n's page (n from 1); "/list/<n>.html"
//     html/<article id>.html              an article's page; "/html/<article id>.html"
//     images/                             the template set's pictures
//     sitemap.xml, sitemap-<n>.xml        the sitemap and its parts (n from 1)
//     feed.xml, robots.txt                the feed and the robots file
//
// An article id names a page only when it is ASCII digits (isPageId): the ids come
// from the site database, which anyone with the file can edit, and a page file name
// must stay inside html/. The builders join what they are given (the pass checks the
// id first); the parsers accept only what the builders give for a usable id or number.
//
// Files written whole leave a temporary file beside them while they are written (the
// name format of foundation/safe_files.h); siteWriteFolders names the folders where a
// crash may leave one. Paths are GBK texts; addresses are ASCII texts relative to the
// site's address "http://<host>". Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text_kit.h"

namespace qm {

// ---- names in a site folder ---------------------------------------------------------

inline const Text kArticleFolderName = "html";
inline const Text kColumnFolderName = "list";
inline const Text kImageFolderName = "images";
inline const Text kHomePageFile = "index.html";
inline const Text kSitemapFile = "sitemap.xml";
inline const Text kFeedFile = "feed.xml";
inline const Text kRobotsFile = "robots.txt";

// Whether id is an article id the pass names a page by: ASCII digits only.
bool isPageId(std::string_view id);

// sitemap-<n>.xml
Text sitemapPartName(std::size_t n);
// <article id>.html, the page's name in html/.
Text articlePageFileName(std::string_view articleId);
// The article id of a name in html/ ("<id>.html" with a usable id); nothing for any
// other name.
std::optional<std::string_view> articleIdOfPageFile(std::string_view fileName);

// ---- paths -------------------------------------------------------------------------------

// <install folder>/<domain>
Text siteFolder(const Text& installFolder, const Text& domain);
// <install folder>/<domain>/html
Text articlePageFolder(const Text& installFolder, const Text& domain);
// <install folder>/<domain>/list
Text columnPageFolder(const Text& installFolder, const Text& domain);
// <install folder>/<domain>/images
Text imageFolder(const Text& installFolder, const Text& domain);
// <install folder>/<domain>/html/<article id>.html
Text articlePagePath(const Text& installFolder, const Text& domain, const Text& articleId);
// <install folder>/<domain>/list/<column>.html
Text columnPagePath(const Text& installFolder, const Text& domain, int column);
// <install folder>/<domain>/index.html
Text homePagePath(const Text& installFolder, const Text& domain);
// The folders of a site folder that pages and index files are written into, where a
// writer that did not finish leaves its temporary file: the site folder, html/, list/.
TextList siteWriteFolders(const Text& installFolder, const Text& domain);

// The pages as the run log names them, from the install folder on:
// <domain>/html/<article id>.html and <domain>/list/<column>.html.
Text articlePageLogName(const Text& domain, const Text& articleId);
Text columnPageLogName(const Text& domain, int column);

// ---- addresses ---------------------------------------------------------------------------

// "/"
std::string homePageAddress();
// "/html/<article id>.html"
std::string articlePageAddress(std::string_view articleId);
// The same appended to out, for a loop that reuses one buffer.
void appendArticlePageAddress(std::string& out, std::string_view articleId);
// "/list/<column>.html"
std::string columnPageAddress(int column);
// "/sitemap.xml", "/feed.xml"
std::string sitemapAddress();
std::string feedAddress();

// What an address of a site names.
struct SitePage {
    enum class Kind { Home, Column, Article, Sitemap, Feed };
    Kind kind = Kind::Home;
    int column = 0;         // Column: from 1
    std::string articleId;  // Article: a usable id

    bool operator==(const SitePage&) const = default;
};

// The address of page: the builders above, by kind.
std::string sitePageAddress(const SitePage& page);
// The page an address names, when it is one the builders give for a usable id or a
// column from 1 (the number written without a leading zero); nothing for any other.
std::optional<SitePage> parseSitePageAddress(std::string_view address);

}  // namespace qm
