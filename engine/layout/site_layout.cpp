/*
 * Builds the site folder's paths, the run log's page names and the pages' addresses from the names
 * declared beside it, and reads addresses back into a SitePage. Every path goes through
 * siteFolder, and every address through kAddressRoot and the same folder names, so renaming one
 * folder reaches paths, log names and addresses alike. The log names are the paths built with an
 * empty install folder. parseSitePageAddress compares against the very builders it mirrors and
 * keeps no state.
 */
#include "engine/layout/site_layout.h"

#include <climits>

namespace qm {
namespace {

constexpr std::string_view kPageSuffix = ".html";
constexpr std::string_view kSitemapPartPrefix = "sitemap-";
constexpr std::string_view kSitemapPartSuffix = ".xml";
// Addresses are paths from the site's root, whatever the file system's separator is.
constexpr std::string_view kAddressRoot = "/";

// <stem>.html: an article's page or a column's.
Text pageFileName(std::string_view stem) {
    Text name(stem);
    name.append(kPageSuffix);
    return name;
}

// For "list" this gives "/list/", the prefix a column address starts with and the one
// parseSitePageAddress strips.
std::string folderAddress(const Text& folder) {
    std::string address(kAddressRoot);
    address.append(folder).append(kAddressRoot);
    return address;
}

// The number written in digits without a leading zero, from 1 to INT_MAX; nothing for
// any other text.
std::optional<int> positiveNumber(std::string_view digits) {
    // INT_MAX has ten digits, so longer text is refused before the loop and at most 9999999999 is
    // summed, which fits a long long; "2147483648" passes the length check and is refused below.
    // "0" and "07" are refused by the leading zero.
    if (!isPageId(digits) || digits[0] == '0' || digits.size() > 10) return std::nullopt;
    long long n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    if (n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

// What is between prefix and suffix when text is prefix + something + suffix.
std::optional<std::string_view> between(std::string_view text, std::string_view prefix,
                                        std::string_view suffix) {
    // The length check keeps the middle's size from going below zero when prefix and suffix would
    // overlap in a short text; an empty middle is still returned, e.g. ".html" with an empty
    // prefix.
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix))
        return std::nullopt;
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

}  // namespace

bool isPageId(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

Text sitemapPartName(std::size_t n) {
    Text name(kSitemapPartPrefix);
    name.append(std::to_string(n)).append(kSitemapPartSuffix);
    return name;
}

Text articlePageFileName(std::string_view articleId) {
    return pageFileName(articleId);
}

std::optional<std::string_view> articleIdOfPageFile(std::string_view fileName) {
    // With an empty prefix only the ".html" ending is taken off; ".html" alone gives an empty id,
    // which isPageId refuses.
    const std::optional<std::string_view> id = between(fileName, "", kPageSuffix);
    if (!id || !isPageId(*id)) return std::nullopt;
    return id;
}

Text siteFolder(const Text& installFolder, const Text& domain) {
    return join_path(installFolder, domain);
}

Text articlePageFolder(const Text& installFolder, const Text& domain) {
    return join_path(siteFolder(installFolder, domain), kArticleFolderName);
}

Text columnPageFolder(const Text& installFolder, const Text& domain) {
    return join_path(siteFolder(installFolder, domain), kColumnFolderName);
}

Text imageFolder(const Text& installFolder, const Text& domain) {
    return join_path(siteFolder(installFolder, domain), kImageFolderName);
}

Text articlePagePath(const Text& installFolder, const Text& domain, const Text& articleId) {
    return join_path(articlePageFolder(installFolder, domain), articlePageFileName(articleId));
}

Text columnPagePath(const Text& installFolder, const Text& domain, int column) {
    return join_path(columnPageFolder(installFolder, domain), pageFileName(to_text(column)));
}

Text homePagePath(const Text& installFolder, const Text& domain) {
    return join_path(siteFolder(installFolder, domain), kHomePageFile);
}

TextList siteWriteFolders(const Text& installFolder, const Text& domain) {
    return {siteFolder(installFolder, domain), articlePageFolder(installFolder, domain),
            columnPageFolder(installFolder, domain)};
}

Text articlePageLogName(const Text& domain, const Text& articleId) {
    // Built with an empty install folder, so the name starts at the domain as the log shows it.
    return articlePagePath(Text(), domain, articleId);
}

Text columnPageLogName(const Text& domain, int column) {
    return columnPagePath(Text(), domain, column);
}

std::string homePageAddress() {
    return std::string(kAddressRoot);
}

// Appends in place, so a caller building many addresses can reuse one string's storage.
void appendArticlePageAddress(std::string& out, std::string_view articleId) {
    out.append(kAddressRoot).append(kArticleFolderName).append(kAddressRoot);
    out.append(articleId).append(kPageSuffix);
}

std::string articlePageAddress(std::string_view articleId) {
    std::string address;
    appendArticlePageAddress(address, articleId);
    return address;
}

std::string columnPageAddress(int column) {
    return folderAddress(kColumnFolderName) + pageFileName(to_text(column));
}

std::string sitemapAddress() {
    return std::string(kAddressRoot) + kSitemapFile;
}

std::string feedAddress() {
    return std::string(kAddressRoot) + kFeedFile;
}

std::string sitePageAddress(const SitePage& page) {
    switch (page.kind) {
        case SitePage::Kind::Column:
            return columnPageAddress(page.column);
        case SitePage::Kind::Article:
            return articlePageAddress(page.articleId);
        case SitePage::Kind::Sitemap:
            return sitemapAddress();
        case SitePage::Kind::Feed:
            return feedAddress();
        case SitePage::Kind::Home:
            // Home leaves the switch and takes the final return, which also answers a kind outside
            // the enum.
            break;
    }
    return homePageAddress();
}

std::optional<SitePage> parseSitePageAddress(std::string_view address) {
    SitePage page;
    // A default SitePage is Home, so the exact match needs no field set.
    if (address == homePageAddress()) return page;
    if (address == sitemapAddress()) {
        page.kind = SitePage::Kind::Sitemap;
        return page;
    }
    if (address == feedAddress()) {
        page.kind = SitePage::Kind::Feed;
        return page;
    }
    // "/list/12.html" yields "12" and column 12; "/list/012.html" and "/list/0.html" give nothing
    // rather than falling through to the article test.
    if (const auto n = between(address, folderAddress(kColumnFolderName), kPageSuffix)) {
        const std::optional<int> column = positiveNumber(*n);
        if (!column) return std::nullopt;
        page.kind = SitePage::Kind::Column;
        page.column = *column;
        return page;
    }
    if (const auto id = between(address, folderAddress(kArticleFolderName), kPageSuffix)) {
        // Unlike columns, article ids keep leading zeros: "/html/007.html" gives id "007", which
        // articlePageAddress turns back into the same address.
        if (!isPageId(*id)) return std::nullopt;
        page.kind = SitePage::Kind::Article;
        page.articleId = std::string(*id);
        return page;
    }
    return std::nullopt;
}

}  // namespace qm
