// Credentials against the backend's accounts table (read-only).
#include "world/game/account_check.h"

#include "engine/base/log.h"
#include "world/backend/endpoint_support.h"
#include "world/crypto_util.h"
#include "world/login_throttle.h"
#include "world/work_pool.h"

namespace skv::world {

// Decides whether a login belongs to an account and answers through a callback with the stored
// name or nothing. A check runs from cheap to costly: account row, token, throttle, remembered
// password, then the slow hash, on the pool if there is one. One mutex guards the database
// connection; another guards the stop flag and the count of pool checks. Stopping waits for that
// count to reach zero, because pool tasks use this object. The throttle and pool passed in are
// borrowed and must outlive it.
ErrorOr<std::unique_ptr<AccountCheck>> AccountCheck::Open(const std::filesystem::path& databaseFile,
                                                          std::string tokenKey,
                                                          LoginThrottle* throttle, WorkPool* pool) {
    std::unique_ptr<AccountCheck> check(new AccountCheck());
    SKV_TRY_ASSIGN(check->db_, SqliteDb::Open(databaseFile));
    check->passwords_ = std::make_unique<PasswordCache>();
    check->settings_.TokenKey = std::move(tokenKey);
    if (throttle == nullptr) {
        check->ownThrottle_ = std::make_unique<LoginThrottle>();
        throttle = check->ownThrottle_.get();
    }
    check->throttle_ = throttle;
    check->pool_ = pool;
    return check;
}

AccountCheck::~AccountCheck() { Stop(); }

void AccountCheck::Stop() {
    std::unique_lock lock(flightMutex_);
    // Set under the lock Check takes to count a task, so no new task can be counted once the wait
    // has seen zero.
    stopped_ = true;
    landed_.wait(lock, [this] { return inFlight_ == 0; });
}

void AccountCheck::Check(std::string_view name, std::string_view password,
                         std::string_view nsPassword, const std::string& address, Done done) {
    // The lowered name is also the throttle's key, so changing the case of a name does not start a
    // fresh count.
    const std::string callSign = LowerCallSign(name);
    std::int32_t id = 0;
    std::string storedName, hash, nonce;
    try {
        // Only the read is serialised: the password hash is slow, and the
        // cache has a lock of its own.
        std::lock_guard lock(mutex_);
        auto statement = db_->Prepare(
            "SELECT id, name, password_hash, token_nonce FROM accounts WHERE name = ?1");
        statement.Bind(1, callSign);
        if (statement.Step()) {
            id = static_cast<std::int32_t>(statement.Int(0));
            storedName = statement.Text(1);
            hash = statement.Text(2);
            nonce = statement.Text(3);
        }
    } catch (const SqliteError&) {
        return done(std::nullopt);
    }
    // Without the account's token there is nothing a password could open.
    if (id == 0 || !SecureEquals(TokenFor(settings_, id, nonce), nsPassword)) {
        throttle_->Failed(callSign, address, false);
        return done(std::nullopt);
    }
    if (throttle_->Wait(callSign, address, true).count() > 0) {
        SKV_LOG_WARN("world game: a login of {} from {} waits for the throttle", storedName,
                     address);
        return done(std::nullopt);
    }
    // The views may be gone when the pool runs the check, so the task works on copies.
    std::string given(password);
    if (passwords_->Remembered(id, hash, given)) {
        throttle_->Succeeded(callSign, address);
        return done(storedName);
    }
    auto slow = [this, id, callSign, storedName, hash, given, address] {
        const bool right = VerifyPassword(given, hash);
        if (!right) {
            throttle_->Failed(callSign, address, true);
            return std::optional<std::string>();
        }
        passwords_->Remember(id, hash, given);
        throttle_->Succeeded(callSign, address);
        return std::optional<std::string>(storedName);
    };
    if (pool_ == nullptr) return done(slow());
    {
        std::lock_guard lock(flightMutex_);
        if (stopped_) return done(std::nullopt);
        // Counted before submission, so Stop also waits for a task that is queued but has not
        // started.
        ++inFlight_;
    }
    auto task = [this, slow, done] {
        bool stopped = false;
        {
            std::lock_guard lock(flightMutex_);
            stopped = stopped_;
        }
        // A task that starts after Stop skips both hash and callback. The callback runs without
        // flightMutex_ held.
        if (!stopped) done(slow());
        std::lock_guard lock(flightMutex_);
        --inFlight_;
        // Notifying under the lock keeps Stop from returning, and the object from being destroyed,
        // before this call is finished.
        landed_.notify_all();
    };
    // A refused task never runs, so its count is taken back here and the login is answered at
    // once.
    if (!pool_->TrySubmit(task)) {
        {
            std::lock_guard lock(flightMutex_);
            --inFlight_;
        }
        landed_.notify_all();
        SKV_LOG_WARN("world game: the password checks are all busy; a login is refused");
        done(std::nullopt);
    }
}

} // namespace skv::world
