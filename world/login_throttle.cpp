// Failure counting and waits for password checks.
#include "world/login_throttle.h"

#include <algorithm>
#include <vector>

namespace skv::world {

namespace {

// All three kinds of key live in one map, so each builder adds its own prefix; an account and an
// address with the same text still get separate counters.
std::string AccountKey(const std::string& account) { return "a\n" + account; }
std::string AddressKey(const std::string& address) { return "p\n" + address; }
std::string PairKey(const std::string& account, const std::string& address) {
    return "k\n" + account + "\n" + address;
}

} // namespace

// Works out the rest of the wait from the failure count and the time of the last failure, dropping
// a key that has been quiet for Forget. With 5 free failures and a FirstWait of 1 s, the 4th
// failure costs nothing, the 5th 1 s, the 7th 4 s, and the 10th would cost 32 s but stops at the
// 30 s cap.
std::chrono::milliseconds LoginThrottle::WaitFor(const std::string& key, Kind kind,
                                                 Clock::time_point now) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return std::chrono::milliseconds(0);
    if (now - it->second.LastFailure >= settings_.Forget) {
        keys_.erase(it);
        return std::chrono::milliseconds(0);
    }
    // A pair has no settings of its own and uses the account's allowance and cap.
    const int free =
        kind == Kind::Address ? settings_.FreeFailuresPerAddress : settings_.FreeFailuresPerAccount;
    const auto cap = kind == Kind::Address ? settings_.MaxAddressWait : settings_.MaxAccountWait;
    // The try after the last free failure waits FirstWait; each failure more, twice that.
    const int over = it->second.Failures - free + 1;
    if (over <= 0 || it->second.Failures < free) return std::chrono::milliseconds(0);
    auto wait = settings_.FirstWait;
    // Stopping at the cap also keeps a very large failure count from overflowing the doubling.
    for (int i = 1; i < over && wait < cap; ++i) wait *= 2;
    wait = std::min(wait, cap);
    const auto until = it->second.LastFailure + wait;
    if (until <= now) return std::chrono::milliseconds(0);
    // Rounded up, because zero means "go ahead" and a remainder under a millisecond must not read
    // as that.
    return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

void LoginThrottle::Count(const std::string& key, Clock::time_point now) {
    Key& entry = keys_[key];
    // An expired entry may still be here, so its old failures must not add to the new one.
    if (entry.Failures > 0 && now - entry.LastFailure >= settings_.Forget) entry.Failures = 0;
    ++entry.Failures;
    entry.LastFailure = now;
}

bool LoginThrottle::Known(const std::string& pair) const { return trusted_.contains(pair); }

void LoginThrottle::Prune(Clock::time_point now) {
    if (keys_.size() + trusted_.size() <= settings_.MaxEntries) return;
    std::erase_if(keys_, [&](const auto& entry) {
        return now - entry.second.LastFailure >= settings_.Forget;
    });
    // Still full: forget the stalest half of what is left.
    auto halve = [](auto& map, auto time) {
        if (map.empty()) return;
        std::vector<Clock::time_point> times;
        times.reserve(map.size());
        for (const auto& entry : map) times.push_back(time(entry.second));
        auto middle = times.begin() + static_cast<long>(times.size() / 2);
        std::nth_element(times.begin(), middle, times.end());
        // The median time is the cut and entries at it stay: of times 1 to 5, 1 and 2 go.
        const auto cut = *middle;
        std::erase_if(map, [&](const auto& entry) { return time(entry.second) < cut; });
    };
    if (keys_.size() + trusted_.size() > settings_.MaxEntries) {
        halve(keys_, [](const Key& k) { return k.LastFailure; });
        halve(trusted_, [](Clock::time_point t) { return t; });
    }
}

std::chrono::milliseconds LoginThrottle::Wait(const std::string& account,
                                              const std::string& address, bool trusted) {
    std::lock_guard lock(mutex_);
    const auto now = Now();
    const std::string pair = PairKey(account, address);
    auto wait = WaitFor(pair, Kind::Pair, now);
    if (trusted || Known(pair)) return wait;
    wait = std::max(wait, WaitFor(AccountKey(account), Kind::Account, now));
    return std::max(wait, WaitFor(AddressKey(address), Kind::Address, now));
}

void LoginThrottle::Failed(const std::string& account, const std::string& address, bool trusted) {
    std::lock_guard lock(mutex_);
    const auto now = Now();
    const std::string pair = PairKey(account, address);
    Count(pair, now);
    // A known pair leaves the shared counters alone, so the owner's own typing mistakes do not
    // slow others.
    if (!trusted && !Known(pair)) {
        Count(AccountKey(account), now);
        Count(AddressKey(address), now);
    }
    Prune(now);
}

void LoginThrottle::Succeeded(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = Now();
    const std::string pair = PairKey(account, address);
    // Only the pair is cleared; the account and address counts stay, so one good login does not
    // give guessers a fresh allowance.
    keys_.erase(pair);
    trusted_[pair] = now;
    Prune(now);
}

size_t LoginThrottle::Remembered() const {
    std::lock_guard lock(mutex_);
    return keys_.size() + trusted_.size();
}

} // namespace skv::world
