// The squad peer link's shared types as the game session fills them: the
// player's own endpoints, the known peers and the UDP socket.
#pragma once

#include "engine/net/udp_socket.h"
#include "net/peer_list.h"
#include "engine/ui/widgets.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace skv {

struct UDPConnection {
    std::string PublicIPAddress;
    int32_t PublicPort = 0;
    std::string PrivateIPAddress;
    int32_t PrivatePort = 0;
};

struct PeerInfo {
    skv::Peer Peer;
    Color TextColor;
};

struct MyGroupNetworkInfo {
    // Replaced on every (re)connect. Other threads take a copy of the pointer
    // under SocketLock and send through the copy.
    std::shared_ptr<net::UdpSocket> Socket;
    std::mutex SocketLock;
    const net::UdpSocket* ReceivingSocket =
        nullptr;                   // the socket whose receive loop runs (under SocketLock)
    UDPConnection MyUDPConnection; // under LockPeers
    std::vector<PeerInfo> MyPeers; // under LockPeers

    std::shared_ptr<net::UdpSocket> CurrentSocket() {
        std::lock_guard lock(SocketLock);
        return Socket;
    }
};

} // namespace skv
