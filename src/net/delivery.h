// Acknowledged delivery: messages to the game server kept until it echoes
// their order id, server messages already answered (so a repeat gets the same
// answer and nothing else), and ice-breaking packets to squad peers kept until
// the peer's receipt is relayed. Lookups are by order id or by text through
// hash indexes, so the receive thread never walks a long list.
#pragma once

#include "engine/net/udp_socket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skv {

enum class ConnectionType : int32_t { UDP = 0, TCP = 1 };

struct GamerServerCommunicationOutgoing {
    bool ServerReceived = false;
    std::string OrderId;
    std::string Message;
    skv::ConnectionType ConnectionType = skv::ConnectionType::TCP;
    std::vector<uint8_t> UDPMessage; // declared by the protocol; unused
    int32_t Tick = 0;
};

struct GamerServerCommunicationIncoming {
    std::string SrvMessage;
    std::string GamerResponse;
};

struct GamerToGamerCommunicationOutgoing {
    bool XGamerReceived = false;
    std::string OrderId;
    std::vector<uint8_t> UDPMessage;
    net::Endpoint IPEndPoint;
    int32_t Tick = 0; // declared by the protocol; unused
    std::string ToGamer;
};

struct GamerToGamerCommunicationIncoming {
    std::string XGamerMessage;
    std::string GamerResponse;
};

// How redelivery reaches the far side. A UDP send returns false while no
// socket exists (the record then waits for a later tick).
struct RedeliveryChannels {
    std::function<void(const std::string& text)> SendTcp;
    std::function<bool(const std::string& text)> SendUdpToServer;
    std::function<bool(const std::vector<uint8_t>& bytes, const net::Endpoint& to)> SendToPeer;
};

// gamerServerCommunicationOutgoings under lockGtoSComm.
class ServerOutgoings {
public:
    explicit ServerOutgoings(std::mutex& lockGtoSComm) : lock_(lockGtoSComm) {}

    // Appends a record (not yet sent).
    void Track(std::string orderId, std::string message, ConnectionType type = ConnectionType::TCP);
    // The first record with this order id still waiting gets ServerReceived
    // (the first one when all are answered); false when there is none. A
    // cancel reuses its request's order id, so one id can name two records.
    bool Acknowledge(std::string_view orderId);
    // Drops every shot message ("GhostHit..."), acknowledged or not.
    void PurgeGhostHits();
    // One 2-second tick: records waiting fewer than 3 ticks wait one more;
    // the others are sent again over their channel, inside the lock.
    void Redeliver(const RedeliveryChannels& channels);

    size_t Count() const;
    size_t PendingCount() const;
    // A copy of the records, in list order (tests and diagnostics).
    std::vector<GamerServerCommunicationOutgoing> Snapshot() const;

private:
    void Reindex();

    std::mutex& lock_;
    std::deque<GamerServerCommunicationOutgoing> records_;
    std::unordered_map<std::string, std::vector<size_t>> byOrderId_; // positions, in list order
    std::set<size_t> pending_; // positions of records not yet acknowledged, in list order
};

// gamerServerCommunicationIncomings: touched by the message thread only; its
// own lock makes a reconnect's new thread safe too.
class ServerIncomings {
public:
    // Keeps the first answer given for a text.
    void Remember(std::string serverMessage, std::string response);
    // The answer remembered for exactly this text.
    std::optional<std::string> AnswerFor(std::string_view serverMessage) const;
    size_t Count() const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> answers_;
};

// gamerTogamerCommunicationOutgoing under lockGamerToGamer.
class PeerOutgoings {
public:
    explicit PeerOutgoings(std::mutex& lockGamerToGamer) : lock_(lockGamerToGamer) {}

    void Track(GamerToGamerCommunicationOutgoing record);
    // The first record with this order id gets XGamerReceived; false when
    // there is none.
    bool Acknowledge(std::string_view orderId);
    // Drops every packet addressed to this peer.
    void RemoveFor(std::string_view peerName);
    // Every unacknowledged packet again, at every tick.
    void Redeliver(const RedeliveryChannels& channels);
    bool Empty() const;
    size_t Count() const;
    std::vector<GamerToGamerCommunicationOutgoing> Snapshot() const;

private:
    void Reindex();

    std::mutex& lock_;
    std::deque<GamerToGamerCommunicationOutgoing> records_;
    std::unordered_map<std::string, size_t> firstByOrderId_;
};

// The three lists together, as the controller owns them.
struct DeliveryLists {
    DeliveryLists(std::mutex& lockGtoSComm, std::mutex& lockGamerToGamer)
        : gamerServerCommunicationOutgoings(lockGtoSComm),
          gamerTogamerCommunicationOutgoing(lockGamerToGamer) {}

    ServerOutgoings gamerServerCommunicationOutgoings;
    ServerIncomings gamerServerCommunicationIncomings;
    PeerOutgoings gamerTogamerCommunicationOutgoing;
};

enum class DeliveryCheck { Unhandled, AnsweredFromMemory, Acknowledged };

// The first steps of handling every server text, in order: a remembered
// answer is sent again (through `sendTcp`); a "ReceivedXGamerBreakIce" text
// acknowledges a peer packet; a "Received" text acknowledges a server record.
DeliveryCheck CheckDelivery(DeliveryLists& lists, std::string_view text,
                            const std::function<void(const std::string&)>& sendTcp);

} // namespace skv
