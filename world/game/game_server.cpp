// The world's game server. The two WebSocket servers run their handlers on
// their own threads, the UDP port on its receive thread and the schedule on a
// ticker thread; the session tables are shared under one lock.
#include "world/game/game_server.h"

#include "engine/base/log.h"
#include "engine/net/udp_socket.h"
#include "engine/net/websocket_server.h"
#include "model/date_time.h"
#include "net/crypto.h"
#include "net/protocol_fields.h"
#include "world/game/account_check.h"
#include "world/game/ghost_world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace skv::world {

namespace {

using Clock = std::chrono::steady_clock;

// Client messages that carry an order id in field 1 and want "Received".
constexpr std::array<std::string_view, 18> kTracked = {"TrackGhost",
                                                       "TrackGoodGhost",
                                                       "UnTrackGhost",
                                                       "UnTrackGoodGhost",
                                                       "GamerHasVisual",
                                                       "GhostHit",
                                                       "SetBaitE",
                                                       "SetBaitSE",
                                                       "CreateGroup",
                                                       "JoinGroupReq",
                                                       "CancelJoinRequest",
                                                       "GroupAdminAcceptRequest",
                                                       "GroupAdminRejectedJoinRequest",
                                                       "GamerLeftGroup",
                                                       "DisolveGroup",
                                                       "AdminRemoveGroupMember",
                                                       "UpdateGroupInfo",
                                                       "MyUDPPrivateIPAndPort"};

DateTime FromSystem(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return DateTime{DateTime::kUnixEpochTicks + ms * DateTime::kTicksPerMillisecond,
                    DateTimeKind::Unspecified};
}

std::string WirePair(const DateTime& value) {
    const WireDateTime wire = ToWireDateTime(value);
    return wire.Text + ":" + std::to_string(wire.Milliseconds);
}

std::string HostOf(const std::string& remote) {
    const size_t colon = remote.rfind(':');
    return colon == std::string::npos ? remote : remote.substr(0, colon);
}

double NumberOr(const MessageFields& f, size_t index, double fallback) {
    try {
        const double v = f.Float(index);
        return std::isfinite(v) ? v : fallback;
    } catch (const ProtocolError&) {
        return fallback;
    }
}

// Counts a connection's messages per second.
struct RateLimit {
    Clock::time_point WindowStart = Clock::now();
    int Count = 0;
    bool Allow(int perSecond) {
        const auto now = Clock::now();
        if (now - WindowStart >= std::chrono::seconds(1)) {
            WindowStart = now;
            Count = 0;
        }
        return ++Count <= perSecond;
    }
};

struct Pending {
    std::string Text;
    std::string AnswerPrefix;
    Clock::time_point LastSent;
};

struct PlayerSession {
    std::string Remote;
    std::string Name; // empty until logged in
    std::string City = "DB";
    std::vector<Pending> Asked;
    RateLimit Rate;
    std::optional<Clock::time_point> DisplacedAt;
    std::string PrivateEndpoint;
    bool Checking = false;         // its login is being checked
    std::vector<std::string> Held; // what came meanwhile
};

constexpr size_t kMaxHeld = 64;

struct FeedSession {
    std::string Remote;
    std::string Name; // empty until credentials passed
    RateLimit Rate;
};

} // namespace

struct GameServer::Impl {
    GameServerOptions Options;
    std::optional<Crypto> Cipher;
    std::unique_ptr<AccountCheck> Accounts;
    std::unique_ptr<GhostWorld> Ghosts;
    std::unique_ptr<net::WebSocketServer> Session, Feed;
    std::unique_ptr<net::UdpSocket> Udp;
    uint16_t UdpPort = 0;

    mutable std::mutex Lock;
    std::unordered_map<net::ConnectionId, PlayerSession> Players;
    std::unordered_map<net::ConnectionId, FeedSession> Feeds;
    std::unordered_map<std::string, net::ConnectionId> ByName;
    std::chrono::system_clock::time_point NextMove;
    uint64_t NextOrder = 1;

    std::thread Ticker;
    std::mutex TickerLock;
    std::condition_variable TickerWake;
    bool Stopping = false;
    bool Stopped = false;

