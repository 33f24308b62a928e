#include "collect/feeds/feed_parser.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "collect/feeds/html_sanitizer.h"
#include "collect/feeds/html_text.h"
#include "foundation/gbk_codec.h"

namespace qm {
namespace {

constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03Namespace = "http://purl.org/atom/ns#";
constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRss10Namespace = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss090Namespace = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kMediaNamespace = "http://search.yahoo.com/mrss/";
constexpr std::string_view kItunesNamespace = "http://www.itunes.com/dtds/podcast-1.0.dtd";

// RSS 0.91's DTD declares the HTML 4 character entities; a document that uses them
// without naming the DTD is read as if it did (the DTD itself is never fetched).
constexpr std::string_view kRss091Doctype =
    "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
    "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n";

// What the entities a document declares may add to its texts, all together, and how
// deeply they may nest. Real feeds declare a few short entities, if any.
constexpr std::size_t kEntityBudget = 4u * 1024 * 1024;
constexpr int kMaxEntityDepth = 16;

// How far into a document its prolog (declaration, DOCTYPE, root start tag) is looked
// for.
constexpr std::size_t kPrologBytes = 4096;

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

// ---- the document as handed to libxml2 --------------------------------------------

// The value of pseudo-attribute `name` in the tag text (lower case, as written), or
// empty.
std::string tagValue(std::string_view tag, std::string_view name) {
    const std::string lower = lowerAscii(tag);
    std::size_t at = lower.find(name);
    while (at != std::string::npos) {
        std::size_t i = at + name.size();
        const bool startsName = at > 0 && isXmlSpace(lower[at - 1]);
        while (i < lower.size() && isXmlSpace(lower[i])) ++i;
        if (startsName && i < lower.size() && lower[i] == '=') {
            ++i;
            while (i < lower.size() && isXmlSpace(lower[i])) ++i;
            if (i >= lower.size() || (lower[i] != '"' && lower[i] != '\'')) return {};
            const std::size_t close = lower.find(lower[i], i + 1);
            if (close == std::string::npos) return {};
            return lower.substr(i + 1, close - i - 1);
        }
        at = lower.find(name, at + 1);
    }
    return {};
}

// The encoding the XML declaration names (lower case), or empty.
std::string declaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return {};
    const std::size_t end = bytes.find("?>");
    if (end == std::string_view::npos || end > 512) return {};
    return tagValue(bytes.substr(0, end), "encoding");
}

bool isChineseEncoding(std::string_view name) {
    for (const std::string_view chinese : kChineseEncodings) {
        if (name == chinese) return true;
    }
    return false;
}

// The document prepared for the reader: leading white space and a UTF-8 byte-order
// mark passed over, the RSS 0.91 DOCTYPE added where the document relies on it, and
// the encoding to impose (empty: the document's own, or UTF-8).
struct PreparedDocument {
    std::string_view bytes;
    std::string withDoctype;  // holds the bytes when a DOCTYPE was added
    const char* encoding = nullptr;
    bool ignoreDeclaration = false;
};

// Inserts the RSS 0.91 DOCTYPE before the root of a document that declares RSS 0.91
// and has no DOCTYPE of its own; false when nothing was added.
bool addRss091Doctype(std::string_view bytes, std::string& out) {
    const std::string_view prolog = bytes.substr(0, kPrologBytes);
    const std::size_t root = prolog.find("<rss");
    if (root == std::string_view::npos ||
        prolog.substr(0, root).find("<!DOCTYPE") != std::string_view::npos) {
        return false;
    }
    const std::size_t close = prolog.find('>', root);
    if (close == std::string_view::npos) return false;
    if (tagValue(prolog.substr(root, close - root), "version") != "0.91") return false;
    out.reserve(bytes.size() + kRss091Doctype.size());
    out.append(bytes.substr(0, root)).append(kRss091Doctype).append(bytes.substr(root));
    return true;
}

PreparedDocument prepare(std::string_view bytes, const FeedOrigin& origin) {
    PreparedDocument doc;
    bool byteOrderMark = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        byteOrderMark = true;
        bytes.remove_prefix(3);
    }
    while (!bytes.empty() && isXmlSpace(bytes.front())) bytes.remove_prefix(1);
    doc.bytes = bytes;
    if (addRss091Doctype(bytes, doc.withDoctype)) doc.bytes = doc.withDoctype;

