// Tracking on the world's side: plans for free ghosts, none for gone or
// held ones, untracking frees, a squad mate may join, a hunter holds one.
#include "world/game/ghost_tracking.h"

#include "net/protocol_fields.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace skv::testing {
namespace {

using world::GhostTracking;
using world::GhostWorld;

// Each test starts with its own world, tracker and two different ghosts of one city. A test speaks
// to the tracker in raw message text through Send, then reads the outcome from the reply and from
// TrackerOf and Tracks. The tracker and the world keep their state between calls, so the order of
// the steps in a test is part of what it checks.
class GhostTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghosts.EnsureCity("DB", 0.1, 0.1);
        const auto all = ghosts.Ghosts("DB");
        free = all.at(0).ID;
        other = all.at(1).ID;
    }
    // The lambda hands out message ids w1, w2 and so on, and n grows only when the tracker asks
    // for one. An empty result means there is nothing to send back.
    std::optional<world::TrackingReply> Send(const std::string& text, const std::string& hunter) {
        return tracking.Handle(text, hunter, ghosts, [this] { return "w" + std::to_string(++n); });
    }
    GhostWorld ghosts{1};
    GhostTracking tracking;
    std::string free, other;
    int n = 0;
};

// Wants exactly three fields, as in "AnimationPlan:w1:" plus a plan name. The id in the middle is
// left unchecked, and the name must be in the world's own table.
bool IsPlan(const std::string& text) {
    const MessageFields f(text);
    return f.Count() == 3 && f.At(0) == "AnimationPlan" &&
           std::find(world::kAnimationPlans.begin(), world::kAnimationPlans.end(), f.At(2)) !=
               world::kAnimationPlans.end();
}

TEST_F(GhostTrackingTest, AFreeGhostGetsAPlanAskedForUntilReceived) {
    auto reply = Send("TrackGhost:ann1:" + free + "::ann", "ann");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(IsPlan(reply->Text)) << reply->Text;
    // "AnimationPlan:w1:" is 13 + 1 + 2 + 1 = 17 characters, so cutting at 17 below leaves the
    // plan alone, whatever two-character id stands before it.
    EXPECT_EQ(reply->Text.substr(0, 17), "AnimationPlan:w1:");
    EXPECT_EQ(reply->AnswerPrefix, "ReceivedAnimationPlan:w1");
    EXPECT_EQ(tracking.TrackerOf(free), "ann");
    // The same ghost, the same plan.
    auto again = Send("TrackGhost:ann2:" + free + "::ann", "ann");
    EXPECT_EQ(again->Text.substr(17), reply->Text.substr(17));
}

TEST_F(GhostTrackingTest, GoneOrHeldGhostsGetNoPlan) {
    ASSERT_TRUE(Send("TrackGhost:ann1:" + free + "::ann", "ann"));
    // This hold is made in the world without any tracking, so the refusal for this ghost has to
    // come from the world's state.
    ASSERT_TRUE(ghosts.Hold(other, "C", "zed"));
    struct Case {
        std::string Text, Hunter;
    } cases[] = {
        {"TrackGhost:bob1:" + free + "::bob", "bob"},            // ann holds it
        {"TrackGhost:bob2:" + free + ":Owls:bob", "bob"},        // ann is in no squad
        {"TrackGhost:bob3:" + other + "::bob", "bob"},           // captured
        {"TrackGhost:bob4:Momo_99_1_N1_1_100::bob", "bob"},      // never existed
        {"TrackGoodGhost:bob5:GoodLumi_99_1_N1_1_1::bob", "bob"} // never existed
    };
    for (const Case& c : cases) {
        auto reply = Send(c.Text, c.Hunter);
        ASSERT_TRUE(reply) << c.Text;
        EXPECT_TRUE(reply->Text.starts_with("NoAnimationPlan")) << c.Text << " -> " << reply->Text;
        // A refusal waits for no receipt, while a plan names the answer it expects.
        EXPECT_TRUE(reply->AnswerPrefix.empty());
    }
    EXPECT_EQ(tracking.TrackerOf(free), "ann");
}

