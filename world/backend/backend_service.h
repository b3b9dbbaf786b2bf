// The backend REST service: POST /api/Skelvora/<endpoint> with JSON records,
// stored in SQLite. Every request runs in one transaction; account-bound
// requests are refused unless id, call sign, password and token all match.
// Records without credentials (the squad calls, the leaderboard) need the
// caller's session token in an "Authorization: Bearer" header, and the caller
// must be the one the act belongs to. Password hashes run on a work pool,
// behind the login throttle.
#pragma once

#include "engine/base/error.h"
#include "world/https_server.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skv::world {

class LoginThrottle;
class WorkPool;

// What one account may hold; past it a request is refused with 409.
struct AccountLimits {
    int ItemsPerKind = 500; // baits, boosters, bottles, each
    int Battles = 5000;
    int Messages = 200; // incoming and outgoing, each
};

struct BackendSettings {
    std::string GameServerIp; // put into every profile
    std::string TokenKey;     // hex; derives NSPassword tokens
    int PasswordHashIterations = 200'000;
    int StartingCoins = 1000;
    bool StarterInventory = true; // a new player's first baits and bottles
    int Connections = 4;          // SQLite connections for the server threads
    AccountLimits Limits;
    // Shared with the game server; null: a throttle of the backend's own.
    LoginThrottle* Throttle = nullptr;
    // Where password hashes run; null: inside Handle (tests).
    WorkPool* PasswordPool = nullptr;
};

class BackendService {
public:
    // Opens (creating and migrating) the database file, mode 0600.
    static ErrorOr<std::unique_ptr<BackendService>> Open(const std::filesystem::path& databaseFile,
                                                         const BackendSettings& settings);
    ~BackendService();

    // Answers one request; `endpoint` is the path after "/api/Skelvora/".
    // Thread-safe.
    HttpReplyOut Handle(const HttpRequestIn& request, std::string_view endpoint);

    // The endpoint names this service answers, in catalogue order.
    static std::vector<std::string_view> EndpointNames();

    struct Impl;

private:
    explicit BackendService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace skv::world
