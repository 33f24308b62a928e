// What the disk's flushes cost one pass of the real program, and how close the pass
// comes to what the file system can take.
//
// For each size SITESxARTICLES, a run directory is laid out with that many custom
// sites (each site's library folder holds ARTICLES article files) or news sites (which
// collect from the sample portal, started on loopback), and `quillmoor --headless
// --interval 0 --no-pauses` runs one pass over it twice, each time on a fresh copy in
// the same folder: once as it is, once with build/bench/libnoflush_shim.so preloaded,
// which makes fsync, fdatasync, syncfs, sync, sync_file_range and msync return at once
// and counts them. Then the file-system ceiling: the pages the pass wrote (same count,
// same sizes, same folders) are written again by a plain loop, each one to a temporary
// file renamed into place, nothing flushed. Printed per size: both pass times and
// their ratio, the flush calls of one pass, pages per second of the pass and of the
// ceiling and their ratio; at the end, the figures as one table.
//
//   build/bench/durability_bench                      the quick default: 200x20 1000x2
//   build/bench/durability_bench 200x20 1000x2 10000x2      the full set (minutes)
//   build/bench/durability_bench --kind news --runs 3 1000x2
//   build/bench/durability_bench --dir /srv/www-disk 1000x2
//
// Every run starts from a fresh tree, flushed (syncfs) before the clock starts, so a
// pass never waits for the preparation's writes. The folder (--dir, default the
// build folder) must be on the file system being measured: a tmpfs has no flush cost.
// The pass time is the program's wall time from start to exit; "generation" is the part
// after the collection's closing log line (采集完成), which is what the pages/s use.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "bench_tools.h"
#include "engine/profile/site_profile.h"
#include "foundation/gbk_codec.h"
#include "tools/sample_portal/portal_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::fileSystemOf;
using qm::bench::loadAverage;
using qm::bench::median;
using qm::bench::removeTree;
using qm::bench::seconds;
using qm::bench::settle;
using qm::bench::writeBytes;
using qm::bench::writeReplacing;

const fs::path kBuildDir = QUILLMOOR_BUILD_DIR;
const fs::path kProgram = QUILLMOOR_EXE;
const fs::path kShim = NOFLUSH_SHIM;
const fs::path kPortal = SAMPLE_PORTAL_EXE;

struct Size {
    int sites = 0;
    int articles = 0;
    std::string name() const { return std::to_string(sites) + "x" + std::to_string(articles); }
};

struct Options {
    std::vector<Size> sizes;
    fs::path dir = kBuildDir;
    bool news = false;
    int runs = 1;
    fs::path layOut;  // --lay-out: only lay out one size's tree there, for a profiler
};

// The body of article i of a custom site: GBK, about 1.5 KB, distinct per article.
std::string articleBody(int site, int i) {
    std::string text = "第" + std::to_string(i) + "篇文章，来自第" + std::to_string(site) +
                       "个站点的自定义文章库。";
    for (int n = 0; n < 24; ++n)
        text +=
            "这是用来衡量生成速度的正文段落，长度与常见文章相近，第" + std::to_string(n) + "句。";
    return qm::utf8_to_gbk(text);
}

