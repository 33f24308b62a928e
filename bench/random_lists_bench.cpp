// How random the random parts of pages are, as an operator sees them: pages rendered
// back to back, as a pass renders a site's pages, many of them within one millisecond.
// Each benchmark renders a batch of pages with the real renderers and reports figures
// as counters next to what independent draws give:
//
// - long_tail: "{长尾词}" with 3 words from a list of 4; the share of pages whose
//   three words are one word three times (independent draws: 1/16 = 6.25 %).
// - column_slots: a column page with 30 "{最新文章}" slots over 24 records; the
//   number of different articles it shows, on average (independent: 17.3).
// - random_list: a page with 10 "{随机文章}" slots over 24 records; the share of
//   pages whose list repeats itself with a period of 6 or less, and the number of
//   different articles, on average (independent: 0.0 % and 8.3).
// - pass_columns: the column numbers a pass draws for 20 articles over 6 columns,
//   the number of different columns, on average (independent: 5.8).
//
// The first three measure pages made of those slots alone, so the drawn values are the
// first draws after the page's seed; shipped_* measure the shipped template set
// (模板/默认, as the demo uses it: internal and keyword links on, 24 records), where
// other draws of the page come first. The "reseed" variants take the same draws the way
// pages and passes took them before, seeding the generator before every single draw,
// for comparison.
//
//   build/bench/random_lists_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/pages/page_render.h"
#include "foundation/gbk_literals.h"

namespace qm {
namespace {

constexpr int kPages = 5000;

ResultTable records(int n) {
    ResultTable t;
    t.resize(n + 1, 6);
    for (int r = 1; r <= n; ++r) {
        t.setCell(r, kPosId, to_text(n - r + 1));
        t.setCell(r, kPosColumn, "1");
        t.setCell(r, kPosTime, "2024-03-05");
        t.setCell(r, kPosTitle, "t" + to_text(r));
        t.setCell(r, kPosArticleId, to_text(r));
    }
    return t;
}

SiteValues site() {
    SiteValues s;
    s.domain = "example.com";
    s.title = gbk("新闻网");
    s.columns = columnNames(gbk("国内,国际"));
    s.longTail = true;
    s.longTailCount = 3;
    s.longTailWords = {"w1", "w2", "w3", "w4"};
    return s;
}

// The article ids of the links in a page, in page order.
std::vector<int> linkedIds(const Text& page) {
    std::vector<int> ids;
    for (std::size_t at = page.find("/html/"); at != Text::npos; at = page.find("/html/", at + 1))
        ids.push_back(to_int(page.substr(at + 6, 8)));
    return ids;
}

int distinct(const std::vector<int>& values) {
    return static_cast<int>(std::set<int>(values.begin(), values.end()).size());
}

// The smallest p of 1 to 6 such that the list repeats itself after p items; 0 when
// there is none.
int period(const std::vector<int>& values) {
    for (std::size_t p = 1; p <= 6 && p < values.size(); ++p) {
        bool repeats = true;
        for (std::size_t k = 0; k + p < values.size() && repeats; ++k)
            repeats = values[k] == values[k + p];
        if (repeats) return static_cast<int>(p);
    }
    return 0;
}

// A draw the way every draw was taken before: seeded right before it.
int reseededDraw(int min, int max) {
    seed_random();
    return random_int(min, max);
}

bool oneWordThrice(const Text& words) {
    const TextList list = split_text(words, ",");
    return list.size() == 3 && list[0] == list[1] && list[1] == list[2];
}

void BM_LongTail(benchmark::State& state) {
    const LoadedTemplate tpl = decodeTemplate(gbk("{长尾词}"));
    const SiteValues s = site();
    const ResultTable none = records(0);
    double same = 0;
    double pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            same += oneWordThrice(renderHomePage(tpl, s, none, none).text) ? 1 : 0;
            ++pages;
        }
    }
    state.counters["one_word_thrice_pct"] = 100.0 * same / pages;
    state.counters["independent_pct"] = 100.0 / 16;
}
BENCHMARK(BM_LongTail)->Unit(benchmark::kMillisecond);

