/*
 * Implements the recording controls and the run context's methods. RecordingRunControls mirrors,
 * under a mutex, whether the start button and the editing controls are enabled, and counts full
 * locks and unlocks. RunContext clamps the connection count when it is built. One mutex guards the
 * interval text, the visited folders and the timer listener, and timer changes reach the listener
 * outside that lock.
 */
#include "engine/run/run_context.h"

#include <algorithm>

namespace qm {

void RecordingRunControls::lockRunControls() {
    std::lock_guard lock(mutex_);
    start_ = editing_ = false;
    ++locks_;
}

void RecordingRunControls::unlockRunControls() {
    std::lock_guard lock(mutex_);
    start_ = editing_ = true;
    ++unlocks_;
}

void RecordingRunControls::lockStartOnly() {
    std::lock_guard lock(mutex_);
    // Leaves editing_ as it is and does not add to locks_.
    start_ = false;
}

bool RecordingRunControls::startEnabled() const {
    std::lock_guard lock(mutex_);
    return start_;
}

bool RecordingRunControls::editingEnabled() const {
    std::lock_guard lock(mutex_);
    return editing_;
}

int RecordingRunControls::lockCount() const {
    std::lock_guard lock(mutex_);
    return locks_;
}

int RecordingRunControls::unlockCount() const {
    std::lock_guard lock(mutex_);
    return unlocks_;
}

namespace {

RunOptions clamped(RunOptions options) {
    // For example, 0 becomes 1 and 1000 becomes kMaxConnections.
    options.connections = std::clamp(options.connections, 1, kMaxConnections);
    return options;
}

}  // namespace

RunContext::RunContext(RunLogPort& log, RunControls& controls, Clock& clock, RunOptions options)
    : log_(log),
      controls_(controls),
      clock_(clock),
      options_(clamped(std::move(options))),
      databaseVfs_(freshLogVfs_.name()),
      intervalText_(options_.intervalText) {}

void RunContext::resetCounters() {
    collectedCount = 0;
    collectTarget = 0;
    localTarget = 0;
}

WaitResult RunContext::pause(std::chrono::milliseconds duration, std::stop_token stop) {
    if (!options_.noPauses) return clock_.wait_for(duration, std::move(stop));
    // With noPauses the wait takes no time but still reports a stop that is pending.
    return stop.stop_requested() ? WaitResult::Stopped : WaitResult::Elapsed;
}

void RunContext::closeDatabase() {
    records_.close();
    connection_.close();
}

bool RunContext::firstVisit(const Text& siteFolder) {
    std::lock_guard lock(mutex_);
    // insert's second is false when the folder is already in the set, so every later call for it
    // returns false.
    return visited_.insert(siteFolder).second;
}

void RunContext::setIntervalText(const Text& text) {
    std::lock_guard lock(mutex_);
    intervalText_ = text;
}

Text RunContext::intervalText() const {
    std::lock_guard lock(mutex_);
    return intervalText_;
}

int RunContext::intervalMinutes() const {
    return to_int(intervalText());
}

void RunContext::setTimerInterval(int ms) {
    // timerMs_ is atomic and needs no lock. The listener is copied under the lock and called after
    // it is released, so the listener may itself call setTimerListener without deadlocking.
    timerMs_ = ms;
    std::function<void(int)> listener;
    {
        std::lock_guard lock(mutex_);
        listener = timerListener_;
    }
    if (listener) listener(ms);
}

void RunContext::setTimerListener(std::function<void(int ms)> listener) {
    std::lock_guard lock(mutex_);
    timerListener_ = std::move(listener);
}

}  // namespace qm
