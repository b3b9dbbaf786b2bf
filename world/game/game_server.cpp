// The world's game server. The two WebSocket servers run their handlers on
// their own threads, the UDP port on its receive thread and the schedule on a
// ticker thread; the session records are shared under one lock. Client
// messages reach their handlers through one table per session.
#include "world/game/game_server.h"
#include "engine/net/interfaces.h"

#include "engine/base/log.h"
#include "engine/net/udp_socket.h"
#include "engine/net/websocket_server.h"
#include "model/date_time.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "net/peer_list.h"
#include "net/protocol_fields.h"
#include "net/server_messages.h"
#include "net/tracked_messages.h"
#include "world/game/account_check.h"
#include "world/game/bait_traps.h"
#include "world/game/battle_referee.h"
#include "world/game/ghost_tracking.h"
#include "world/game/ghost_world.h"
#include "world/game/squad_relay.h"
#include "world/game/voice_channel.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <thread>
#include <unordered_map>

namespace skv::world {

namespace {

using Clock = std::chrono::steady_clock;

// When a new player's first ghost list is due after the login.
constexpr std::chrono::milliseconds kFirstListAfterLogin{100};

std::string HostOf(const std::string& remote) {
    const size_t colon = remote.rfind(':');
    return colon == std::string::npos ? remote : remote.substr(0, colon);
}

// The text after "Name:" (the cipher text of "GamerE:", which holds no ":").
std::string_view AfterName(std::string_view text, const MessageFields& f) {
    if (f.Count() < 2) throw ProtocolError("field 1 is missing");
    return text.substr(f.At(0).size() + 1);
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
    // The squad peer link: the endpoint the probe came from, the private one
    // the client reports, and whether its mates have been told of it.
    std::string PublicAddress;
    int PublicPort = 0;
    std::string PrivateAddress;
    int PrivatePort = 0;
    bool PeerReady = false;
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
    std::unique_ptr<SquadRelay> Squads;
    std::unique_ptr<VoiceChannel> Voice;
    GhostTracking Tracking;
    std::unique_ptr<BaitRows> Rows;
    std::unique_ptr<BaitTraps> Traps;
    std::unique_ptr<BattleReferee> Battles;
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

    // One row of a session's message table: the message name (field 0) leads
    // to its handler. A handler runs under Lock and may release it for slow
    // work; the session record is then not to be touched again.
    template <typename SessionRecord> struct Row {
        using Handler = void (Impl::*)(net::ConnectionId, SessionRecord&, std::string_view text,
                                       const MessageFields&, std::unique_lock<std::mutex>&);
        bool BeforeLogin = false; // served before the credentials have passed
        Handler Handle = nullptr;
    };
    template <typename SessionRecord>
    using Table = std::unordered_map<std::string_view, Row<SessionRecord>>;

    // The game session's messages. Every tracked client message is
    // acknowledged; the two with more to do have rows of their own.
    static const Table<PlayerSession>& SessionTable() {
        static const Table<PlayerSession> table = [] {
            Table<PlayerSession> t = {
                {"GamerE", {true, &Impl::OnGamerE}},
                {"WhichCity", {false, &Impl::OnWhichCity}},
                {"MyUDPPrivateIPAndPort", {false, &Impl::OnPrivateEndpoint}},
                {"ReceivedXGamerBreakIce", {false, &Impl::OnBreakIceReceipt}},
                {"TrackGhost", {false, &Impl::OnTracking}},
                {"TrackGoodGhost", {false, &Impl::OnTracking}},
                {"UnTrackGhost", {false, &Impl::OnTracking}},
                {"UnTrackGoodGhost", {false, &Impl::OnTracking}},
                {"SetBaitE", {false, &Impl::OnSetBait}},
                {"SetBaitSE", {false, &Impl::OnSetBait}},
                {"ITalk", {false, &Impl::OnITalk}},
                {"PeerStopTalk", {false, &Impl::OnPeerStopTalk}},
                {"GamerHasVisual", {false, &Impl::OnVisual}},
                {"GhostHit", {false, &Impl::OnGhostHit}},
            };
            for (std::string_view name : kTrackedMessages)
                t.try_emplace(name, Row<PlayerSession>{false, SquadRelay::Relays(name)
                                                                  ? &Impl::OnSquadEvent
                                                                  : &Impl::AckTracked});
            return t;
        }();
        return table;
    }

    // The feed's messages.
    static const Table<FeedSession>& FeedTable() {
        static const Table<FeedSession> table = {
            {"GamerE", {true, &Impl::OnFeedCredentials}},
            {"GLocationE", {false, &Impl::OnGhostRequest}},
        };
        return table;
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
            // An answer (also from a session displaced by a second login).
            std::erase_if(player.Asked,
                          [&](const Pending& p) { return text.starts_with(p.AnswerPrefix); });
            const MessageFields f(text);
            const auto& table = SessionTable();
            const auto row = table.find(f.At(0));
            if (player.Name.empty() && (row == table.end() || !row->second.BeforeLogin)) {
                if (!player.DisplacedAt)
                    SKV_LOG_WARN(
                        "world game: connection {} sent a message before logging in; dropped", id);
                return;
            }
            if (row == table.end()) return;
            (this->*row->second.Handle)(id, player, text, f, lock);
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world game: bad message from connection {} ({}); dropped", id, e.what());
        }
    }