void BM_LongTailReseed(benchmark::State& state) {
    const SiteValues s = site();
    double same = 0;
    double pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            Text words;
            for (int k = 1; k <= 3; ++k) {
                words += s.longTailWords[static_cast<std::size_t>(reseededDraw(1, 4) - 1)];
                if (k != 3) words += ',';
            }
            same += oneWordThrice(words) ? 1 : 0;
            ++pages;
        }
    }
    state.counters["one_word_thrice_pct"] = 100.0 * same / pages;
    state.counters["independent_pct"] = 100.0 / 16;
}
BENCHMARK(BM_LongTailReseed)->Unit(benchmark::kMillisecond);

// For comparison: the same three draws per page from one stream seeded once for all
// pages (pages do not work this way; they seed once each).
void BM_LongTailOneSeedForAllPages(benchmark::State& state) {
    double same = 0;
    double pages = 0;
    seed_random();
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            const int a = random_int(1, 4);
            const int b = random_int(1, 4);
            const int c = random_int(1, 4);
            same += a == b && b == c ? 1 : 0;
            ++pages;
        }
    }
    state.counters["one_word_thrice_pct"] = 100.0 * same / pages;
    state.counters["independent_pct"] = 100.0 / 16;
}
BENCHMARK(BM_LongTailOneSeedForAllPages)->Unit(benchmark::kMillisecond);

Text repeated(const char* slot, int n) {
    Text t;
    for (int k = 0; k < n; ++k) t += gbk(slot);
    return t;
}

void BM_ColumnSlots(benchmark::State& state) {
    const LoadedTemplate tpl = decodeTemplate(repeated("{最新文章}", 30));
    const SiteValues s = site();
    const ResultTable latest = records(24);
    double total = 0;
    double pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            total += distinct(linkedIds(renderColumnPage(tpl, s, latest, latest, 1).text));
            ++pages;
        }
    }
    state.counters["distinct_articles"] = total / pages;
    state.counters["independent"] = 24 * (1 - std::pow(23.0 / 24, 30));
}
BENCHMARK(BM_ColumnSlots)->Unit(benchmark::kMillisecond);

void BM_ColumnSlotsReseed(benchmark::State& state) {
    double total = 0;
    double pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            std::vector<int> rows;
            for (int k = 0; k < 30; ++k) rows.push_back(reseededDraw(1, 24));
            total += distinct(rows);
            ++pages;
        }
    }
    state.counters["distinct_articles"] = total / pages;
    state.counters["independent"] = 24 * (1 - std::pow(23.0 / 24, 30));
}
BENCHMARK(BM_ColumnSlotsReseed)->Unit(benchmark::kMillisecond);

void BM_RandomList(benchmark::State& state) {
    const LoadedTemplate tpl = decodeTemplate(repeated("{随机文章}", 10));
    const SiteValues s = site();
    const ResultTable random = records(24);
    double periodic = 0;
    double total = 0;
    double pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            const std::vector<int> ids = linkedIds(renderHomePage(tpl, s, random, random).text);
            periodic += period(ids) != 0 ? 1 : 0;
            total += distinct(ids);
            ++pages;
        }
    }
    state.counters["period_le6_pct"] = 100.0 * periodic / pages;
    state.counters["distinct_articles"] = total / pages;
    state.counters["independent"] = 24 * (1 - std::pow(23.0 / 24, 10));
}
BENCHMARK(BM_RandomList)->Unit(benchmark::kMillisecond);

void BM_RandomListReseed(benchmark::State& state) {
    double periodic = 0;
    double total = 0;
    double pages = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            std::vector<int> ids;
            for (int k = 0; k < 10; ++k) ids.push_back(reseededDraw(1, 24));
            periodic += period(ids) != 0 ? 1 : 0;
            total += distinct(ids);
            ++pages;
        }
    }
    state.counters["period_le6_pct"] = 100.0 * periodic / pages;
    state.counters["distinct_articles"] = total / pages;
    state.counters["independent"] = 24 * (1 - std::pow(23.0 / 24, 10));
}
BENCHMARK(BM_RandomListReseed)->Unit(benchmark::kMillisecond);