    std::string OrderId() { return "w" + std::to_string(NextOrder++); }

    // Asks the client for an answer and keeps asking until it comes (under Lock).
    void Ask(net::ConnectionId id, PlayerSession& player, std::string text,
             std::string answerPrefix) {
        Session->SendText(id, text);
        player.Asked.push_back({std::move(text), std::move(answerPrefix), Clock::now()});
    }

    void OnSessionText(net::ConnectionId id, std::string_view text, bool held = false) {
        std::unique_lock lock(Lock);
        auto it = Players.find(id);
        if (it == Players.end()) return;
        PlayerSession& player = it->second;
        if (!held && !player.Rate.Allow(Options.MaxMessagesPerSecond)) {
            SKV_LOG_WARN("world game: connection {} floods the session; dropped", id);
            Session->Drop(id);
            return;
        }
        // While its login is being checked a session's messages wait, in order.
        if (!held && player.Checking) {
            if (player.Held.size() < kMaxHeld) player.Held.emplace_back(text);
            return;
        }
        try {
            if (text.starts_with("GamerE:")) {
                player.Checking = true;
                lock.unlock(); // the password check is slow
                return Login(id, text.substr(7));
            }
            // An answer (also from a session displaced by a second login).
            std::erase_if(player.Asked,
                          [&](const Pending& p) { return text.starts_with(p.AnswerPrefix); });
            if (player.Name.empty()) {
                if (!player.DisplacedAt)
                    SKV_LOG_WARN(
                        "world game: connection {} sent a message before logging in; dropped", id);
                return;
            }
            const MessageFields f(text);
            const std::string_view name = f.At(0);
            if (name == "WhichCity") {
                const double lat = f.Float(1), lon = f.Float(2);
                player.City = GhostWorld::CityAt(lat, lon);
                Ghosts->EnsureCity(player.City, lat, lon);
                Session->SendText(id, "YourCityIs:" + player.City);
                return;
            }
            if (std::find(kTracked.begin(), kTracked.end(), name) != kTracked.end()) {
                const std::string orderId = f.Text(1);
                if (name == "MyUDPPrivateIPAndPort")
                    player.PrivateEndpoint = f.Text(3) + ":" + f.Text(4);
                Session->SendText(id, "Received" + std::string(name) + ":" + orderId);
            }
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world game: bad message from connection {} ({}); dropped", id, e.what());
        }
    }

    void Login(net::ConnectionId id, std::string_view cipherText) {
        auto plain = Cipher->Decrypt(cipherText);
        if (plain.IsError()) {
            SKV_LOG_WARN("world game: connection {} sent unreadable credentials; closed", id);
            Session->Close(id);
            return ReplayHeld(id);
        }
        const MessageFields f(*plain);
        const double lat = NumberOr(f, 8, 0.0), lon = NumberOr(f, 9, 0.0);
        auto refuse = [this, id] {
            SKV_LOG_WARN("world game: connection {} was refused (credentials do not match)", id);
            Session->Close(id);
        };
        if (f.Count() < 3) {
            refuse();
            return ReplayHeld(id);
        }
        // The check may finish on the password pool; the session goes on meanwhile.
        Accounts->Check(f.At(0), f.At(1), f.At(2), HostOf(RemoteOf(id)),
                        [this, id, lat, lon, refuse](std::optional<std::string> account) {
                            if (!account) {
                                refuse();
                            } else {
                                LoggedIn(id, *account, lat, lon);
                            }
                            ReplayHeld(id);
                        });
    }

    // The messages that came while the login was checked, in their order;
    // those that come meanwhile join the end.
    void ReplayHeld(net::ConnectionId id) {
        for (;;) {
            std::string next;
            {
                std::lock_guard lock(Lock);
                auto it = Players.find(id);
                if (it == Players.end()) return;
                if (it->second.Held.empty() || it->second.Name.empty()) {
                    it->second.Checking = false;
                    it->second.Held.clear();
                    return;
                }
                next = std::move(it->second.Held.front());
                it->second.Held.erase(it->second.Held.begin());
            }
            OnSessionText(id, next, true);
            // A second login goes through the check first; its answer goes on from here.
            if (next.starts_with("GamerE:")) return;
        }
    }

