#include "site/iis_binder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/gbk_codec.h"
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
    if (tool.empty()) tool = join_path(join_path(runDirectory, "tools"), "iisweb");
    return IisBinder(std::move(tool), join_path(runDirectory, kToolOutputFile));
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

bool IisBinder::createWebSite(const Text& root, const Text& description, const Text& host,
                              const Text& ip, const Text& port, bool start, std::stop_token stop) {
    return runAndFind(createArguments(root, description, host, ip, port, start), kCreateMarker,
                      std::move(stop));
}

bool IisBinder::deleteWebSite(const Text& description, std::stop_token stop) {
    return runAndFind(deleteArguments(description), kDeleteMarker, std::move(stop));
}

bool IisBinder::runAndFind(const std::vector<std::string>& argv, const Text& marker,
                           std::stop_token stop) {
    {
        std::unique_lock lock(turn_->mutex);
        if (!turn_->freed.wait(lock, stop, [this] { return !turn_->busy; })) return false;
        turn_->busy = true;
    }
    Text output;
    {
        const ProcessTurn processTurn(native_path(outputFile_), stop);
        if (processTurn.taken()) {
            const ToolExit exit = runToolToFile(argv, native_path(outputFile_), stop, stopGrace_);
            output = exit.status < 0 ? Text() : to_text(read_file(outputFile_));
            delete_file(outputFile_);
        }
    }
    {
        std::lock_guard lock(turn_->mutex);
        turn_->busy = false;
    }
    turn_->freed.notify_all();
    return output.find(marker) != Text::npos;
}

}  // namespace qm
