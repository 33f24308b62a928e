// Feed reading speed and memory: parseFeed over an RSS feed of n items (a Chinese
// title and a body of about 1.2 KB each, bodies in CDATA), in UTF-8 and declared as
// GB2312 (read as GB18030), reported as bytes and items per second, with the peak
// resident memory of the process (peak_rss_mb; it only grows, so run one case alone to
// read it for that case). The largest case comes near the 64 MB a feed may have.
//
//   build/bench/feed_bench
//   build/bench/feed_bench --benchmark_filter='items:40000/gb2312:0'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "collect/feed_parser.h"
#include "foundation/gbk_codec.h"

namespace {

std::string feedOf(int items, bool gb2312) {
    std::string feed = "<?xml version=\"1.0\" encoding=\"" +
                       std::string(gb2312 ? "GB2312" : "UTF-8") +
                       "\"?>\n<rss version=\"2.0\" "
                       "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
                       "<title>样例</title>\n";
    std::string paragraph;
    for (int i = 0; i < 20; ++i) paragraph += "记者从有关部门获悉，";
    for (int n = 0; n < items; ++n) {
        feed += "<item><title>北京科技创新：第" + std::to_string(n) +
                "期取得新进展</title><link>http://127.0.0.1/a/" + std::to_string(n) +
                ".shtml</link><description>摘要 &amp; 简介</description><content:encoded>"
                "<![CDATA[<p>" +
                paragraph + "</p>\r\n<script>var x = 1;</script><p>" + paragraph +
                "</p>]]></content:encoded></item>\n";
    }
    feed += "</channel></rss>\n";
    return gb2312 ? qm::utf8_to_gbk(feed) : feed;
}

void parseFeedBench(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string feed = feedOf(items, state.range(1) != 0);
    std::size_t parsed = 0;
    for (auto _ : state) {
        const qm::ParsedFeed result = qm::parseFeed(feed);
        parsed = result.entries.size();
        benchmark::DoNotOptimize(parsed);
    }
    if (parsed != static_cast<std::size_t>(items)) state.SkipWithError("the feed did not parse");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
    state.SetItemsProcessed(state.iterations() * items);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["feed_mb"] = static_cast<double>(feed.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(parseFeedBench)
    ->ArgNames({"items", "gb2312"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({40000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
