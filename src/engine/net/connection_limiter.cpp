// Connection budgets per port.
#include "engine/net/connection_limiter.h"

#include <vector>

namespace skv::net {

// Keeps a table of admitted connections with running counts, per address and for the pending ones,
// and decides from them whether a newcomer gets in. Admit writes the entry and hands out a Slot
// that knows it only by id; the Slot's calls come back here and look that id up under mutex_. An
// entry can be evicted while its Slot still lives, so a missing id is normal and those calls then
// do nothing.
ConnectionLimiter::Slot::~Slot() { owner_->Release(id_); }
void ConnectionLimiter::Slot::Settle() { owner_->Settle(id_); }
void ConnectionLimiter::Slot::SetIdle(bool idle) { owner_->SetIdle(id_, idle); }

// Scans the whole table, so the cost grows with the open connections. Ids start at 1, which leaves
// 0 free to mean that nothing matched.
template <typename Pick> uint64_t ConnectionLimiter::Oldest(Pick pick) const {
    uint64_t found = 0;
    TimePoint since{};
    for (const auto& [id, entry] : entries_) {
        if (!pick(entry)) continue;
        if (found == 0 || entry.Since < since) {
            found = id;
            since = entry.Since;
        }
    }
    return found;
}

std::function<void()> ConnectionLimiter::Remove(uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return {};
    auto& address = addresses_[it->second.Address];
    --address.All;
    if (it->second.Pending) {
        --address.Pending;
        --pending_;
    }
    // The entry still supplies the key here, so it is erased afterwards. Dropping an address at
    // zero keeps the table from growing with every client ever seen.
    if (address.All == 0) addresses_.erase(it->second.Address);
    auto evict = std::move(it->second.Evict);
    entries_.erase(it);
    return evict;
}

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::Admit(const std::string& address,
                                                                  std::function<void()> evict) {
    std::vector<std::function<void()>> evictions;
    uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        auto stalePending = [&](const Entry& e) {
            return e.Pending && now - e.Since >= limits_.StalePending;
        };
        auto idle = [](const Entry& e) { return !e.Pending && e.Idle; };
        // Makes room by pushing out the oldest entry `pick` accepts; false when none.
        auto makeRoom = [&](auto pick) {
            const uint64_t victim = Oldest(pick);
            if (victim == 0) return false;
            if (auto call = Remove(victim)) evictions.push_back(std::move(call));
            return true;
        };
        auto refuse = [&] {
            ++refused_;
            return false;
        };
        auto admissible = [&] {
            // Looked up afresh for each check, since an eviction made by an earlier one may have
            // lowered the counts or erased the address.
            auto mine = [&] {
                const auto found = addresses_.find(address);
                return found == addresses_.end() ? PerAddress{} : found->second;
            };
            auto sameAddress = [&](auto pick) {
                return [&, pick](const Entry& e) { return e.Address == address && pick(e); };
            };
            if (mine().All >= limits_.MaxPerAddress && !makeRoom(sameAddress(idle)) &&
                !makeRoom(sameAddress(stalePending)))
                return refuse();
            // With the default limits, a ninth pending connection from one address passes only if
            // one of the eight is at least 1000 ms old.
            if (mine().Pending >= limits_.MaxPendingPerAddress &&
                !makeRoom(sameAddress(stalePending)))
                return refuse();
            if (pending_ >= limits_.MaxPending && !makeRoom(stalePending)) return refuse();
            if (entries_.size() >= limits_.MaxConnections && !makeRoom(idle) &&
                !makeRoom(stalePending))
                return refuse();
            return true;
        };
        if (admissible()) {
            id = nextId_++;
            entries_.emplace(id, Entry{address, now, true, false, std::move(evict)});
            auto& counts = addresses_[address];
            ++counts.All;
            ++counts.Pending;
            ++pending_;
        }
    }
    // Run after the lock is released: a call that destroys its Slot ends in Release, which locks
    // mutex_ again.
    for (auto& call : evictions) call();
    if (id == 0) return nullptr;
    return std::unique_ptr<Slot>(new Slot(shared_from_this(), id));
}

void ConnectionLimiter::Release(uint64_t id) {
    std::lock_guard lock(mutex_);
    Remove(id); // an evicted entry is already gone
}

void ConnectionLimiter::Settle(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // The Pending test keeps a second call from lowering the counts twice.
    if (it == entries_.end() || !it->second.Pending) return;
    it->second.Pending = false;
    --pending_;
    --addresses_[it->second.Address].Pending;
}

void ConnectionLimiter::SetIdle(uint64_t id, bool idle) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.Idle = idle;
    // Restarts the clock, so among idle connections the first to go is the one marked idle longest
    // ago, not the one admitted first.
    if (idle) it->second.Since = std::chrono::steady_clock::now();
}

size_t ConnectionLimiter::Open() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

size_t ConnectionLimiter::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

size_t ConnectionLimiter::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

} // namespace skv::net
