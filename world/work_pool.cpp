// The slow-work pool.
#include "world/work_pool.h"

#include "engine/base/log.h"

namespace skv::world {

// Runs tasks on a fixed set of threads that share one deque behind a mutex. TrySubmit appends and
// wakes one worker, Run takes from the front and executes outside the lock, and Stop raises a
// flag, wakes all workers and joins them.
WorkPool::WorkPool(std::string name, int threads, size_t queueLimit)
    : name_(std::move(name)), queueLimit_(queueLimit) {
    const int count = threads > 0 ? threads : 1;
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
}

WorkPool::~WorkPool() { Stop(); }

bool WorkPool::TrySubmit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= queueLimit_) return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void WorkPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        // A finished Stop leaves no threads, so the destructor's repeat call returns here.
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

void WorkPool::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return; // stopping and nothing left
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception leaving a thread function ends the process; a std::exception caught here
        // costs only its own task.
        try {
            task();
        } catch (const std::exception& e) {
            SKV_LOG_ERROR("world {}: a task failed: {}", name_, e.what());
        }
    }
}

} // namespace skv::world
