/*
 * Threads wait on one condition variable and take jobs from the front of a queue that mutex_
 * guards together with the stop flag.
 */
#include "WorkerPool.h"

#include <algorithm>

TWorkerPool::TWorkerPool(int threads) {
    threads_.reserve(size_t(std::max(threads, 1)));
    for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Work(); });
}

TWorkerPool::~TWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        // Set without the lock, a worker about to sleep could miss the wake-up and join would
        // hang.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void TWorkerPool::Enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TWorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Jobs given before the end still run: their futures are waited for.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The mutex is free here, so jobs can overlap and may submit others.
        job();
    }
}