    void OnGamerE(net::ConnectionId id, PlayerSession& player, std::string_view text,
                  const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        const std::string cipherText(AfterName(text, f));
        // Until the check ends, the session's further messages wait (OnSessionText).
        player.Checking = true;
        lock.unlock(); // the password check is slow
        Login(id, cipherText);
    }

    void OnWhichCity(net::ConnectionId id, PlayerSession& player, std::string_view,
                     const MessageFields& f, std::unique_lock<std::mutex>&) {
        const double lat = f.Float(1), lon = f.Float(2);
        player.City = GhostWorld::CityAt(lat, lon);
        Ghosts->EnsureCity(player.City, lat, lon);
        Session->SendText(id, server::YourCityIs(player.City));
    }

    void AckTracked(net::ConnectionId id, PlayerSession&, std::string_view, const MessageFields& f,
                    std::unique_lock<std::mutex>&) {
        Session->SendText(id, server::Received(f.At(0), f.At(1)));
    }

    // The squad relay's view of the sessions (under Lock).
    struct Outbox final : SquadOutbox {
        explicit Outbox(Impl& s) : S(s) {}
        Impl& S;
        PlayerSession* Find(const std::string& name) {
            auto byName = S.ByName.find(name);
            if (byName == S.ByName.end()) return nullptr;
            auto it = S.Players.find(byName->second);
            return it == S.Players.end() || it->second.Name != name ? nullptr : &it->second;
        }
        bool Online(const std::string& name) override { return Find(name) != nullptr; }
        void Ask(const std::string& name, std::string text, std::string answerPrefix) override {
            if (PlayerSession* p = Find(name))
                S.Ask(S.ByName.at(name), *p, std::move(text), std::move(answerPrefix));
        }
        std::string NewOrderId() override { return S.OrderId(); }
    };

    void OnSquadEvent(net::ConnectionId id, PlayerSession& player, std::string_view text,
                      const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        AckTracked(id, player, text, f, lock);
        Outbox out(*this);
        Squads->Handle(player.Name, f, out);
        // A new member who is online meets the mates who are.
        if (f.At(0) == "GroupAdminAcceptRequest") AnnouncePeer(f.Text(2));
    }

    // Tracking a ghost: acked like every tracked message, then answered with
    // the ghost's plan (or that there is none).
    void OnTracking(net::ConnectionId id, PlayerSession& player, std::string_view text,
                    const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        AckTracked(id, player, text, f, lock);
        auto reply = Tracking.Handle(text, player.Name, *Ghosts, [this] { return OrderId(); });
        if (!reply) return;
        if (reply->AnswerPrefix.empty())
            Session->SendText(id, reply->Text);
        else
            Ask(id, player, reply->Text, reply->AnswerPrefix);
    }

