// The squad peer list of the game server: `SharedSkelvora.Peer` records in an
// MS-NRBF List, read by the client and written by the local world.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace skv {

// A squad mate's endpoints: the six members in their declared order.
struct Peer {
    std::string GroupName;
    std::string PeerName;
    std::string PublicIPAddress;
    int32_t PublicPort = 0;
    std::string PrivateIPAddress;
    int32_t PrivatePort = 0;

    bool operator==(const Peer&) const = default;
};

namespace nrbf {

// A generic List of Peer (or a Peer array) as the root object. Members are
// taken by position, not by name: six values, string, string, string, int,
// string, int. An empty list is a valid, empty result.
ErrorOr<std::vector<Peer>> ReadPeerList(std::span<const uint8_t> bytes);

// A root generic List of `SharedSkelvora.Peer` from library `SharedSkelvora`,
// version 1.0.0.0, laid out as the .NET serializer lays out a List.
std::vector<uint8_t> WritePeerList(std::span<const Peer> peers);

} // namespace nrbf
} // namespace skv
