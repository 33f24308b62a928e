// The HTML of a feed item made safe to publish on the operator's own pages.
//
// sanitizeFeedHtml parses a body the way a browser does (an HTML5 parser, libgumbo,
// reading it as the content of a <div>) and writes out only what is on a fixed list:
// the elements of plain article text (p, br, a, img, lists, headings, quotes, code,
// emphasis, tables, figures, span, div) with the attributes href, src, alt, title,
// width and height. An address (href of a link, src of an image) is resolved against
// the base and kept only when it then is an http:// or https:// address; width and
// height only when they are a number or a percentage. Everything else is dropped: an
// element that runs or embeds something (script, style, iframe, object, embed, form,
// svg, math, template and their kin) with all it holds, any other element off the list
// with its tag only (its text stays), comments, every other attribute (event handlers,
// style, class). Text is written with & < > escaped, attribute values also with ",
// so the output parses back into exactly the tree written.
//
// A body with more than kMaxSanitizedTags tags is no article anyone writes and is
// refused (empty output), which bounds the work and memory a hostile body can cost.
//
// Input and output are UTF-8. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::size_t kMaxSanitizedTags = 20000;

// base: an absolute http:// or https:// address that relative addresses are resolved
// against; when it is empty or not such an address, relative addresses are dropped.
std::string sanitizeFeedHtml(std::string_view html, std::string_view base);

// address resolved against base (both UTF-8); empty unless the result is an http:// or
// https:// address. Leading and trailing white space of address is ignored; an address
// holding any other control character is refused.
std::string resolveWebAddress(std::string_view address, std::string_view base);

}  // namespace qm
