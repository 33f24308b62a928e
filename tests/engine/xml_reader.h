// Reads the site's XML files back with libxml2 for the tests: a document parses only when
// it is well-formed XML (no recovery, no network), and XPath queries give the texts
// of the nodes they select. Namespace prefixes: "s" the sitemap namespace, "atom" the
// Atom namespace.
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <vector>

namespace qm::xmltest {

class XmlFile {
  public:
    explicit XmlFile(const std::string& path)
        : doc_(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc) {}
    // A document held in memory (a response body).
    static XmlFile fromBytes(const std::string& bytes) {
        return XmlFile(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "body.xml",
                                     nullptr, XML_PARSE_NONET));
    }

    bool parsed() const { return doc_ != nullptr; }

    // The name of the root element.
    std::string root() const {
        const xmlNode* node = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
        return node ? reinterpret_cast<const char*>(node->name) : std::string();
    }
    std::string encoding() const {
        return doc_ && doc_->encoding ? reinterpret_cast<const char*>(doc_->encoding)
                                      : std::string();
    }

    // The text content of every node the expression selects, in document order.
    std::vector<std::string> texts(const std::string& xpath) const {
        std::vector<std::string> out;
        if (!doc_) return out;
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
            xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "s",
                           BAD_CAST "http://www.sitemaps.org/schemas/sitemap/0.9");
        xmlXPathRegisterNs(ctx.get(), BAD_CAST "atom", BAD_CAST "http://www.w3.org/2005/Atom");
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(BAD_CAST xpath.c_str(), ctx.get()), xmlXPathFreeObject);
        if (!result || !result->nodesetval) return out;
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            xmlFree(text);
        }
        return out;
    }

  private:
    explicit XmlFile(xmlDoc* doc) : doc_(doc, xmlFreeDoc) {}

    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

}  // namespace qm::xmltest
