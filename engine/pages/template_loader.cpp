// Template sets on disk: finding, reading and decoding a template file.
#include "engine/pages/page_text.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/text_cleanup.h"

namespace qm {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

bool isUsableTemplateName(const Text& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == Text::npos &&
           name.find('\0') == Text::npos;
}

LoadedTemplate decodeTemplate(const Text& fileText) {
    LoadedTemplate loaded;
    // The charset comes from the declaration alone. A byte-order mark says how the file
    // was saved, not what the page declares (an editor may add one to a GBK set), so it
    // only decides whether a page written as UTF-8 starts with one again.
    const Text charset = text_between(fileText, "charset=", ">", 1, true);
    loaded.utf8 = countOccurrences(charset, "utf") == 1;
    loaded.bom = fileText.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0;
    const std::string_view text =
        std::string_view(fileText).substr(loaded.bom ? kUtf8Bom.size() : 0);
    loaded.text = loaded.utf8 ? utf8ToGbk(text) : Text(text);
    loaded.parsed = std::make_shared<const ParsedTemplate>(parseTemplate(loaded.text));
    return loaded;
}

std::optional<LoadedTemplate> loadTemplate(const Text& runDir, const Text& templateName,
                                           const Text& fileName) {
    // A name that is not one folder name would read a file outside 模板.
    if (!isUsableTemplateName(templateName)) return std::nullopt;
    const Text path = templatePath(runDir, templateName, fileName);
    if (!pathExists(path)) return std::nullopt;
    // A folder or a named pipe under a template's name counts as no template.
    const std::optional<ByteArray> bytes = readRegularFile(path);
    if (!bytes) return std::nullopt;
    return decodeTemplate(to_text(*bytes));
}

TemplateSet loadTemplateSet(const Text& runDir, const Text& templateName) {
    TemplateSet set;
    set.home = loadTemplate(runDir, templateName, kHomeTemplate);
    set.column = loadTemplate(runDir, templateName, kColumnTemplate);
    set.article = loadTemplate(runDir, templateName, kArticleTemplate);
    return set;
}

ByteArray RenderedPage::fileBytes() const {
    if (!utf8) return ByteArray(text);
    return ByteArray(bom ? Text(kUtf8Bom) + gbk_to_utf8(text) : gbk_to_utf8(text));
}

}  // namespace qm
