// The backend REST service: POST /api/Skelvora/<endpoint> with JSON records,
// stored in SQLite. Every request runs in one transaction; account-bound
// requests are refused unless id, call sign, password and token all match.
#pragma once

#include "engine/base/error.h"
#include "world/https_server.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skv::world {

struct BackendSettings {
    std::string GameServerIp; // put into every profile
    std::string TokenKey;     // hex; derives NSPassword tokens
    int PasswordHashIterations = 200'000;
    int StartingCoins = 1000;
    bool StarterInventory = true; // a new player's first baits and bottles
    int Connections = 4; // SQLite connections for the server threads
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
