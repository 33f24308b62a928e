/*
 * Builds the RSS 2.0 document as one string: the channel's title, link, description and self link,
 * then one item per FeedItem in the order given, with each value inserted as given.
 */
#include "engine/site_index/feed_text.h"

namespace qm {

std::string feedText(const FeedChannel& channel, const std::vector<FeedItem>& items) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n";
    out += "<title>" + channel.title + "</title>\n";
    out += "<link>" + channel.link + "</link>\n";
    out += "<description>" + channel.description + "</description>\n";
    // This self entry uses the atom namespace declared on the rss element above.
    out += "<atom:link href=\"" + channel.self + "\" rel=\"self\" type=\"application/rss+xml\"/>\n";
    for (const FeedItem& item : items) {
        out += "<item><title>" + item.title + "</title><link>" + item.link +
               "</link><guid isPermaLink=\"true\">" + item.link + "</guid>";
        if (!item.pubDate.empty()) out += "<pubDate>" + item.pubDate + "</pubDate>";
        out += "</item>\n";
    }
    out += "</channel>\n</rss>\n";
    return out;
}

}  // namespace qm