// The run directory root/run for size: the shipped template set and empty database,
// one profile (the real profile text), database and site folder per site, and for
// custom sites the library root/lib/<domain>/ with the articles. False when a step
// fails.
bool prepareRunDir(const fs::path& root, const Size& size, bool news) {
    const fs::path run = root / "run";
    const fs::path www = root / "www";
    const fs::path empty = kBuildDir / "数据库" / "pak" / "bak.mdb";
    std::error_code ec;
    for (const fs::path& folder : {run / "数据库" / "list", run / "数据库" / "pak", run / "模板"})
        if (fs::create_directories(folder, ec); ec) return false;
    fs::copy(kBuildDir / "模板" / "默认", run / "模板" / "默认", fs::copy_options::recursive, ec);
    if (ec) return false;
    if (fs::copy_file(empty, run / "数据库" / "pak" / "bak.mdb", ec); ec) return false;
    for (int i = 1; i <= size.sites; ++i) {
        qm::SiteSettings s;
        s.domain = "s" + std::to_string(i) + ".bench";
        s.ip = "127.0.0.1";
        s.installFolder = qm::utf8_to_gbk(www.string());
        s.templateName = qm::utf8_to_gbk("默认");
        s.title = qm::utf8_to_gbk("站点") + std::to_string(i);
        s.keywords = "k1,k2";
        s.description = "D";
        s.columns = qm::utf8_to_gbk("新闻,体育,财经");
        s.news = news;
        s.generateCount = std::to_string(size.articles);
        if (!news) {
            const fs::path lib = root / "lib" / s.domain;
            fs::create_directories(lib, ec);
            if (ec) return false;
            s.customFolder = qm::utf8_to_gbk(lib.string());
            for (int a = 1; a <= size.articles; ++a) {
                const std::string name =
                    "自定义文章" + std::to_string(a) + "号" + s.domain + ".txt";
                if (!writeBytes(lib / name, articleBody(i, a))) return false;
            }
        }
        // The profile writer's own text, written without its flush: the tree is
        // flushed once when it is complete.
        if (!writeBytes(run / "数据库" / "list" / (s.domain + ".txt"), qm::profileText(s)))
            return false;
        if (fs::copy_file(empty, run / "数据库" / (s.domain + ".mdb"), ec); ec) return false;
        for (const char* folder : {"html", "list"})
            if (fs::create_directories(www / s.domain / folder, ec); ec) return false;
    }
    return true;
}

struct PassResult {
    bool started = false;
    int exitStatus = -1;
    double wallSeconds = 0;
    double generationSeconds = 0;  // from the collection's closing line to the exit
    double cpuSeconds = 0;
    std::map<std::string, long> flushes;  // the shim's counts, summed over processes
};

// The counts in the shim's exit lines ("noflush_shim: pid=P fsync=N ...") of log.
std::map<std::string, long> shimCounts(const fs::path& log) {
    std::map<std::string, long> counts;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("noflush_shim: ", 0) != 0) continue;
        std::size_t at = line.find(' ', 14);
        while (at != std::string::npos) {
            const std::size_t eq = line.find('=', at);
            const std::size_t end = line.find(' ', at + 1);
            if (eq == std::string::npos) break;
            const std::string key = line.substr(at + 1, eq - at - 1);
            if (key != "wait_s") counts[key] += std::atol(line.c_str() + eq + 1);
            at = end;
        }
    }
    return counts;
}

// One pass of the real program over root/run; with noFlush the shim is preloaded and
// counts the flushes. Its output goes to root/pass.log and root/pass.err.
PassResult runPass(const fs::path& root, const std::string& portalUrl, bool noFlush) {
    PassResult result;
    const std::vector<std::string> args = {kProgram.string(),
                                           "--headless",
                                           "--run-dir",
                                           (root / "run").string(),
                                           "--portal",
                                           portalUrl,
                                           "--interval",
                                           "0",
                                           "--no-pauses",
                                           "--report",
                                           (root / "report.json").string()};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("QM_", 0) == 0) continue;
        env.push_back(entry);
    }
    if (noFlush) {
        env.push_back("LD_PRELOAD=" + kShim.string());
        env.push_back("QM_COUNT_FLUSHES=1");
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    const fs::path errLog = root / "pass.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }
    result.started = true;

    // Log lines arrive one write each; the collection's closing line marks where the
    // generation starts.
    std::optional<Clock::time_point> collected;
    std::ofstream log(root / "pass.log", std::ios::binary);
    const std::string collectionDone = "采集完成";
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        log.write(buffer, n);
        if (collected) continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        if (pending.find(collectionDone) != std::string::npos) collected = Clock::now();
        const std::size_t lastLine = pending.rfind('\n');
        if (lastLine != std::string::npos) pending.erase(0, lastLine + 1);
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const Clock::time_point end = Clock::now();
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.wallSeconds = seconds(end - start);
    result.generationSeconds = seconds(end - collected.value_or(start));
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
    if (noFlush) result.flushes = shimCounts(errLog);
    return result;
}