    std::string RemoteOf(net::ConnectionId id) {
        std::lock_guard lock(Lock);
        auto it = Players.find(id);
        return it == Players.end() ? std::string() : it->second.Remote;
    }

    void LoggedIn(net::ConnectionId id, const std::string& account, double lat, double lon) {
        const std::string city = GhostWorld::CityAt(lat, lon);
        std::lock_guard lock(Lock);
        auto it = Players.find(id);
        if (it == Players.end()) return; // closed meanwhile
        // Under the lock, so the city is never let go of between here and the player's entry.
        Ghosts->EnsureCity(city, lat, lon);
        if (auto other = ByName.find(account); other != ByName.end() && other->second != id) {
            if (auto first = Players.find(other->second); first != Players.end()) {
                const std::string orderId = OrderId();
                Ask(other->second, first->second, "DuplicateLogin:" + orderId,
                    "ReceivedDuplicateLogin:" + orderId);
                first->second.DisplacedAt = Clock::now();
                first->second.Name.clear();
                SKV_LOG_INFO("world game: {} logged in again; the first session is told and closed",
                             account);
            }
        }
        ByName[account] = id;
        it->second.Name = account;
        it->second.City = city;
        Session->Settle(id);
        Session->SendText(id, "YouAreLogged:" + WirePair(GetDateTime()) + ":" +
                                  WirePair(FromSystem(NextMove)) + ":" + city);
        SKV_LOG_INFO("world game: {} logged in from {} (city {})", account, it->second.Remote,
                     city);
    }

    void OnSessionClose(net::ConnectionId id) {
        std::lock_guard lock(Lock);
        auto it = Players.find(id);
        if (it == Players.end()) return;
        if (auto byName = ByName.find(it->second.Name);
            byName != ByName.end() && byName->second == id)
            ByName.erase(byName);
        Players.erase(it);
    }

