// The signals that stop Quillmoor (SIGINT, SIGTERM, SIGHUP), and the one thread that
// takes them.
//
// blockStopSignals is the first instruction of every program's main: a stop that
// arrives while the program is still starting stays pending until the thread that
// takes stops (a StopSignalWatcher: the headless runner's, the site command's or the
// window's) is running, instead of ending the process by the default action. The mask
// is inherited by every thread and kept across exec.
//
// A StopSignalWatcher is that thread. While it lives it takes the pending and arriving
// stop signals (when takeSignals is set) and watches an outside stop token (tests stop
// a run with it as a signal does), and calls onStop on its own thread for a stop: for
// the first only (Once), or for each signal (Each: the window closes every window
// again, so a box shown after the first stop is closed too). The signals must be
// blocked in every thread. Destroying the watcher ends and joins its thread (within a
// poll of 100 ms): when the destructor returns, onStop runs no more.
#pragma once

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace qm {

// The set SIGINT, SIGTERM, SIGHUP.
sigset_t stopSignalSet();

// Blocks the stop signals in the calling thread (and every thread it starts).
void blockStopSignals();

// Blocks the stop signals and ignores SIGPIPE: a reader that goes away (a closed pipe)
// ends nothing; writes to it fail instead. For a command-line front end before it
// starts a thread.
void prepareCommandLineSignals();

class StopSignalWatcher {
  public:
    enum class Calls { Once, Each };
    struct Settings {
        bool takeSignals = true;
        std::stop_token external{};
        Calls calls = Calls::Once;
    };

    StopSignalWatcher(std::function<void()> onStop, Settings settings);
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

    // Whether a stop has come (set before onStop is called).
    bool stopped() const { return stopped_.load(); }

  private:
    void watch(std::stop_token done);
    // True while the thread should go on after a stop.
    bool stopOnce();

    std::function<void()> onStop_;
    Settings settings_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: started once everything above is in place
};

}  // namespace qm
