// The text of a site's feed.xml: RSS 2.0 in UTF-8, the site's title, address and
// description, and one item per article (title, link, guid, pubDate).
//
// Every value passed in is already escaped for XML (engine/site_index/xml_text.h);
// this only lays out the document. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

#include "engine/layout/site_layout.h"
#include "foundation/text_kit.h"

namespace qm {

// The file's name, kFeedFile: engine/layout/site_layout.h.
// Articles in the feed, newest first.
inline constexpr int kFeedArticles = 20;

struct FeedChannel {
    std::string title;
    std::string link;         // the home page's address
    std::string description;  // the site title when the site has none
    std::string self;         // the feed's own address
};

struct FeedItem {
    std::string title;
    std::string link;     // also the item's guid
    std::string pubDate;  // RFC 822, or empty to leave it out
};

std::string feedText(const FeedChannel& channel, const std::vector<FeedItem>& items);

}  // namespace qm
