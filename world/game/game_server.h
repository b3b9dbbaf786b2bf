// The world's game server: the game session (greeting, encrypted credentials
// checked against the accounts, login with the server clock and the city,
// duplicate logins, acks of tracked messages, answers asked for and resent,
// "WhichCity:", the squads' voice channels), the UDP endpoint probe, the ghost
// feed and the ghost world's schedule, tracking, baits, the battle referee and
// the squad relay. Bad input on any port is dropped and logged; the others go on.
#pragma once

#include "engine/base/error.h"
#include "engine/net/connection_limiter.h"
#include "world/game/battle_referee.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace skv::world {

class LoginThrottle;
class WorkPool;

struct GameServerOptions {
    std::string BindAddress = "127.0.0.1";
    uint16_t SessionPort = 95; // 0: a free port
    uint16_t FeedPort = 97;
    uint16_t UdpPort = 91;
    uint32_t Seed = 1;
    std::string TripleDesKey;
    std::filesystem::path DatabaseFile; // the backend's accounts
    std::string TokenKey;               // the backend's NSPassword key
    std::chrono::milliseconds GhostMovePeriod{10'000};
    std::chrono::milliseconds ResendPeriod{4'000}; // answer-asking messages not yet answered
    int MaxMessagesPerSecond = 200;                // per connection; more ends it
    // How long a laid bait waits before a ghost walks into it.
    std::chrono::milliseconds BaitLureDelay{20'000};
    // A squad's voice channel is freed after this even without "PeerStopTalk:"
    // (clients stop at 15 s).
    std::chrono::milliseconds VoiceLongestHold{20'000};
    BattleSettings Battles;
    // Per port; pending = open but not yet logged in.
    net::ConnectionLimits Limits;
    std::chrono::milliseconds LoginDeadline{30'000}; // not logged in by then: closed
    std::chrono::milliseconds IdleTimeout{900'000};  // logged in, no message: closed
    LoginThrottle* Throttle = nullptr;               // shared with the backend
    WorkPool* PasswordPool = nullptr;                // where password hashes run
};

class GameServer {
public:
    static ErrorOr<std::unique_ptr<GameServer>> Start(const GameServerOptions& options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    uint16_t SessionPort() const;
    uint16_t FeedPort() const;
    uint16_t UdpPort() const;

    // "NotificationOptional:" + text / "NotificationMust" to every logged-in session.
    void NotifyAll(bool mandatory, const std::string& text);

    // The operator sets a ghost's status and holder (a rival hunter's trap);
    // false when no ghost has this ID.
    bool HoldGhost(const std::string& ghostId, const std::string& status,
                   const std::string& hunter);

    void Stop();

    struct Impl;

private:
    explicit GameServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace skv::world
