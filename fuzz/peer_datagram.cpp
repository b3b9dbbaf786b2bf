// Fuzzes the squad peer link's receive path: one datagram from one of the
// senders a client can hear (a mate's public endpoint, the other mate's
// private one behind the same router, the game server) or from a stranger.
// The first byte picks the sender; the rest is the datagram. Queues are
// emptied after every input, so nothing grows without bound.
#include "core/connection.h"
#include "core/game_context.h"
#include "net/crypto.h"
#include "squad/peer_link.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

skv::Connection& Controller() {
    static skv::Connection* c = [] {
        auto* connection = new skv::Connection();
        auto config = std::make_shared<skv::GameLinkConfig>();
        config->Cipher = std::make_shared<const skv::Crypto>(
            std::move(skv::Crypto::Create("fuzz-key-0123456")).Value());
        connection->GameLink = config;
        auto gamer = std::make_shared<skv::SkelvoraGamerProfile>();
        gamer->GamerName = "ann";
        connection->Player.Gamer = gamer;
        connection->Link.ServerIP = "203.0.113.1";
        connection->Link.MyNetInfo.MyUDPConnection.PublicIPAddress = "198.51.100.7";
        connection->Link.MyNetInfo.MyPeers = {
            {{"owls", "bob", "192.0.2.10", 4000, "10.0.0.10", 4001}, skv::colors::Green},
            {{"owls", "cat", "198.51.100.7", 5000, "10.0.0.11", 5001}, skv::colors::Yellow}};
        return connection;
    }();
    return *c;
}

const skv::net::Endpoint kSenders[] = {
    {"192.0.2.10", 4000}, {"10.0.0.11", 5001}, {"203.0.113.1", 91}, {"192.0.2.99", 4000}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    skv::Connection& c = Controller();
    // Every voice chunk is past the copy filter.
    c.Voice.time_voice_msg_received = {};
    skv::ReceivePeerDatagram(c, {data + 1, size - 1}, kSenders[data[0] % 4]);
    c.Queues.PlayersMsgsQ.clear();
    c.Queues.PlayersLocationUpdate.clear();
    c.Queues.VoiceRecQ.clear();
    c.Battle.AllGroupBulletHit.clear();
    skv::Connection::FunctionsQueueOnMainThread.Clear();
    return 0;
}
