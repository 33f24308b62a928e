// The link lists of a page: column links, latest and random articles, long-tail words.
#include <algorithm>

#include "engine/layout/site_layout.h"
#include "engine/pages/page_text.h"
#include "foundation/gbk_literals.h"

namespace qm {

namespace {

const Text& rowTitle(const ResultTable& t, int row) {
    return t.cell(row, kPosTitle);
}
const Text& rowId(const ResultTable& t, int row) {
    return t.cell(row, kPosArticleId);
}
const Text& rowTime(const ResultTable& t, int row) {
    return t.cell(row, kPosTime);
}

// A link to column number, counted from 1, whose text is name as given.
Text columnLink(int number, const Text& name) {
    return "<a href=\"" + columnPageAddress(number) + "\">" + name + "</a>";
}

// Runs one fill step on a page held as plain text.
template <typename Step>
void onText(Text& page, Step step) {
    // The page is moved into the parse and assigned again from str(); each call scans the whole
    // current text afresh, including values inserted by an earlier call.
    const ParsedTemplate parsed = parseTemplate(std::move(page));
    PageText filled(parsed);
    step(filled);
    page = filled.str();
}

}  // namespace

void seedPageDraws() {
    seed_random();
}

int drawRandom(int min, int max) {
    return random_int(min, max);
}

TextList columnNames(const Text& columnText) {
    if (find_text(columnText, ",") < 0) return split_text(columnText + "," + columnText, ",");
    return split_text(columnText, ",");
}

Text articleLink(const Text& title, const Text& id) {
    // "<a href="/html/link.html">title</a>" with "title" replaced by the title and then
    // every "link", in the address and in the title alike, replaced by the id.
    return "<a href=\"" + articlePageAddress(id) + "\">" + replace_text(title, "link", id) + "</a>";
}

void fillColumnLinks(PageText& page, const TextList& columns) {
    const int count = static_cast<int>(columns.size());
    const int n = page.count(Slot::Columns);
    for (int k = 1; k <= n && count > 0; ++k) {
        // Slot k takes column k modulo count, with 0 read as count: with 3 columns, slots 1 to 5
        // get columns 1, 2, 3, 1, 2.
        int c = k % count;
        if (c == 0) c = count;
        page.replaceFirst(Slot::Columns, columnLink(c, columns[static_cast<std::size_t>(c - 1)]));
    }
    // Clears any slot the loop left, which is every slot when columns is empty.
    page.replaceAll(Slot::Columns, Text());
}

void fillLatest(PageText& page, const ResultTable& latest, LatestRows rule, int r) {
    const int n = page.count(Slot::Latest);
    const int records = latest.recordCount();
    for (int k = 1; k <= n && records >= 1; ++k) {
        int row = 0;
        switch (rule) {
            case LatestRows::AfterArticle:
                // Rows count from 1: with 10 records and r = 7, slots 1 and 2 show rows 8 and 9,
                // and slot 3 reaches row 10, which ends the loop.
                row = r + k;
                break;
            case LatestRows::Newest:
                row = k;
                break;
            case LatestRows::Random:
                // Each slot draws on its own, so one record can fill several slots.
                row = drawRandom(1, records);
                break;
        }
        // The article and home lists never show the table's last record.
        if (rule != LatestRows::Random && row >= records) break;
        page.replaceFirst(Slot::Latest, articleLink(rowTitle(latest, row), rowId(latest, row)));
        // The time goes to the first {发布时间} still unfilled anywhere in the page; times pair with
        // links only by order, so fillRandom must run after this.
        page.replaceFirst(Slot::PublishTime, rowTime(latest, row));
    }
    // Slots left over, or all of them when there is no record yet, show nothing.
    page.replaceAll(Slot::Latest, Text());
}

void fillRandom(PageText& page, const ResultTable& random) {
    const int n = page.count(Slot::Random);
    const int records = random.recordCount();
    for (int k = 1; k <= n && records >= 1; ++k) {
        const int row = drawRandom(1, records);
        page.replaceFirst(Slot::Random, articleLink(rowTitle(random, row), rowId(random, row)));
        page.replaceFirst(Slot::PublishTime, rowTime(random, row));
    }
    page.replaceAll(Slot::Random, Text());
    // Also clears the time slots fillLatest left unused.
    page.replaceAll(Slot::PublishTime, Text());
}

Text drawLongTail(const SiteValues& site) {
    const int words = static_cast<int>(site.longTailWords.size());
    Text text;
    if (site.longTail && words >= 2) {
        // A zero or negative count gives empty text. Words are drawn with repetition, so count 3
        // from [a, b] can give "a,b,a".
        const int count = std::min(site.longTailCount, kMaxPageInsertions);
        for (int k = 1; k <= count; ++k) {
            const int w = drawRandom(1, words);
            text += site.longTailWords[static_cast<std::size_t>(w - 1)];
            if (k != count) text += ',';
        }
    }
    return text;
}

void longTailText(PageText& page, const SiteValues& site) {
    // Returns before drawing, so a page without the slot takes none of the page's draws.
    if (page.count(Slot::LongTail) == 0) return;
    page.replaceAll(Slot::LongTail, drawLongTail(site));
}

// Each Text form parses, fills and flattens the page once per call, whereas the PageText forms
// share one parse across steps.
void fillColumnLinks(Text& page, const TextList& columns) {
    onText(page, [&](PageText& p) { fillColumnLinks(p, columns); });
}

void fillLatest(Text& page, const ResultTable& latest, LatestRows rule, int r) {
    onText(page, [&](PageText& p) { fillLatest(p, latest, rule, r); });
}

void fillRandom(Text& page, const ResultTable& random) {
    onText(page, [&](PageText& p) { fillRandom(p, random); });
}

void longTailText(Text& page, const SiteValues& site) {
    onText(page, [&](PageText& p) { longTailText(p, site); });
}

}  // namespace qm
