// The squad peer link on the session threads: registering the peer list with
// its first ice-breaking packets, and the receive loop's datagrams. Sending to
// the peers (GL, chat, group hits) is here too; the frame loop's use of what
// arrives is in squad_steps.cpp.
#include "squad/peer_link.h"
#include "engine/net/interfaces.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/nrbf/reader.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "net/protocol_fields.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace skv {

namespace peer {

// The empty check keeps an own address that is not recorded yet from matching a peer's empty one.
// The casts keep 16 bits, so 65536 would turn into 0; RegisterPeers checks the port range before
// it stores a peer.
net::Endpoint DestinationOf(const UDPConnection& mine, const Peer& peer) {
    if (!mine.PublicIPAddress.empty() && mine.PublicIPAddress == peer.PublicIPAddress)
        return {peer.PrivateIPAddress, static_cast<uint16_t>(peer.PrivatePort)};
    return {peer.PublicIPAddress, static_cast<uint16_t>(peer.PublicPort)};
}

// Address and port must match as a pair, since several players can share one public address. The
// private pair counts too, because peers behind the same router are sent to at their private
// endpoint. The first match in list order wins.
std::optional<std::string> PeerAt(std::span<const PeerInfo> peers, const net::Endpoint& from) {
    for (const PeerInfo& p : peers) {
        const Peer& peer = p.Peer;
        if ((peer.PublicIPAddress == from.Address && peer.PublicPort == from.Port) ||
            (peer.PrivateIPAddress == from.Address && peer.PrivatePort == from.Port))
            return peer.PeerName;
    }
    return std::nullopt;
}

// The result points into the argument's characters and lives no longer than they do. Text of
// nothing but white space gives an empty view. For " GL:a \n" the first kept index is 1 and the
// last is 4, so 4 - 1 + 1 = 4 characters remain: "GL:a".
std::string_view Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace peer

namespace {

using Clock = std::chrono::steady_clock;

// One log line per dropped datagram, but a flood cannot fill the log: past
// 20 lines in 10 seconds the rest of that window goes unlogged (and counted).
void Dropped(const net::Endpoint& from, std::string_view why) {
    // The counters are shared by all callers, so the lock covers both the counting and the
    // logging.
    static std::mutex lock;
    static Clock::time_point windowStart;
    static int logged = 0, silenced = 0;
    std::lock_guard guard(lock);
    const auto now = Clock::now();
    if (now - windowStart >= std::chrono::seconds(10)) {
        // The silenced count is reported by the first drop that comes at least 10 seconds after
        // the window began. With 50 drops in one window, 20 are logged and that later drop first
        // reports 30 more.
        if (silenced > 0) SKV_LOG_WARN("peer link: {} more datagrams dropped", silenced);
        windowStart = now;
        logged = silenced = 0;
    }
    if (++logged <= 20)
        SKV_LOG_WARN("peer link: datagram from {}:{} dropped ({})", from.Address, from.Port, why);
    else
        ++silenced;
}

bool PortOk(int32_t port) { return port > 0 && port <= 65535; }

// No value means there is no player or the name is empty; RegisterPeers then does nothing, since
// its packets must carry the own name.
std::optional<std::string> OwnNameOf(Connection& c) {
    const auto gamer = c.GetGamer();
    if (!gamer || !gamer->GamerName || gamer->GamerName->empty()) return std::nullopt;
    return *gamer->GamerName;
}

// A copy of the peers (or the battle's attackers) and the own endpoints.
struct PeerSnapshot {
    UDPConnection Mine;
    std::vector<PeerInfo> Peers;
};

// The copy is taken under LockPeers so that the send loops can work through it without holding the
// lock during socket calls. A peer removed meanwhile may still be sent to from the copy.
PeerSnapshot Snapshot(Connection& c, bool attackers = false) {
    std::lock_guard lock(c.Locks.LockPeers);
    return {c.Link.MyNetInfo.MyUDPConnection,
            attackers ? c.Battle.Attackers : c.Link.MyNetInfo.MyPeers};
}

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// "BreakIce:" order id ":" sender: the receipt goes to the game server, which
// tells the sender.
void ReceiveBreakIce(Connection& c, const MessageFields& f, const std::string& sender,
                     const net::Endpoint& from) {
    // A packet from Ann with the random part 77 reads "BreakIce:77Ann:Ann": three fields, with
    // order id "77Ann" and sender "Ann".
    if (f.Count() != 3 || f.At(1).empty()) return Dropped(from, "a malformed ice-breaking packet");
    // The expected name comes from the endpoint lookup, so a peer cannot confirm a packet in
    // another player's name.
    if (f.At(2) != sender) return Dropped(from, "an ice-breaking packet naming another player");
    c.SendToGameServer(outbound::ReceivedXGamerBreakIce(f.At(1), f.At(2)));
    // This runs on the receive side, so the panel change is queued for the main thread, where
    // OnPeersPanelInactive handles it.
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(actions::PeersPanelInactive));
}

// "Txt:" + cipher text of sender ":" line id ":" text.
void ReceiveChatLine(Connection& c, std::string_view text, const std::string& sender,
                     const net::Endpoint& from) {
    const auto& cipher = c.LinkConfig().Cipher;
    // The 4 is the length of "Txt:". A packet no longer than that has no cipher text, and without
    // a cipher nothing can be checked.
    if (!cipher || text.size() <= 4) return Dropped(from, "a chat line without text");
    auto plain = cipher->Decrypt(text.substr(4));
    if (plain.IsError()) return Dropped(from, "a chat line that does not decrypt");
    const MessageFields f(*plain);
    if (f.Count() != 3 || f.At(1).empty()) return Dropped(from, "a malformed chat line");
    if (f.At(0) != sender) return Dropped(from, "a chat line naming another sender");
    std::lock_guard lock(c.Locks.LockMsg);
    // What is queued is the packet as it arrived, still encrypted and with its prefix. The
    // decrypted text served just for the checks above.
    c.Queues.PlayersMsgsQ.emplace_back(text);
}

// "GL:" name ":" latitude ":" longitude, or "GLStop:" name.
void ReceiveLocation(Connection& c, std::string_view text, const std::string& sender,
                     const net::Endpoint& from) {
    const MessageFields f(text);
    // The caller matches no more than the prefix "GL", so the exact tag is settled here:
    // "GL:Ann:10.5:20.25" has four fields, "GLStop:Ann" has two, and "GLX:Ann" is refused.
    const bool stop = f.At(0) == "GLStop";
    if (!stop && f.At(0) != "GL") return Dropped(from, "an unknown packet");
    if (f.Count() != (stop ? 2u : 4u)) return Dropped(from, "a malformed position packet");
    if (f.At(1) != sender) return Dropped(from, "a position packet naming another player");
    if (!stop) {
        try {
            const float lat = f.Float(2), lng = f.Float(3);
            // The finite test is needed beside the limits: comparisons with NaN are false, so NaN
            // would pass both range checks.
            if (!std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90.0f ||
                std::abs(lng) > 180.0f)
                return Dropped(from, "a position off the globe");
        } catch (const ProtocolError&) {
            return Dropped(from, "a position that is not a number");
        }
    }
    std::lock_guard lock(c.Locks.PlayersLocationUpdateLock);
    c.Queues.PlayersLocationUpdate.emplace_back(text);
}

} // namespace

