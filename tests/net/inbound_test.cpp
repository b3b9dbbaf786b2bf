// The inbound table: its order, every row's ack and action, remembered
// answers, the delivery checks before the rows, and the error line.
#include "net/inbound.h"

#include "engine/base/log.h"
#include "net/recording_context.h"

#include <gtest/gtest.h>

#include <mutex>

namespace skv {
namespace {

using test::RecordingContext;

// Builds an expected action. The strings go to the parameters in the order plain, 1, 2, 4, and
// then the number. One left out stays nullopt, so a comparison tells an absent field from an empty
// one: A("GhostCaptured", "Momo_1", {}, "bob") requires Parameter1 to be unset.
InboundAction A(std::string name, std::optional<std::string> p = {},
                std::optional<std::string> p1 = {}, std::optional<std::string> p2 = {},
                std::optional<std::string> p4 = {}, float f = 0.0f) {
    return InboundAction{std::move(name), std::move(p),  std::move(p1),
                         std::move(p2),   std::move(p4), f};
}

class Inbound : public testing::Test {
protected:
    // The mutexes stand before the lists because members are constructed in declaration order and
    // the lists' initializer takes both.
    std::mutex lockGtoSComm, lockGamerToGamer;
    DeliveryLists lists{lockGtoSComm, lockGamerToGamer};
    RecordingContext ctx;

