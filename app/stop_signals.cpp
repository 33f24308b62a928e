#include "app/stop_signals.h"

#include <pthread.h>

#include <csignal>
#include <ctime>

namespace qm {
namespace {

// How long the thread waits for a signal before it looks whether it should end: the
// most the destructor waits.
constexpr long kPollNs = 100L * 1000 * 1000;

}  // namespace

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void blockStopSignals() {
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void prepareCommandLineSignals() {
    blockStopSignals();
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop, Settings settings)
    : onStop_(std::move(onStop)),
      settings_(std::move(settings)),
      thread_([this](std::stop_token done) { watch(std::move(done)); }) {}

StopSignalWatcher::~StopSignalWatcher() = default;

bool StopSignalWatcher::stopOnce() {
    stopped_.store(true);
    if (onStop_) onStop_();
    return settings_.calls == Calls::Each;
}

void StopSignalWatcher::watch(std::stop_token done) {
    const sigset_t set = stopSignalSet();
    const timespec poll{0, kPollNs};
    // Without signals to wait for, the thread sleeps until the outside stop or its end.
    const std::stop_callback wakeOnStop(settings_.external, [this] {
        const std::lock_guard lock(mutex_);
        wake_.notify_all();
    });
    while (!done.stop_requested()) {
        if (settings_.external.stop_requested()) {
            stopOnce();
            return;
        }
        if (settings_.takeSignals) {
            if (sigtimedwait(&set, nullptr, &poll) > 0 && !stopOnce()) return;
        } else {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, done, [this] { return settings_.external.stop_requested(); });
        }
    }
}

}  // namespace qm