// Each usable entry replaces any peer of the same name, is announced, and then gets an
// ice-breaking packet. A bad entry is skipped without stopping the rest of the list.
void RegisterPeers(Connection& c, const std::vector<Peer>& peers) {
    const auto own = OwnNameOf(c);
    if (!own) return;
    const auto socket = c.Link.MyNetInfo.CurrentSocket();
    for (const Peer& p : peers) {
        // A colon in a name would add a field to the colon-separated packets and break their field
        // counts. The own name is skipped too, so the player does not become a peer of their own.
        if (p.PeerName.empty() || p.PeerName == *own || p.PeerName.find(':') != std::string::npos ||
            !net::IsDottedIpv4(p.PublicIPAddress) || !PortOk(p.PublicPort) ||
            !net::IsDottedIpv4(p.PrivateIPAddress) || !PortOk(p.PrivatePort)) {
            SKV_LOG_WARN("peer link: a peer-list entry for \"{}\" is not usable; skipped",
                         p.PeerName);
            continue;
        }
        net::Endpoint destination;
        {
            // LockPeers is taken before LockMsg here and in RemovePeer. Taking them in the
            // opposite order elsewhere could deadlock.
            std::lock_guard lock(c.Locks.LockPeers);
            auto& known = c.Link.MyNetInfo.MyPeers;
            auto it = std::find_if(known.begin(), known.end(), [&](const PeerInfo& k) {
                return k.Peer.PeerName == p.PeerName;
            });
            if (it != known.end()) {
                // A peer announced again returns its colour to the back of the queue and then
                // draws from the front. With red and blue queued and green returned, it gets red.
                // Erasing the old entry keeps one entry per name, with the new endpoints.
                c.Voice.ColorsQ.push_back(it->TextColor);
                known.erase(it);
            }
            // White is the fallback when more peers are present than there are queued colours.
            Color colour = colors::White;
            if (!c.Voice.ColorsQ.empty()) {
                colour = c.Voice.ColorsQ.front();
                c.Voice.ColorsQ.pop_front();
            }
            known.push_back({p, colour});
            {
                std::lock_guard msg(c.Locks.LockMsg);
                c.Queues.PlayersMsgsQ.push_back("online:" + p.PeerName + " is online");
            }
            Connection::FunctionsQueueOnMainThread.Append(
                MakeAction(actions::GamerIsOnline, p.PeerName));
            // The destination is worked out under the lock because RecordOwnEndpoint writes the
            // own endpoints under the same one. The sending below happens after its release.
            destination = peer::DestinationOf(c.Link.MyNetInfo.MyUDPConnection, p);
        }
        GamerToGamerCommunicationOutgoing record;
        // The own name is appended to the random part, which keeps the ids of different players
        // apart.
        record.OrderId = c.Link.OrderIds.GenerateNewRandomId() + *own;
        const std::string packet = "BreakIce:" + record.OrderId + ":" + *own;
        record.UDPMessage.assign(packet.begin(), packet.end());
        record.IPEndPoint = destination;
        record.ToGamer = p.PeerName;
        if (socket) {
            auto sent = socket->SendTo(destination.Address, destination.Port, Bytes(packet));
            if (sent.IsError())
                SKV_LOG_DEBUG("peer link: ice-breaking packet to {}: {}", p.PeerName,
                              sent.GetError().Message);
        }
        // The record is tracked even if the send failed or there was no socket, so the packet
        // stays available for redelivery. RemovePeer clears it by the peer's name.
        c.Delivery.Lists.gamerTogamerCommunicationOutgoing.Track(std::move(record));
        SKV_LOG_INFO("peer link: {} is online at {}:{}", p.PeerName, destination.Address,
                     destination.Port);
    }
}

