// The game server's check of a credentials line against the backend's
// accounts: call sign, password and NSPassword token must all match. It reads
// the backend's database through its own connection and never writes. The
// password hash never runs on the server's thread: a check that needs it goes
// to the password pool and answers from there. A wrong token is refused
// without a hash, and a caller the login throttle holds back is refused too.
#pragma once

#include "engine/base/error.h"
#include "world/backend/backend_service.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace skv::world {

class SqliteDb;
class PasswordCache;
class LoginThrottle;
class WorkPool;

class AccountCheck {
public:
    // `throttle` and `pool` are shared with the backend; null: its own
    // throttle, and hashes run inside Check.
    static ErrorOr<std::unique_ptr<AccountCheck>> Open(const std::filesystem::path& databaseFile,
                                                       std::string tokenKey,
                                                       LoginThrottle* throttle = nullptr,
                                                       WorkPool* pool = nullptr);
    ~AccountCheck();

    // The account's stored call sign when all three match, nothing otherwise
    // (which one failed is not told).
    using Done = std::function<void(std::optional<std::string> account)>;

    // Checks a login from `address`. `done` runs exactly once: before Check
    // returns, or later on the password pool (never after Stop returned).
    // Thread-safe.
    void Check(std::string_view name, std::string_view password, std::string_view nsPassword,
               const std::string& address, Done done);

    // Refuses new checks, drops the answers of queued ones and waits for a
    // check in progress. Idempotent.
    void Stop();

private:
    AccountCheck() = default;
    std::mutex mutex_;
    std::unique_ptr<SqliteDb> db_;
    std::unique_ptr<PasswordCache> passwords_;
    std::unique_ptr<LoginThrottle> ownThrottle_;
    LoginThrottle* throttle_ = nullptr;
    WorkPool* pool_ = nullptr;
    BackendSettings settings_; // the token key

    std::mutex flightMutex_;
    std::condition_variable landed_;
    int inFlight_ = 0;
    bool stopped_ = false;
};

} // namespace skv::world
