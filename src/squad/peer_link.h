// The squad peer link: the peer list the game server sends, the ice-breaking
// packets, the datagrams of the receive loop and the packets to the peers.
#pragma once

#include "engine/net/udp_socket.h"
#include "net/group_network_info.h"
#include "net/peer_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

class Connection;

namespace peer {

// Datagrams shorter than this are text packets; the rest are voice chunks.
constexpr size_t kVoiceDatagramSize = 1500;

// Where a packet to `peer` goes: its private endpoint when both sit behind
// the same router (equal public addresses), else its public one.
net::Endpoint DestinationOf(const UDPConnection& mine, const Peer& peer);

// The peer whose public or private endpoint `from` is, if any.
std::optional<std::string> PeerAt(std::span<const PeerInfo> peers, const net::Endpoint& from);

// Leading and trailing white space off (the receive loop's trim).
std::string_view Trim(std::string_view text);

} // namespace peer

// Sets the controller's peer-list and datagram hooks (the session threads
// call them).
void InstallPeerLink(Connection& c);

// One peer-list frame: each peer registered with a fresh colour, announced,
// and sent its first ice-breaking packet (kept for redelivery).
void RegisterPeers(Connection& c, const std::vector<Peer>& peers);

// One datagram of the receive loop. Only a known peer's endpoint (public or
// private) or the game server's is heard, and a packet that names its sender
// must name the peer it came from; anything else is dropped with a log line.
void ReceivePeerDatagram(Connection& c, std::span<const uint8_t> datagram,
                         const net::Endpoint& from);

} // namespace skv