TEST_F(GhostTrackingTest, UntrackingFreesTheGhostOnlyForItsHunter) {
    ASSERT_TRUE(Send("TrackGhost:ann1:" + free + ":Owls:ann", "ann"));
    EXPECT_FALSE(Send("UnTrackGhost:bob1:" + free + "::bob", "bob"));
    EXPECT_EQ(tracking.TrackerOf(free), "ann");
    // A squad mate may join the hunt.
    EXPECT_TRUE(IsPlan(Send("TrackGhost:cid1:" + free + ":Owls:cid", "cid")->Text));
    EXPECT_FALSE(Send("UnTrackGhost:ann2:" + free + ":Owls:ann", "ann"));
    // cid had joined but does not inherit the ghost: once ann lets go, it has no tracker, and bob
    // can take it without a squad.
    EXPECT_FALSE(tracking.TrackerOf(free));
    EXPECT_TRUE(IsPlan(Send("TrackGhost:bob2:" + free + "::bob", "bob")->Text));
}

TEST_F(GhostTrackingTest, AHunterHoldsOneGhostAndLeavingFreesIt) {
    ASSERT_TRUE(Send("TrackGhost:ann1:" + free + "::ann", "ann"));
    ASSERT_TRUE(Send("TrackGhost:ann2:" + other + "::ann", "ann"));
    EXPECT_FALSE(tracking.TrackerOf(free));
    EXPECT_EQ(tracking.TrackerOf(other), "ann");
    tracking.Forget("ann");
    EXPECT_FALSE(tracking.TrackerOf(other));
}

TEST_F(GhostTrackingTest, SquadMatesAndAnyoneForAGhostInBattleFollowTheHunt) {
    ASSERT_TRUE(Send("TrackGhost:ann1:" + free + ":Owls:ann", "ann"));
    EXPECT_TRUE(IsPlan(Send("TrackGhost:cid1:" + free + ":Owls:cid", "cid")->Text));
    EXPECT_TRUE(tracking.Tracks("cid", free));
    EXPECT_EQ(tracking.TrackerOf(free), "ann") << "a follower does not take the ghost";
    EXPECT_FALSE(tracking.Tracks("bob", free));
    // In battle, anyone may follow it (to join or watch), with the same plan.
    ASSERT_TRUE(ghosts.Hold(free, "IV", "ann"));
    auto watching = Send("TrackGhost:bob1:" + free + "::bob", "bob");
    ASSERT_TRUE(IsPlan(watching->Text)) << watching->Text;
    // The last colon is found in bob's reply and that position is used on both texts, which works
    // while both ids have the same length.
    EXPECT_EQ(watching->Text.substr(watching->Text.rfind(':')),
              Send("TrackGhost:ann2:" + free + ":Owls:ann", "ann")
                  ->Text.substr(watching->Text.rfind(':')));
    EXPECT_TRUE(tracking.Tracks("bob", free));
    // Following another ghost stops following this one; the hunt's end frees all.
    ASSERT_TRUE(Send("TrackGhost:cid2:" + other + "::cid", "cid"));
    EXPECT_FALSE(tracking.Tracks("cid", free));
    // Release works by ghost and Forget by hunter. Here ann and bob both lose this ghost, while
    // cid, who moved to the other one, keeps it.
    tracking.Release(free);
    EXPECT_FALSE(tracking.Tracks("ann", free));
    EXPECT_FALSE(tracking.Tracks("bob", free));
    EXPECT_FALSE(tracking.TrackerOf(free));
    EXPECT_TRUE(tracking.Tracks("cid", other));
}

TEST_F(GhostTrackingTest, ShortMessagesThrowAndOthersAreNotTracking) {
    // Two fields are too few for a tracking message, so this throws, whereas an unrelated message
    // kind just gives no reply.
    EXPECT_THROW(Send("TrackGhost:ann1", "ann"), ProtocolError);
    EXPECT_FALSE(Send("GhostHit:ann1:" + free + "::ann", "ann"));
    EXPECT_FALSE(tracking.TrackerOf(free));
}

} // namespace
} // namespace skv::testing
