// The game server's check of a credentials line against the backend's
// accounts: call sign, password and NSPassword token must all match. It reads
// the backend's database through its own connection and never writes.
#pragma once

#include "engine/base/error.h"
#include "world/backend/backend_service.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace skv::world {

class SqliteDb;
class PasswordCache;

class AccountCheck {
public:
    static ErrorOr<std::unique_ptr<AccountCheck>> Open(const std::filesystem::path& databaseFile,
                                                       std::string tokenKey);
    ~AccountCheck();

    // The account's stored call sign when all three match; nothing otherwise
    // (which one failed is not told). Thread-safe.
    std::optional<std::string> Check(std::string_view name, std::string_view password,
                                     std::string_view nsPassword);

private:
    AccountCheck() = default;
    std::mutex mutex_;
    std::unique_ptr<SqliteDb> db_;
    std::unique_ptr<PasswordCache> passwords_;
    BackendSettings settings_; // the token key
};

} // namespace skv::world