    // A bait laid: acked like every tracked message, then registered; a
    // selective bait whose ghost is taken is answered at once.
    void OnSetBait(net::ConnectionId id, PlayerSession& player, std::string_view text,
                   const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        AckTracked(id, player, text, f, lock);
        for (const TrapMessage& m : Traps->Lay(text, player.Name, player.City,
                                               std::chrono::system_clock::now(), *Ghosts, Tracking))
            Send(m);
    }

    // Visual contact with a ghost and hits on it: acked like every tracked
    // message, then refereed.
    void OnVisual(net::ConnectionId id, PlayerSession& player, std::string_view text,
                  const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        AckTracked(id, player, text, f, lock);
        for (const BattleMessage& m :
             Battles->Visual(f, player.Name, std::chrono::system_clock::now(), *Ghosts, Tracking,
                             [this] { return OrderId(); }))
            Send(m.Hunter, m.Text, m.AnswerPrefix);
    }

    void OnGhostHit(net::ConnectionId id, PlayerSession& player, std::string_view text,
                    const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        AckTracked(id, player, text, f, lock);
        for (const BattleMessage& m : Battles->Hit(f, player.Name, std::chrono::system_clock::now(),
                                                   *Ghosts, Tracking, [this] { return OrderId(); }))
            Send(m.Hunter, m.Text, m.AnswerPrefix);
    }

    // A text for a logged-in hunter (under Lock); dropped when they are gone.
    void Send(const std::string& hunter, const std::string& text, const std::string& answerPrefix) {
        auto byName = ByName.find(hunter);
        if (byName == ByName.end()) return;
        auto player = Players.find(byName->second);
        if (player == Players.end()) return;
        if (answerPrefix.empty())
            Session->SendText(byName->second, text);
        else
            Ask(byName->second, player->second, text, answerPrefix);
    }
    void Send(const TrapMessage& m) { Send(m.Hunter, m.Text, m.AnswerPrefix); }

    // The voice channel's view of who is logged in, and its answers (under Lock).
    VoiceChannel::Online LoggedInNow() {
        return [this](const std::string& name) {
            auto byName = ByName.find(name);
            if (byName == ByName.end()) return false;
            auto it = Players.find(byName->second);
            return it != Players.end() && it->second.Name == name;
        };
    }
    void Tell(const std::vector<VoiceChannel::Reply>& replies) {
        for (const auto& r : replies)
            if (auto byName = ByName.find(r.To); byName != ByName.end())
                Session->SendText(byName->second, r.Text);
    }

    void OnITalk(net::ConnectionId, PlayerSession& player, std::string_view, const MessageFields& f,
                 std::unique_lock<std::mutex>&) {
        Tell(Voice->Talk(player.Name, f, LoggedInNow(), Clock::now()));
    }

    void OnPeerStopTalk(net::ConnectionId, PlayerSession& player, std::string_view,
                        const MessageFields& f, std::unique_lock<std::mutex>&) {
        Tell(Voice->StopTalk(player.Name, f, LoggedInNow()));
    }

    // "MyUDPPrivateIPAndPort": order id, own, private address and port,
    // public address and port, squad. The public endpoint is the one the probe
    // came from, not the one the client claims.
    void OnPrivateEndpoint(net::ConnectionId id, PlayerSession& player, std::string_view text,
                           const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        AckTracked(id, player, text, f, lock);
        const std::string address = f.Text(3);
        const int port = f.Int(4);
        if (!net::IsDottedIpv4(address) || port <= 0 || port > 65535)
            throw ProtocolError("the private endpoint is not an IPv4 endpoint");
        if (player.PublicPort == 0) {
            SKV_LOG_WARN("world game: {} reported a private endpoint before any probe; ignored",
                         player.Name);
            return;
        }
        const bool changed =
            !player.PeerReady || player.PrivateAddress != address || player.PrivatePort != port;
        player.PrivateAddress = address;
        player.PrivatePort = port;
        player.PeerReady = true;
        if (changed) AnnouncePeer(player.Name);
    }

