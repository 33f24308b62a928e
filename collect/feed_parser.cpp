#include "collect/feed_parser.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/gbk_codec.h"

namespace qm {
namespace {

constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

// What the entities a document declares may add to its texts, all together, and how
// deeply they may nest. Real feeds declare a few short entities, if any.
constexpr std::size_t kEntityBudget = 4u * 1024 * 1024;
constexpr int kMaxEntityDepth = 16;

// The declared encodings read as GB18030, the superset of them all.
constexpr std::array<std::string_view, 11> kChineseEncodings = {
    "gb2312", "gbk",    "gb18030",  "cp936",    "ms936",     "windows-936",
    "x-gbk",  "euc-cn", "x-euc-cn", "csgb2312", "gb_2312-80"};

std::string_view view(const xmlChar* text) {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text))
                           : std::string_view();
}

const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void initialiseLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ignoreGenericError(void*, const char*, ...) {}
void ignoreStructuredError(void*, xmlErrorPtr) {}

// Keeps libxml2 from writing its complaints about a hostile or broken document to the
// standard error of the program, on this thread, for the guard's lifetime.
class QuietLibxml {
  public:
    QuietLibxml() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietLibxml() { xmlSetGenericErrorFunc(context_, handler_); }
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

  private:
    xmlGenericErrorFunc handler_;
    void* context_;
};

struct ReaderFree {
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
struct BufferFree {
    void operator()(xmlBufferPtr buffer) const { xmlBufferFree(buffer); }
};

// The decoder for a document whose XML declaration names one of the Chinese national
// encodings; nullptr for any other (libxml2 then follows the declaration).
const char* chineseEncodingOverride(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return nullptr;
    const std::size_t end = bytes.find("?>");
    if (end == std::string_view::npos || end > 512) return nullptr;
    const std::string declaration = lowerAscii(bytes.substr(0, end));
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) return nullptr;
    at += 8;
    while (at < declaration.size() && isXmlSpace(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return nullptr;
    ++at;
    while (at < declaration.size() && isXmlSpace(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return nullptr;
    }
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string::npos) return nullptr;
    const std::string_view name = std::string_view(declaration).substr(at + 1, close - at - 1);
    for (const std::string_view chinese : kChineseEncodings) {
        if (name == chinese) return "GB18030";
    }
    return nullptr;
}

// ---- reading the texts of an item ------------------------------------------------

// The growth the document's own entities may still cause, for one document.
struct EntityBudget {
    std::size_t left = kEntityBudget;
    bool exceeded = false;
};

std::string_view namespaceOf(xmlNodePtr node) {
    return node->ns != nullptr ? view(node->ns->href) : std::string_view();
}

bool isElement(xmlNodePtr node, std::string_view name, std::string_view ns) {
    return node->type == XML_ELEMENT_NODE && view(node->name) == name && namespaceOf(node) == ns;
}

xmlNodePtr childElement(xmlNodePtr parent, std::string_view name, std::string_view ns) {
    for (xmlNodePtr child = parent->children; child != nullptr; child = child->next) {
        if (isElement(child, name, ns)) return child;
    }
    return nullptr;
}

std::string attribute(xmlNodePtr node, const char* name) {
    const std::unique_ptr<xmlChar, XmlFree> value(xmlGetNoNsProp(node, xml(name)));
    return std::string(view(value.get()));
}

// node and everything in it written out as markup (entity references stay references).
std::string markupOf(xmlNodePtr node) {
    const std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer) return {};
    xmlNodeDump(buffer.get(), node->doc, node, 0, 0);
    return std::string(view(xmlBufferContent(buffer.get())));
}

std::string escapedHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Appends text with its line breaks as XML defines them: CR LF and a lone CR read as
// LF. (libxml2 leaves them alone inside CDATA sections.)
void appendLines(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
}

// Appends the content of the nodes from first on as the document means it: text and
// CDATA as they read, the document's own internal entities expanded (within the
// budget; other entities are never read), and nested elements either as their
// character data (markup false) or written out as markup (markup true).
void appendContent(xmlNodePtr first, std::string& out, EntityBudget& budget, bool markup,
                   int depth) {
    for (xmlNodePtr node = first; node != nullptr && !budget.exceeded; node = node->next) {
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                appendLines(out, view(node->content));
                break;
            case XML_ENTITY_REF_NODE: {
                const xmlEntityPtr entity = xmlGetDocEntity(node->doc, node->name);
                if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY) break;
                if (depth >= kMaxEntityDepth) {
                    budget.exceeded = true;
                    break;
                }
                const std::size_t before = out.size();
                appendContent(entity->children, out, budget, markup, depth + 1);
                const std::size_t grown = out.size() - before;
                if (grown > budget.left) {
                    budget.exceeded = true;
                    out.resize(before);
                } else {
                    budget.left -= grown;
                }
                break;
            }
            case XML_ELEMENT_NODE:
                if (markup) {
                    out += markupOf(node);
                } else {
                    appendContent(node->children, out, budget, markup, depth);
                }
                break;
            default:
                break;
        }
    }
}

