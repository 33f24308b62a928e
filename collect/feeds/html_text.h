// How an article's title is stored, and the two ways across that form.
//
// A stored title (the ArticleQueue's title column, the pool file's name, 标题 of a
// record, the text pages insert) is HTML source: a portal's title is taken as its page
// writes it, character references and all, and pages insert it as it stands. A title
// that arrives as plain text (a feed's) is therefore escaped before it is stored, so a
// page shows "<script>" as those eight characters and never runs it; a file that is
// not HTML (the site's feed.xml) decodes a stored title once before escaping it for
// its own format.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_kit.h"

namespace qm {

// Appends text with & < > written as character references, and also " ' when it is to
// stand inside a quoted attribute value. Byte by byte, so it serves UTF-8 and GBK alike:
// none of those bytes is ever part of a multi-byte character of either.
void appendHtmlEscaped(std::string& out, std::string_view text, bool inAttribute);

// Appends the UTF-8 bytes of code point cp (at most U+10FFFF, not a surrogate).
void appendUtf8(std::string& out, char32_t cp);

// plain (GBK) with & < > " ' written as character references. Byte by byte: none of
// those bytes is ever the trail byte of a GBK character.
Text htmlEscapedText(const Text& plain);

// The text an HTML source text (UTF-8) shows: named (HTML 4), decimal and hexadecimal
// character references replaced by their characters; a reference that names nothing,
// lacks its ";" or names no character (0, a surrogate, past U+10FFFF) stays as written.
std::string htmlDecodedText(std::string_view utf8Html);

}  // namespace qm
