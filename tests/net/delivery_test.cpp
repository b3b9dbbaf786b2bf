// Redelivery cadence, the shot purge, peer packets and their removal.
#include "net/delivery.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

class Delivery : public testing::Test {
protected:
    // Declared before lists, which is built from them: members are constructed in this order and
    // destroyed in reverse.
    std::mutex a, b;
    DeliveryLists lists{a, b};
    std::vector<std::string> tcp, udp;
    std::vector<std::string> peer;
    bool udpSocket = true;
    // The callbacks stand in for the sockets and note what would be sent. They capture the
    // fixture, so a test can flip udpSocket between ticks; returning false reports that nothing
    // was sent.
    RedeliveryChannels channels{[this](const std::string& t) { tcp.push_back(t); },
                                [this](const std::string& t) {
                                    if (!udpSocket) return false;
                                    udp.push_back(t);
                                    return true;
                                },
                                [this](const std::vector<uint8_t>& bytes, const net::Endpoint& to) {
                                    peer.push_back(std::string(bytes.begin(), bytes.end()) + "@" +
                                                   to.Address);
                                    return true;
                                }};
    // One tick is one Redeliver on each of the two outgoing lists, the server list first.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            lists.gamerServerCommunicationOutgoings.Redeliver(channels);
            lists.gamerTogamerCommunicationOutgoing.Redeliver(channels);
        }
    }
};

TEST_F(Delivery, ARecordWaitsThreeTicksThenGoesAtEveryTickUntilAcknowledged) {
    auto& out = lists.gamerServerCommunicationOutgoings;
    out.Track("o1", "TrackGhost:o1:g::ann");
    // Three ticks only count up. The fourth sends, and so do the fifth and sixth, which makes
    // three messages after six ticks.
    Ticks(3);
    EXPECT_TRUE(tcp.empty());
    Ticks(1);
    EXPECT_EQ(tcp, std::vector<std::string>{"TrackGhost:o1:g::ann"});
    Ticks(2);
    EXPECT_EQ(tcp.size(), 3u);
    // The counter stops at 3 instead of growing with each resend.
    EXPECT_EQ(out.Snapshot()[0].Tick, 3);
    EXPECT_TRUE(out.Acknowledge("o1"));
    Ticks(5);
    EXPECT_EQ(tcp.size(), 3u);
    EXPECT_EQ(out.Count(), 1u) << "acknowledged records stay";
}

TEST_F(Delivery, AcknowledgedBeforeTheFourthTickIsNeverResent) {
    lists.gamerServerCommunicationOutgoings.Track("o1", "GhostHit:o1:g::ann");
    Ticks(3);
    // Acknowledged after the last waiting tick, so the fourth tick, which would have sent it,
    // finds nothing to do.
    lists.gamerServerCommunicationOutgoings.Acknowledge("o1");
    Ticks(4);
    EXPECT_TRUE(tcp.empty());
}

TEST_F(Delivery, UdpRecordsGoOverUdpAndWaitWhileNoSocketExists) {
    lists.gamerServerCommunicationOutgoings.Track("p1", "GetMyUDPIPAndPort:p1:ann",
                                                  ConnectionType::UDP);
    udpSocket = false;
    // The record is due at the fourth tick, but there is no socket. A failed send neither drops it
    // nor diverts it to TCP; the next tick with a socket sends it once, without making up for the
    // missed one.
    Ticks(4);
    EXPECT_TRUE(udp.empty());
    udpSocket = true;
    Ticks(1);
    EXPECT_EQ(udp, std::vector<std::string>{"GetMyUDPIPAndPort:p1:ann"});
    EXPECT_TRUE(tcp.empty());
}

TEST_F(Delivery, ThePurgeDropsShotMessagesOnlyAndLateAcksFindNothing) {
    auto& out = lists.gamerServerCommunicationOutgoings;
    out.Track("h1", "GhostHit:h1:g::ann");
    out.Track("t1", "TrackGhost:t1:g::ann");
    out.Track("h2", "GhostHit:h2:g::ann");
    // h2 is acknowledged and h1 is still waiting, yet the purge drops both: the kind of message
    // decides, not its state.
    out.Acknowledge("h2");
    out.PurgeGhostHits();
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out.Snapshot()[0].OrderId, "t1");
    // The record is gone, so a late answer reports false. For t1, which survived the purge, it
    // still works.
    EXPECT_FALSE(out.Acknowledge("h1"));
    EXPECT_TRUE(out.Acknowledge("t1"));
    EXPECT_EQ(out.PendingCount(), 0u);
}

