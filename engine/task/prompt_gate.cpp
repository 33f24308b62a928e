/*
 * Runs each prompt call on a thread of its own and makes the caller wait on that call's Pending
 * record until it is answered or the caller's stop token is requested. The record is shared by the
 * caller, the prompt thread and pending_. Finished threads are joined by reapFinished at the next
 * prompt or count, and the rest by the destructor.
 */
#include "engine/task/prompt_gate.h"

#include <condition_variable>

namespace qm {

// One prompt: the thread that shows it and the answer it gives.
struct PromptGate::Pending {
    std::mutex mutex;
    // condition_variable_any is the kind whose wait takes a stop_token, which lets a stop end the
    // caller's wait.
    std::condition_variable_any answered;
    bool done = false;
    int result = kMbResultOk;
    std::thread thread;
};

PromptGate::PromptGate(RunLogPort& target) : target_(target) {}

PromptGate::~PromptGate() {
    // pending_ is emptied under mutex_, and the threads are joined only after that lock is
    // released.
    std::vector<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
    }
    for (auto& p : pending)
        if (p->thread.joinable()) p->thread.join();
}

void PromptGate::showPrompt(const Text& text, std::stop_token stop) {
    run(
        [this, text] {
            target_.show_prompt(text);
            return kMbResultOk;
        },
        std::move(stop));
}

int PromptGate::showMessage(const Text& text, int style, const Text& title, std::stop_token stop) {
    return run([this, text, style, title] { return target_.show_message(text, style, title); },
               std::move(stop));
}

int PromptGate::openPrompts() {
    std::lock_guard lock(mutex_);
    reapFinished();
    return static_cast<int>(pending_.size());
}

int PromptGate::run(std::function<int()> call, std::stop_token stop) {
    // A stop already requested shows nothing and answers kMbResultOk.
    if (stop.stop_requested()) return kMbResultOk;
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex_);
        reapFinished();
        // The thread holds its own share of pending, so the record stays valid after a stopped
        // caller has returned and dropped its share.
        pending->thread = std::thread([pending, call = std::move(call)] {
            const int result = call();
            std::lock_guard done_lock(pending->mutex);
            pending->result = result;
            pending->done = true;
            pending->answered.notify_all();
        });
        pending_.push_back(pending);
    }
    std::unique_lock lock(pending->mutex);
    pending->answered.wait(lock, stop, [&] { return pending->done; });
    // done is still false when the stop ended the wait: the box stays open and the caller gets
    // kMbResultOk.
    return pending->done ? pending->result : kMbResultOk;
}

void PromptGate::reapFinished() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        bool done;
        {
            std::lock_guard lock((*it)->mutex);
            done = (*it)->done;
        }
        if (done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace qm
