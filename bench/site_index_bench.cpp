// The site index of a large site: sitemap.xml with its parts, robots.txt and feed.xml
// written for one site whose database holds 100,000 or 1,000,000 records, each with
// its article page on disk. One iteration is one writeSiteIndex call, as the pass
// makes it after the site's pages. Two cases:
//
// - next pass: between two calls one more article is stored and its page written,
//   as by a pass; the files of the previous call are there, so the sitemap parts
//   that did not change are kept and only the last part, the index and the feed
//   are written anew;
// - first time: between two calls the earlier sitemap files, feed and robots.txt
//   are removed, so every file is written.
//
// Between two calls the site folder is also flushed to disk, as the pass does after
// every site; that flush is not in the time but shown as sync_ms. Time is wall-clock
// time; CPU is that of the whole process (the listing of html/ runs on a second
// thread). Counters: addresses named, sitemap files and their size, and how far the
// peak resident memory rose during a call (the peak is reset before each call through
// /proc/self/clear_refs): the records are read one by one, so that figure stays the
// same for ten times the records.
//
// Preparing the 1,000,000 records and pages takes a while (about 20 s) and about
// 250 MB of disk in the temporary folder; they are removed at the end.
//
//   build/bench/site_index_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/run/run_context.h"
#include "engine/site_index/site_index.h"
#include "foundation/clock.h"
#include "foundation/gbk_codec.h"
#include "foundation/page_files.h"
#include "foundation/run_log.h"