    void OnDatagram(std::span<const uint8_t> datagram, const net::Endpoint& from) {
        try {
            const std::string text(datagram.begin(), datagram.end());
            if (!text.starts_with("GetMyUDPIPAndPort:")) return;
            const MessageFields f(text);
            const std::string orderId = f.Text(1);
            const std::string own = f.Text(2);
            std::lock_guard lock(Lock);
            auto byName = ByName.find(own);
            if (byName == ByName.end()) {
                SKV_LOG_WARN("world game: endpoint probe for {} who is not logged in; dropped",
                             own);
                return;
            }
            PlayerSession& player = Players.at(byName->second);
            if (HostOf(player.Remote) != from.Address) {
                SKV_LOG_WARN("world game: endpoint probe for {} from another address; dropped",
                             own);
                return;
            }
            player.Asked.erase(std::remove_if(player.Asked.begin(), player.Asked.end(),
                                              [](const Pending& p) {
                                                  return p.Text.starts_with("UdpIPAndPort:");
                                              }),
                               player.Asked.end());
            Ask(byName->second, player,
                "UdpIPAndPort:" + orderId + ":" + own + ":" + from.Address + ":" +
                    std::to_string(from.Port),
                "ReceivedUdpIPAndPort:" + orderId);
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world game: bad datagram from {}:{} ({}); dropped", from.Address,
                         from.Port, e.what());
        }
    }

    void OnFeedText(net::ConnectionId id, std::string_view text) {
        std::unique_lock lock(Lock);
        auto it = Feeds.find(id);
        if (it == Feeds.end()) return;
        if (!it->second.Rate.Allow(Options.MaxMessagesPerSecond)) {
            SKV_LOG_WARN("world feed: connection {} floods the feed; dropped", id);
            Feed->Drop(id);
            return;
        }
        try {
            if (text.starts_with("GamerE:")) {
                const std::string remote = it->second.Remote;
                lock.unlock();
                auto refuse = [this, id] {
                    SKV_LOG_WARN("world feed: connection {} was refused (credentials do not match)",
                                 id);
                    Feed->Close(id);
                };
                auto plain = Cipher->Decrypt(text.substr(7));
                if (plain.IsError()) return refuse();
                const MessageFields f(*plain);
                if (f.Count() < 3) return refuse();
                Accounts->Check(f.At(0), f.At(1), f.At(2), HostOf(remote),
                                [this, id, refuse](std::optional<std::string> account) {
                                    if (!account) return refuse();
                                    std::lock_guard relock(Lock);
                                    if (auto again = Feeds.find(id); again != Feeds.end())
                                        again->second.Name = *account;
                                    Feed->Settle(id);
                                    Feed->SendText(id, "Proceed");
                                });
                return;
            }
            if (it->second.Name.empty()) {
                SKV_LOG_WARN("world feed: connection {} asked before its credentials; dropped", id);
                return;
            }
            if (text.starts_with("GLocationE:")) {
                // A player whose feed asks is not idle, however quiet the session.
                if (auto session = ByName.find(it->second.Name); session != ByName.end())
                    Session->Touch(session->second);
                const MessageFields f(text);
                const double lonMin = f.Float(1), lonMax = f.Float(2), latMin = f.Float(3),
                             latMax = f.Float(4);
                const std::string city = f.Text(5);
                for (double v : {lonMin, lonMax, latMin, latMax})
                    if (!std::isfinite(v)) throw ProtocolError("bounds are not finite");
                if (lonMin > lonMax || latMin > latMax) throw ProtocolError("bounds are reversed");
                lock.unlock();
                Feed->SendText(
                    id, "GSS#" + Ghosts->GhostsInBox(city, lonMin, lonMax, latMin, latMax) + "#");
            }
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world feed: bad message from connection {} ({}); dropped", id, e.what());
        }
    }

    void Tick() {
        const auto now = std::chrono::system_clock::now();
        bool step = false;
        {
            std::lock_guard lock(Lock);
            if (now >= NextMove) {
                step = true;
                while (NextMove <= now) NextMove += Options.GhostMovePeriod;
            }
            const auto steady = Clock::now();
            for (auto& [id, player] : Players) {
                if (player.DisplacedAt) {
                    const bool answered = std::none_of(
                        player.Asked.begin(), player.Asked.end(),
                        [](const Pending& p) { return p.Text.starts_with("DuplicateLogin:"); });
                    if (answered || steady - *player.DisplacedAt >= Options.ResendPeriod) {
                        Session->Close(id);
                        player.DisplacedAt.reset();
                        player.Asked.clear();
                    }
                }
                for (Pending& p : player.Asked) {
                    if (steady - p.LastSent < Options.ResendPeriod) continue;
                    Session->SendText(id, p.Text);
                    p.LastSent = steady;
                }
            }
        }
        if (step) {
            // Cities nobody is in any more are let go of (a player's memory is one city).
            std::lock_guard lock(Lock);
            std::set<std::string> inUse;
            for (const auto& [id, player] : Players)
                if (!player.Name.empty()) inUse.insert(player.City);
            Ghosts->Retain(inUse);
        }
        if (step) Ghosts->Step();
    }

    void RunTicker() {
        std::unique_lock lock(TickerLock);
        while (!Stopping) {
            lock.unlock();
            Tick();
            lock.lock();
            TickerWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return Stopping; });
        }
    }
};

GameServer::GameServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GameServer::~GameServer() { Stop(); }

