#include "site/iis_binder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/failure_actions.h"
#include "foundation/failure_text.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"
#include "foundation/status.h"
#include "site/tool_process.h"

namespace qm {

namespace {

// The turn between processes: an exclusive flock on "<output file>.lock". The window
// and the site commands of one run directory share the output file; the kernel drops
// the lock with the process, so a crash leaves nothing to clean up.
class ProcessTurn {
  public:
    // Waits for the lock, polling, until it is taken or stop is requested. A lock file
    // that cannot be opened (a read-only folder) is no reason to refuse the tool: the
    // output file beside it could not be written either, and the tool's failure says so.
    ProcessTurn(const std::string& outputFile, const std::stop_token& stop) {
        fd_ =
            ::open((outputFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            taken_ = true;
            return;
        }
        while (!stop.stop_requested()) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                taken_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                taken_ = true;  // no locking on this file system; as above
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ProcessTurn() {
        if (fd_ >= 0) ::close(fd_);  // drops the lock
    }
    ProcessTurn(const ProcessTurn&) = delete;
    ProcessTurn& operator=(const ProcessTurn&) = delete;

    bool taken() const { return taken_; }

  private:
    int fd_ = -1;
    bool taken_ = false;
};

// The last line of the tool's output that says something, as one line of GBK text
// without control characters, at most kReasonBytes long.
constexpr std::size_t kReasonBytes = 300;

Text lastLine(const Text& utf8Output) {
    const Text output = utf8_to_gbk(utf8Output);
    std::size_t end = output.size();
    while (end > 0) {
        const std::size_t start = output.find_last_of('\n', end - 1);
        const std::size_t from = start == Text::npos ? 0 : start + 1;
        Text line = output.substr(from, end - from);
        for (char& c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) c = ' ';
        }
        line = trim_text(line);
        if (!line.empty()) {
            if (line.size() > kReasonBytes) {
                // Cut between characters: a lead byte takes its trail byte along.
                std::size_t cut = 0;
                while (cut < line.size()) {
                    const std::size_t next =
                        cut + (static_cast<unsigned char>(line[cut]) >= 0x80 ? 2 : 1);
                    if (next > kReasonBytes) break;
                    cut = next;
                }
                line = line.substr(0, cut) + "...";
            }
            return line;
        }
        if (start == Text::npos) break;
        end = start;
    }
    return Text();
}

// Why an operation failed, for the operator (GBK).
Text failureReason(const ToolExit& exit, const Text& output, const Text& tool,
                   const Text& outputFile) {
    if (exit.stopped) return QM_GBK("已经停止");
    if (exit.outputFailed)
        return failureText(Status::failure(outputFile, failure_action::kWriteFailed,
                                           failure_reason(exit.error), exit.error));
    if (exit.status < 0) {
        // A missing program is no missing folder.
        const Text reason =
            exit.error == ENOENT ? failure_action::kNoSuchFile : failure_reason(exit.error);
        const Text why = exit.error != 0 ? QM_GBK("：") + reason : Text();
        return QM_GBK("无法启动网站管理工具 ") + tool + why;
    }
    const Text said = lastLine(output);
    if (!said.empty()) return said;
    return QM_GBK("网站管理工具没有说明原因（退出状态 ") + to_text(exit.status) + QM_GBK("）");
}

}  // namespace

// Whether an operation of the binder (or of one of its copies) is using the tool.
struct IisBinder::Turn {
    std::mutex mutex;
    std::condition_variable_any freed;
    bool busy = false;
};

IisBinder::IisBinder(Text tool, Text outputFile)
    : tool_(std::move(tool)), outputFile_(std::move(outputFile)), turn_(std::make_shared<Turn>()) {}

IisBinder IisBinder::fromEnvironment(const Text& runDirectory) {
    Text tool = get_env("QUILLMOOR_IISWEB");
    if (tool.empty()) tool = webToolPath(runDirectory);
    return IisBinder(std::move(tool), webToolOutputPath(runDirectory));
}

std::vector<std::string> IisBinder::createArguments(const Text& root, const Text& description,
                                                    const Text& host, const Text& ip,
                                                    const Text& port, bool start) const {
    std::vector<std::string> argv{native_path(tool_), "/create", native_path(root),
                                  gbk_to_utf8(description)};
    if (!host.empty()) {
        argv.emplace_back("/d");
        argv.push_back(gbk_to_utf8(host));
    }
    if (!ip.empty()) {
        argv.emplace_back("/i");
        argv.push_back(gbk_to_utf8(ip));
    }
    if (!port.empty()) {
        argv.emplace_back("/b");
        argv.push_back(gbk_to_utf8(port));
    }
    if (!start) argv.emplace_back("/dontstart");
    return argv;
}

std::vector<std::string> IisBinder::deleteArguments(const Text& description) const {
    return {native_path(tool_), "/delete", gbk_to_utf8(description)};
}

BinderResult IisBinder::createWebSite(const Text& root, const Text& description, const Text& host,
                                      const Text& ip, const Text& port, bool start,
                                      std::stop_token stop) {
    return runAndFind(createArguments(root, description, host, ip, port, start), kCreateMarker,
                      std::move(stop));
}

BinderResult IisBinder::deleteWebSite(const Text& description, std::stop_token stop) {
    return runAndFind(deleteArguments(description), kDeleteMarker, std::move(stop));
}

BinderResult IisBinder::runAndFind(const std::vector<std::string>& argv, const Text& marker,
                                   std::stop_token stop) {
    {
        std::unique_lock lock(turn_->mutex);
        if (!turn_->freed.wait(lock, stop, [this] { return !turn_->busy; }))
            return {false, QM_GBK("已经停止")};
        turn_->busy = true;
    }
    BinderResult result;
    {
        const ProcessTurn processTurn(native_path(outputFile_), stop);
        if (!processTurn.taken()) {
            result.reason = QM_GBK("已经停止");
        } else {
            const ToolExit exit = runToolToFile(argv, native_path(outputFile_), stop, stopGrace_);
            const Text output = exit.status < 0 ? Text() : to_text(ByteArray(exit.output));
            result.done = output.find(marker) != Text::npos;
            if (!result.done) result.reason = failureReason(exit, output, tool_, outputFile_);
        }
    }
    {
        std::lock_guard lock(turn_->mutex);
        turn_->busy = false;
    }
    turn_->freed.notify_all();
    return result;
}

}  // namespace qm
