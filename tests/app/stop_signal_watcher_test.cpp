// The stop-signal watcher without signals: an outside stop reaches onStop once, on the
// watcher's thread, also when it was there before the watcher started; a watcher that
// ends without a stop never calls it. (The signals themselves are taken by the real
// programs in tests/e2e/stop_signals_test.cpp.)
#include "app/stop_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qm {
namespace {

TEST(StopSignalWatcherTest, AnOutsideStopIsReportedOnceOnTheWatchersThread) {
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early);
        std::stop_source outside;
        if (early) outside.request_stop();
        std::atomic<int> calls{0};
        std::atomic<bool> onOwnThread{false};
        const std::thread::id self = std::this_thread::get_id();
        {
            const StopSignalWatcher watcher(
                [&] {
                    onOwnThread = std::this_thread::get_id() != self;
                    ++calls;
                },
                {false, outside.get_token(), StopSignalWatcher::Calls::Each});
            outside.request_stop();
            for (int i = 0; i < 5000 && calls.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(watcher.stopped());
        }
        EXPECT_EQ(calls.load(), 1);
        EXPECT_TRUE(onOwnThread.load());
    }
}

TEST(StopSignalWatcherTest, AWatcherThatEndsWithoutAStopNeverCallsOnStop) {
    std::atomic<int> calls{0};
    std::stop_source outside;
    {
        const StopSignalWatcher watcher([&] { ++calls; }, {false, outside.get_token()});
        EXPECT_FALSE(watcher.stopped());
    }
    outside.request_stop();
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace qm
