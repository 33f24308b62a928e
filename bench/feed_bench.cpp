// Feed reading speed and memory: parseFeed over an RSS feed of n items (a Chinese
// title and a body of about 1.2 KB each, bodies in CDATA), in UTF-8 and declared as
// GB2312 (read as GB18030), reported as bytes and items per second, with the peak
// resident memory of the process (peak_rss_mb; it only grows, so run one case alone to
// read it for that case). The largest case comes near the 64 MB a feed may have.
//
// versusXmllint reads each feed beside `xmllint --stream` reading it from a file, in
// five rounds of 100 readings each, the two in turn (one reading for the largest feed;
// xmllint's 100 in one run with --repeat, so its start-up hardly counts), and reports
// the median processor time of one reading, ours (cpu_ms) beside xmllint's
// (xmllint_ms), and their ratio (vs_xmllint; 1 is as fast as xmllint); the wall times
// likewise (the time column is ours). Without xmllint (Debian's libxml2-utils) it
// reports ours alone and says so.
//
//   build/bench/feed_bench
//   build/bench/feed_bench --benchmark_filter='items:40000/gb2312:0'
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "collect/feeds/feed_parser.h"
#include "foundation/gbk_codec.h"
#include "timed_program.h"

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

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Processor and wall time of one reading of feed by parseFeed, over `readings` readings.
qm::bench::ProgramTimes timeOurReading(const std::string& feed, int readings) {
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < readings; ++i) {
        const qm::ParsedFeed result = qm::parseFeed(feed);
        benchmark::DoNotOptimize(result.valid);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall / readings, (processCpuSeconds() - cpuStart) / readings};
}

void versusXmllint(benchmark::State& state) {
    const std::string feed = feedOf(static_cast<int>(state.range(0)), state.range(1) != 0);
    const bool small = feed.size() < 8u * 1024 * 1024;
    const int readings = small ? 100 : 1;
    // Rounds of ours and xmllint's in turn, so that both meet the same load of the
    // machine; the medians count.
    const int rounds = small ? 5 : 1;
    std::string path = (std::filesystem::temp_directory_path() / "qm-feed-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) {
        ::close(fd);
        std::ofstream(path, std::ios::binary) << feed << std::flush;
    }
    std::vector<std::string> argv = {"xmllint", "--stream", "--noout"};
    if (readings == 100) argv.push_back("--repeat");  // 100 readings in one run
    argv.push_back(path);

    std::vector<double> cpu, wall, xmllintCpu, xmllintWall;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const qm::bench::ProgramTimes ours = timeOurReading(feed, readings);
            cpu.push_back(ours.cpuSeconds * 1000.0);
            wall.push_back(ours.wallSeconds * 1000.0);
            if (fd < 0) continue;
            if (const auto xmllint = qm::bench::timeProgram(argv)) {
                xmllintCpu.push_back(xmllint->cpuSeconds * 1000.0 / readings);
                xmllintWall.push_back(xmllint->wallSeconds * 1000.0 / readings);
            }
        }
        state.SetIterationTime(median(wall) / 1000.0);
    }
    if (fd >= 0) std::filesystem::remove(path);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["wall_ms"] = median(wall);
    if (xmllintCpu.empty()) {
        state.SetLabel("xmllint missing (libxml2-utils): no comparison");
        return;
    }
    state.counters["xmllint_ms"] = median(xmllintCpu);
    state.counters["xmllint_wall_ms"] = median(xmllintWall);
    state.counters["vs_xmllint"] = median(xmllintCpu) / median(cpu);
}

BENCHMARK(versusXmllint)
    ->ArgNames({"items", "gb2312"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({40000, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Making entries' bodies safe to publish (the sanitiser, then GBK): a pass does it only
// for the entries it takes, so this is a cost per stored article, not of reading.
void entryBodies(benchmark::State& state) {
    const qm::ParsedFeed feed = qm::parseFeed(feedOf(static_cast<int>(state.range(0)), false));
    for (auto _ : state) {
        for (const qm::FeedEntry& entry : feed.entries)
            benchmark::DoNotOptimize(qm::feedEntryBody(entry));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(feed.entries.size()));
}

BENCHMARK(entryBodies)->ArgNames({"items"})->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