// The checks run from cheap to specific: size, source endpoint, voice by length, plain text, then
// the packet kind. The catch turns an exception from any of these steps into a dropped datagram,
// so it does not reach the receive loop.
void ReceivePeerDatagram(Connection& c, std::span<const uint8_t> datagram,
                         const net::Endpoint& from) {
    try {
        if (datagram.size() > net::UdpSocket::kReceiveSize) return Dropped(from, "oversized");
        std::optional<std::string> sender;
        {
            std::lock_guard lock(c.Locks.LockPeers);
            sender = peer::PeerAt(c.Link.MyNetInfo.MyPeers, from);
        }
        // The game server is recognised by address and port together. It has no peer name, so
        // further down it gets through with group hits alone.
        const bool server = c.Link.ServerIP && from.Address == *c.Link.ServerIP &&
                            from.Port == c.LinkConfig().UdpPort;
        if (!sender && !server) return Dropped(from, "not a known peer");
        // Length alone marks voice: 1500 bytes or more is a chunk, 1499 is text. This must come
        // before the text check, which would refuse binary audio.
        if (datagram.size() >= peer::kVoiceDatagramSize) {
            if (!sender) return Dropped(from, "a voice chunk not from a peer");
            if (auto voice = c.ReceiveVoiceDatagram(datagram); voice.IsError())
                Dropped(from, voice.GetError().Message);
            return;
        }
        for (uint8_t byte : datagram)
            if (byte >= 0x80 || byte == 0) return Dropped(from, "not ASCII text");
        const std::string_view text = peer::Trim(
            std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()));
        if (text.starts_with("GhostHitFromGroup")) {
            std::lock_guard lock(c.Locks.LockGroupHits);
            auto& seen = c.Battle.AllGroupBulletHit;
            // SendToClient sends a message three times, so identical copies are expected. The
            // whole text is the key: a repeat is ignored quietly, and two separate hits count as
            // two only if their texts differ.
            if (std::find(seen.begin(), seen.end(), text) != seen.end()) return;
            seen.emplace_back(text);
            Connection::FunctionsQueueOnMainThread.Append(MakeAction(actions::GhostHitFromGroup));
            return;
        }
        // Every other kind names its sender, which must be the peer it came from.
        if (!sender) return Dropped(from, "a peer packet from the game server's port");
        if (text.starts_with("BreakIce"))
            return ReceiveBreakIce(c, MessageFields(text), *sender, from);
        if (text.starts_with("Txt")) return ReceiveChatLine(c, text, *sender, from);
        if (!c.Battle.BattleSceneRunning && text.starts_with("GL"))
            return ReceiveLocation(c, text, *sender, from);
        // A position packet gets here while the battle scene runs, and it is ignored without a log
        // line. Other unmatched text is reported.
        if (!text.starts_with("GL")) Dropped(from, "an unknown packet");
    } catch (const std::exception& e) {
        Dropped(from, e.what());
    }
}