TEST_F(Delivery, TheFirstRecordOfAnOrderIdIsTheOneAcknowledged) {
    auto& out = lists.gamerServerCommunicationOutgoings;
    out.Track("j1", "JoinGroupReq:j1:ann:Owls:bob:Level1");
    out.Track("j1", "CancelJoinRequest:j1:ann");
    // Both records wait under the same id, and one answer settles just the earlier one; the second
    // goes on waiting for its own.
    out.Acknowledge("j1");
    const auto records = out.Snapshot();
    EXPECT_TRUE(records[0].ServerReceived);
    EXPECT_FALSE(records[1].ServerReceived);
}

// A cancel carries its request's order id: the second answer for that id is
// the cancel's, so the cancel is not resent for ever.
TEST_F(Delivery, ASecondAnswerForAnOrderIdAcknowledgesTheRecordStillWaiting) {
    auto& out = lists.gamerServerCommunicationOutgoings;
    out.Track("j1", "JoinGroupReq:j1:ann:Owls:bob:Level1");
    out.Acknowledge("j1");
    // Tracked after the first answer, so at this point the id has one settled record and one
    // waiting. Acknowledge has to pass over the settled one to reach it.
    out.Track("j1", "CancelJoinRequest:j1:ann");
    EXPECT_EQ(out.PendingCount(), 1u);
    EXPECT_TRUE(out.Acknowledge("j1"));
    EXPECT_EQ(out.PendingCount(), 0u);
    Ticks(5);
    EXPECT_TRUE(tcp.empty()) << "nothing is resent once both are answered";
    // With nothing left waiting, a known id still returns true; false is kept for ids with no
    // record at all, such as purged ones.
    EXPECT_TRUE(out.Acknowledge("j1")) << "a repeated answer still counts as one";
}

TEST_F(Delivery, PeerPacketsRepeatFromTheFirstTickAndLeaveWithTheirPeer) {
    auto& peers = lists.gamerTogamerCommunicationOutgoing;
    peers.Track({.OrderId = "i1",
                 .UDPMessage = {'h', 'i'},
                 .IPEndPoint = {"10.0.0.9", 4000},
                 .ToGamer = "bob"});
    peers.Track({.OrderId = "i2",
                 .UDPMessage = {'y', 'o'},
                 .IPEndPoint = {"10.0.0.8", 4000},
                 .ToGamer = "cat"});
    // Unlike the server list, there is no waiting period: both packets go at the first tick.
    Ticks(1);
    EXPECT_EQ(peer, (std::vector<std::string>{"hi@10.0.0.9", "yo@10.0.0.8"}));
    peers.Acknowledge("i2");
    Ticks(1);
    // Two packets from the first tick plus one from the second, since only bob's was still
    // waiting.
    EXPECT_EQ(peer.size(), 3u);
    // Removal goes by the receiving gamer and takes the packet away unacknowledged. What remains
    // is cat's acknowledged one, which counts but is not sent.
    peers.RemoveFor("bob");
    Ticks(1);
    EXPECT_EQ(peer.size(), 3u);
    EXPECT_EQ(peers.Count(), 1u);
}

TEST_F(Delivery, RememberedAnswersKeepTheFirstAnswer) {
    auto& in = lists.gamerServerCommunicationIncomings;
    in.Remember("NewMember:1:cat:Action", "first");
    // The second Remember for a key is ignored, so a repeated message gets the same answer as the
    // first time.
    in.Remember("NewMember:1:cat:Action", "second");
    EXPECT_EQ(in.AnswerFor("NewMember:1:cat:Action"), "first");
    // Keys are compared exactly: a trailing space makes a different key, and an unknown key gives
    // an empty optional, not an empty string.
    EXPECT_FALSE(in.AnswerFor("NewMember:1:cat:Action ").has_value());
}

} // namespace
} // namespace skv
