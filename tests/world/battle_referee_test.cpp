// The battle referee on its own clock: who fights and who watches, the
// power counted down to a capture, strays ignored and logged once, resends
// changing nothing, and a battle that runs out freeing its ghost.
#include "world/game/battle_referee.h"

#include "engine/base/log.h"
#include "model/date_time.h"
#include "net/outbound.h"
#include "net/server_messages.h"
#include "world/game/ghost_characters.h"

#include <gtest/gtest.h>

#include <map>

namespace skv::testing {
namespace {

using namespace std::chrono_literals;
using world::BattleMessage;
using world::BattleReferee;
using world::GhostTracking;
using world::GhostWorld;

// Runs a real referee, ghost world and tracking table together on a clock the test moves by hand.
// A test tracks a ghost first, then reports it in sight, then hits it, because a sight report from
// a hunter who is not tracking gets no answer. Reports are built with the client's own message
// functions and parsed again, so field positions are exercised too. Whatever comes back is a list
// of messages, each addressed to one hunter.
class BattleRefereeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghosts.EnsureCity("DB", 0.1, 0.1);
        for (const auto& g : ghosts.Ghosts("DB")) {
            // Ids starting with "Good" are passed over; the next three ids fill ghost, other and
            // third in that order.
            if (g.ID.starts_with("Good")) continue;
            (ghost.empty() ? ghost : other.empty() ? other : third) = g.ID;
            // Once ghost and other are set, each further id lands in third, so without this stop a
            // later ghost would overwrite it.
            if (!third.empty()) break;
        }
        // Full power is read out of the id itself, and the expected counts below are worked out
        // from it instead of being fixed numbers.
        power = world::ReadGhostId(ghost)->Power;
    }
    // For ann in the owls the text is "TrackGhost:annt:<id>:owls:ann". A failed assertion here
    // leaves this helper only, not the test that called it.
    void Track(const std::string& hunter, const std::string& id, const std::string& squad = "") {
        auto reply =
            tracking.Handle("TrackGhost:" + hunter + "t:" + id + ":" + squad + ":" + hunter, hunter,
                            ghosts, [this] { return Order(); });
        ASSERT_TRUE(reply && reply->Text.starts_with("AnimationPlan:"))
            << hunter << " tracks " << id;
    }
    // Tracking and referee draw from the same counter, giving w1, w2 and so on, so no two server
    // messages in a test share an order.
    std::string Order() { return "w" + std::to_string(++orders); }
    // The order is the sender's own; passing a new one makes a fresh report, passing an old one a
    // resend.
    std::vector<BattleMessage> Visual(const std::string& hunter, const std::string& id,
                                      const std::string& order) {
        return referee.Visual(MessageFields(outbound::GamerHasVisual(order, id, "", hunter)),
                              hunter, now, ghosts, tracking, [this] { return Order(); });
    }
    std::vector<BattleMessage> Hit(const std::string& hunter, const std::string& id,
                                   const std::string& order) {
        return referee.Hit(MessageFields(outbound::GhostHit(order, id, "", hunter)), hunter, now,
                           ghosts, tracking, [this] { return Order(); });
    }
    // The ghost must exist, since the result of Find is used unchecked.
    std::string Status(const std::string& id) { return ghosts.Find(id)->ST; }

    GhostWorld ghosts{1};
    GhostTracking tracking;
    std::map<std::string, std::string> squads{{"ann", "owls"}, {"bob", "owls"}};
    // A hunter absent from squads, such as cid or dan, yields nullopt and so counts as having no
    // squad.
    BattleReferee referee{{}, [this](const std::string& hunter) -> std::optional<std::string> {
                              auto it = squads.find(hunter);
                              if (it == squads.end()) return std::nullopt;
                              return it->second;
                          }};
    // Read once per test and then moved only by hand, so battle times do not depend on how long
    // the test runs.
    BattleReferee::Clock::time_point now = BattleReferee::Clock::now();
    std::string ghost, other, third;
    int power = 0;
    int orders = 0;
};

// The messages for one hunter, by their name (field 0).
std::vector<std::string> For(const std::vector<BattleMessage>& all, const std::string& hunter) {
    std::vector<std::string> texts;
    // The order of the messages is kept, which the join test needs when it reads bob's first and
    // second text.
    for (const auto& m : all)
        if (m.Hunter == hunter) texts.push_back(m.Text);
    return texts;
}

