// Who may hold a connection to a server port: a cap in total and per client
// address, and a separate budget for connections that have not yet proved
// themselves ("pending": a handshake under way, a game session not yet logged
// in), so that a crowd of half-open connections cannot starve the players
// who are already in. When a budget is full a newcomer may push out a pending
// connection that has been waiting longer than `StalePending`, or an idle one
// (a keep-alive connection between requests); otherwise it is refused.
//
//   auto slot = limiter->Admit(address, [weak] { /* close that connection */ });
//   if (!slot) { close the new socket; }
//   ... slot->Settle(); slot->SetIdle(true); ... (the slot frees its place when destroyed)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace skv::net {

struct ConnectionLimits {
    size_t MaxConnections = 512; // every connection, whatever its state
    size_t MaxPerAddress = 64;
    size_t MaxPending = 64; // not yet settled
    size_t MaxPendingPerAddress = 8;
    // A pending connection older than this gives way to a newcomer when a
    // budget is full; a younger one makes the newcomer wait its turn.
    std::chrono::milliseconds StalePending{1000};
};

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
public:
    class Slot {
    public:
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        // The connection proved itself: it leaves the pending budget.
        void Settle();
        // A settled connection with nothing in progress may be pushed out
        // for a newcomer while it is idle.
        void SetIdle(bool idle);

    private:
        friend class ConnectionLimiter;
        Slot(std::shared_ptr<ConnectionLimiter> owner, uint64_t id)
            : owner_(std::move(owner)), id_(id) {}
        std::shared_ptr<ConnectionLimiter> owner_;
        uint64_t id_;
    };

    explicit ConnectionLimiter(ConnectionLimits limits) : limits_(limits) {}
    static std::shared_ptr<ConnectionLimiter> Create(ConnectionLimits limits) {
        return std::make_shared<ConnectionLimiter>(limits);
    }

    // A place for a new connection from `address`, or null when refused.
    // `evict` is called (from this call, outside the limiter's lock) when a
    // later newcomer pushes this connection out; it must close it soon. The
    // place is counted free from that moment.
    std::unique_ptr<Slot> Admit(const std::string& address, std::function<void()> evict);

    const ConnectionLimits& Limits() const { return limits_; }
    size_t Open() const;
    size_t Pending() const;
    size_t Refused() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Entry {
        std::string Address;
        TimePoint Since; // admitted, or idle since
        bool Pending = true;
        bool Idle = false;
        std::function<void()> Evict;
    };
    struct PerAddress {
        size_t All = 0;
        size_t Pending = 0;
    };

    // Under mutex_: the oldest entry matching `pick`, or 0.
    template <typename Pick> uint64_t Oldest(Pick pick) const;
    // Under mutex_: takes the entry out of the counts; returns its evict call.
    std::function<void()> Remove(uint64_t id);
    void Release(uint64_t id);
    void Settle(uint64_t id);
    void SetIdle(uint64_t id, bool idle);

    ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> entries_;
    std::unordered_map<std::string, PerAddress> addresses_;
    size_t pending_ = 0;
    size_t refused_ = 0;
    uint64_t nextId_ = 1;
};

} // namespace skv::net
