// Collection speed: one pass of 300 articles from the sample portal on loopback
// (started as a child process), reported as articles per second (items_per_second),
// with the peak resident memory of the process. The pass's fixed pauses (the pool
// reset waits) go through a fake clock, so the figure is the cost of fetching,
// cleaning and writing.
//
// Each case names the portal's delay before every answer (delay_ms: 0, or 50 as a
// distant portal) and the pages fetched at once (connections: 1, 8 or 32). List pages
// are fetched one after the other in every case; over more than one connection the
// article pages of a list page are fetched while the next list page is.
//
// Beside each case, `curl --parallel --parallel-max <connections>` fetches the very
// pages the pass fetched (the first list page, the list pages walked, the 300 article
// pages), three times: pass_ms is the median of our passes, curl_ms the median of
// curl's runs, and vs_curl their ratio (1: as fast as curl). Without curl the case
// says so and gives no ratio.
//
//   build/bench/collect_bench
//   build/bench/collect_bench --benchmark_filter='delay_ms:50
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "collect/collect_context.h"
#include "collect/collection/link_collector.h"
#include "collect/http/http_client.h"
#include "collect/pool/article_queue.h"
#include "foundation/clock.h"
#include "foundation/run_log.h"
#include "timed_program.h"
#include "tools/sample_portal/portal_process.h"

namespace {

constexpr int kArticles = 300;
constexpr int kCurlRuns = 3;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qm::Text fetched(const qm::Text& url) {
    qm::HttpRequestParams request;
    request.url = url;
    request.timeoutSeconds = 10;
    return qm::to_text(qm::httpRequest(request));
}

// The addresses a pass of `articles` articles asks the sample portal for, in the
// order it asks (the article pages in row order): the first list page, the list pages
// from the newest down until they list as many links, and the first that many links
// (every article of a portal without rejects is stored).
std::vector<std::string> passAddresses(const qm::Text& portal, int articles) {
    const qm::Text first = qm::firstListPageUrl(portal);
    std::vector<std::string> addresses = {first};
    const int maxPage = qm::to_int(qm::text_between(fetched(first), "var maxPage = ", ";"));
    qm::ArticleQueue queue;
    for (int page = maxPage - 1; page >= 1 && queue.rowCount() < articles; --page) {
        addresses.push_back(qm::listPageUrl(portal, page));
        qm::parseListPage(queue, fetched(addresses.back()));
    }
    for (int row = 0; row < std::min(articles, queue.rowCount()); ++row)
        addresses.push_back(queue.cell(row, 2));
    return addresses;
}

// Median wall time in milliseconds of curl fetching addresses over `connections`
// connections; nothing without curl.
std::optional<double> curlMilliseconds(const std::vector<std::string>& addresses, int connections) {
    std::vector<std::string> argv = {"curl",       "--silent",       "--fail",
                                     "--parallel", "--parallel-max", std::to_string(connections)};
    for (const std::string& address : addresses) {
        argv.insert(argv.end(), {"--output", "/dev/null", address});
    }
    std::vector<double> runs;
    for (int run = 0; run < kCurlRuns; ++run) {
        const auto times = qm::bench::timeProgram(argv);
        if (!times) return std::nullopt;
        runs.push_back(times->wallSeconds * 1000.0);
    }
    return median(runs);
}

void collectArticles(benchmark::State& state) {
    const int delayMs = static_cast<int>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    qm::portal::PortalProcess portal(std::string(QUILLMOOR_BUILD_DIR) + "/tools/sample_portal", 400,
                                     false, delayMs);
    if (portal.port() <= 0) {
        state.SkipWithError("sample_portal did not start (build the sample_portal target)");
        return;
    }
    std::string runDir = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    if (::mkdtemp(runDir.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const qm::Text portalUrl = "http://127.0.0.1:" + std::to_string(portal.port());
    qm::RecordingRunLog log;
    qm::ArticleQueue queue;
    std::atomic<int> target{kArticles};
    std::atomic<int> collected{0};
    qm::FakeClock clock;
    std::stop_source stop;
    qm::CollectContext ctx{log,    queue,     target, collected,
                           runDir, portalUrl, clock,  stop.get_token()};
    ctx.connections = connections;
    long long total = 0;
    std::vector<double> passes;
    for (auto _ : state) {
        collected = 0;
        const auto start = std::chrono::steady_clock::now();
        qm::collectNews(ctx);
        passes.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        total += collected.load();
        if (collected.load() != kArticles) state.SkipWithError("the pass stored too few articles");
    }
    std::error_code ignored;
    std::filesystem::remove_all(runDir, ignored);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.SetItemsProcessed(total);
    state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
    state.counters["articles_per_pass"] = kArticles;
    state.counters["pass_ms"] = median(passes);

    const std::vector<std::string> addresses = passAddresses(portalUrl, kArticles);
    state.counters["pages"] = static_cast<double>(addresses.size());
    const std::optional<double> curl = curlMilliseconds(addresses, connections);
    if (!curl) {
        state.SetLabel("curl missing or failed: no comparison");
        return;
    }
    state.counters["curl_ms"] = *curl;
    state.counters["vs_curl"] = *curl / median(passes);
}

}  // namespace

BENCHMARK(collectArticles)
    ->ArgNames({"delay_ms", "connections"})
    ->ArgsProduct({{0, 50}, {1, 8, 32}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_MAIN();