// Both hooks keep a plain pointer to the controller, so the controller must outlive any call made
// through them.
void InstallPeerLink(Connection& c) {
    Connection* controller = &c;
    c.Link.OnPeerList = [controller](std::vector<Peer> peers) {
        RegisterPeers(*controller, peers);
    };
    c.Link.OnUdpDatagram = [controller](std::span<const uint8_t> datagram,
                                        const net::Endpoint& from) {
        ReceivePeerDatagram(*controller, datagram, from);
    };
}

// The loop includes its upper bound: iteration 0 sends one round and 2 sends three. The first
// failed send ends the whole call with false, leaving the remaining peers and rounds unsent. With
// a socket but no peers the result is true.
bool Connection::SendGLToPeers(const std::string& msg, int iteration) {
    const auto socket = Link.MyNetInfo.CurrentSocket();
    if (!socket) return false;
    const PeerSnapshot s = Snapshot(*this);
    for (int i = 0; i <= iteration; ++i)
        for (const PeerInfo& p : s.Peers) {
            const net::Endpoint to = peer::DestinationOf(s.Mine, p.Peer);
            auto sent = socket->SendTo(to.Address, to.Port, Bytes(msg));
            if (sent.IsError()) {
                SKV_LOG_DEBUG("peer link: to {}: {}", p.Peer.PeerName, sent.GetError().Message);
                return false;
            }
        }
    return true;
}

// The flag picks the battle's attackers instead of the squad's peers. Three rounds make up for
// datagrams UDP may lose, and receivers must cope with repeats. Unlike in SendGLToPeers, a failed
// send is logged and the others still go out.
void Connection::SendToClient(const std::string& msg, bool battelscene) {
    const auto socket = Link.MyNetInfo.CurrentSocket();
    if (!socket) return;
    const PeerSnapshot s = Snapshot(*this, battelscene);
    for (int i = 0; i < 3; ++i)
        for (const PeerInfo& p : s.Peers) {
            const net::Endpoint to = peer::DestinationOf(s.Mine, p.Peer);
            auto sent = socket->SendTo(to.Address, to.Port, Bytes(msg));
            if (sent.IsError())
                SKV_LOG_DEBUG("peer link: to {}: {}", p.Peer.PeerName, sent.GetError().Message);
        }
}

} // namespace skv