std::string characterData(xmlNodePtr node, EntityBudget& budget) {
    std::string text;
    appendContent(node->children, text, budget, false, 0);
    return text;
}

// The HTML an element holds as text (escaped or in CDATA), nested elements written
// out as markup.
std::string htmlContent(xmlNodePtr node, EntityBudget& budget) {
    std::string html;
    appendContent(node->children, html, budget, true, 0);
    return html;
}

// The XHTML of an Atom xhtml construct: the children of its div, as markup.
std::string xhtmlContent(xmlNodePtr node) {
    xmlNodePtr div = childElement(node, "div", kXhtmlNamespace);
    if (div == nullptr) div = node;
    std::string html;
    for (xmlNodePtr child = div->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            std::string text;
            appendLines(text, view(child->content));
            html += escapedHtml(text);
        } else {
            html += markupOf(child);
        }
    }
    return html;
}

// The text of an HTML fragment, as a reader sees it.
std::string textOfHtml(const std::string& html) {
    if (html.find_first_of("<&") == std::string::npos) return html;
    const std::string page = "<html><body>" + html + "</body></html>";
    const std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    if (!doc) return {};
    const xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return {};
    const std::unique_ptr<xmlChar, XmlFree> text(xmlNodeGetContent(root));
    return std::string(view(text.get()));
}

// One line: every run of white space and control characters made one space, none at
// either end.
std::string collapsedSpace(std::string_view text) {
    std::string collapsed;
    bool space = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            space = !collapsed.empty();
            continue;
        }
        if (space) collapsed += ' ';
        space = false;
        collapsed += c;
    }
    return collapsed;
}

// How an Atom text construct carries its text.
enum class AtomText { Text, Html, Xhtml, Other };

AtomText atomTextKind(xmlNodePtr node) {
    const std::string type = lowerAscii(attribute(node, "type"));
    if (type.empty() || type == "text" || type == "text/plain") return AtomText::Text;
    if (type == "html" || type == "text/html") return AtomText::Html;
    if (type == "xhtml" || type == "application/xhtml+xml") return AtomText::Xhtml;
    return AtomText::Other;
}

// The body an Atom content or summary element gives as HTML; empty when it gives none
// (content elsewhere, or of another media type).
std::string atomBody(xmlNodePtr node, EntityBudget& budget) {
    if (node == nullptr || !attribute(node, "src").empty()) return {};
    switch (atomTextKind(node)) {
        case AtomText::Text:
            return escapedHtml(characterData(node, budget));
        case AtomText::Html:
            return htmlContent(node, budget);
        case AtomText::Xhtml:
            return xhtmlContent(node);
        case AtomText::Other:
            break;
    }
    return {};
}

std::string atomTitle(xmlNodePtr node, EntityBudget& budget) {
    if (node == nullptr) return {};
    switch (atomTextKind(node)) {
        case AtomText::Html:
            return textOfHtml(htmlContent(node, budget));
        case AtomText::Xhtml: {
            xmlNodePtr div = childElement(node, "div", kXhtmlNamespace);
            return characterData(div != nullptr ? div : node, budget);
        }
        case AtomText::Text:
        case AtomText::Other:
            break;
    }
    return characterData(node, budget);
}

std::string atomLink(xmlNodePtr entry) {
    for (xmlNodePtr child = entry->children; child != nullptr; child = child->next) {
        if (!isElement(child, "link", kAtomNamespace)) continue;
        const std::string rel = attribute(child, "rel");
        if (rel.empty() || rel == "alternate") return attribute(child, "href");
    }
    return {};
}