    // A logged-in player whose peer endpoints are known (under Lock).
    PlayerSession* ReadyPeer(const std::string& name, net::ConnectionId* id = nullptr) {
        auto byName = ByName.find(name);
        if (byName == ByName.end()) return nullptr;
        auto it = Players.find(byName->second);
        if (it == Players.end() || it->second.Name != name || !it->second.PeerReady) return nullptr;
        if (id) *id = byName->second;
        return &it->second;
    }

    static Peer PeerOf(const std::string& squad, const PlayerSession& p) {
        return {squad, p.Name, p.PublicAddress, p.PublicPort, p.PrivateAddress, p.PrivatePort};
    }

    // The squad's mates who are online learn of `name`, and `name` of them:
    // the newcomer gets the list of them all, each of them a list of one.
    void AnnouncePeer(const std::string& name) {
        net::ConnectionId newcomerId = 0;
        PlayerSession* newcomer = ReadyPeer(name, &newcomerId);
        if (!newcomer) return;
        std::optional<SquadRelay::Members> squad;
        try {
            squad = Squads->SquadMembersOf(name);
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world game: cannot read the squad of {} ({})", name, e.what());
            return;
        }
        if (!squad) return;
        std::vector<Peer> mates;
        const std::vector<Peer> self{PeerOf(squad->Squad, *newcomer)};
        for (const std::string& mate : squad->Names) {
            if (mate == name) continue;
            net::ConnectionId mateId = 0;
            PlayerSession* m = ReadyPeer(mate, &mateId);
            if (!m) continue;
            mates.push_back(PeerOf(squad->Squad, *m));
            Session->SendBinary(mateId, nrbf::WritePeerList(self));
        }
        if (!mates.empty()) Session->SendBinary(newcomerId, nrbf::WritePeerList(mates));
        SKV_LOG_INFO("world game: {} of {} meets {} mates online", name, squad->Squad,
                     mates.size());
    }

    // The mates of a player whose session ended are told (under Lock).
    // A talker's mates hear "PeerStopTalkAndClosing", which also ends the message.
    void AnnounceLeaving(const PlayerSession& gone, bool talking = false) {
        if (!gone.PeerReady || gone.Name.empty()) return;
        std::optional<SquadRelay::Members> squad;
        try {
            squad = Squads->SquadMembersOf(gone.Name);
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world game: cannot read the squad of {} ({})", gone.Name, e.what());
            return;
        }
        if (!squad) return;
        for (const std::string& mate : squad->Names) {
            net::ConnectionId mateId = 0;
            if (mate != gone.Name && ReadyPeer(mate, &mateId))
                Session->SendText(mateId, talking ? server::PeerStopTalkAndClosing(gone.Name)
                                                  : server::PeerClosing(gone.Name));
        }
    }

    // "ReceivedXGamerBreakIce": the ice-breaking packet's order id and its
    // sender. Relayed to the sender only when both are in one squad.
    void OnBreakIceReceipt(net::ConnectionId, PlayerSession& player, std::string_view,
                           const MessageFields& f, std::unique_lock<std::mutex>&) {
        const std::string orderId = f.Text(1), sender = f.Text(2);
        net::ConnectionId senderId = 0;
        if (orderId.empty() || sender == player.Name || !ReadyPeer(sender, &senderId))
            throw ProtocolError("no squad mate " + sender + " online");
        const auto squad = Squads->SquadMembersOf(player.Name);
        if (!squad ||
            std::find(squad->Names.begin(), squad->Names.end(), sender) == squad->Names.end())
            throw ProtocolError(sender + " is not a squad mate");
        Session->SendText(senderId, server::ReceivedXGamerBreakIce(orderId, player.Name));
    }

