// The common answer handling: returned items and messages appended in order
// and stored, messages deleted by id, and failures or unreadable answers
// changing nothing.
#include "net/backend_responses.h"

#include "model/json.h"

#include <gtest/gtest.h>

#include <random>

namespace skv {
namespace {

// Each test gets an empty profile in memory and a GamerInfo over a fresh directory, so it can
// check separately what was changed in the profile and what was written to disk.
class Responses : public testing::Test {
protected:
    void SetUp() override {
        // A random directory name keeps test processes that run side by side out of each other's
        // files.
        std::random_device random;
        dir =
            std::filesystem::temp_directory_path() / ("skv-responses-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        files = std::make_unique<GamerInfo>(dir);
        profile.GamerName = "spectre";
    }
    void TearDown() override {
        // The GamerInfo goes first, so it is never left holding a directory that has been removed.
        files.reset();
        std::filesystem::remove_all(dir);
    }
    static BackendResponse Ok(std::string body) { return {true, 200, "OK", std::move(body)}; }
    // Reads through a new GamerInfo on the same directory, so the result comes from what was
    // stored and not from anything the files member may hold in memory.
    std::optional<SkelvoraGamerProfile> Stored() { return GamerInfo(dir).GetRegsiteredUser(); }

    std::filesystem::path dir;
    std::unique_ptr<GamerInfo> files;
    SkelvoraGamerProfile profile;
    // Passed to the message helpers, which take a mutex next to the profile; the item helpers are
    // called without one.
    std::mutex lock;
};

TEST_F(Responses, ReturnedBaitsAreAppendedInOrderAndStored) {
    // A bait already in the profile shows that returned ones go behind it: 1 stays at index 0, and
    // 700 and 701 follow in the order of the answer.
    Bait local;
    local.BaitId = 1;
    profile.Baits.push_back(local);
    std::vector<Bait> returned(2);
    returned[0].BaitId = 700;
    returned[1].BaitId = 701;
    ASSERT_TRUE(AppendReturnedItems("AddBaits", Ok(ToJson(returned)), profile,
                                    &SkelvoraGamerProfile::Baits, files.get()));
    ASSERT_EQ(profile.Baits.size(), 3u);
    EXPECT_EQ(profile.Baits[1].BaitId, 700);
    EXPECT_EQ(profile.Baits[2].BaitId, 701);
    ASSERT_TRUE(Stored().has_value());
    EXPECT_EQ(Stored()->Baits.size(), 3u);
}

TEST_F(Responses, EmptyFailedOrUnreadableAnswersChangeNothing) {
    // An empty list, an object where a list is expected, text that is not JSON, and a failure with
    // a perfectly readable list. The last one shows that a good body does not make up for a failed
    // status.
    const BackendResponse cases[] = {
        Ok("[]"), Ok("{\"BaitId\":1}"), Ok("garbage"),
        BackendResponse{false, 500, "Internal Server Error", "[{\"BoosterId\":3}]"}};
    for (const auto& r : cases) {
        EXPECT_FALSE(AppendReturnedItems("AddBoosters", r, profile, &SkelvoraGamerProfile::Boosters,
                                         files.get()))
            << r.Body;
        EXPECT_TRUE(profile.Boosters.empty());
    }
    // The empty list counts as no change too: it returns false and does not even cause a write.
    EXPECT_FALSE(Stored().has_value()) << "nothing was written";
}

TEST_F(Responses, AReturnedBattleIsAppended) {
    Battle b;
    b.BattleId = 9;
    b.GhostName = "banshee";
    // The single-item variant expects one object instead of a list, and the indented style must
    // parse just as well as the compact one.
    ASSERT_TRUE(AppendReturnedItem("AddBattle", Ok(ToJson(b, JsonStyle::Indented)), profile,
                                   &SkelvoraGamerProfile::Battles, files.get()));
    ASSERT_EQ(profile.Battles.size(), 1u);
    EXPECT_EQ(profile.Battles[0].GhostName, "banshee");
    // A successful null means that no battle came back, so the call returns false and the earlier
    // entry stays alone.
    EXPECT_FALSE(AppendReturnedItem("AddBattle", Ok("null"), profile,
                                    &SkelvoraGamerProfile::Battles, files.get()));
    EXPECT_EQ(profile.Battles.size(), 1u);
}

TEST_F(Responses, TheStoredMessageWithItsIdIsAppended) {
    IncomingMessage m;
    m.InMsgId = 55;
    m.Sender = "wraith";
    ASSERT_TRUE(AppendReturnedMessage("AddIncomingMessage", Ok(ToJson(m)), profile,
                                      &SkelvoraGamerProfile::IncomingMessages, files.get(), lock));
    ASSERT_EQ(profile.IncomingMessages.size(), 1u);
    // The id is taken from the answer, and deletion later finds messages by it.
    EXPECT_EQ(profile.IncomingMessages[0].InMsgId, 55);
    EXPECT_EQ(Stored()->IncomingMessages.size(), 1u);
}

TEST_F(Responses, DeletingRemovesEveryMatchingEntryAndIgnoresUnknownIds) {
    // Id 2 is stored twice on purpose, to show that deletion does not stop at the first match.
    for (int id : {1, 2, 3, 2}) {
        IncomingMessage m;
        m.InMsgId = id;
        profile.IncomingMessages.push_back(m);
    }
    // Id 2 is present, yet a failed answer removes nothing and the count returned is 0.
    EXPECT_EQ(DeleteSentMessages(BackendResponse{false, 0, "refused", ""}, profile,
                                 &SkelvoraGamerProfile::IncomingMessages, &IncomingMessage::InMsgId,
                                 {2}, files.get(), lock),
              0u);
    EXPECT_EQ(profile.IncomingMessages.size(), 4u) << "on failure the entries stay";
    // The body is empty, so success alone decides. Two entries with id 2 and one with id 3 go, 99
    // matches none, and the result counts removed entries, not ids: 3.
    EXPECT_EQ(DeleteSentMessages(Ok(""), profile, &SkelvoraGamerProfile::IncomingMessages,
                                 &IncomingMessage::InMsgId, {2, 3, 99}, files.get(), lock),
              3u);
    ASSERT_EQ(profile.IncomingMessages.size(), 1u);
    EXPECT_EQ(profile.IncomingMessages[0].InMsgId, 1);
    EXPECT_EQ(Stored()->IncomingMessages.size(), 1u);
    OutgoingMessage o;
    o.OutMsgId = 8;
    profile.OutgoingMessages.push_back(o);
    // The same helper serves the other list: the two member pointers select which list to search
    // and which field holds the id.
    EXPECT_EQ(DeleteSentMessages(Ok(""), profile, &SkelvoraGamerProfile::OutgoingMessages,
                                 &OutgoingMessage::OutMsgId, {8}, files.get(), lock),
              1u);
    EXPECT_TRUE(profile.OutgoingMessages.empty());
}

} // namespace
} // namespace skv
