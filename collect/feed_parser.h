// Feed parsing: the items of an RSS 2.0 or Atom 1.0 document, read with libxml2.
//
// parseFeed takes a feed's bytes as served, in the encoding its XML declaration names
// (UTF-8, GB2312, GBK, GB18030, or any other the C library converts; GB2312 and GBK are
// read as GB18030, which holds both, since servers often declare GB2312 for GBK text),
// and gives its items in document order: the title as plain text on one line (runs of
// white space and control characters made one space, trimmed), the address the item
// links to (the same way), and the body as HTML: content:encoded, else Atom content,
// else description or summary, line breaks read as XML defines them. Texts come out as
// GBK; a character GBK cannot encode is "?" in title and link and a numeric character
// reference in the body, so a page still shows it. The body is not cleaned or held to
// any length here.
//
// Hostile documents: nothing is ever fetched (no external DTD, entity or inclusion is
// read, the network is off) and entities declared by the document are expanded only
// within a small budget; a document whose entities would grow past it (billion laughs)
// is no feed. A document that is not well-formed XML, is neither RSS 2.0 (an <rss>
// root with a channel) nor Atom 1.0 (a <feed> root in the Atom namespace), or is larger
// than kMaxFeedBytes is no feed.
//
// Pure; any thread. libxml2's error output is silenced on the calling thread while it
// parses.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/text_kit.h"

namespace qm {

// The largest feed read: no feed comes near it, and a hostile one must not exhaust
// memory. The same as the HTTP client's body limit.
inline constexpr std::size_t kMaxFeedBytes = 64u * 1024 * 1024;

struct FeedItem {
    Text title;  // GBK plain text
    Text link;   // GBK; empty when the item names none
    Text body;   // GBK HTML, as the feed gives it

    bool operator==(const FeedItem&) const = default;
};

struct ParsedFeed {
    bool valid = false;  // false: not a feed (items then empty)
    std::vector<FeedItem> items;
};

ParsedFeed parseFeed(std::string_view bytes);

}  // namespace qm