    void Handle(std::string_view text) { HandleServerText(ctx, lists, text); }
};

// Order is part of the contract, since one text can match several rows and their actions are
// queued in table order. A row added, moved or renamed has to be changed here too.
TEST_F(Inbound, TheTableHasItsRowsInTestOrder) {
    const std::vector<std::string_view> expected = {"NotificationMust",
                                                    "NotificationOptional",
                                                    "GhostHitAttackers",
                                                    "GSS",
                                                    "DuplicateLogin",
                                                    "connected",
                                                    "SelectiveTaken",
                                                    "GhostCaptured",
                                                    "GamerAbortJoin",
                                                    "VoiceChannelBusy",
                                                    "PeerClosing",
                                                    "PeerStopTalkAndClosing",
                                                    "YourCityIs",
                                                    "PeerStopTalk",
                                                    "ChannelBusy",
                                                    "Allowed",
                                                    "NoAnimationPlan",
                                                    "AnimationPlan",
                                                    "YouAreLogged",
                                                    "JoinAttack",
                                                    "BattleViewer",
                                                    "StartFirstScene",
                                                    "UdpIPAndPort",
                                                    "UpdateGroupInfo",
                                                    "WelcomeToGroup",
                                                    "AdminRemoveMemebr",
                                                    "ReceivedAcceptJoinAbort",
                                                    "GhostTrapped",
                                                    "GamerCancelJoinReq",
                                                    "NewMember",
                                                    "GamerLeftGroup",
                                                    "DisolveGroup",
                                                    "AdminRejectedJoinReq",
                                                    "GamerWantsToJoinGroup",
                                                    "GhostHitViewers"};
    std::vector<std::string_view> names;
    for (const auto& row : InboundTable()) {
        names.push_back(row.Name);
        // Apart from "connected", a row matches by how the text begins: "GSS1#[]#" reaches the GSS
        // row, while "VoiceChannelBusy:bob" does not reach ChannelBusy, although it contains that
        // name.
        EXPECT_EQ(row.WholeText, row.Name == "connected") << row.Name;
    }
    EXPECT_EQ(names, expected);
}

// One message and everything it may cause. Remembered says whether the answer is kept for a repeat
// of the same text; where it is true, Sent must not be empty, because its first entry is compared
// with the kept answer.
struct RowCase {
    std::string Text;
    std::vector<std::string> Sent;
    std::vector<InboundAction> Queued;
    bool Remembered = false;
};

TEST_F(Inbound, EveryRowAcksAndQueuesExactlyItsFields) {
    // Fields are split at ':' and counted from 0, the row name. "GhostCaptured:x:Momo_1:bob" skips
    // field 1, puts field 2 in Parameter and field 3 in Parameter2. Times are written with '#', as
    // in "5#04#09 PM", so that they survive the split, and their milliseconds travel in a field of
    // their own. JoinAttack here is acknowledged but queues nothing, since "nobody" is not a peer.
    const RowCase cases[] = {
        {"NotificationMust:please update", {}, {A("NotificationMust")}},
        {"NotificationOptional:New ghosts tonight",
         {},
         {A("NotificationOptional", "New ghosts tonight")}},
        {"GhostHitAttackers:42.5", {}, {A("GhostHitAttackers", {}, {}, {}, {}, 42.5f)}},
        {"GSS#[{\"ID\":\"a\"}]#tail",
         {},
         {A("ProcessGhostsMoves", {}, {}, {}, "[{\"ID\":\"a\"}]")}},
        {"GSS1#[]#", {}, {A("ProcessGhostsMoves", {}, {}, {}, "[]")}},
        {"DuplicateLogin:77",
         {"ReceivedDuplicateLogin:77"},
         {A("DualLogin", "You are already logged on to another device", "dual logging")}},
        {"GhostCaptured:x:Momo_1:bob", {}, {A("GhostCaptured", "Momo_1", {}, "bob")}},
        {"GamerAbortJoin:51:cat",
         {"ReceivedGamerAbortJoin:51"},
         {A("GamerAbortJoin", {}, "cat")},
         true},
        {"VoiceChannelBusy:bob", {}, {A("RecButtonBusy", "bob")}},
        {"PeerStopTalk:bob:Owls", {}, {A("StopAudioSource")}},
        {"ChannelBusy", {}, {A("ChannelBusy")}},
        {"Allowed:ann", {}, {A("StartMic")}},
        {"NoAnimationPlan:Momo_1", {}, {A("NoAnimationPlan")}},
        {"AnimationPlan:61:Idle,Attack",
         {"ReceivedAnimationPlan:61"},
         {A("LoadSkelvoraBundle", {}, "Idle,Attack")},
         true},
        {"JoinAttack:62:nobody", {"ReceivedJoinAttack:62"}, {}},
        {"BattleViewer:63:3/7/2021 5#04#09 PM:250:0.75",
         {"ReceivedBattleViewer:63"},
         {A("StartBattleSceneAsViewer", "3/7/2021 5#04#09 PM", {}, {}, {}, 0.75f)}},
        {"StartFirstScene:64:First:3/7/2021 5#04#09 PM:250:100",
         {"ReceivedStartFirstScene:64"},
         {A("StartBattleSceneAsSecond", "First", {}, {}, {}, 100.0f)}},
        {"UpdateGroupInfo:65", {"GroupUpdatedReceived:65"}, {A("UpdateGroupInfo")}, true},
        {"WelcomeToGroup:66:Owls:x:Action",
         {"AcceptReqGMRSayThankYou:66:ann:Owls"},
         {A("WelcomeToGroup", "Owls", "Action")},
         true},
        {"AdminRemoveMemebr:67:cat:Action",
         {"GamerRemovedReceived:67"},
         {A("AdminRemoveMemebr", "cat", "Action")},
         true},
        {"ReceivedAcceptJoinAbort:r9:cat", {}, {A("GamerCancelJoinReq", "r9", "cat")}},
        {"GhostTrapped:Bait7:Momo_1:x:y:true",
         {"GhostTrappedReceived:Bait7"},
         {A("GhostTrapped", "Bait7", "Momo_1", "true")}},
        {"GamerCancelJoinReq:r9:cat",
         {"GroupAdminReceivedCancelJoin:r9:cat:ann"},
         {A("GamerCancelJoinReq", "r9", "cat")},
         true},
        {"NewMember:68:cat:Action",
         {"AcceptReqMemberSayThankYou:68:ann:cat"},
         {A("NewMember", "cat", "Action")},
         true},
        {"GamerLeftGroup:69:cat:Other",
         {"GamerLeftReceived:69"},
         {A("GamerLeftGroup", "cat", "Other")},
         true},
        {"DisolveGroup:70:Action",
         {"GamerReceivedDisolveGroupOrder:70"},
         {A("DisolveGroup", "70", "Action")},
         true},
        {"AdminRejectedJoinReq:71",
         {"RejectReqGMRSayThankYou:71"},
         {A("AdminRejectedJoinReq")},
         true},
        {"GamerWantsToJoinGroup:r10:cat:x:y:Level4",
         {"GroupAdminReceivedJoinRequest:r10"},
         {A("GamerWantsToJoinGroup", "r10", "cat", "Level4")},
         true},
        {"GhostHitViewers:Momo_1", {}, {A("GhostHitForViewers")}},
        {"SomethingElse:1:2", {}, {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case gets its own context and lists. With shared ones, sent and queued would pile
        // up from case to case, and remembered answers would carry over.
        RecordingContext fresh;
        std::mutex a, b;
        DeliveryLists own(a, b);
        HandleServerText(fresh, own, c.Text);
        EXPECT_EQ(fresh.sent, c.Sent);
        EXPECT_EQ(fresh.queued, c.Queued);
        // Answers are looked up by the whole message text, not by the order id alone. The check
        // runs for rows that remember nothing as well, so a row that starts remembering by mistake
        // fails here.
        EXPECT_EQ(own.gamerServerCommunicationIncomings.AnswerFor(c.Text).has_value(),
                  c.Remembered);
        if (c.Remembered) {
            // What is remembered is the acknowledgement itself, so a repeat can be answered
            // without running the row again.
            EXPECT_EQ(own.gamerServerCommunicationIncomings.AnswerFor(c.Text), c.Sent.front());
        }
    }
}

// The two rows deliberately differ in order, so a change that makes them uniform fails here.
TEST_F(Inbound, DuplicateLoginIsQueuedBeforeItsAckAndCancelJoinAckedBeforeQueuing) {
    // The order is observable through what the context saw first.
    struct Ordered : RecordingContext {
        // One log shared by both overrides. The base context keeps sent texts and queued actions
        // in separate vectors, which loses their order relative to each other.
        std::vector<std::string> order;
        void SendText(const std::string& t) override { order.push_back("send " + t); }
        void Queue(InboundAction a) override { order.push_back("queue " + a.ActionName); }
    } ordered;
    HandleServerText(ordered, lists, "DuplicateLogin:1");
    HandleServerText(ordered, lists, "GamerCancelJoinReq:r1:cat");
    EXPECT_EQ(ordered.order,
              (std::vector<std::string>{"queue DualLogin", "send ReceivedDuplicateLogin:1",
                                        "send GroupAdminReceivedCancelJoin:r1:cat:ann",
                                        "queue GamerCancelJoinReq"}));
}

TEST_F(Inbound, ARepeatedMessageIsAnsweredFromMemoryAndQueuedOnce) {
    // The first round runs the row; the second and third find the text already answered. That
    // gives three identical acknowledgements but one action, which keeps a resent message from
    // adding the member again.
    for (int i = 0; i < 3; ++i) Handle("NewMember:68:cat:Action");
    EXPECT_EQ(ctx.sent, std::vector<std::string>(3, "AcceptReqMemberSayThankYou:68:ann:cat"));
    EXPECT_EQ(ctx.queued.size(), 1u);
    // Not remembered: handled again.
    Handle("GhostTrapped:Bait7:Momo_1:x:y:true");
    Handle("GhostTrapped:Bait7:Momo_1:x:y:true");
    // One action from NewMember plus two from GhostTrapped, whose row remembers nothing and so
    // queues on each arrival.
    EXPECT_EQ(ctx.queued.size(), 3u);
}

// Acknowledgements are checked before the rows. The text has to begin with "Received" and carry
// the order id in a field after a colon; each near miss below lacks one of these and must leave
// the record pending.
TEST_F(Inbound, ReceivedAcknowledgesByOrderIdAndNeedsItsColon) {
    auto& out = lists.gamerServerCommunicationOutgoings;
    // The record is filed under its order id, the first argument, and that is the value field 1 of
    // the later acknowledgement has to equal.
    out.Track("ann77", "TrackGhost:ann77:Momo_1::ann");
    Handle("Received");
    // The id is present here, but without a colon there is no field 1 to compare it with.
    Handle("Receivedann77");
    EXPECT_EQ(out.PendingCount(), 1u) << "no colon: not an acknowledgement";
    Handle("TrackGhost:ann77:ack?");
    EXPECT_EQ(out.PendingCount(), 1u) << "only texts beginning \"Received\" acknowledge";
    Handle("ReceivedTrackGhost:ann77");
    EXPECT_EQ(out.PendingCount(), 0u);
    // An acknowledged record stays in the list with ServerReceived set; it merely stops counting
    // as pending.
    EXPECT_TRUE(out.Snapshot()[0].ServerReceived);
    EXPECT_TRUE(ctx.queued.empty());
}

// The same text has two meanings. With a record "r9" waiting, it is that record's acknowledgement
// and stops there; with none, as in the table test above, it falls through to its row and queues
// GamerCancelJoinReq. This is why the delivery check has to come first.
TEST_F(Inbound, ReceivedAcceptJoinAbortMatchingARecordIsItsAcknowledgement) {
    lists.gamerServerCommunicationOutgoings.Track("r9", "GroupAdminAcceptRequest:r9:cat:Owls:ann");
    Handle("ReceivedAcceptJoinAbort:r9:cat");
    EXPECT_TRUE(ctx.queued.empty());
    EXPECT_EQ(lists.gamerServerCommunicationOutgoings.PendingCount(), 0u);
}

// Receipts for packets sent to another gamer are matched in the peer list, here by order id "ice1"
// and gamer "bob".
TEST_F(Inbound, PeerPacketReceiptsAcknowledgeOnlyPeerRecords) {
    lists.gamerTogamerCommunicationOutgoing.Track(
        {.OrderId = "ice1", .UDPMessage = {1}, .ToGamer = "bob"});
    Handle("ReceivedXGamerBreakIce:ice1:bob");
    EXPECT_TRUE(lists.gamerTogamerCommunicationOutgoing.Snapshot()[0].XGamerReceived);
    // A receipt is not itself answered; it just marks the record.
    EXPECT_TRUE(ctx.sent.empty());
}

// The text begins with both "PeerStopTalkAndClosing" and "PeerStopTalk", so both rows run, in
// table order. The first removes bob and, as he was the last peer, queues the panel action; the
// second queues StopAudioSource.
TEST_F(Inbound, PeerStopTalkAndClosingMatchesTwoRows) {
    ctx.peers = {"bob"};
    Handle("PeerStopTalkAndClosing:bob");
    EXPECT_TRUE(ctx.peers.empty());
    EXPECT_EQ(ctx.queued,
              (std::vector<InboundAction>{A("PeersPanelActive", "bob"), A("StopAudioSource")}));
}

// The peer is removed before the list is tested for emptiness. With bob and cat present, closing
// bob leaves one and queues nothing; closing cat leaves none and queues the panel action with her
// name.
TEST_F(Inbound, PeerClosingQueuesThePanelOnlyWhenNoPeerIsLeft) {
    ctx.peers = {"bob", "cat"};
    Handle("PeerClosing:bob");
    EXPECT_TRUE(ctx.queued.empty());
    Handle("PeerClosing:cat");
    EXPECT_EQ(ctx.queued, (std::vector<InboundAction>{A("PeersPanelActive", "cat")}));
}

// A row that cannot read a field logs the reason and its own name. The failure also ends the walk
// through the table: the unknown peer in the last case would otherwise still reach the
// PeerStopTalk row, which queues StopAudioSource, and the count would be 1.
TEST_F(Inbound, ShortOrMalformedMessagesLogTheRowAndStopThere) {
    struct Case {
        std::string Text;
        std::string Line;
        size_t Queued;
    };
    const Case cases[] = {
        {"NotificationOptional", "WebSocket:field 1 is missing ,NotificationOptional", 0},
        {"GhostHitAttackers:lots", "WebSocket:field 1 is not a number ,GhostHitAttackers", 0},
        {"GSS-no-list", "WebSocket:no ghost list ,GSS", 0},
        {"SelectiveTaken:Bait9", "WebSocket:no operational bait Bait9 ,SelectiveTaken", 0},
        {"WelcomeToGroup:66:Owls", "WebSocket:field 4 is missing ,WelcomeToGroup", 0},
        {"BattleViewer:63:yesterday:0:1", "WebSocket:field 2 is not a date-time", 0},
        {"PeerStopTalkAndClosing:ghost",
         "WebSocket:peer ghost is not in the peer list ,PeerStopTalkAndClosing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Cleared for each case, so the expected line must come from this message and not from an
        // earlier one.
        log::ClearCaptured();
        RecordingContext fresh;
        std::mutex a, b;
        DeliveryLists own(a, b);
        HandleServerText(fresh, own, c.Text);
        EXPECT_EQ(fresh.queued.size(), c.Queued);
        EXPECT_TRUE(log::CapturedContains(c.Line));
    }
    // The ack of a short WelcomeToGroup went out before the missing field.
    RecordingContext fresh;
    std::mutex a, b;
    DeliveryLists own(a, b);
    // The acknowledgement needs just fields 1 and 2, which are present; field 4 is read
    // afterwards, for the action.
    HandleServerText(fresh, own, "WelcomeToGroup:66:Owls");
    EXPECT_EQ(fresh.sent, std::vector<std::string>{"AcceptReqGMRSayThankYou:66:ann:Owls"});
}

TEST_F(Inbound, SelectiveTakenPicksTheOperationalBait) {
    // Two baits share one name, so the name alone cannot decide. The paused one comes first to
    // show that the search passes over it instead of taking the first match.
    ctx.baits = {{"Bait7", "Paused"}, {"Bait7", "Operational"}};
    Handle("SelectiveTaken:Bait7");
    EXPECT_EQ(ctx.baits[0].second, "Paused");
    EXPECT_EQ(ctx.baits[1].second, "Picked");
    EXPECT_EQ(ctx.queued, std::vector<InboundAction>{A("SelectiveTaken")});
}

// "connected" does two jobs: it sends the login text, and it notes the gamer and the sending time
// that YouAreLogged later needs to measure the server clock.
TEST_F(Inbound, ConnectedSendsTheEncryptedCredentialsAndTakesTheClockSample) {
    log::ClearCaptured();
    Handle("connected");
    ASSERT_EQ(ctx.sent.size(), 1u);
    ASSERT_TRUE(ctx.sent[0].starts_with("GamerE:"));
    auto plain = ctx.cipher.Decrypt(ctx.sent[0].substr(7));
    ASSERT_FALSE(plain.IsError());
    // Here each value is followed by a colon, the last one included, unlike the feed's shorter
    // credentials, which end without one. The exact text matters because fields are found by
    // position.
    EXPECT_EQ(*plain, "ann:secret-pw:tok:NoGroup:NoMember:Pixel:2.0:English:51.5:-0.25:");
    EXPECT_EQ(ctx.sampleGamer, "ann");
    EXPECT_EQ(ctx.sampleSent, ctx.now);
    // The password must not show up in any captured log line, not just the latest.
    for (const auto& line : log::Captured())
        EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;

    Handle("connected!");
    EXPECT_EQ(ctx.sent.size(), 1u) << "\"connected\" must be the whole text";
}

// The new value is compared with the context's current city, which starts as "DB". A repeat of the
// same city must not raise the changed flag.
TEST_F(Inbound, YourCityIsChangesOnlyADifferentCity) {
    Handle("YourCityIs:DB");
    EXPECT_FALSE(ctx.cityChanged);
    Handle("YourCityIs:LDN");
    EXPECT_TRUE(ctx.cityChanged);
    EXPECT_EQ(ctx.city, "LDN");
}

TEST_F(Inbound, YouAreLoggedProbesOverUdpAndMeasuresTheClock) {
    // Sample sent at 10:00:00.000; the answer arrives 400 ms later; the
    // server clock runs 90 s ahead, so it wrote 10:01:30.200.
    ctx.sampleSent = DateTime::Make(2026, 1, 2, 10, 0, 0, 0);
    ctx.now = DateTime::Make(2026, 1, 2, 10, 0, 0, 400);
    // Both times are followed by their milliseconds: the server's clock reading is 10:01:30.200
    // and the next ghost move 10:01:42.700.
    Handle("YouAreLogged:1/2/2026 10#01#30 AM:200:1/2/2026 10#01#42 AM:700:LDN");
    ASSERT_EQ(ctx.udp.size(), 1u);
    EXPECT_EQ(ctx.udp[0], "GetMyUDPIPAndPort:ann1001:ann");
    const auto records = lists.gamerServerCommunicationOutgoings.Snapshot();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ConnectionType, ConnectionType::UDP);
    // The UDP probe's order id is the gamer's name joined to the next number, "ann" and 1001. It
    // is tracked as a UDP record so that the endpoint report can acknowledge it.
    EXPECT_EQ(records[0].OrderId, "ann1001");
    // The round trip took 400 ms, so the server is taken to have answered at its midpoint, local
    // time 10:00:00.200. Its own reading of 10:01:30.200 is 90 s later.
    EXPECT_NEAR(ctx.offset, 90.0, 1e-9);
    // From the server's 10:01:30.200 to the move at 10:01:42.700 is 12.5 s. Both times are the
    // server's, so the offset plays no part.
    EXPECT_FLOAT_EQ(ctx.currentTime, 12.5f);
    EXPECT_EQ(ctx.nxtGhostMove, 1.0f);
    EXPECT_EQ(ctx.city, "LDN");
    // The login sets the city without raising the changed flag, although it differs from the
    // starting "DB"; that flag belongs to YourCityIs.
    EXPECT_FALSE(ctx.cityChanged);
}

// No "connected" was handled, so there is no sending time to measure from. The row stops before it
// writes the offset or the city: both keep their old values, and the log names the row.
TEST_F(Inbound, YouAreLoggedWithoutAGreetingKeepsTheOffset) {
    ctx.offset = 7.0;
    log::ClearCaptured();
    Handle("YouAreLogged:1/2/2026 10#01#30 AM:200:1/2/2026 10#01#42 AM:700:LDN");
    EXPECT_EQ(ctx.offset, 7.0);
    EXPECT_EQ(ctx.city, "DB");
    EXPECT_TRUE(log::CapturedContains(",YouAreLogged"));
}

TEST_F(Inbound, TheEndpointReportAcksRecordsReportsAndOpensTheFeed) {
    // Stands for the probe sent at login. The report carries the same order id, "ann5", and that
    // is what marks this record as received.
    lists.gamerServerCommunicationOutgoings.Track("ann5", "GetMyUDPIPAndPort:ann5:ann",
                                                  ConnectionType::UDP);
    Handle("UdpIPAndPort:ann5:x:203.0.113.5:5555");
    EXPECT_EQ(ctx.publicEndpoint, "203.0.113.5:5555");
    ASSERT_EQ(ctx.sent.size(), 2u);
    EXPECT_EQ(ctx.sent[0], "ReceivedUdpIPAndPort:ann5");
    EXPECT_EQ(ctx.sent[1], "MyUDPPrivateIPAndPort:1001:ann:10.0.0.2:40000:203.0.113.5:5555:");
    // Holds the number of texts already sent when the feed opened: 1 means the acknowledgement had
    // gone out but the report had not.
    EXPECT_EQ(ctx.feedOpenedAfterSends, 1u) << "the feed opens before the report is sent";
    EXPECT_EQ(ctx.events, (std::vector<std::string>{"feed opened", "udp loop"}));
    EXPECT_EQ(ctx.queued, std::vector<InboundAction>{A("GetGoogleMapTimeDownload")});
    const auto records = lists.gamerServerCommunicationOutgoings.Snapshot();
    // The probe's record is now acknowledged, while the report has added a second one under its
    // own number, 1001, which still waits for the server.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].ServerReceived);
    EXPECT_EQ(records[1].OrderId, "1001");
    EXPECT_FALSE(records[1].ServerReceived);
}

// Both messages are acknowledged, so the server stops waiting either way, but an unknown name is
// not added.
TEST_F(Inbound, JoinAttackAddsOnlyAKnownPeer) {
    ctx.peers = {"bob"};
    Handle("JoinAttack:1:bob");
    Handle("JoinAttack:2:eve");
    EXPECT_EQ(ctx.attackers, std::vector<std::string>{"bob"});
    EXPECT_EQ(ctx.sent, (std::vector<std::string>{"ReceivedJoinAttack:1", "ReceivedJoinAttack:2"}));
}

TEST_F(Inbound, BattleStartsSetTheirTimesAndTheFirstFlag) {
    Handle("StartFirstScene:64:First:3/7/2021 5#04#09 PM:250:100");
    // 5 PM becomes hour 17, and the separate field supplies the 250 ms.
    EXPECT_EQ(ctx.firstScene, DateTime::Make(2021, 3, 7, 17, 4, 9, 250));
    EXPECT_TRUE(ctx.firstGamerHasVisual);
    Handle("StartFirstScene:65:Second:3/7/2021 5#04#10 PM:0:100");
    // The second message has to clear the flag set by the first, so the row assigns it both ways
    // instead of only raising it.
    EXPECT_FALSE(ctx.firstGamerHasVisual);
    // A time found in no message here, so battleEnd can match it only if it was taken from the
    // context's clock.
    ctx.now = DateTime::Make(2026, 5, 5, 5, 5, 5, 5);
    Handle("GhostCaptured:x:Momo_1:bob");
    EXPECT_EQ(ctx.battleEnd, ctx.now);
}

TEST(ServerClock, OffsetIsZeroWhenTheServerMatchesTheHalfRoundTrip) {
    const DateTime sent = DateTime::Make(2026, 1, 1, 0, 0, 0, 0);
    const DateTime arrival = DateTime::Make(2026, 1, 1, 0, 0, 1, 0);
    // The answer took 1 s, so the midpoint is 0.5 s, exactly what the server reports: offset 0.
    // The next move at 3.0 s less the server's 0.5 s leaves 2.5 s.
    const auto m = MeasureServerClock(sent, arrival, DateTime::Make(2026, 1, 1, 0, 0, 0, 500),
                                      DateTime::Make(2026, 1, 1, 0, 0, 3, 0));
    EXPECT_DOUBLE_EQ(m.SecondsDiffWithServer, 0.0);
    EXPECT_DOUBLE_EQ(m.SecondsToNextGhostMove, 2.5);
}

} // namespace
} // namespace skv
