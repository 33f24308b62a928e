#include "site/iis_binder.h"

#include <condition_variable>
#include <mutex>

#include "foundation/gbk_codec.h"
#include "site/tool_process.h"

namespace qm {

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
    const ToolExit exit = runToolToFile(argv, native_path(outputFile_), stop, stopGrace_);
    const Text output = exit.status < 0 ? Text() : to_text(read_file(outputFile_));
    delete_file(outputFile_);
    {
        std::lock_guard lock(turn_->mutex);
        turn_->busy = false;
    }
    turn_->freed.notify_all();
    return output.find(marker) != Text::npos;
}

}  // namespace qm
