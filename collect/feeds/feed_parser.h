// Feed parsing: the entries of an RSS or Atom document, read with libxml2.
//
// Formats: RSS 0.90, 0.91, 0.92, 2.0 and 1.0 (RDF), Atom 0.3 and 1.0, also when the
// feed's root stands inside another element (a feed wrapped in an XHTML page).
//
// parseFeed takes a feed's bytes as served. White space and a UTF-8 byte-order mark
// before the XML declaration are passed over. The encoding is the one the XML
// declaration names (UTF-8, GB2312, GBK, GB18030, or any other the C library
// converts; GB2312 and GBK are read as GB18030, which holds both, since servers often
// declare GB2312 for GBK text); a document that declares none is read in the charset
// of its HTTP Content-Type when the origin gives one, else as UTF-8. Named HTML
// characters (&eacute;) are read where the document's DOCTYPE names an outside DTD,
// or it is RSS 0.91 (whose DTD declares them).
//
// Entries come in document order: the title as plain text on one line (runs of white
// space and control characters made one space, trimmed; dc:title or media:title when
// the entry has no title), the address the entry links to (its link; else a permalink
// guid, an rdf:about or an Atom id that is a web address; relative ones resolved
// against xml:base and the feed's address; empty unless http:// or https://), and the
// body as safe HTML (content:encoded, else content, description, summary,
// dc:description or itunes:summary; namespaced XHTML written with plain element names;
// then through sanitizeFeedHtml, collect/feeds/html_sanitizer.h, with relative addresses
// resolved against the entry's link, else the xml:base in effect, else the feed's
// address, when feedEntryBody is asked for it). Title and link come out as GBK, a
// character GBK cannot encode as "?"; the body as a numeric character reference, so a
// page still shows it.
//
// Hostile documents: nothing is ever fetched (no external DTD, entity or inclusion is
// read, the network is off) and entities declared by the document are expanded only
// within a small budget; a document whose entities would grow past it (billion laughs)
// is no feed. A document that is not well-formed XML, has no feed root, or is larger
// than kMaxFeedBytes is no feed.
//
// Pure; any thread. libxml2's error output is silenced on the calling thread while it
// parses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_kit.h"

namespace qm {

// The largest feed read: no feed comes near it, and a hostile one must not exhaust
// memory. The same as the HTTP client's body limit.
inline constexpr std::size_t kMaxFeedBytes = 64u * 1024 * 1024;

// One entry of a feed. Its body is kept as the feed gives it, together with the address
// it resolves against, and made safe only when it is asked for (feedEntryBody): a pass
// that takes 20 entries of a feed of 1,000 sanitises 20 bodies.
struct FeedEntry {
    Text title;              // GBK plain text
    Text link;               // GBK; empty when the entry names no web address
    std::string unsafeBody;  // UTF-8 HTML as the feed gives it: never published as is
    std::string bodyBase;    // UTF-8; what relative addresses of the body resolve against

    bool operator==(const FeedEntry&) const = default;
};

// The entry's body made safe to publish: through sanitizeFeedHtml, then GBK, a
// character GBK lacks written as a numeric character reference. Pure; any thread.
Text feedEntryBody(const FeedEntry& entry);

struct ParsedFeed {
    bool valid = false;  // false: not a feed (entries then empty)
    std::vector<FeedEntry> entries;
};

// Where a feed's bytes came from; both may be empty.
struct FeedOrigin {
    std::string address;      // the feed's own address (UTF-8/ASCII), the last base
    std::string httpCharset;  // the charset its HTTP Content-Type named
};

ParsedFeed parseFeed(std::string_view bytes, const FeedOrigin& origin = {});

}  // namespace qm