    void Login(net::ConnectionId id, std::string_view cipherText) {
        auto plain = Cipher->Decrypt(cipherText);
        if (plain.IsError()) {
            SKV_LOG_WARN("world game: connection {} sent unreadable credentials; closed", id);
            Session->Close(id);
            return ReplayHeld(id);
        }
        const auto line = server::ParseCredentialsLine(*plain);
        auto refuse = [this, id] {
            SKV_LOG_WARN("world game: connection {} was refused (credentials do not match)", id);
            Session->Close(id);
        };
        if (line.IsError()) {
            refuse();
            return ReplayHeld(id);
        }
        const double lat = line->Latitude.value_or(0.0f), lon = line->Longitude.value_or(0.0f);
        // The check may finish on the password pool; the session goes on meanwhile.
        Accounts->Check(line->Name, line->Password, line->NSPassword, HostOf(RemoteOf(id)),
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
                Ask(other->second, first->second, server::DuplicateLogin(orderId),
                    outbound::ReceivedDuplicateLogin(orderId));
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
        // The client asks for its first list when the login says the ghosts
        // move next. The feed answers with the current positions whenever it
        // is asked, so a new player is told a moment from now rather than
        // made to wait for the next step (up to a whole period on an empty map).
        const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now());
        const auto firstList =
            std::min(now + kFirstListAfterLogin,
                     std::chrono::time_point_cast<std::chrono::milliseconds>(NextMove));
        Session->SendText(
            id, server::YouAreLogged(FromSystemTime(now, DateTimeKind::Unspecified),
                                     FromSystemTime(firstList, DateTimeKind::Unspecified), city));
        // Squad events that happened while the player was away.
        for (auto& held : Squads->LoggedIn(account))
            Ask(id, it->second, std::move(held.Text), std::move(held.AnswerPrefix));
        SKV_LOG_INFO("world game: {} logged in from {} (city {})", account, it->second.Remote,
                     city);
    }

    void OnSessionClose(net::ConnectionId id) {
        std::lock_guard lock(Lock);
        auto it = Players.find(id);
        if (it == Players.end()) return;
        if (auto byName = ByName.find(it->second.Name);
            byName != ByName.end() && byName->second == id) {
            // A talker who goes away gives the squad's channel back: the mates
            // that hear of the leaving hear of the end with it, the others
            // (not on the peer link yet) get "PeerStopTalk".
            const bool talking = Voice->IsTalking(it->second.Name);
            auto freed = Voice->Left(it->second.Name, LoggedInNow());
            AnnounceLeaving(it->second, talking);
            if (it->second.PeerReady)
                std::erase_if(freed, [this](const VoiceChannel::Reply& r) {
                    return ReadyPeer(r.To) != nullptr;
                });
            Tell(freed);
            ByName.erase(byName);
            Tracking.Forget(it->second.Name);
        }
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
            if (player.PublicAddress != from.Address || player.PublicPort != from.Port)
                player.PeerReady = false; // a new endpoint: the mates hear of it again
            player.PublicAddress = from.Address;
            player.PublicPort = from.Port;
            Ask(byName->second, player, server::UdpIPAndPort(orderId, own, from.Address, from.Port),
                outbound::ReceivedUdpIPAndPort(orderId));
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
            const MessageFields f(text);
            const auto& table = FeedTable();
            const auto row = table.find(f.At(0));
            if (it->second.Name.empty() && (row == table.end() || !row->second.BeforeLogin)) {
                SKV_LOG_WARN("world feed: connection {} asked before its credentials; dropped", id);
                return;
            }
            if (row == table.end()) return;
            (this->*row->second.Handle)(id, it->second, text, f, lock);
        } catch (const std::exception& e) {
            SKV_LOG_WARN("world feed: bad message from connection {} ({}); dropped", id, e.what());
        }
    }

