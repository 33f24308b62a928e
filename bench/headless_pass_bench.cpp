// The wall time of one pass of the real program, `quillmoor --headless --interval 0`,
// over 200 news sites wanting 20 articles each, collected from the sample portal on
// loopback (started as a child process) and published into the site folders: once as
// the window waits (the second after opening each site database, 10 ms per article,
// the pauses around the pool's reset) and once with --no-pauses. The pauses are real
// seconds (about four minutes for the first run), so this runs by hand, not in CI.
//
//   build/bench/headless_pass_bench                                 both runs
//   build/bench/headless_pass_bench --benchmark_filter=noPauses     the quick one
//
// Counters: pass_s (the pass's own start-to-end time from its --report), the articles
// the collection stored, the pages written and the failures the report counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_sites.h"
#include "engine/profile/site_profile.h"
#include "foundation/gbk_codec.h"
#include "tools/sample_portal/portal_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kBuildDir = QUILLMOOR_BUILD_DIR;

// A run directory with `sites` news sites wanting perSite articles each: the shipped
// template set, a copy of the shipped empty database per site, site folders.
bool prepareRunDir(const fs::path& root, int sites, int perSite) {
    const fs::path run = root / "run";
    const fs::path www = root / "www";
    std::error_code ec;
    fs::create_directories(run / "数据库" / "list");
    fs::create_directories(run / "模板");
    fs::copy(fs::path(kBuildDir) / "模板" / "默认", run / "模板" / "默认",
             fs::copy_options::recursive, ec);
    if (ec) return false;
    const fs::path empty = fs::path(kBuildDir) / "数据库" / "pak" / "bak.mdb";
    // The program takes only a folder that looks like a run directory.
    fs::create_directories(run / "数据库" / "pak");
    fs::copy_file(empty, run / "数据库" / "pak" / "bak.mdb", ec);
    if (ec) return false;
    for (int i = 1; i <= sites; ++i) {
        qm::SiteSettings s;
        s.domain = "site" + std::to_string(i) + ".bench";
        s.ip = "127.0.0.1";
        s.installFolder = www.string();
        s.templateName = qm::utf8_to_gbk("默认");
        s.title = "T";
        s.keywords = "k1,k2";
        s.description = "D";
        s.columns = qm::utf8_to_gbk("新闻,体育,财经");
        s.generateCount = std::to_string(perSite);
        if (!qm::bench::addSite(run, s, empty)) return false;
    }
    return true;
}

// Runs the program with its output in log; its exit status, or -1.
int runProgram(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after "key": in the report (the first occurrence), or -1.
double reportNumber(const std::string& report, const std::string& key) {
    const std::size_t at = report.find("\"" + key + "\": ");
    if (at == std::string::npos) return -1;
    return std::strtod(report.c_str() + at + key.size() + 4, nullptr);
}

// Seconds between the report's "start" and "end" (same day, local time).
double passSeconds(const std::string& report) {
    auto clock = [&](const std::string& key) {
        const std::size_t at = report.find("\"" + key + "\": \"");
        if (at == std::string::npos) return -1.0;
        const std::string t = report.substr(at + key.size() + 5 + 11, 8);  // hh:mm:ss
        return std::stod(t.substr(0, 2)) * 3600 + std::stod(t.substr(3, 2)) * 60 +
               std::stod(t.substr(6, 2));
    };
    return clock("end") - clock("start");
}

void headlessPass(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    const int perSite = static_cast<int>(state.range(1));
    const bool noPauses = state.range(2) != 0;
    qm::portal::PortalProcess portal(kBuildDir + "/tools/sample_portal", sites * perSite + 200,
                                     false);
    if (portal.port() <= 0) {
        state.SkipWithError("sample_portal did not start (build the sample_portal target)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string root = (fs::temp_directory_path() / "qm-headless-bench-XXXXXX").string();
        if (::mkdtemp(root.data()) == nullptr || !prepareRunDir(root, sites, perSite)) {
            state.SkipWithError("cannot prepare the run directory");
            return;
        }
        std::vector<std::string> args = {kBuildDir + "/quillmoor",
                                         "--headless",
                                         "--run-dir",
                                         root + "/run",
                                         "--portal",
                                         "http://127.0.0.1:" + std::to_string(portal.port()),
                                         "--interval",
                                         "0",
                                         "--report",
                                         root + "/report.json"};
        if (noPauses) args.push_back("--no-pauses");
        state.ResumeTiming();

        const int status = runProgram(args, root + "/pass.log");

        state.PauseTiming();
        if (status != 0) state.SkipWithError("the pass failed (see its log)");
        const std::string report = readFile(fs::path(root) / "report.json");
        state.counters["pass_s"] = passSeconds(report);
        state.counters["stored"] = reportNumber(report, "articlesStored");
        state.counters["failures"] = reportNumber(report, "failures");
        int pages = 0;
        for (std::size_t at = report.find("\"pagesWritten\": "); at != std::string::npos;
             at = report.find("\"pagesWritten\": ", at + 1))
            pages += std::atoi(report.c_str() + at + 16);
        state.counters["pages"] = pages;
        std::error_code ignored;
        fs::remove_all(root, ignored);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(headlessPass)
    ->Name("headlessPass/pauses")
    ->Args({200, 20, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(headlessPass)
    ->Name("headlessPass/noPauses")
    ->Args({200, 20, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_MAIN();
