// Feeds arbitrary bytes to the feed reader and to the sources-file reader. A document
// that is no feed gives no item; an item's title is one line without control
// characters or white space at either end; a source's address is a web address and
// the unrecognised line numbers rise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collect/article_sources.h"
#include "collect/feeds/feed_parser.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool isOneTrimmedLine(const std::string& title) {
    if (!title.empty() && (title.front() == ' ' || title.back() == ' ')) return false;
    for (const char c : title) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

bool isWebAddress(const std::string& address) {
    std::string lower = address.substr(0, 8);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return (lower.rfind("http://", 0) == 0 && address.size() > 7) ||
           (lower.rfind("https://", 0) == 0 && address.size() > 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    const qm::ParsedFeed feed = qm::parseFeed(in);
    if (!feed.valid) check(feed.entries.empty());
    for (const qm::FeedEntry& item : feed.entries) {
        check(isOneTrimmedLine(item.title));
        check(isOneTrimmedLine(item.link));
    }

    const qm::SourceList list = qm::parseSourceList(in);
    for (const qm::ArticleSource& source : list.sources) check(isWebAddress(source.address));
    for (std::size_t i = 1; i < list.unrecognisedLines.size(); ++i)
        check(list.unrecognisedLines[i - 1] < list.unrecognisedLines[i]);
    return 0;
}