    void OnFeedCredentials(net::ConnectionId id, FeedSession& feed, std::string_view text,
                           const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        const std::string cipherText(AfterName(text, f));
        const std::string remote = feed.Remote;
        lock.unlock(); // the password check is slow
        auto refuse = [this, id] {
            SKV_LOG_WARN("world feed: connection {} was refused (credentials do not match)", id);
            Feed->Close(id);
        };
        auto plain = Cipher->Decrypt(cipherText);
        if (plain.IsError()) return refuse();
        const auto line = server::ParseCredentialsLine(*plain);
        if (line.IsError()) return refuse();
        Accounts->Check(line->Name, line->Password, line->NSPassword, HostOf(remote),
                        [this, id, refuse](std::optional<std::string> account) {
                            if (!account) return refuse();
                            std::lock_guard relock(Lock);
                            if (auto again = Feeds.find(id); again != Feeds.end())
                                again->second.Name = *account;
                            Feed->Settle(id);
                            Feed->SendText(id, server::Proceed());
                        });
    }

    void OnGhostRequest(net::ConnectionId id, FeedSession& feed, std::string_view,
                        const MessageFields& f, std::unique_lock<std::mutex>& lock) {
        // A player whose feed asks is not idle, however quiet the session.
        if (auto session = ByName.find(feed.Name); session != ByName.end())
            Session->Touch(session->second);
        const double lonMin = f.Float(1), lonMax = f.Float(2), latMin = f.Float(3),
                     latMax = f.Float(4);
        const std::string city = f.Text(5);
        for (double v : {lonMin, lonMax, latMin, latMax})
            if (!std::isfinite(v)) throw ProtocolError("bounds are not finite");
        if (lonMin > lonMax || latMin > latMax) throw ProtocolError("bounds are reversed");
        lock.unlock();
        Feed->SendText(id, server::Gss(Ghosts->GhostsInBox(city, lonMin, lonMax, latMin, latMax)));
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
            const auto online = [this](const std::string& hunter) {
                return ByName.contains(hunter);
            };
            for (const TrapMessage& m : Traps->Step(now, *Ghosts, Tracking, online)) Send(m);
            Tell(Voice->Expire(steady, LoggedInNow()));
            Battles->Step(now, *Ghosts, Tracking);
        }
        if (step) {
            // Cities nobody is in any more are let go of (a player's memory is one
            // city), but not while a bait laid there lasts.
            std::lock_guard lock(Lock);
            std::set<std::string> inUse = Traps->Cities();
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
    SKV_TRY_ASSIGN(s->Rows, BaitRows::Open(options.DatabaseFile));
    BaitRows* rows = s->Rows.get();
    s->Traps = std::make_unique<BaitTraps>(
        options.BaitLureDelay, [rows](const std::string& owner, const std::string& bait) {
            return rows->Find(owner, bait);
        });
    SKV_TRY_ASSIGN(s->Squads, SquadRelay::Open(options.DatabaseFile));
    SKV_TRY_ASSIGN(s->Voice, VoiceChannel::Open(options.DatabaseFile, options.VoiceLongestHold));
    SquadRelay* squads = s->Squads.get();
    // Called under the server's lock, as the relay is.
    s->Battles = std::make_unique<BattleReferee>(
        options.Battles, [squads](const std::string& hunter) -> std::optional<std::string> {
            try {
                return squads->SquadOf(hunter);
            } catch (const std::exception& e) {
                SKV_LOG_WARN("world game: the squad of {} cannot be read ({})", hunter, e.what());
                return std::nullopt;
            }
        });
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
    const std::string notice =
        mandatory ? server::NotificationMust() : server::NotificationOptional(text);
    std::lock_guard lock(impl_->Lock);
    for (const auto& [id, player] : impl_->Players) {
        if (player.Name.empty()) continue;
        impl_->Session->SendText(id, notice);
    }
}

bool GameServer::HoldGhost(const std::string& ghostId, const std::string& status,
                           const std::string& hunter) {
    return impl_->Ghosts->Hold(ghostId, status, hunter);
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