struct Page {
    fs::path relative;  // below www/
    std::uintmax_t size = 0;
};

// Every file the pass left in the site folders below www.
std::vector<Page> pagesIn(const fs::path& www) {
    std::vector<Page> pages;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(www, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            pages.push_back({fs::relative(it->path(), www), it->file_size()});
    return pages;
}

int articlePages(const std::vector<Page>& pages) {
    return static_cast<int>(std::count_if(pages.begin(), pages.end(), [](const Page& p) {
        return p.relative.parent_path().filename() == "html";
    }));
}

// Seconds to write pages below www (folders made beforehand, untimed), each one to a
// temporary file in its folder renamed into place, none flushed; nothing on failure.
std::optional<double> ceilingSeconds(const fs::path& www, const std::vector<Page>& pages) {
    std::set<fs::path> folders;
    std::uintmax_t largest = 0;
    for (const Page& page : pages) {
        folders.insert(page.relative.parent_path());
        largest = std::max(largest, page.size);
    }
    std::error_code ec;
    for (const fs::path& folder : folders) fs::create_directories(www / folder, ec);
    if (ec) return std::nullopt;
    settle(www);
    const std::string filler(largest, 'x');
    const Clock::time_point start = Clock::now();
    for (const Page& page : pages)
        if (!writeReplacing(www / page.relative, filler.data(), page.size)) return std::nullopt;
    return seconds(Clock::now() - start);
}

struct SizeFigures {
    Size size;
    PassResult flushed, unflushed;  // medians by wall time over the runs
    int pages = 0;
    int articlePages = 0;
    std::uintmax_t bytes = 0;
    double ceiling = 0;  // seconds, median
    bool sound = true;
};

PassResult medianPass(std::vector<PassResult> passes) {
    std::sort(passes.begin(), passes.end(), [](const PassResult& a, const PassResult& b) {
        return a.wallSeconds < b.wallSeconds;
    });
    return passes[passes.size() / 2];
}

std::string flushLine(const std::map<std::string, long>& counts, int sites) {
    long total = 0;
    std::string line;
    for (const auto& [name, count] : counts) {
        if (count == 0) continue;
        total += count;
        line += (line.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    char perSite[64];
    std::snprintf(perSite, sizeof perSite, " (total %ld, %.2f per site)", total,
                  sites > 0 ? static_cast<double>(total) / sites : 0.0);
    return (line.empty() ? "none" : line) + perSite;
}

long flushTotal(const std::map<std::string, long>& counts) {
    long total = 0;
    for (const auto& entry : counts) total += entry.second;
    return total;
}

// Every run has a tree of its own below options.dir, removed only when all runs of
// the size are done (removing a large tree takes long where deletes discard blocks at
// once, and its figures are worth seeing first).
std::optional<SizeFigures> measure(const Options& options, const Size& size,
                                   const std::string& portalUrl, std::vector<fs::path>& trees) {
    SizeFigures figures;
    figures.size = size;
    std::vector<PassResult> flushed, unflushed;
    std::vector<double> ceilings;
    for (int run = 1; run <= options.runs; ++run) {
        const std::string suffix = size.name() + "-" + std::to_string(run);
        for (const bool noFlush : {false, true}) {
            const fs::path work =
                options.dir / ("durability-bench-" + suffix + (noFlush ? "-noflush" : "-flush"));
            removeTree(work);
            trees.push_back(work);
            if (!prepareRunDir(work, size, options.news)) {
                std::fprintf(stderr, "durability_bench: cannot lay out %s\n", work.c_str());
                return std::nullopt;
            }
            settle(work);
            PassResult pass = runPass(work, portalUrl, noFlush);
            if (!pass.started) {
                std::fprintf(stderr, "durability_bench: cannot start %s\n", kProgram.c_str());
                return std::nullopt;
            }
            const std::vector<Page> pages = pagesIn(work / "www");
            const int articles = articlePages(pages);
            if (pass.exitStatus != 0 || articles != size.sites * size.articles) {
                std::fprintf(stderr,
                             "durability_bench: %s %s: exit status %d, %d article pages of %d "
                             "(its output stays in %s)\n",
                             size.name().c_str(), noFlush ? "without flushes" : "with flushes",
                             pass.exitStatus, articles, size.sites * size.articles, work.c_str());
                trees.pop_back();
                figures.sound = false;
                return figures;
            }
            (noFlush ? unflushed : flushed).push_back(pass);
            if (noFlush) continue;
            // The ceiling writes what the pass with flushes wrote.
            figures.pages = static_cast<int>(pages.size());
            figures.articlePages = articles;
            figures.bytes = 0;
            for (const Page& page : pages) figures.bytes += page.size;
            const fs::path ceilingRoot = options.dir / ("durability-bench-" + suffix + "-ceiling");
            removeTree(ceilingRoot);
            trees.push_back(ceilingRoot);
            const std::optional<double> ceiling = ceilingSeconds(ceilingRoot / "www", pages);
            if (!ceiling) {
                std::fprintf(stderr, "durability_bench: cannot write pages in %s\n",
                             ceilingRoot.c_str());
                return std::nullopt;
            }
            ceilings.push_back(*ceiling);
        }
    }
    figures.flushed = medianPass(flushed);
    figures.unflushed = medianPass(unflushed);
    figures.ceiling = median(ceilings);
    return figures;
}

void printFigures(const SizeFigures& f, bool news) {
    const double ratio = f.flushed.wallSeconds / f.unflushed.wallSeconds;
    const double passRate = f.pages / f.flushed.generationSeconds;
    const double unflushedRate = f.pages / f.unflushed.generationSeconds;
    const double ceilingRate = f.pages / f.ceiling;
    std::printf("== %d %s sites x %d articles: %d pages (%d articles), %.1f MB\n", f.size.sites,
                news ? "news" : "custom", f.size.articles, f.pages, f.articlePages,
                static_cast<double>(f.bytes) / 1e6);
    std::printf("  pass with flushes        %8.2f s  (generation %.2f s, cpu %.2f s)\n",
                f.flushed.wallSeconds, f.flushed.generationSeconds, f.flushed.cpuSeconds);
    std::printf("  pass, flushes as no-ops  %8.2f s  (generation %.2f s, cpu %.2f s)\n",
                f.unflushed.wallSeconds, f.unflushed.generationSeconds, f.unflushed.cpuSeconds);
    std::printf(
        "  ratio                    %8.2f    (waiting on the disk: %.0f%%; generation alone "
        "%.2f)\n",
        ratio, 100.0 * (1.0 - 1.0 / ratio),
        f.flushed.generationSeconds / f.unflushed.generationSeconds);
    std::printf("  flush calls in the pass  %s\n",
                flushLine(f.unflushed.flushes, f.size.sites).c_str());
    std::printf("  pages/s of generation    %8.0f    with flushes (%.0f as no-ops)\n", passRate,
                unflushedRate);
    std::printf("  file-system ceiling      %8.0f    pages/s (temporary file + rename, %.2f s)\n",
                ceilingRate, f.ceiling);
    std::printf("  generation / ceiling     %7.1f%%    (%.1f%% as no-ops)\n",
                100.0 * passRate / ceilingRate, 100.0 * unflushedRate / ceilingRate);
    std::fflush(stdout);
}

void printTable(const std::vector<SizeFigures>& all) {
    std::printf(
        "\n| pass | with flushes | flushes as no-ops | ratio | flush calls | pages/s | "
        "ceiling pages/s | pages/s / ceiling |\n"
        "|---|---|---|---|---|---|---|---|\n");
    for (const SizeFigures& f : all) {
        const double passRate = f.pages / f.flushed.generationSeconds;
        const double ceilingRate = f.pages / f.ceiling;
        std::printf("| %d x %d | %.2f s | %.2f s | %.2f | %ld | %.0f | %.0f | %.1f%% |\n",
                    f.size.sites, f.size.articles, f.flushed.wallSeconds, f.unflushed.wallSeconds,
                    f.flushed.wallSeconds / f.unflushed.wallSeconds,
                    flushTotal(f.unflushed.flushes), passRate, ceilingRate,
                    100.0 * passRate / ceilingRate);
    }
}

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: durability_bench [--dir FOLDER] [--kind custom|news] [--runs N] [--lay-out TREE] "
        "[SITESxARTICLES ...]\n"
        "  SITESxARTICLES  pass sizes (default: 200x20 1000x2; the full set adds 10000x2)\n"
        "  --dir FOLDER    where the run directories go, on the file system measured\n"
        "                  (default: the build folder)\n"
        "  --kind KIND     custom sites with a library each (default) or news sites that\n"
        "                  collect from the sample portal on loopback\n"
        "  --runs N        passes of each kind per size; the median is shown (default: 1)\n"
        "  --lay-out TREE  lay out the first size's tree in TREE (run/, www/, lib/) and\n"
        "                  stop, so that one pass can be run by hand under a profiler\n",
        out);
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            options.dir = fs::absolute(argv[++i]);
        } else if (arg == "--kind" && hasValue) {
            const std::string kind = argv[++i];
            if (kind != "custom" && kind != "news") return std::nullopt;
            options.news = kind == "news";
        } else if (arg == "--lay-out" && hasValue) {
            options.layOut = fs::absolute(argv[++i]);
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::atoi(argv[++i]);
            if (options.runs < 1) return std::nullopt;
        } else {
            Size size;
            char rest = 0;
            if (std::sscanf(arg.c_str(), "%dx%d%c", &size.sites, &size.articles, &rest) != 2 ||
                size.sites < 1 || size.articles < 1)
                return std::nullopt;
            options.sizes.push_back(size);
        }
    }
    if (options.sizes.empty()) options.sizes = {{200, 20}, {1000, 2}};
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
    }
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    for (const fs::path& needed :
         {kProgram, kShim, kPortal, kBuildDir / "数据库" / "pak" / "bak.mdb",
          kBuildDir / "模板" / "默认"}) {
        if (!fs::exists(needed)) {
            std::fprintf(stderr,
                         "durability_bench: %s is missing (build the durability_bench target)\n",
                         needed.c_str());
            return 1;
        }
    }
    std::error_code ec;
    if (!options->layOut.empty()) {
        if (fs::exists(options->layOut) ||
            !prepareRunDir(options->layOut, options->sizes.front(), options->news)) {
            std::fprintf(stderr, "durability_bench: cannot lay out %s (it must not exist)\n",
                         options->layOut.c_str());
            return 1;
        }
        std::printf(
            "durability_bench: laid out %s; run a pass with\n  %s --headless --run-dir "
            "%s/run --interval 0 --no-pauses\n",
            options->layOut.c_str(), kProgram.c_str(), options->layOut.c_str());
        return 0;
    }
    fs::create_directories(options->dir, ec);
    int portalArticles = 200;
    for (const Size& size : options->sizes)
        if (options->news)
            portalArticles = std::max(portalArticles, size.sites * size.articles + 200);
    qm::portal::PortalProcess portal(kPortal.string(), portalArticles, false);
    if (portal.port() <= 0) {
        std::fprintf(stderr, "durability_bench: the sample portal did not start\n");
        return 1;
    }
    const std::string portalUrl = "http://127.0.0.1:" + std::to_string(portal.port());
    std::printf(
        "durability_bench: %s sites, one pass each with --no-pauses, in %s (%s), "
        "median of %d; %s\n",
        options->news ? "news" : "custom", options->dir.c_str(), fileSystemOf(options->dir).c_str(),
        options->runs, loadAverage().c_str());
    std::fflush(stdout);
    std::vector<SizeFigures> all;
    bool sound = true;
    for (const Size& size : options->sizes) {
        std::vector<fs::path> trees;
        const std::optional<SizeFigures> figures = measure(*options, size, portalUrl, trees);
        if (figures && figures->sound) {
            printFigures(*figures, options->news);
            all.push_back(*figures);
        }
        for (const fs::path& tree : trees) removeTree(tree);
        if (!figures) return 1;
        if (!figures->sound) sound = false;
    }
    if (!all.empty()) printTable(all);
    std::printf("%s\n", loadAverage().c_str());
    return sound ? 0 : 1;
}