    const std::string declared = declaredEncoding(doc.bytes);
    if (isChineseEncoding(declared)) {
        doc.encoding = "GB18030";
        doc.ignoreDeclaration = true;
    } else if (declared.empty() && byteOrderMark) {
        doc.encoding = "UTF-8";
    } else if (declared.empty() && !origin.httpCharset.empty()) {
        const std::string charset = lowerAscii(origin.httpCharset);
        if (isChineseEncoding(charset)) {
            doc.encoding = "GB18030";
        } else if (xmlCharEncodingHandlerPtr handler =
                       xmlFindCharEncodingHandler(origin.httpCharset.c_str())) {
            xmlCharEncCloseFunc(handler);
            doc.encoding = origin.httpCharset.c_str();
        }
    }
    return doc;
}

// ---- reading the texts of an entry ------------------------------------------------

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
    if (parent == nullptr) return nullptr;
    for (xmlNodePtr child = parent->children; child != nullptr; child = child->next) {
        if (isElement(child, name, ns)) return child;
    }
    return nullptr;
}

std::string attribute(xmlNodePtr node, const char* name) {
    const std::unique_ptr<xmlChar, XmlFree> value(xmlGetNoNsProp(node, xml(name)));
    return std::string(view(value.get()));
}

// The base address in effect at node: its xml:base (and its ancestors'), resolved
// against the feed's address.
std::string baseOf(xmlNodePtr node) {
    const std::unique_ptr<xmlChar, XmlFree> base(xmlNodeGetBase(node->doc, node));
    return std::string(view(base.get()));
}

// Appends text with its line breaks as XML defines them: CR LF and a lone CR read as
// LF. (libxml2 leaves them alone inside CDATA sections.)
// The position of the first byte of text that appendLines changes, or text.size().
std::size_t firstToChange(std::string_view text, bool escape) {
    if (!escape) {
        const void* cr = std::memchr(text.data(), '\r', text.size());
        return cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data())
                             : text.size();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '&' || c == '<' || c == '>') return i;
    }
    return text.size();
}

void appendLines(std::string& out, std::string_view text, bool escape) {
    // Runs without a byte to change are appended whole: most text has none.
    while (!text.empty()) {
        const std::size_t at = firstToChange(text, escape);
        out.append(text.substr(0, at));
        if (at == text.size()) return;
        const char c = text[at];
        text.remove_prefix(at + 1);
        if (c == '\r') {
            if (text.empty() || text.front() != '\n') out += '\n';
        } else {
            appendHtmlEscaped(out, std::string_view(&c, 1), false);
        }
    }
}

// How the content of an element is read.
enum class Read {
    Text,    // character data only; nested elements give their text
    Markup,  // character data as it reads, nested elements written out as markup
    Xhtml,   // the content is XHTML: text escaped, elements written out as markup
};

void appendContent(xmlNodePtr first, std::string& out, EntityBudget& budget, Read read, int depth);

bool isVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kVoid = {
        "area",  "base", "br",   "col",   "embed",  "hr",    "img",
        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

// An element written out as markup under its plain (unprefixed) name; the namespace
// declarations are left out, attribute values escaped.
void appendElement(xmlNodePtr node, std::string& out, EntityBudget& budget, int depth) {
    const std::string_view name = view(node->name);
    out += '<';
    out += name;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        const std::unique_ptr<xmlChar, XmlFree> value(
            xmlNodeListGetString(node->doc, attr->children, 1));
        out += ' ';
        out += view(attr->name);
        out += "=\"";
        appendHtmlEscaped(out, view(value.get()), true);
        out += '"';
    }
    out += '>';
    // An empty element that HTML knows as void is written as HTML writes it: a "</br>"
    // would read as a second line break.
    if (node->children == nullptr && isVoidElement(name)) return;
    // Inside an element the text is XML's own: written out escaped.
    appendContent(node->children, out, budget, Read::Xhtml, depth);
    out += "</";
    out += name;
    out += '>';
}