TEST_F(BattleRefereeTest, TheFirstFightsSquadMatesJoinAndOthersWatch) {
    Track("ann", ghost, "owls");
    auto first = Visual("ann", ghost, "ann1");
    ASSERT_EQ(first.size(), 1u);
    const MessageFields start(first[0].Text);
    EXPECT_EQ(start.At(0), "StartFirstScene");
    EXPECT_EQ(start.At(2), "First");
    // The start lies 3 seconds after the report. The cast drops anything below a millisecond, well
    // inside the 0.01 tolerance.
    EXPECT_NEAR(start.WireDateTime(3).SecondsSince(
                    FromSystemTime(std::chrono::time_point_cast<std::chrono::milliseconds>(now),
                                   DateTimeKind::Unspecified)),
                3.0, 0.01)
        << "a few seconds ahead";
    EXPECT_EQ(start.Float(5), static_cast<float>(power));
    // The prefix of the expected acknowledgement carries the same order as field 1, tying the
    // answer to this very message.
    EXPECT_EQ(first[0].AnswerPrefix, outbound::ReceivedStartFirstScene(start.Text(1)));
    EXPECT_EQ(Status(ghost), "IV");
    EXPECT_EQ(ghosts.Find(ghost)->GR, "ann");
    // The order is new, so it is the running battle that silences this report, not a repeated
    // order.
    EXPECT_TRUE(Visual("ann", ghost, "ann2").empty()) << "a second report changes nothing";

    // A squad mate of the first hunter fights, as "Second", from the same start.
    Track("bob", ghost, "owls");
    auto joined = Visual("bob", ghost, "bob1");
    // One join produces three messages: ann learns of bob, and bob learns of ann before getting
    // his own start.
    const auto toBob = For(joined, "bob"), toAnn = For(joined, "ann");
    ASSERT_EQ(toAnn.size(), 1u);
    EXPECT_TRUE(toAnn[0].starts_with("JoinAttack:")) << toAnn[0];
    EXPECT_EQ(MessageFields(toAnn[0]).At(2), "bob");
    ASSERT_EQ(toBob.size(), 2u);
    EXPECT_EQ(MessageFields(toBob[0]).At(2), "ann");
    const MessageFields second(toBob[1]);
    EXPECT_EQ(second.At(0), "StartFirstScene");
    EXPECT_EQ(second.At(2), "Second");
    EXPECT_EQ(second.WireDateTime(3), start.WireDateTime(3));
    EXPECT_TRUE(Visual("bob", ghost, "bob2").empty()) << "the joiner's second report";

    // Anyone else may follow a ghost in battle, and watches.
    Track("cid", ghost);
    auto watching = Visual("cid", ghost, "cid1");
    // Only the watcher is told; neither fighter hears that cid has arrived.
    ASSERT_EQ(watching.size(), 1u);
    const MessageFields viewer(watching[0].Text);
    EXPECT_EQ(viewer.At(0), "BattleViewer");
    // Time and power sit one field lower than in StartFirstScene: 2 and 4 instead of 3 and 5.
    EXPECT_EQ(viewer.WireDateTime(2), start.WireDateTime(3));
    EXPECT_EQ(viewer.Float(4), static_cast<float>(power));
    EXPECT_EQ(watching[0].AnswerPrefix, outbound::ReceivedBattleViewer(viewer.Text(1)));
}

TEST_F(BattleRefereeTest, HitsCountDownToTheCaptureAndStraysAreIgnoredOnce) {
    Track("ann", ghost, "owls");
    Visual("ann", ghost, "ann1");
    Track("bob", ghost, "owls");
    Visual("bob", ghost, "bob1");
    Track("cid", ghost);
    Visual("cid", ghost, "cid1");

    auto hit = Hit("ann", ghost, "annh1");
    // The hunter who hit gets no message. The other fighter receives the power left, the watcher
    // just the ghost's id.
    ASSERT_EQ(hit.size(), 2u);
    EXPECT_EQ(For(hit, "bob"),
              std::vector{server::GhostHitAttackers(static_cast<float>(power - 1))});
    EXPECT_EQ(For(hit, "cid"), std::vector{server::GhostHitViewers(ghost)});
    EXPECT_TRUE(Hit("ann", ghost, "annh1").empty()) << "a resent hit counts once";
    EXPECT_TRUE(Hit("cid", ghost, "cidh1").empty()) << "a watcher does not hit";
    EXPECT_TRUE(Hit("dan", ghost, "danh1").empty());
    EXPECT_TRUE(Hit("dan", ghost, "danh2").empty());
    // None of the four ignored hits above took any power.
    EXPECT_EQ(referee.PowerLeft(ghost), power - 1);

    // Bob makes power - 2 hits. With a power of 50, ann's hit leaves 49 and bob's 48 bring it down
    // to 1.
    for (int i = 2; i < power; ++i)
        ASSERT_EQ(Hit("bob", ghost, "bobh" + std::to_string(i)).size(), 2u);
    EXPECT_EQ(referee.PowerLeft(ghost), 1);
    auto last = Hit("ann", ghost, "annh2");
    // Unlike an ordinary hit, the capturing one is also answered to the hunter who made it.
    ASSERT_EQ(last.size(), 3u);
    for (const char* hunter : {"ann", "bob", "cid"}) {
        const auto texts = For(last, hunter);
        ASSERT_EQ(texts.size(), 1u) << hunter;
        const MessageFields captured(texts[0]);
        EXPECT_EQ(captured.At(0), "GhostCaptured");
        EXPECT_EQ(captured.At(2), ghost);
        EXPECT_EQ(captured.At(3), "ann") << "the winner";
    }
    EXPECT_EQ(Status(ghost), "C");
    EXPECT_EQ(ghosts.Find(ghost)->GR, "ann");
    // The battle is gone after the capture, so there is no value at all, not a zero.
    EXPECT_FALSE(referee.PowerLeft(ghost));
    EXPECT_FALSE(tracking.Tracks("bob", ghost)) << "the hunt is over for everyone";

    // Earlier lines are dropped so that the count below covers the late reports only.
    log::ClearCaptured();
    // The two late hits have different orders, so the single log line comes from the repeated
    // reason, not from a resend.
    EXPECT_TRUE(Hit("bob", ghost, "bobh-late1").empty());
    EXPECT_TRUE(Hit("bob", ghost, "bobh-late2").empty());
    EXPECT_TRUE(Visual("ann", ghost, "ann3").empty());
    size_t lines = 0;
    for (const auto& line : log::Captured())
        if (line.find("bob's hit for " + ghost + " ignored (the ghost is captured)") !=
            std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1u) << "logged once";
}

