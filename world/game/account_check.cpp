// Credentials against the backend's accounts table (read-only).
#include "world/game/account_check.h"

#include "world/backend/endpoint_support.h"
#include "world/crypto_util.h"

namespace skv::world {

ErrorOr<std::unique_ptr<AccountCheck>> AccountCheck::Open(const std::filesystem::path& databaseFile,
                                                          std::string tokenKey) {
    std::unique_ptr<AccountCheck> check(new AccountCheck());
    SKV_TRY_ASSIGN(check->db_, SqliteDb::Open(databaseFile));
    check->passwords_ = std::make_unique<PasswordCache>();
    check->settings_.TokenKey = std::move(tokenKey);
    return check;
}

AccountCheck::~AccountCheck() = default;

std::optional<std::string> AccountCheck::Check(std::string_view name, std::string_view password,
                                               std::string_view nsPassword) {
    try {
        std::int32_t id = 0;
        std::string storedName, hash, nonce;
        {
            // Only the read is serialised: the password hash is slow, and the
            // cache has a lock of its own.
            std::lock_guard lock(mutex_);
            auto statement = db_->Prepare(
                "SELECT id, name, password_hash, token_nonce FROM accounts WHERE name = ?1");
            statement.Bind(1, LowerCallSign(name));
            if (!statement.Step()) return std::nullopt;
            id = static_cast<std::int32_t>(statement.Int(0));
            storedName = statement.Text(1);
            hash = statement.Text(2);
            nonce = statement.Text(3);
        }
        const bool tokenOk = SecureEquals(TokenFor(settings_, id, nonce), nsPassword);
        const bool passwordOk = passwords_->Verify(id, hash, std::string(password));
        if (!tokenOk || !passwordOk) return std::nullopt;
        return storedName;
    } catch (const SqliteError&) {
        return std::nullopt;
    }
}

} // namespace skv::world
