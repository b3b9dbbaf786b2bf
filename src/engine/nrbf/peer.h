// A squad mate's endpoints as the game server sends them in the peer list.
#pragma once

#include <cstdint>
#include <string>

namespace skv {

// `SharedSkelvora.Peer`: the six members in their declared order.
struct Peer {
    std::string GroupName;
    std::string PeerName;
    std::string PublicIPAddress;
    int32_t PublicPort = 0;
    std::string PrivateIPAddress;
    int32_t PrivatePort = 0;

    bool operator==(const Peer&) const = default;
};

} // namespace skv
