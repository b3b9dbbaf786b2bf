// A few threads for slow work (map pictures, password hashes) so it never runs
// on a server's I/O threads. The queue is bounded: when it is full the work
// is refused at once and the caller answers "busy" instead of queueing
// without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skv::world {

class WorkPool {
public:
    // `threads` workers (at least one) and room for `queueLimit` waiting tasks.
    WorkPool(std::string name, int threads, size_t queueLimit);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues `task`; false (and `task` dropped) when the queue is full or the
    // pool has stopped.
    bool TrySubmit(std::function<void()> task);

    // Runs what is queued, then joins the threads; later submissions are
    // refused. Idempotent.
    void Stop();

    const std::string& Name() const { return name_; }

private:
    void Run();

    std::string name_;
    size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace skv::world