ErrorOr<std::unique_ptr<GameServer>> GameServer::Start(const GameServerOptions& options) {
    auto impl = std::make_unique<Impl>();
    Impl* s = impl.get();
    s->Options = options;
    s->Ghosts = std::make_unique<GhostWorld>(options.Seed);
    SKV_TRY_ASSIGN(auto cipher, Crypto::Create(options.TripleDesKey));
    s->Cipher.emplace(std::move(cipher));
    SKV_TRY_ASSIGN(s->Accounts, AccountCheck::Open(options.DatabaseFile, options.TokenKey,
                                                   options.Throttle, options.PasswordPool));
    s->NextMove = std::chrono::system_clock::now() + options.GhostMovePeriod;

    net::WebSocketServerHandlers session;
    session.OnOpen = [s](net::ConnectionId id, const std::string& remote) {
        std::lock_guard lock(s->Lock);
        s->Players[id].Remote = remote;
    };
    session.OnText = [s](net::ConnectionId id, std::string_view text) {
        s->OnSessionText(id, text);
    };
    session.OnBinary = [](net::ConnectionId id, std::span<const uint8_t>) {
        SKV_LOG_WARN("world game: connection {} sent a binary frame; dropped", id);
    };
    session.OnClose = [s](net::ConnectionId id) { s->OnSessionClose(id); };
    // Logging in settles a connection; until then it counts as pending.
    const net::WebSocketServerOptions port{.BindAddress = options.BindAddress,
                                           .Limits = options.Limits,
                                           .SettleOnUpgrade = false,
                                           .SettleTimeout = options.LoginDeadline,
                                           .IdleTimeout = options.IdleTimeout,
                                           .Greeting = "connected"};
    auto sessionPort = port;
    sessionPort.Port = options.SessionPort;
    SKV_TRY_ASSIGN(s->Session, net::WebSocketServer::Start(sessionPort, std::move(session)));

    net::WebSocketServerHandlers feed;
    feed.OnOpen = [s](net::ConnectionId id, const std::string& remote) {
        std::lock_guard lock(s->Lock);
        s->Feeds[id].Remote = remote;
    };
    feed.OnText = [s](net::ConnectionId id, std::string_view text) { s->OnFeedText(id, text); };
    feed.OnClose = [s](net::ConnectionId id) {
        std::lock_guard lock(s->Lock);
        s->Feeds.erase(id);
    };
    auto feedPort = port;
    feedPort.Port = options.FeedPort;
    auto feedServer = net::WebSocketServer::Start(feedPort, std::move(feed));
    if (feedServer.IsError()) {
        s->Session->Stop();
        return feedServer.GetError();
    }
    s->Feed = std::move(feedServer).Value();

    auto udp = net::UdpSocket::CreateBound(options.BindAddress, options.UdpPort);
    if (udp.IsError()) {
        s->Session->Stop();
        s->Feed->Stop();
        return udp.GetError();
    }
    s->Udp = std::move(udp).Value();
    s->UdpPort = s->Udp->LocalPort();
    if (auto receiving =
            s->Udp->StartReceive([s](std::span<const uint8_t> datagram, const net::Endpoint& from) {
                s->OnDatagram(datagram, from);
            });
        receiving.IsError()) {
        s->Session->Stop();
        s->Feed->Stop();
        return receiving.GetError();
    }
    s->Ticker = std::thread([s] { s->RunTicker(); });
    return std::unique_ptr<GameServer>(new GameServer(std::move(impl)));
}

uint16_t GameServer::SessionPort() const { return impl_->Session->Port(); }
uint16_t GameServer::FeedPort() const { return impl_->Feed->Port(); }
uint16_t GameServer::UdpPort() const { return impl_->UdpPort; }

void GameServer::NotifyAll(bool mandatory, const std::string& text) {
    std::string notice = text;
    std::replace(notice.begin(), notice.end(), ':', ' '); // one field: a colon would cut it short
    std::lock_guard lock(impl_->Lock);
    for (const auto& [id, player] : impl_->Players) {
        if (player.Name.empty()) continue;
        impl_->Session->SendText(id, mandatory ? std::string("NotificationMust")
                                               : "NotificationOptional:" + notice);
    }
}

void GameServer::Stop() {
    if (!impl_ || impl_->Stopped) return;
    impl_->Stopped = true;
    {
        std::lock_guard lock(impl_->TickerLock);
        impl_->Stopping = true;
    }
    impl_->TickerWake.notify_all();
    if (impl_->Ticker.joinable()) impl_->Ticker.join();
    impl_->Accounts->Stop(); // no login finishes after this
    impl_->Session->Stop();
    impl_->Feed->Stop();
    impl_->Udp->Close();
}

} // namespace skv::world
