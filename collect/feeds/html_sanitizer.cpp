/*
 * Makes a feed item's HTML safe to publish by rebuilding it from a whitelist. libgumbo parses the
 * body as the content of a div. writeTree walks that tree with an explicit stack and asks keepOf
 * what to do with each element. appendAttributes keeps the few attributes allowed on a kept
 * element, and resolveWebAddress uses libcurl's URL API to turn each href and src into an absolute
 * http or https address, or drops it. All text and attribute values go through appendHtmlEscaped.
 */
#include "collect/feeds/html_sanitizer.h"

#include <curl/curl.h>
#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "collect/feeds/html_text.h"

namespace qm {
namespace {

// What happens to an element of the body.
enum class Keep {
    Element,  // written with its allowed attributes and its content
    Content,  // its tag dropped, its content written
    Nothing,  // dropped with everything it holds
};

// writeTree calls this once for each element it reaches. An element judged Nothing is never
// descended into, while the children of a Content element are each judged on their own, so an svg
// inside a font is still dropped.
Keep keepOf(const GumboElement& element) {
    // Anything in SVG or MathML can run script or restyle the page; both are dropped
    // whole at their root, so nothing of another namespace is ever written.
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return Keep::Nothing;
    switch (element.tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_A:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_B:
        case GUMBO_TAG_I:
        case GUMBO_TAG_U:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_SPAN:
        case GUMBO_TAG_DIV:
            return Keep::Element;
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_APPLET:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
            return Keep::Nothing;
        // Any element not named above (font, center, an unknown tag) loses only its tag, so
        // <font>hi</font> writes hi.
        default:
            return Keep::Content;
    }
}

bool isVoid(GumboTag tag) {
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_IMG;
}

// A width or height: digits, optionally a percent sign.
bool isDimension(std::string_view value) {
    // The nine-character bound applies before the percent sign is stripped. "100%" passes as 100,
    // while "%" alone and "50px" fail.
    if (value.empty() || value.size() > 9) return false;
    if (value.back() == '%') value.remove_suffix(1);
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Strips only HTML white space from both ends. Other control characters stay, so resolveWebAddress
// still refuses them.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

// True only when the scheme part can be read and is http or https. The string curl hands out is
// freed on every path once read.
bool isWebScheme(CURLU* url) {
    char* raw = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
    const std::unique_ptr<char, CurlFree> scheme(raw);
    const std::string_view name(scheme.get());
    return name == "http" || name == "https";
}

// The attributes of an allowed element that are written, in document order.
void appendAttributes(std::string& out, const GumboElement& element, std::string_view base) {
    // Each attribute is judged by its name and by the element it sits on. One that fails its test
    // is skipped before anything of it is written, so no partial attribute is left in out.
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        const std::string_view name(attribute->name);
        const std::string_view value(attribute->value);
        std::string kept;
        if ((name == "href" && element.tag == GUMBO_TAG_A) ||
            (name == "src" && element.tag == GUMBO_TAG_IMG)) {
            // A link or image whose address does not resolve to a web address keeps its element
            // but loses the attribute, so <a href="javascript:x">y</a> writes <a>y</a>.
            kept = resolveWebAddress(value, base);
            if (kept.empty()) continue;
        } else if (name == "width" || name == "height") {
            // Tested and kept trimmed: width=" 50% " writes width="50%", and width="50px" writes
            // no width.
            if (!isDimension(trimmed(value))) continue;
            kept = trimmed(value);
        } else if (name == "title" || (name == "alt" && element.tag == GUMBO_TAG_IMG)) {
            // title is kept on any allowed element and alt only on img, copied as given and
            // escaped below.
            kept = value;
        } else {
            continue;
        }
        out += ' ';
        out += name;
        out += "=\"";
        appendHtmlEscaped(out, kept, true);
        out += '"';
    }
}

// Writes the allowed part of the tree below root, depth first without recursion (a
// hostile body may nest as deeply as it has tags).
void writeTree(std::string& out, const GumboNode* root, std::string_view base) {
    struct Frame {
        const GumboVector* children;
        unsigned next;
        const char* closeTag;  // written when the frame ends; null for none
    };
    std::vector<Frame> stack;
    // The root frame has no close tag, so only what the root holds is written, never the root
    // element itself.
    stack.push_back({&root->v.element.children, 0, nullptr});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // A frame whose children are exhausted closes its element, if it wrote one, before
        // popping. This puts each close tag right after its element's last descendant.
        if (frame.next >= frame.children->length) {
            if (frame.closeTag != nullptr) {
                out += "</";
                out += frame.closeTag;
                out += '>';
            }
            stack.pop_back();
            continue;
        }
        // next is advanced before any push below, because a push may move the stack and the frame
        // reference is not used after it.
        const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                appendHtmlEscaped(out, node->v.text.text, false);
                break;
            case GUMBO_NODE_ELEMENT: {
                const GumboElement& element = node->v.element;
                const Keep keep = keepOf(element);
                if (keep == Keep::Nothing) break;
                if (keep == Keep::Content) {
                    // Pushed with no close tag, so the element's children are written in its
                    // place.
                    stack.push_back({&element.children, 0, nullptr});
                    break;
                }
                // The name comes from Gumbo's tag enum, not from the source text, so the input's
                // spelling or case never reaches the output.
                const char* name = gumbo_normalized_tagname(element.tag);
                out += '<';
                out += name;
                appendAttributes(out, element, base);
                out += '>';
                if (!isVoid(element.tag)) stack.push_back({&element.children, 0, name});
                break;
            }
            default:  // comments, templates, the document
                break;
        }
    }
}

struct GumboOutputFree {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

}  // namespace

std::string resolveWebAddress(std::string_view address, std::string_view base) {
    // Trims first, then refuses any remaining control character. A newline inside "a\nb.html" is
    // refused, though one at either end would have been trimmed.
    address = trimmed(address);
    if (address.empty()) return {};
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return {};
    }
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return {};
    const std::string baseText(base);
    const bool haveBase =
        !baseText.empty() &&
        curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), 0) == CURLUE_OK &&
        isWebScheme(url.get());
    // Without a usable base, a fresh handle replaces one a failed set may have left half-filled. A
    // relative address then has nothing to resolve against, curl_url_set refuses it, and only
    // absolute addresses come through.
    if (!haveBase) url.reset(curl_url());
    if (!url) return {};
    // Spaces and other bytes an address may not hold are percent-encoded, as a browser
    // sends them.
    const std::string text(address);
    // With a base set, a relative address resolves against it: against a base whose path is
    // /news/1.html, "img/x.png" becomes /news/img/x.png on the same host.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
        return {};
    }
    // Checked again on the result, because an absolute address replaces the base whatever its
    // scheme.
    if (!isWebScheme(url.get())) return {};
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return {};
    const std::unique_ptr<char, CurlFree> resolved(raw);
    return std::string(resolved.get());
}

std::string sanitizeFeedHtml(std::string_view html, std::string_view base) {
    if (html.empty()) return {};
    // Every tag opens with '<', so this count bounds the tags from above. At 20,001 '<' the body
    // is refused unparsed, even when some of them are plain text.
    if (static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')) > kMaxSanitizedTags) {
        return {};
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are of no use here; they would only cost memory
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    const std::unique_ptr<GumboOutput, GumboOutputFree> output(
        gumbo_parse_with_options(&options, html.data(), html.size()));
    if (!output || output->root == nullptr || output->root->type != GUMBO_NODE_ELEMENT) return {};
    std::string out;
    out.reserve(html.size());
    writeTree(out, output->root, base);
    return out;
}

}  // namespace qm