// Appends the content of the nodes from first on as the document means it: text and
// CDATA as they read (escaped when the content is XHTML), the document's own internal
// entities expanded (within the budget; other entities are never read) and the HTML
// character entities a DTD of the document would declare, and nested elements either
// as their character data or written out as markup.
void appendContent(xmlNodePtr first, std::string& out, EntityBudget& budget, Read read, int depth) {
    for (xmlNodePtr node = first; node != nullptr && !budget.exceeded; node = node->next) {
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                appendLines(out, view(node->content), read == Read::Xhtml);
                break;
            case XML_ENTITY_REF_NODE: {
                const xmlEntityPtr entity = xmlGetDocEntity(node->doc, node->name);
                if (entity == nullptr) {
                    // Not declared in the document: an outside DTD would declare it.
                    // Only the HTML character entities are known here.
                    if (const htmlEntityDesc* html = htmlEntityLookup(node->name)) {
                        std::string character;
                        appendUtf8(character, static_cast<char32_t>(html->value));
                        appendLines(out, character, read == Read::Xhtml);
                    }
                    break;
                }
                if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) break;
                if (depth >= kMaxEntityDepth) {
                    budget.exceeded = true;
                    break;
                }
                const std::size_t before = out.size();
                appendContent(entity->children, out, budget, read, depth + 1);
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
                if (read == Read::Text) {
                    appendContent(node->children, out, budget, read, depth);
                } else {
                    appendElement(node, out, budget, depth);
                }
                break;
            default:
                break;
        }
    }
}

std::string contentOf(xmlNodePtr node, EntityBudget& budget, Read read) {
    std::string text;
    if (node != nullptr) appendContent(node->children, text, budget, read, 0);
    return text;
}

std::string characterData(xmlNodePtr node, EntityBudget& budget) {
    return contentOf(node, budget, Read::Text);
}

// The HTML an element holds as text (escaped or in CDATA), nested elements written
// out as markup.
std::string htmlContent(xmlNodePtr node, EntityBudget& budget) {
    return contentOf(node, budget, Read::Markup);
}

// Plain text as HTML.
std::string textAsHtml(xmlNodePtr node, EntityBudget& budget) {
    return htmlEscapedText(characterData(node, budget));
}

