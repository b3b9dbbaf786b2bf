// skelvora-world as one object: its data dir, keys, HTTPS front door and the
// services behind it. main() and the integration tests both start it here.
#pragma once

#include "engine/base/error.h"
#include "engine/net/connection_limiter.h"
#include "world/backend/backend_service.h"
#include "world/login_throttle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace skv::world {

struct WorldOptions {
    std::filesystem::path DataDir; // required
    std::string BindAddress = "127.0.0.1";
    uint16_t HttpsPort = 8443;            // 0: an ephemeral port
    uint16_t SessionPort = 95;            // game session (written to the client settings)
    uint16_t FeedPort = 97;               // ghost feed
    uint16_t UdpPort = 91;                // UDP endpoint probe
    std::string GameServerIp;             // empty: the bind address (127.0.0.1 when binding all)
    uint32_t Seed = 1;                    // drives the world's simulated content
    int PasswordHashIterations = 200'000; // PBKDF2 rounds for new accounts
    int StartingCoins = 1000;
    std::filesystem::path ClientSettingsFile; // empty: <data dir>/client.toml
    std::filesystem::path ClientDataDir;      // optional [paths] data_dir for the client
    size_t BodyLimit = 256 * 1024;
    int Threads = 4;
    // How long the game server waits for an answer before asking again.
    std::chrono::milliseconds GameResendPeriod{4'000};
    // Ports given as 0 are chosen on the first start and kept in
    // <data dir>/ports.toml for the next starts, so a client that is still
    // running finds a restarted world where it was. A kept port that another
    // program took meanwhile is replaced by a free one (and the file updated).
    bool KeepPorts = false;
    // How long a laid bait waits before a ghost walks into it.
    std::chrono::milliseconds BaitLureDelay{20'000};
    // A squad's voice channel is freed after this without "PeerStopTalk:".
    std::chrono::milliseconds VoiceLongestHold{20'000};
    // A new player's first baits and bottles (see the README).
    bool StarterInventory = true;

    // Limits (README, "skelvora-world"); each has a command-line option.
    // Connections to the HTTPS port; pending = TLS handshake under way.
    net::ConnectionLimits HttpsLimits{.MaxConnections = 512, .MaxPerAddress = 64};
    // Connections to each game port; pending = not yet logged in.
    net::ConnectionLimits GameLimits{.MaxConnections = 512,
                                     .MaxPerAddress = 16,
                                     .StalePending = std::chrono::milliseconds(2000)};
    std::chrono::milliseconds GameLoginDeadline{30'000}; // open but not logged in: closed
    std::chrono::milliseconds GameIdleTimeout{900'000};  // logged in, no game message: closed
    std::chrono::milliseconds GameGhostMovePeriod{10'000};
    int MapThreads = 2;
    std::chrono::milliseconds MapDeadline{5'000};
    size_t MapCacheBytes = 32u << 20;
    int PasswordThreads = 2;
    LoginThrottleSettings Throttle;
    AccountLimits Limits;
};

class World {
public:
    // Creates what is missing in the data dir (keys, certificates, database),
    // starts serving and writes the client settings. Fails with nothing left
    // running.
    static ErrorOr<std::unique_ptr<World>> Start(const WorldOptions& options);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    uint16_t HttpsPort() const;
    std::string BackendBaseUrl() const;
    const std::filesystem::path& DataDir() const;
    const std::filesystem::path& ClientSettingsFile() const;
    const std::filesystem::path& CaFile() const;
    const std::filesystem::path& DatabaseFile() const;
    const WorldOptions& Options() const;
    // The game ports actually listened on (the options' ports, or the free
    // ones chosen for 0).
    uint16_t SessionPort() const;
    uint16_t FeedPort() const;
    uint16_t UdpPort() const;
    // The operator's notices to every logged-in player.
    void NotifyAll(bool mandatory, const std::string& text);
    // The operator holds a ghost for a hunter (status "T": trapped by their bait).
    bool HoldGhost(const std::string& ghostId, const std::string& status,
                   const std::string& hunter);

    // Stops serving and joins every thread. Idempotent.
    void Stop();

private:
    struct State;
    explicit World(std::unique_ptr<State> state);
    static ErrorOr<std::unique_ptr<World>> StartOnce(const WorldOptions& options);
    std::unique_ptr<State> state_;
};

} // namespace skv::world
