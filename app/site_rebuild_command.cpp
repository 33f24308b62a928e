/*
 * Rebuilds one site, or every site in the list, for the command line. It first checks that the
 * named site has a profile, then takes the run directory owner's identity and tries the
 * run-directory lock. If a runner holds that lock, it files a rebuild request for the runner
 * instead. Otherwise it builds its own RunContext and rebuilds each site in turn, with
 * ProgressLine throttling the progress lines. The stop token is checked between sites and also
 * passed into each rebuild through the WorkerScope.
 */
#include "app/site_rebuild_command.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/headless_log.h"
#include "engine/pass/site_rebuild.h"
#include "engine/profile/site_list.h"
#include "engine/profile/site_profile.h"
#include "engine/run/run_context.h"
#include "engine/task/rebuild_requests.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/run_dir_lock.h"

namespace qm {
namespace {

// How often progress is shown, in ms.
constexpr std::int64_t kProgressEveryMs = 2000;

// Root working on a run directory another user owns takes that user's identity, so the
// pages, database logs and requests it writes are the service's. 0, or the errno.
int becomeRunDirOwner(const std::string& runDir) {
    // Only root changes identity; another user, or a directory root owns, keeps the current one.
    if (geteuid() != 0) return 0;
    struct stat st {};
    if (stat(runDir.c_str(), &st) != 0) return errno;
    if (st.st_uid == 0) return 0;
    // The order matters: groups and gid are set while still root, because after setuid the process
    // can no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(st.st_gid) != 0 || setuid(st.st_uid) != 0)
        return errno;
    return 0;
}

// Progress lines on the message stream, at most one every kProgressEvery; on a
// terminal one line rewritten in place.
class ProgressLine {
  public:
    ProgressLine(std::FILE* err, Clock& clock)
        : err_(err), clock_(clock), terminal_(isatty(fileno(err)) != 0) {}
    ~ProgressLine() { end(); }

    void operator()(const RebuildProgress& p) {
        const std::int64_t now = clock_.now_ms();
        // After the first line, at most one line is shown per interval, but walked == total always
        // shows, so the last line reads 100%.
        if (shown_ && now - last_ < kProgressEveryMs && p.walked < p.total) return;
        // Nothing is shown in a site's first 2000 ms, so a quick site prints no progress at all.
        if (!shown_ && now - start_ < kProgressEveryMs) return;
        last_ = now;
        shown_ = true;
        // Integer percent: 37 of 200 gives 18. A total of 0 gives 100 rather than dividing by
        // zero.
        const int percent = p.total > 0 ? static_cast<int>(p.walked * 100 / p.total) : 100;
        const std::string line = gbk_to_utf8(QM_GBK("重建进度：") + p.domain + " ") +
                                 std::to_string(p.walked) + "/" + std::to_string(p.total) + " (" +
                                 std::to_string(percent) + "%)";
        // On a terminal, \r returns to the line start and ESC[K erases the tail left by a longer
        // earlier line.
        std::fputs(terminal_ ? ("\r" + line + "\x1b[K").c_str() : (line + "\n").c_str(), err_);
        std::fflush(err_);
        // Only a terminal line is left without its newline, which end() later completes.
        open_ = terminal_;
    }
    // A new site: its progress starts afresh.
    void begin() {
        end();
        start_ = clock_.now_ms();
        shown_ = false;
    }
    // Ends an updated line before other output.
    void end() {
        if (open_) std::fputs("\n", err_);
        open_ = false;
    }

  private:
    std::FILE* err_;
    Clock& clock_;
    bool terminal_;
    bool shown_ = false;
    bool open_ = false;
    std::int64_t start_ = 0;
    std::int64_t last_ = 0;
};

void say(std::FILE* err, const Text& line) {
    const std::string utf8 = gbk_to_utf8(line) + "\n";
    std::fputs(utf8.c_str(), err);
    std::fflush(err);
}

}  // namespace

int rebuildSites(const SiteCommand& command, std::FILE* err, std::stop_token stop, Clock& clock) {
    const Text runDir = utf8_to_gbk(command.runDir);
    const Text name = utf8_to_gbk(command.domain);
    // With --all nothing is checked here. A single domain needs a usable file name and an existing
    // profile (a size below 0 means no file).
    if (!command.allSites &&
        (!isUsableDomainFileName(name) || regularFileSize(profilePath(runDir, name)) < 0)) {
        say(err, QM_GBK("未找到网站：") + name);
        return 1;
    }
    // The identity is changed before the lock, so the lock file and any request belong to the
    // owner.
    if (const int error = becomeRunDirOwner(command.runDir); error != 0) {
        std::fprintf(err, "quillmoor: cannot work as the run directory's owner: %s\n",
                     std::strerror(error));
        return 1;
    }

    long holder = 0;
    int lockError = 0;
    std::optional<RunDirLock> lock = RunDirLock::acquire(command.runDir, holder, lockError);
    if (!lock) {
        // A nonzero lockError means the lock could not be tried at all; zero means another process
        // holds it.
        if (lockError != 0) {
            const std::string refusal = lockFileRefusal(command.runDir, lockError);
            std::fprintf(err, "quillmoor: %s\n",
                         refusal.empty() ? std::strerror(lockError) : refusal.c_str());
            return 1;
        }
        // A runner serves the directory: it does the rebuild between two of its passes.
        if (const Status filed = fileRebuildRequest(runDir, name); !filed) {
            say(err, failureText(filed));
            return 1;
        }
        const Text who =
            holder > 0 ? QM_GBK("（进程 ") + std::to_string(holder) + QM_GBK("）") : Text();
        say(err, QM_GBK("运行目录正由 Quillmoor") + who +
                     QM_GBK("使用：重建已交给它，在它的下一轮开始时完成"));
        return 0;
    }

    HeadlessLog log(err, err);
    RecordingRunControls controls;
    RunOptions options;
    options.runDir = runDir;
    RunContext run(log, controls, clock, options);
    WorkerScope scope{run, log, stop};
    TextList names;
    if (command.allSites) {
        refreshSiteList(run.siteList(), runDir);
        names = run.siteList().siteNames();
    } else {
        names.push_back(name);
    }
    ProgressLine progress(err, clock);
    // Stays 0-worthy only if every rebuilt site reports done; empty names are skipped.
    bool done = true;
    for (const Text& site : names) {
        if (site.empty()) continue;
        if (stop.stop_requested()) break;
        progress.begin();
        const RebuildResult result =
            rebuildSite(scope, site, [&](const RebuildProgress& p) { progress(p); });
        progress.end();
        done = done && result.done;
    }
    // The database is closed on every path past the lock, a stop included.
    run.closeDatabase();
    // A stop seen after the loop yields 1 even when every finished site was done.
    if (stop.stop_requested()) {
        say(err, QM_GBK("已经停止"));
        return 1;
    }
    return done ? 0 : 1;
}

}  // namespace qm
