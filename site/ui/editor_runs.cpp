#include "site/ui/editor_runs.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace qm::ui {

// Tickets in start order: a run works when its ticket is served, so site changes
// happen in the order they were asked for, whichever thread the system runs first.
struct EditorRuns::SiteChangeTurn {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::uint64_t issued = 0;
    std::uint64_t serving = 0;
    std::set<std::uint64_t> abandoned;  // tickets whose run stopped before its turn

    std::uint64_t issue() {
        std::lock_guard lock(mutex);
        return issued++;
    }
    // False when stop was requested before the ticket's turn came.
    bool take(std::uint64_t ticket, std::stop_token stop) {
        std::unique_lock lock(mutex);
        if (changed.wait(lock, stop, [&] { return serving == ticket; })) return true;
        abandoned.insert(ticket);
        return false;
    }
    void give() {
        {
            std::lock_guard lock(mutex);
            ++serving;
            while (abandoned.erase(serving) > 0) ++serving;
        }
        changed.notify_all();
    }
};

namespace {

bool changesSites(EditorOperation operation) {
    return operation == EditorOperation::SaveSite || operation == EditorOperation::DeleteSite;
}

}  // namespace

EditorRuns::EditorRuns(UiDispatcher& dispatcher)
    : dispatcher_(dispatcher), turn_(std::make_shared<SiteChangeTurn>()) {}

EditorRuns::~EditorRuns() {
    finishAll();
}

void EditorRuns::start(EditorOperation operation, std::function<void(std::stop_token)> work) {
    joinEnded();
    if (!changesSites(operation)) {
        for (Run& run : runs_) {
            if (run.operation == operation) run.thread.request_stop();
        }
    }
    std::shared_ptr<SiteChangeTurn> turn = changesSites(operation) ? turn_ : nullptr;
    const std::uint64_t ticket = turn ? turn->issue() : 0;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(QThread::currentThread());
    UiDispatcher* dispatcher = &dispatcher_;
    std::jthread thread([work = std::move(work), turn, ticket, ended, events, dispatcher,
                         this](std::stop_token stop) {
        if (!turn) {
            work(stop);
        } else if (turn->take(ticket, stop)) {
            work(stop);
            turn->give();
        }
        ended->store(true);
        dispatcher->post([this] { joinEnded(); });
        // Wakes finishAll's wait even after the dispatcher has stopped posting.
        if (events != nullptr) events->wakeUp();
    });
    runs_.push_back(Run{operation, std::move(ended), std::move(thread)});
}

void EditorRuns::joinEnded() {
    // Runs are only ever move-constructed: assigning over a live jthread would join it.
    std::vector<Run> live;
    std::vector<Run> ended;
    for (Run& run : runs_) {
        (run.ended->load() ? ended : live).push_back(std::move(run));
    }
    runs_ = std::move(live);
    // The ended threads have finished their work; destroying them joins at once.
}

void EditorRuns::finishAll() {
    for (Run& run : runs_) run.thread.request_stop();
    while (running() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    runs_.clear();
}

int EditorRuns::running() const {
    return static_cast<int>(std::count_if(runs_.begin(), runs_.end(),
                                          [](const Run& run) { return !run.ended->load(); }));
}

int EditorRuns::running(EditorOperation operation) const {
    return static_cast<int>(std::count_if(runs_.begin(), runs_.end(), [&](const Run& run) {
        return run.operation == operation && !run.ended->load();
    }));
}

}  // namespace qm::ui
