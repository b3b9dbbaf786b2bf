// The squad inbox and outbox through the real world.
#include "world/backend_test_support.h"

namespace skv::testing {
namespace {

// Checks the inbox and outbox endpoints: an added message comes back with an id given by the
// backend, and a later login shows which messages remain. SetUp registers the chief, whose inbox
// most tests use. Tests post with a player's credentials and log in again to see the result, since
// the registered profile is only a snapshot. Deletes name ids taken from the stored answers.
class MessagesTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        chief_ = Register("chief");
    }

    // Builds the record without posting it. The profile id makes the chief the receiver, while the
    // sender is just a name and need not be registered. orderId fills MessageId, which is separate
    // from the InMsgId that deletes use.
    IncomingMessage Request(const std::string& sender, const std::string& orderId) const {
        IncomingMessage message;
        message.GamerProfileId = chief_.GamerProfileId;
        message.MessageType = "GamerJoinReq";
        message.MessageDetails = sender + " wants to join the owls squad";
        message.Sender = sender;
        message.MessageId = orderId;
        message.LevelX = "Level3";
        message.DateOfMessage = DateTime::Make(2026, 1, 2, 3, 4, 5, 678, DateTimeKind::Utc);
        return message;
    }

    // Posts with the chief's credentials whoever the sender is, and expects a 200.
    IncomingMessage AddIncoming(const IncomingMessage& message) {
        auto request = For<AddNewIncomingMsg>(chief_);
        request.incomingMessage = message;
        return Read<IncomingMessage>(Post("AddIncomingMessage", request));
    }

    // Logs in on each call, so the ids reflect the posts made so far.
    std::vector<std::int32_t> InboxIds() {
        std::vector<std::int32_t> ids;
        for (const auto& message : Login("chief", "secret1").IncomingMessages)
            ids.push_back(message.InMsgId);
        return ids;
    }

    SkelvoraGamerProfile chief_;
};

TEST_F(MessagesTest, AddedIncomingMessageComesBackWithItsNewId) {
    const auto sent = Request("rookie", "ord-1");
    const auto stored = AddIncoming(sent);
    EXPECT_GT(stored.InMsgId, 0);
    auto expected = sent;
    expected.InMsgId = stored.InMsgId;
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Login("chief", "secret1").IncomingMessages, std::vector<IncomingMessage>{stored});
}

TEST_F(MessagesTest, DeleteIncomingRemovesEveryListedIdAndIgnoresUnknownOnes) {
    const auto a = AddIncoming(Request("a", "1"));
    const auto b = AddIncoming(Request("b", "2"));
    const auto c = AddIncoming(Request("c", "3"));
    auto remove = For<IncomingToRemove>(chief_);
    // Leaves out the middle message to show that unlisted ones stay, and adds an unknown id that
    // must not spoil the request.
    remove.InMsgId = {a.InMsgId, c.InMsgId, 987654};
    EXPECT_EQ(Post("DeleteIncoming", remove).Status, 200);
    EXPECT_EQ(InboxIds(), std::vector<std::int32_t>{b.InMsgId});

    // An empty list must succeed and delete nothing; it does not mean "all".
    remove.InMsgId = {};
    EXPECT_EQ(Post("DeleteIncoming", remove).Status, 200);
    EXPECT_EQ(InboxIds().size(), 1u);
}

TEST_F(MessagesTest, NobodyDeletesAnotherPlayersMessages) {
    const auto kept = AddIncoming(Request("a", "1"));
    const auto other = Register("other");
    auto remove = For<IncomingToRemove>(other);
    remove.InMsgId = {kept.InMsgId};
    // The status is 200 here too, so only the inbox check proves that the message was kept.
    EXPECT_EQ(Post("DeleteIncoming", remove).Status, 200);
    EXPECT_EQ(InboxIds(), std::vector<std::int32_t>{kept.InMsgId});
}

TEST_F(MessagesTest, OutgoingMessagesAddAndDelete) {
    const auto player = Register("rookie");
    OutgoingMessage message;
    message.GamerProfileId = player.GamerProfileId;
    message.MessageDetails = "JoinGroupReq:abc:rookie:owls:chief";
    message.MessageType = "JoinGroupReq";
    message.Sender = "rookie";
    message.LevelX = "Level1";
    message.MessageId = "abc";
    message.DateOfMessage = DateTime::Make(2026, 2, 3, 4, 5, 6, 0, DateTimeKind::Utc);
    // 0.5 is exact in binary floating point, so the stored value can be compared with plain
    // equality.
    message.TimeElapsed = 0.5f;
    auto add = For<AddNewOutgoingMsg>(player);
    add.outgoingMessage = message;
    const auto stored = Read<OutgoingMessage>(Post("AddOutgoingMessage", add));
    EXPECT_GT(stored.OutMsgId, 0);
    EXPECT_EQ(stored.MessageDetails, message.MessageDetails);
    EXPECT_EQ(stored.TimeElapsed, 0.5f);
    EXPECT_EQ(Login("rookie", "secret1").OutgoingMessages, std::vector<OutgoingMessage>{stored});

    auto remove = For<OutgoingToRemove>(player);
    remove.OutMsgId = {stored.OutMsgId};
    EXPECT_EQ(Post("DeleteOutgoing", remove).Status, 200);
    EXPECT_TRUE(Login("rookie", "secret1").OutgoingMessages.empty());
}

TEST_F(MessagesTest, MissingMessageIsRefused) {
    // Only the credentials are set and the message is left out.
    auto request = For<AddNewIncomingMsg>(chief_);
    EXPECT_EQ(Post("AddIncomingMessage", request).Status, 400);
    auto outgoing = For<AddNewOutgoingMsg>(chief_);
    EXPECT_EQ(Post("AddOutgoingMessage", outgoing).Status, 400);
    EXPECT_TRUE(InboxIds().empty());
}

} // namespace
} // namespace skv::testing