// The shipped template set: the long-tail words of home and article pages, the random
// lists of all three page kinds and the latest-article slots of column pages.
void BM_ShippedPages(benchmark::State& state) {
    const Text runDir = text_path(QUILLMOOR_SOURCE_DIR "/rundir");
    const TemplateSet set = loadTemplateSet(runDir, gbk("默认"));
    if (!set.home || !set.column || !set.article) {
        state.SkipWithError("the shipped template set is missing");
        return;
    }
    SiteValues s = site();
    s.keywords = gbk("关键词一,关键词二");
    s.internalLinks = true;
    s.internalLinkCount = 2;
    s.keywordLinks = true;
    s.keywordLinkCount = 1;
    s.columns = columnNames(gbk("国内,国际,财经,体育,科技,娱乐"));
    const ResultTable table = records(24);
    Text body;
    while (body.size() < 3000) body += gbk("<p>记者从有关部门获悉，近期相关工作取得积极进展。</p>");
    double same = 0, wordPages = 0, periodic = 0, randomDistinct = 0, lists = 0;
    double columnDistinct = 0, columnPages = 0;
    // The ids listed after the first "{随机文章}" slot's place: the last 10 links.
    auto randomIds = [](const Text& page) {
        std::vector<int> ids = linkedIds(page);
        return std::vector<int>(ids.end() - std::min<std::ptrdiff_t>(10, std::ssize(ids)),
                                ids.end());
    };
    auto words = [](const Text& page) {
        const Text marker = "class=\"words\">";
        const std::size_t at = page.find(marker) + marker.size();
        return page.substr(at, page.find('<', at) - at);
    };
    for (auto _ : state) {
        for (int i = 0; i < kPages / 5; ++i) {
            const Text home = renderHomePage(*set.home, s, table, table).text;
            const Text article = renderArticlePage(*set.article, s, table, table, 1, body).text;
            for (const Text* page : {&home, &article}) {
                same += oneWordThrice(words(*page)) ? 1 : 0;
                ++wordPages;
            }
            const Text column = renderColumnPage(*set.column, s, table, table, 1).text;
            for (const Text* page : {&home, &article, &column}) {
                const std::vector<int> ids = randomIds(*page);
                periodic += period(ids) != 0 ? 1 : 0;
                randomDistinct += distinct(ids);
                ++lists;
            }
            std::vector<int> latest = linkedIds(column);
            latest.resize(latest.size() - 10);  // the latest-article slots only
            columnDistinct += distinct(latest);
            ++columnPages;
        }
    }
    state.counters["shipped_one_word_thrice_pct"] = 100.0 * same / wordPages;
    state.counters["shipped_random_period_le6_pct"] = 100.0 * periodic / lists;
    state.counters["shipped_random_distinct"] = randomDistinct / lists;
    state.counters["shipped_column_latest_distinct"] = columnDistinct / columnPages;
}
BENCHMARK(BM_ShippedPages)->Unit(benchmark::kMillisecond);

// The column draws of a pass taking 20 articles: successive draws after one seed (as
// the pass takes them), or a seed before each.
void passColumns(benchmark::State& state, bool reseed) {
    double total = 0;
    double passes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            if (!reseed) seed_random();
            std::vector<int> columns;
            for (int k = 0; k < 20; ++k) {
                (void)(reseed ? reseededDraw(1, 40 - k) : random_int(1, 40 - k));  // the row
                columns.push_back(reseed ? reseededDraw(1, 6) : random_int(1, 6));
            }
            total += distinct(columns);
            ++passes;
        }
    }
    state.counters["distinct_columns"] = total / passes;
    state.counters["independent"] = 6 * (1 - std::pow(5.0 / 6, 20));
}
void BM_PassColumns(benchmark::State& state) {
    passColumns(state, false);
}
void BM_PassColumnsReseed(benchmark::State& state) {
    passColumns(state, true);
}
BENCHMARK(BM_PassColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassColumnsReseed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