namespace {

namespace fs = std::filesystem;

const std::string kDomain = "big.bench";

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// "VmRSS" or "VmHWM" of this process in kB.
long statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Resets the peak resident size to the current one; false where the kernel cannot.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// A run directory with one site of n records, dated and titled like real ones, the
// home page, three column pages and an article page per record.
class LargeSite {
  public:
    explicit LargeSite(int n) {
        std::string pattern = (fs::temp_directory_path() / "qm-index-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        const fs::path run = root_ / "run";
        const fs::path site = root_ / "www" / kDomain;
        fs::create_directories(run / "数据库");
        fs::create_directories(site / "html");
        writeFile(site / "index.html", "home");
        for (int c = 1; c <= 3; ++c) writeFile(site / "list" / (std::to_string(c) + ".html"), "c");
        ready_ =
            makeDatabase(run / "数据库" / (kDomain + ".mdb"), n) && makePages(site / "html", n);
        records_ = n;
    }
    ~LargeSite() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    bool ready() const { return ready_; }
    fs::path root() const { return root_; }
    int records() const { return records_; }

    // One more record and its page, as a pass stores and writes them.
    bool addArticle() {
        const int id = records_ + 1;
        sqlite3* db = nullptr;
        const fs::path path = root_ / "run" / "数据库" / (kDomain + ".mdb");
        const std::string sql =
            "INSERT INTO 表1 (栏目, 时间, 标题, 文章ID) VALUES ('1', '2024-12-31', '新文章', '" +
            std::to_string(id) + "')";
        bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        writeFile(root_ / "www" / kDomain / "html" / (std::to_string(id) + ".html"), "page");
        if (ok) records_ = id;
        return ok;
    }

  private:
    static bool makeDatabase(const fs::path& path, int n) {
        std::ifstream in(fs::path(QUILLMOOR_SOURCE_DIR) / "rundir/schema/bak.sql");
        std::stringstream schema;
        schema << in.rdbuf();
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
        bool ok = sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO 表1 (栏目, 时间, 标题, 文章ID) VALUES (?, ?, ?, ?)", -1,
                           &insert, nullptr);
        for (int i = 1; ok && i <= n; ++i) {
            const std::string column = std::to_string(i % 3 + 1);
            const std::string day =
                "2024-" + std::to_string(i % 12 + 1) + "-" + std::to_string(i % 28 + 1);
            const std::string title = "国际油价连续三日上涨 市场关注供需变化" + std::to_string(i);
            const std::string id = std::to_string(i);
            sqlite3_bind_text(insert, 1, column.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, day.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, id.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    static bool makePages(const fs::path& html, int n) {
        const int folder = ::open(html.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return false;
        bool ok = true;
        for (int i = 1; ok && i <= n; ++i) {
            const std::string name = std::to_string(i) + ".html";
            const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ok = fd >= 0 && ::close(fd) == 0;
        }
        ::close(folder);
        return ok;
    }

    fs::path root_;
    bool ready_ = false;
    int records_ = 0;
};

bool isIndexFile(const fs::path& name) {
    const std::string text = name.string();
    return text.rfind("sitemap", 0) == 0 || text == "feed.xml" || text == "robots.txt";
}

// One site per size, prepared on first use and kept for the benchmark's repetitions.
LargeSite& siteOf(int n) {
    static std::map<int, std::unique_ptr<LargeSite>> sites;
    auto& site = sites[n];
    if (!site) site = std::make_unique<LargeSite>(n);
    return *site;
}

void writeSiteIndexOfLargeSite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    LargeSite& site = siteOf(n);
    if (!site.ready()) {
        state.SkipWithError("cannot prepare the site");
        return;
    }
    qm::RecordingRunLog log;
    qm::RecordingRunControls controls;
    qm::FakeClock clock;
    qm::RunContext run(log, controls, clock,
                       {(site.root() / "run").string(), "", "0", qm::kDefaultConnections, true});
    qm::WorkerScope scope{run, log, {}};
    qm::SiteValues values;
    values.runDir = run.runDir();
    values.domain = kDomain;
    values.title = qm::utf8_to_gbk("新闻演示");
    values.description = qm::utf8_to_gbk("演示站点");
    values.columns = {qm::utf8_to_gbk("新闻"), qm::utf8_to_gbk("财经"), qm::utf8_to_gbk("科技")};
    const qm::Text install = (site.root() / "www").string();

    const bool firstTime = state.range(1) != 0;
    const fs::path folder = site.root() / "www" / kDomain;
    const qm::Text folderText = folder.string();
    qm::writeSiteIndex(scope, values, install);  // the files of an earlier pass
    if (firstTime) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (isIndexFile(entry.path().filename())) fs::remove(entry.path());
    }
    static_cast<void>(qm::flushPages(folderText));
    long peakGrowthKb = 0;
    double syncSeconds = 0;
    for (auto _ : state) {
        const bool reset = resetPeak();
        const long before = statusKb("VmRSS");
        if (!qm::writeSiteIndex(scope, values, install)) state.SkipWithError("stopped");
        const long growth = reset ? statusKb("VmHWM") - before : -1;
        peakGrowthKb = std::max(peakGrowthKb, growth);
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        static_cast<void>(qm::flushPages(folderText));
        syncSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (firstTime) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(folder))
                if (isIndexFile(entry.path().filename())) fs::remove(entry.path(), ignored);
        } else if (!site.addArticle()) {
            state.SkipWithError("cannot add an article");
        }
        state.ResumeTiming();
    }
    if (!log.appended().empty()) state.SkipWithError("a file could not be written");

    qm::writeSiteIndex(scope, values, install);  // the files as the last call left them
    double bytes = 0;
    int parts = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.rfind("sitemap", 0) == 0) {
            bytes += static_cast<double>(entry.file_size());
            ++parts;
        }
    }
    state.counters["addresses"] = site.records() + 4;
    state.counters["sitemap_files"] = parts;
    state.counters["sitemap_MB"] = bytes / 1e6;
    state.counters["peak_rss_growth_kB"] = static_cast<double>(peakGrowthKb);
    state.counters["sync_ms"] = 1000 * syncSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(writeSiteIndexOfLargeSite)
    ->ArgNames({"records", "first_time"})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_MAIN();