TEST_F(BattleRefereeTest, OnlyAHunterTrackingAFreeOrOwnTrappedGhostStartsABattle) {
    EXPECT_TRUE(Visual("ann", ghost, "ann1").empty()) << "not tracking it";
    Track("ann", ghost);
    // Ann is tracking by now, so the mismatch between the name in the message and the sender is
    // what stops this one.
    EXPECT_TRUE(referee
                    .Visual(MessageFields(outbound::GamerHasVisual("x1", ghost, "", "bob")), "ann",
                            now, ghosts, tracking, [this] { return Order(); })
                    .empty())
        << "a report naming another hunter";
    // Neither refused report has touched the ghost; an empty status means free.
    EXPECT_EQ(Status(ghost), "");

    // A ghost trapped by the hunter's bait goes into battle as "IVT"; one
    // trapped by a stranger's bait cannot be started.
    ASSERT_TRUE(ghosts.TrapAt(other, 0.1, 0.1, "ann"));
    Track("ann", other);
    ASSERT_EQ(Visual("ann", other, "ann2").size(), 1u);
    EXPECT_EQ(Status(other), "IVT");
    ASSERT_TRUE(ghosts.TrapAt(third, 0.1, 0.1, "zed"));
    Track("cid", third);
    // Tracking a stranger's trapped ghost succeeds; it is the sight report that gets nothing and
    // leaves the status at "T".
    EXPECT_TRUE(Visual("cid", third, "cid1").empty());
    EXPECT_EQ(Status(third), "T");
}

TEST_F(BattleRefereeTest, ABattleWhosePlanRanOutEndsAndTheGhostRoamsAgain) {
    Track("ann", ghost);
    ASSERT_EQ(Visual("ann", ghost, "ann1").size(), 1u);
    Hit("ann", ghost, "annh1");
    // The length comes as fractional seconds and must be cast to the clock's own ticks before it
    // can be added to now.
    const auto seconds = std::chrono::duration_cast<BattleReferee::Clock::duration>(
        std::chrono::duration<double>(BattleReferee::BattleSeconds(ghost)));
    // Steps to the exact end of the plan without moving now; the 3s is the lead before the start.
    // For a 34-second plan that is 37 seconds after the report, and the battle still stands.
    referee.Step(now + 3s + seconds, ghosts, tracking);
    EXPECT_EQ(Status(ghost), "IV") << "the grace after the plan";
    // Five seconds more, 42 in the same example, and the next step ends the battle.
    now += 3s + seconds + 5s;
    referee.Step(now, ghosts, tracking);
    EXPECT_EQ(Status(ghost), "");
    EXPECT_EQ(ghosts.Find(ghost)->GR, "");
    EXPECT_FALSE(referee.PowerLeft(ghost));
    EXPECT_TRUE(Hit("ann", ghost, "annh2").empty());
    // Free again: a new hunt starts a new battle at full power.
    Track("bob", ghost);
    auto again = Visual("bob", ghost, "bob1");
    ASSERT_EQ(again.size(), 1u);
    // The hit from the first battle is not carried over.
    EXPECT_EQ(MessageFields(again[0].Text).Float(5), static_cast<float>(power));
}

TEST(BattleSeconds, TheLongerOfTheGhostsLevelAndItsPackage) {
    EXPECT_NEAR(BattleReferee::BattleSeconds("Wisp_1_50_N1_7_700"), 25.949366, 1e-5);
    EXPECT_NEAR(BattleReferee::BattleSeconds("Momo_1_50_N1_8_800"), 30.597013, 1e-5)
        << "Momo's package plays the level-1 plan";
    // With "x" where the other ids have a number, the result is 34.0, the same length
    // PlanLengthSeconds gives for "9" below.
    EXPECT_NEAR(BattleReferee::BattleSeconds("Yurei_1_50_N1_x_800"), 34.0, 1e-9);
    EXPECT_NEAR(world::PlanLengthSeconds("4"), 28.082191, 1e-5);
    EXPECT_EQ(world::PlanLengthSeconds("9"), 34.0);
}

} // namespace
} // namespace skv::testing
