// A fixed number of threads that run submitted tasks in the order given; each task's result (or
// exception) comes back through its future. The pool finishes what it was given before it goes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class TWorkerPool {
  public:
    // At least one thread.
    explicit TWorkerPool(int threads);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    int Threads() const { return int(threads_.size()); }

    template <class Task>
    std::future<std::invoke_result_t<Task>> Submit(Task task) {
        auto job =
            std::make_shared<std::packaged_task<std::invoke_result_t<Task>()>>(std::move(task));
        std::future<std::invoke_result_t<Task>> result = job->get_future();
        Enqueue([job] { (*job)(); });
        return result;
    }

  private:
    void Enqueue(std::function<void()> job);
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