bool isBlank(std::string_view text) {
    for (const char c : text) {
        if (!isXmlSpace(c)) return false;
    }
    return true;
}

// The item as it leaves the parser: GBK texts.
FeedItem finished(std::string_view title, std::string_view link, std::string_view body) {
    return FeedItem{utf8_to_gbk(collapsedSpace(title)), utf8_to_gbk(collapsedSpace(link)),
                    utf8_to_gbk_html(body)};
}

FeedItem rssItem(xmlNodePtr item, EntityBudget& budget) {
    std::string title, link, body;
    if (xmlNodePtr node = childElement(item, "title", {})) title = characterData(node, budget);
    if (xmlNodePtr node = childElement(item, "link", {})) link = characterData(node, budget);
    if (xmlNodePtr node = childElement(item, "encoded", kContentNamespace)) {
        body = htmlContent(node, budget);
    }
    if (isBlank(body)) {
        if (xmlNodePtr node = childElement(item, "description", {})) {
            body = htmlContent(node, budget);
        }
    }
    return finished(title, link, body);
}

FeedItem atomEntry(xmlNodePtr entry, EntityBudget& budget) {
    const std::string title = atomTitle(childElement(entry, "title", kAtomNamespace), budget);
    std::string body = atomBody(childElement(entry, "content", kAtomNamespace), budget);
    if (isBlank(body)) body = atomBody(childElement(entry, "summary", kAtomNamespace), budget);
    return finished(title, atomLink(entry), body);
}

enum class FeedKind { Unknown, Rss, Atom };

}  // namespace

ParsedFeed parseFeed(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxFeedBytes) return {};
    initialiseLibxml();
    const QuietLibxml quiet;

    // No XML_PARSE_NOENT (entities stay references; only the budgeted walk above expands
    // internal ones), no DTD loading or validation, no XInclude, no network.
    const char* encoding = chineseEncodingOverride(bytes);
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (encoding != nullptr) options |= XML_PARSE_IGNORE_ENC;
    const std::unique_ptr<xmlTextReader, ReaderFree> reader(xmlReaderForMemory(
        bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options));
    if (!reader) return {};
    xmlTextReaderSetStructuredErrorHandler(reader.get(), ignoreStructuredError, nullptr);

    ParsedFeed feed;
    FeedKind kind = FeedKind::Unknown;
    bool inChannel = false;
    bool sawChannel = false;
    EntityBudget budget;
    int status = xmlTextReaderRead(reader.get());
    while (status == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) {
            status = xmlTextReaderRead(reader.get());
            continue;
        }
        const int depth = xmlTextReaderDepth(reader.get());
        const std::string_view name = view(xmlTextReaderConstLocalName(reader.get()));
        const std::string_view ns = view(xmlTextReaderConstNamespaceUri(reader.get()));
        bool isItem = false;
        if (depth == 0) {
            if (name == "rss" && ns.empty()) {
                kind = FeedKind::Rss;
            } else if (name == "feed" && ns == kAtomNamespace) {
                kind = FeedKind::Atom;
            } else {
                return {};
            }
        } else if (kind == FeedKind::Rss && depth == 1) {
            inChannel = name == "channel" && ns.empty();
            sawChannel = sawChannel || inChannel;
        } else if (kind == FeedKind::Rss) {
            isItem = depth == 2 && inChannel && name == "item" && ns.empty();
        } else {
            isItem = depth == 1 && name == "entry" && ns == kAtomNamespace;
        }
        if (!isItem) {
            status = xmlTextReaderRead(reader.get());
            continue;
        }
        const xmlNodePtr node = xmlTextReaderExpand(reader.get());
        if (node == nullptr) return {};
        feed.items.push_back(kind == FeedKind::Rss ? rssItem(node, budget)
                                                   : atomEntry(node, budget));
        if (budget.exceeded) return {};
        status = xmlTextReaderNext(reader.get());
    }
    if (status != 0 || kind == FeedKind::Unknown) return {};
    if (kind == FeedKind::Rss && !sawChannel) return {};
    feed.valid = true;
    return feed;
}

}  // namespace qm
