// The peer link's side of the game session: peers leaving, the player's own
// endpoints and the UDP receive loop, on the receive thread.
#include "squad/squad_setup.h"

#include "core/connection.h"
#include "engine/base/log.h"
#include "engine/net/interfaces.h"
#include "net/protocol_fields.h"
#include "squad/peer_link.h"

#include <algorithm>
#include <mutex>

namespace skv {

namespace {

// Ties the session's events to the controller's peer state. RecordOwnEndpoint stores the addresses
// that DestinationOf later compares, StartUdpReceiveLoop feeds datagrams to the installed hook,
// and RemovePeer undoes what RegisterPeers set up. The object keeps a reference to the controller,
// which must outlive it.
class SquadPeerLink final : public PeerSessionLink {
public:
    explicit SquadPeerLink(Connection& c) : c_(c) {}

    PeerLeaving RemovePeer(const std::string& name) override {
        PeerLeaving result;
        // The lock is held to the end, so NoPeerLeft describes the list exactly as this removal
        // left it.
        std::lock_guard lock(c_.Locks.LockPeers);
        auto& peers = c_.Link.MyNetInfo.MyPeers;
        auto it = std::find_if(peers.begin(), peers.end(),
                               [&](const PeerInfo& p) { return p.Peer.PeerName == name; });
        if (it != peers.end()) {
            result.Found = true;
            result.RemovedName = it->Peer.PeerName;
            // The colour goes back to the queue for RegisterPeers to hand out again; without this
            // the colours would run out as peers come and go.
            c_.Voice.ColorsQ.push_back(it->TextColor);
            peers.erase(it);
            {
                std::lock_guard msg(c_.Locks.LockMsg);
                c_.Queues.PlayersMsgsQ.push_back("online:" + name + " is offline");
            }
            std::erase_if(c_.Voice.AllChat,
                          [&](const std::string& line) { return line.starts_with(name); });
            // Packets still waiting for this peer are taken out of the outgoing list, so they are
            // not redelivered to someone who has left.
            c_.Delivery.Lists.gamerTogamerCommunicationOutgoing.RemoveFor(name);
        }
        // This is set for an unknown name too: with an empty list the result is Found false and
        // NoPeerLeft true.
        result.NoPeerLeft = peers.empty();
        return result;
    }

    PrivateEndpoint RecordOwnEndpoint(const std::string& publicAddress, int publicPort) override {
        PrivateEndpoint own;
        // Interfaces, port and squad are read before LockPeers is taken, so this slower work does
        // not hold up the peer list. Without a socket or squad, the matching field keeps its
        // default.
        own.Address = net::ChooseLocalAddress(net::ListInterfaces());
        if (const auto socket = c_.Link.MyNetInfo.CurrentSocket()) own.Port = socket->LocalPort();
        if (const auto group = c_.GetGamerGroup()) own.Squad = group->GroupName.value_or("");
        std::lock_guard lock(c_.Locks.LockPeers);
        auto& mine = c_.Link.MyNetInfo.MyUDPConnection;
        mine.PrivateIPAddress = own.Address;
        mine.PublicIPAddress = publicAddress;
        mine.PublicPort = publicPort;
        mine.PrivatePort = own.Port;
        SKV_LOG_INFO("peer link: own endpoints {}:{} (public), {}:{} (private)", publicAddress,
                     publicPort, own.Address, own.Port);
        return own;
    }

    void StartUdpReceiveLoop() override {
        std::shared_ptr<net::UdpSocket> socket;
        {
            auto& info = c_.Link.MyNetInfo;
            // Testing and claiming the socket happen under one lock, so two reports arriving
            // together cannot both start a loop.
            std::lock_guard lock(info.SocketLock);
            socket = info.Socket;
            if (!socket) throw ProtocolError("no UDP socket");
            // The comparison is by socket object, so a replacement socket gets a loop of its own.
            if (info.ReceivingSocket == socket.get())
                return; // a repeated report: the loop runs already
            info.ReceivingSocket = socket.get();
        }
        Connection* c = &c_;
        auto started =
            socket->StartReceive([c](std::span<const uint8_t> datagram, const net::Endpoint& from) {
                // The hook is looked up for each datagram, and a datagram is ignored while none is
                // set.
                if (c->Link.OnUdpDatagram) c->Link.OnUdpDatagram(datagram, from);
            });
        if (started.IsError())
            throw ProtocolError("UDP receive loop: " + started.GetError().Message);
    }

private:
    Connection& c_;
};

} // namespace

// The hooks are installed before the link is handed out, so they are in place when its receive
// loop starts.
std::unique_ptr<PeerSessionLink> MakePeerSessionLink(Connection& c) {
    InstallPeerLink(c);
    return std::make_unique<SquadPeerLink>(c);
}

} // namespace skv
