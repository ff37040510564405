/*
 * Checks that the pool runs tasks side by side, passes results and exceptions back through
 * futures, and finishes its queued tasks before its destructor returns.
 */
#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>

namespace {

// Two tasks that each wait for the other finish only when they run at the same time.
TEST(WorkerPool, RunsAsManyTasksAtOnceAsItHasThreads) {
    TWorkerPool pool(2);
    EXPECT_EQ(pool.Threads(), 2);
    std::latch bothRunning(2);
    auto task = [&bothRunning](int n) {
        return [&bothRunning, n] {
            bothRunning.arrive_and_wait();
            return n;
        };
    };
    auto first = pool.Submit(task(1));
    auto second = pool.Submit(task(2));
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(first.get() + second.get(), 3);
    EXPECT_EQ(TWorkerPool(0).Threads(), 1) << "at least one thread";
}

TEST(WorkerPool, AFailureReachesItsFutureAndTheRestStillRunBeforeThePoolGoes) {
    std::atomic<int> ran{0};
    std::future<std::string> failed;
    {
        // With a single thread, the one that meets the exception must also carry on with the other
        // twenty tasks. Their sleeps keep some waiting when the block ends, so the destructor has
        // to let them run.
        TWorkerPool pool(1);
        failed = pool.Submit([]() -> std::string { throw std::runtime_error("damaged"); });
        for (int i = 0; i < 20; ++i)
            pool.Submit([&ran] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
    }
    EXPECT_EQ(ran, 20);
    try {
        // The stored exception outlives the pool and is thrown here, in the thread that asks for
        // the result.
        failed.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "damaged");
    }
}

}  // namespace