// The XHTML of an xhtml construct: the children of its div, as markup.
std::string xhtmlContent(xmlNodePtr node, EntityBudget& budget) {
    xmlNodePtr div = childElement(node, "div", kXhtmlNamespace);
    return contentOf(div != nullptr ? div : node, budget, Read::Xhtml);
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

bool isBlank(std::string_view text) {
    for (const char c : text) {
        if (!isXmlSpace(c)) return false;
    }
    return true;
}

// How an Atom text construct carries its text (Atom 1.0's type; Atom 0.3's type and
// mode).
enum class AtomText { Text, Html, Xhtml, Other };

AtomText atomTextKind(xmlNodePtr node) {
    const std::string type = lowerAscii(attribute(node, "type"));
    const std::string mode = lowerAscii(attribute(node, "mode"));
    if (mode == "base64") return AtomText::Other;
    AtomText kind = AtomText::Other;
    if (type.empty() || type == "text" || type == "text/plain") kind = AtomText::Text;
    if (type == "html" || type == "text/html") kind = AtomText::Html;
    if (type == "xhtml" || type == "application/xhtml+xml") kind = AtomText::Xhtml;
    // Atom 0.3: escaped content is markup written as text, whatever its type says of
    // the markup language.
    if (mode == "escaped" && kind == AtomText::Xhtml) kind = AtomText::Html;
    return kind;
}

// The body an Atom content or summary element gives as HTML; empty when it gives none
// (content elsewhere, or of another media type).
std::string atomBody(xmlNodePtr node, EntityBudget& budget) {
    if (node == nullptr || !attribute(node, "src").empty()) return {};
    switch (atomTextKind(node)) {
        case AtomText::Text:
            return textAsHtml(node, budget);
        case AtomText::Html:
            return htmlContent(node, budget);
        case AtomText::Xhtml:
            return xhtmlContent(node, budget);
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

// The feed's kinds of root, and the namespace of their entries' elements.
enum class FeedKind { Unknown, Rss, Rdf, Atom };

// An entry's texts before they leave the parser: UTF-8, the body not yet sanitised.
struct RawEntry {
    std::string title;
    std::string link;  // resolved; empty unless a web address
    std::string body;
    std::string bodyBase;  // the xml:base in effect at the body, else the feed address
};

// The first web address among candidates, each resolved against base.
// True for an http:// or https:// address of printable ASCII only, with a host part:
// nothing to resolve or encode. (An entry's link is not published; a body's addresses
// always go through resolveWebAddress.)
bool isPlainWebAddress(std::string_view address) {
    const std::string scheme = lowerAscii(address.substr(0, 8));
    const std::size_t after = scheme.rfind("http://", 0) == 0    ? 7
                              : scheme.rfind("https://", 0) == 0 ? 8
                                                                 : 0;
    if (after == 0 || address.size() <= after || address[after] == '/') return false;
    return std::all_of(address.begin(), address.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::string firstWebAddress(std::initializer_list<std::string> candidates,
                            const std::string& base) {
    for (const std::string& candidate : candidates) {
        if (isBlank(candidate)) continue;
        std::string address = collapsedSpace(candidate);
        // Most links are plain absolute addresses: the URL parser is asked only about
        // the others.
        if (isPlainWebAddress(address)) return address;
        std::string resolved = resolveWebAddress(address, base);
        if (!resolved.empty()) return resolved;
    }
    return {};
}

// The title elements of other vocabularies, for an entry that has none of its own.
std::string fallbackTitle(xmlNodePtr entry, EntityBudget& budget) {
    if (xmlNodePtr node = childElement(entry, "title", kDcNamespace)) {
        return characterData(node, budget);
    }
    xmlNodePtr media = childElement(entry, "title", kMediaNamespace);
    for (const char* holder : {"group", "content"}) {
        if (media == nullptr)
            media = childElement(childElement(entry, holder, kMediaNamespace), "title",
                                 kMediaNamespace);
    }
    return media != nullptr ? characterData(media, budget) : std::string();
}

// Where an entry's body may stand, in the order it is looked for, and how each place
// gives it as HTML.
struct BodySource {
    xmlNodePtr node;
    std::string (*read)(xmlNodePtr, EntityBudget&);
};

// Takes the first body that is not blank among sources, then the body elements of other
// vocabularies, with the base address in effect where it was found.
void takeBody(RawEntry& entry, xmlNodePtr node, std::initializer_list<BodySource> sources,
              EntityBudget& budget) {
    const BodySource fallbacks[] = {
        {childElement(node, "description", kDcNamespace), htmlContent},
        {childElement(node, "summary", kItunesNamespace), textAsHtml},
    };
    const auto take = [&](const BodySource& source) {
        if (source.node == nullptr) return false;
        entry.body = source.read(source.node, budget);
        if (isBlank(entry.body)) return false;
        entry.bodyBase = baseOf(source.node);
        return true;
    };
    for (const BodySource& source : sources) {
        if (take(source)) return;
    }
    for (const BodySource& source : fallbacks) {
        if (take(source)) return;
    }
    entry.body.clear();
    entry.bodyBase = baseOf(node);
}

RawEntry rssEntry(xmlNodePtr item, EntityBudget& budget) {
    // RSS 0.9x and 2.0 items are in no namespace, RSS 1.0 and 0.90 items in their
    // own: an item's elements share its namespace.
    const std::string_view ns = namespaceOf(item);
    RawEntry entry;
    const std::string base = baseOf(item);
    entry.title = characterData(childElement(item, "title", ns), budget);
    if (isBlank(entry.title)) entry.title = fallbackTitle(item, budget);

    std::string guid;
    if (xmlNodePtr node = childElement(item, "guid", ns)) {
        if (lowerAscii(attribute(node, "isPermaLink")) != "false")
            guid = characterData(node, budget);
    }
    const std::unique_ptr<xmlChar, XmlFree> about(
        xmlGetNsProp(item, xml("about"), xml(std::string(kRdfNamespace).c_str())));
    entry.link = firstWebAddress({characterData(childElement(item, "link", ns), budget), guid,
                                  std::string(view(about.get()))},
                                 base);

    takeBody(entry, item,
             {{childElement(item, "encoded", kContentNamespace), htmlContent},
              {childElement(item, "description", ns), htmlContent}},
             budget);
    return entry;
}

std::string atomLink(xmlNodePtr entry, std::string_view ns) {
    for (xmlNodePtr child = entry->children; child != nullptr; child = child->next) {
        if (!isElement(child, "link", ns)) continue;
        const std::string rel = attribute(child, "rel");
        if (rel.empty() || rel == "alternate") return attribute(child, "href");
    }
    return {};
}

RawEntry atomEntry(xmlNodePtr node, EntityBudget& budget) {
    const std::string_view ns = namespaceOf(node);
    RawEntry entry;
    entry.title = atomTitle(childElement(node, "title", ns), budget);
    if (isBlank(entry.title)) entry.title = fallbackTitle(node, budget);
    entry.link = firstWebAddress(
        {atomLink(node, ns), characterData(childElement(node, "id", ns), budget)}, baseOf(node));

    takeBody(entry, node,
             {{childElement(node, "content", ns), atomBody},
              {childElement(node, "summary", ns), atomBody}},
             budget);
    return entry;
}

// The entry as it leaves the parser: title and link GBK, the body as it came.
FeedEntry finished(RawEntry& entry) {
    FeedEntry done{utf8_to_gbk(collapsedSpace(entry.title)), utf8_to_gbk(entry.link), {}, {}};
    if (!isBlank(entry.body)) {
        done.unsafeBody = std::move(entry.body);
        done.bodyBase = !entry.link.empty() ? std::move(entry.link) : std::move(entry.bodyBase);
    }
    return done;
}

FeedKind rootKind(std::string_view name, std::string_view ns) {
    if (name == "rss" && ns.empty()) return FeedKind::Rss;
    if (name == "RDF" && ns == kRdfNamespace) return FeedKind::Rdf;
    if (name == "feed" && (ns == kAtomNamespace || ns == kAtom03Namespace)) return FeedKind::Atom;
    return FeedKind::Unknown;
}

bool isRssElement(std::string_view name, std::string_view ns, std::string_view wanted) {
    return name == wanted && (ns == kRss10Namespace || ns == kRss090Namespace);
}

}  // namespace

Text feedEntryBody(const FeedEntry& entry) {
    if (entry.unsafeBody.empty()) return {};
    return utf8_to_gbk_html(sanitizeFeedHtml(entry.unsafeBody, entry.bodyBase));
}

ParsedFeed parseFeed(std::string_view bytes, const FeedOrigin& origin) {
    if (bytes.empty() || bytes.size() > kMaxFeedBytes) return {};
    initialiseLibxml();
    const QuietLibxml quiet;

    // No XML_PARSE_NOENT (entities stay references; only the budgeted walk above expands
    // internal ones), no DTD loading or validation, no XInclude, no network.
    const PreparedDocument doc = prepare(bytes, origin);
    if (doc.bytes.empty()) return {};
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (doc.ignoreDeclaration) options |= XML_PARSE_IGNORE_ENC;
    const char* url = origin.address.empty() ? nullptr : origin.address.c_str();
    const std::unique_ptr<xmlTextReader, ReaderFree> reader(xmlReaderForMemory(
        doc.bytes.data(), static_cast<int>(doc.bytes.size()), url, doc.encoding, options));
    if (!reader) return {};
    xmlTextReaderSetStructuredErrorHandler(reader.get(), ignoreStructuredError, nullptr);

    ParsedFeed feed;
    FeedKind kind = FeedKind::Unknown;
    int rootDepth = -1;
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
        if (kind != FeedKind::Unknown && depth <= rootDepth) break;  // past the feed
        bool isEntry = false;
        if (kind == FeedKind::Unknown) {
            // The feed's root: the document's root, or the first feed root inside
            // whatever wraps it.
            kind = rootKind(name, ns);
            if (kind != FeedKind::Unknown) rootDepth = depth;
        } else if (kind == FeedKind::Rss && depth == rootDepth + 1) {
            inChannel = name == "channel" && ns.empty();
            sawChannel = sawChannel || inChannel;
        } else if (kind == FeedKind::Rss) {
            isEntry = depth == rootDepth + 2 && inChannel && name == "item" && ns.empty();
        } else if (kind == FeedKind::Rdf) {
            // RSS 1.0 and 0.90: a channel and the items side by side under the root.
            isEntry = depth == rootDepth + 1 && isRssElement(name, ns, "item");
            sawChannel =
                sawChannel || (depth == rootDepth + 1 && isRssElement(name, ns, "channel"));
        } else {
            isEntry = depth == rootDepth + 1 && name == "entry" &&
                      (ns == kAtomNamespace || ns == kAtom03Namespace);
        }
        if (!isEntry) {
            status = xmlTextReaderRead(reader.get());
            continue;
        }
        const xmlNodePtr node = xmlTextReaderExpand(reader.get());
        if (node == nullptr) return {};
        RawEntry entry = kind == FeedKind::Atom ? atomEntry(node, budget) : rssEntry(node, budget);
        if (budget.exceeded) return {};
        feed.entries.push_back(finished(entry));
        status = xmlTextReaderNext(reader.get());
    }
    if (status == -1 || kind == FeedKind::Unknown) return {};
    if (kind != FeedKind::Atom && !sawChannel) return {};
    feed.valid = true;
    return feed;
}

}  // namespace qm
