// Slows password guessing down without locking the owner out. Failed checks
// are counted per account, per client address and per (account, address)
// pair; past a few free failures each key must wait before its next try, the
// wait doubling with every failure up to a cap, and forgotten after a quiet
// while. A caller the world already trusts for that account (the address it
// last logged in from, or a request carrying the account's session token)
// counts only against its own pair, so strangers' failures never hold the
// owner back; anyone else waits for the account, the address and the pair.
//
// Shared by the backend's logins and credential checks and by the game
// session's login, so that switching ports gains a guesser nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace skv::world {

struct LoginThrottleSettings {
    int FreeFailuresPerAccount = 5;
    int FreeFailuresPerAddress = 20;
    std::chrono::milliseconds FirstWait{1000};
    // The longest a stranger's failures make anyone wait for one account.
    std::chrono::milliseconds MaxAccountWait{30'000};
    std::chrono::milliseconds MaxAddressWait{300'000};
    std::chrono::minutes Forget{15};
    size_t MaxEntries = 100'000; // remembered keys; the stalest go first
};

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(LoginThrottleSettings settings = {}) : settings_(settings) {}

    // How long this caller must still wait before `account` may be checked
    // again; zero when it may go ahead. `account` is the lower-cased call sign,
    // known or not. `trusted`: the caller proved the account's session token.
    std::chrono::milliseconds Wait(const std::string& account, const std::string& address,
                                   bool trusted);
    void Failed(const std::string& account, const std::string& address, bool trusted);
    // The password was right: the pair's failures are forgotten and the
    // address is trusted for this account from now on.
    void Succeeded(const std::string& account, const std::string& address);

    // Keys and trusted pairs remembered (bounded by MaxEntries).
    size_t Remembered() const;

    // For tests: a clock that can be moved on.
    void SetClockForTest(std::function<Clock::time_point()> now) { now_ = std::move(now); }

private:
    struct Key {
        int Failures = 0;
        Clock::time_point LastFailure{};
    };
    enum class Kind { Account, Address, Pair };

    Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
    // Under mutex_.
    std::chrono::milliseconds WaitFor(const std::string& key, Kind kind, Clock::time_point now);
    void Count(const std::string& key, Clock::time_point now);
    bool Known(const std::string& pair) const;
    void Prune(Clock::time_point now);

    LoginThrottleSettings settings_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Key> keys_;
    std::unordered_map<std::string, Clock::time_point> trusted_; // pair -> last success
};

} // namespace skv::world
