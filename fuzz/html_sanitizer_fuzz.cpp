// Feeds arbitrary bytes to the feed-body sanitiser and reads its output back as a
// browser's tokenizer would: every tag must be one of the allowed elements, carry only
// the allowed attributes, and every address must be a web address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "collect/feeds/html_sanitizer.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const std::set<std::string_view> kElements = {
    "p",  "br", "a",      "img",        "ul",         "ol",    "li",    "h1",    "h2",
    "h3", "h4", "h5",     "h6",         "blockquote", "pre",   "code",  "em",    "strong",
    "b",  "i",  "u",      "table",      "caption",    "thead", "tbody", "tfoot", "tr",
    "th", "td", "figure", "figcaption", "span",       "div"};
const std::set<std::string_view> kAttributes = {"href", "src", "alt", "title", "width", "height"};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Checks one tag starting at out[at] == '<'; returns the position after it.
std::size_t checkTag(std::string_view out, std::size_t at) {
    std::size_t i = at + 1;
    if (i < out.size() && out[i] == '/') ++i;
    const std::size_t nameStart = i;
    while (i < out.size() && isNameChar(out[i])) ++i;
    check(kElements.count(out.substr(nameStart, i - nameStart)) == 1);
    while (i < out.size() && out[i] == ' ') {
        ++i;
        const std::size_t attrStart = i;
        while (i < out.size() && isNameChar(out[i])) ++i;
        const std::string_view name = out.substr(attrStart, i - attrStart);
        check(kAttributes.count(name) == 1);
        check(out.substr(i, 2) == "=\"");
        i += 2;
        const std::size_t close = out.find('"', i);
        check(close != std::string_view::npos);
        const std::string_view value = out.substr(i, close - i);
        check(value.find('<') == std::string_view::npos);
        if (name == "href" || name == "src") {
            check(value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0);
        }
        i = close + 1;
    }
    check(i < out.size() && out[i] == '>');
    return i + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = qm::sanitizeFeedHtml(in, "http://127.0.0.1/a/b.html");
    for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at)) {
        at = checkTag(out, at);
    }
    return 0;
}
