// The process-wide FIFO of ActionToTake records. Producers on any thread append
// under the queue's lock; the frame loop removes at most one per frame.
#pragma once

#include "core/action_to_take.h"
#include "net/action_names.h"

#include <deque>
#include <mutex>
#include <optional>

namespace skv {

class ActionQueue {
public:
    // The lock that guards every append and removal. It is the innermost lock:
    // nothing else is taken while it is held.
    std::mutex& Lock() { return lock_; }

    void Append(ActionToTake action) {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(action));
    }
    std::optional<ActionToTake> TakeHead() {
        std::lock_guard guard(lock_);
        if (queue_.empty()) return std::nullopt;
        ActionToTake head = std::move(queue_.front());
        queue_.pop_front();
        return head;
    }
    size_t Count() {
        std::lock_guard guard(lock_);
        return queue_.size();
    }
    void Clear() {
        std::lock_guard guard(lock_);
        queue_.clear();
    }

private:
    std::mutex lock_;
    std::deque<ActionToTake> queue_;
};

// Shorthand for producers: an action with a name and its text parameters.
ActionToTake MakeAction(ActionName name, std::optional<std::string> parameter = std::nullopt,
                        std::optional<std::string> parameter1 = std::nullopt,
                        std::optional<std::string> paramater2 = std::nullopt);

} // namespace skv
