// The three page kinds: article, column and home page.
#include "engine/pages/page_render.h"

#include "engine/pages/page_text.h"

namespace qm {

namespace {

// Uses the positions found at load time when present; otherwise parses a copy of tpl.text into
// scratch, which must outlive the PageText built on the returned reference.
const ParsedTemplate& parsedOf(const LoadedTemplate& tpl, ParsedTemplate& scratch) {
    if (tpl.parsed) return *tpl.parsed;
    scratch = parseTemplate(tpl.text);
    return scratch;
}

// Column 0, a negative number or one past the list gives empty text, for example column 3 of a
// two-column site.
Text columnName(const SiteValues& site, int number) {
    if (number < 1 || number > static_cast<int>(site.columns.size())) return Text();
    return site.columns[static_cast<std::size_t>(number - 1)];
}

}  // namespace

PublishedBody drawArticleBody(const Text& body, const SiteValues& site, const ResultTable& random) {
    // The body's links are drawn before the long-tail words, both from this one seeding.
    seedPageDraws();
    PublishedBody drawn;
    drawn.body = enrichBody(body, site, random);
    drawn.longTail = drawLongTail(site);
    return drawn;
}

RenderedPage renderArticlePage(const LoadedTemplate& tpl, const SiteValues& site,
                               const ResultTable& latest, const ResultTable& random, int r,
                               const PublishedBody& drawn) {
    const Text& title = latest.cell(r, kPosTitle);
    const Text& time = latest.cell(r, kPosTime);
    const int column = to_int(latest.cell(r, kPosColumn));
    // Seeds again, so the link draws below do not continue from the body's draws.
    seedPageDraws();
    ParsedTemplate scratch;
    PageText page(parsedOf(tpl, scratch));
    // Filled values are never scanned again, so a body containing {网站标题} keeps it as text whatever
    // the order of these fills.
    page.replaceAll(Slot::SiteTitle, site.title);
    page.replaceAll(Slot::ArticleTitle, title);
    page.replaceAll(Slot::ArticleBody, drawn.body);
    page.replaceAll(Slot::CurrentColumn, columnName(site, column));
    page.replaceAll(Slot::ArticleTime, time);
    fillColumnLinks(page, site.columns);
    fillLatest(page, latest, LatestRows::AfterArticle, r);
    fillRandom(page, random);
    // Taken from drawn rather than drawn again, so re-rendering the same PublishedBody repeats it.
    page.replaceAll(Slot::LongTail, drawn.longTail);
    // The template's utf8 and bom flags travel with the page, so fileBytes writes it in the
    // template's encoding.
    return {page.str(), tpl.utf8, tpl.bom};
}

RenderedPage renderArticlePage(const LoadedTemplate& tpl, const SiteValues& site,
                               const ResultTable& latest, const ResultTable& random, int r,
                               const Text& body) {
    return renderArticlePage(tpl, site, latest, random, r, drawArticleBody(body, site, random));
}

RenderedPage renderColumnPage(const LoadedTemplate& tpl, const SiteValues& site,
                              const ResultTable& latest, const ResultTable& random, int c) {
    seedPageDraws();
    ParsedTemplate scratch;
    PageText page(parsedOf(tpl, scratch));
    page.replaceAll(Slot::SiteTitle, site.title);
    page.replaceAll(Slot::CurrentColumn, columnName(site, c));
    fillColumnLinks(page, site.columns);
    // Column pages draw latest rows at random, any record included; r plays no part for this rule.
    fillLatest(page, latest, LatestRows::Random, 0);
    fillRandom(page, random);
    // Column pages always empty the long-tail slot.
    page.replaceAll(Slot::LongTail, Text());
    return {page.str(), tpl.utf8, tpl.bom};
}

RenderedPage renderHomePage(const LoadedTemplate& tpl, const SiteValues& site,
                            const ResultTable& latest, const ResultTable& random) {
    seedPageDraws();
    ParsedTemplate scratch;
    PageText page(parsedOf(tpl, scratch));
    page.replaceAll(Slot::SiteTitle, site.title);
    page.replaceAll(Slot::SiteKeywords, site.keywords);
    page.replaceAll(Slot::SiteDescription, site.description);
    fillColumnLinks(page, site.columns);
    // The home page lists rows 1, 2 and on, stopping before the last record.
    fillLatest(page, latest, LatestRows::Newest, 0);
    fillRandom(page, random);
    // Unlike article pages, the home page draws new long-tail words on each render.
    longTailText(page, site);
    return {page.str(), tpl.utf8, tpl.bom};
}

std::optional<RenderedPage> renderArticlePage(const SiteValues& site, const ResultTable& latest,
                                              const ResultTable& random, int r, const Text& body) {
    // Each call reads the template file again.
    const auto tpl = loadTemplate(site.runDir, site.templateName, kArticleTemplate);
    if (!tpl) return std::nullopt;
    return renderArticlePage(*tpl, site, latest, random, r, body);
}

std::optional<RenderedPage> renderColumnPage(const SiteValues& site, const ResultTable& latest,
                                             const ResultTable& random, int c) {
    const auto tpl = loadTemplate(site.runDir, site.templateName, kColumnTemplate);
    if (!tpl) return std::nullopt;
    return renderColumnPage(*tpl, site, latest, random, c);
}

std::optional<RenderedPage> renderHomePage(const SiteValues& site, const ResultTable& latest,
                                           const ResultTable& random) {
    const auto tpl = loadTemplate(site.runDir, site.templateName, kHomeTemplate);
    if (!tpl) return std::nullopt;
    return renderHomePage(*tpl, site, latest, random);
}

}  // namespace qm
