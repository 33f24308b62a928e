// Text for the site's XML files (sitemap, feed): UTF-8 escaped for XML 1.0, and the
// site's own address as a URI.
//
// Escaping replaces & < > " ' with entities, so the result may stand both as element
// text and inside a quoted attribute. Characters XML 1.0 does not allow (control
// characters other than tab, LF and CR; U+FFFE, U+FFFF) and bytes that are not
// well-formed UTF-8 are dropped: one such byte in a title must not make a reader
// reject the whole file.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_kit.h"

namespace qm {

// Appends utf8 to out, escaped and cleaned as above.
void appendXmlText(std::string& out, std::string_view utf8);
std::string xmlText(std::string_view utf8);
// The same for a GBK text (profile values): converted to UTF-8 first.
std::string xmlTextFromGbk(const Text& gbk);

// "http://" and the domain (GBK), every byte other than an ASCII letter, digit, "-",
// ".", "_" or "~" percent-encoded, so the address is a valid URI that needs no XML
// escaping. No trailing "/".
std::string siteAddress(const Text& domain);

}  // namespace qm
