// Baits on the world's side, on a clock the test moves: a normal bait traps
// the nearest free ghost in range after the lure delay, a selective one its
// chosen ghost or answers that it is taken, baits expire and free their
// ghost, the backend's rows decide what may be laid, and a repeated message
// counts once.
#include "world/game/bait_traps.h"

#include "model/json.h"
#include "net/json_locations.h"
#include "net/outbound.h"
#include "net/protocol_fields.h"
#include "net/server_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace skv::testing {
namespace {

using namespace std::chrono_literals;
using world::BaitRow;
using world::BaitTraps;
using world::GhostWorld;
using world::TrapMessage;
using world::WorldGhost;

constexpr double kMetresPerDegree = 111'320.0;
constexpr auto kLure = 5s;

class BaitTrapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghosts.EnsureCity("DB", 0.1, 0.1);
        rows["ann"]["bait_ann_1"] = {250, 300, "Normal"};
        rows["ann"]["bait_ann_2"] = {750, 60, "Normal"};
        rows["ann"]["bait_ann_4"] = {250, 300, "Selective"};
        rows["bob"]["bait_bob_1"] = {750, 300, "Normal"};
    }

    // A laying message for `bait` at the position, as the client writes it.
    static std::string Laying(const std::string& order, const std::string& bait,
                              const std::string& owner, double lat, double lng, int range,
                              int battery, const std::string& ghost = {}) {
        const outbound::BaitPlacement p{.BaitName = bait,
                                        .Owner = owner,
                                        .Latitude = static_cast<float>(lat),
                                        .Longitude = static_cast<float>(lng),
                                        .Range = range,
                                        .Capacity = 1,
                                        .BatteryCharge = battery,
                                        .LaidAt = DateTime::Make(2024, 5, 1, 12, 0, 0),
                                        .City = "DB"};
        return ghost.empty() ? outbound::SetBaitE(order, p) : outbound::SetBaitSE(order, p, ghost);
    }
    std::vector<TrapMessage> Lay(const std::string& text, const std::string& hunter = "ann") {
        return traps.Lay(text, hunter, "DB", now, ghosts, tracking);
    }
    std::vector<TrapMessage> Step() {
        return traps.Step(now, ghosts, tracking,
                          [this](const std::string& h) { return !offline.contains(h); });
    }
    // The ghost of the city nearest to a position, and its distance.
    std::pair<WorldGhost, double> Nearest(double lat, double lng) {
        std::pair<WorldGhost, double> best{{}, 1e18};
        for (const WorldGhost& g : ghosts.Ghosts("DB")) {
            const double d = GhostWorld::MetresBetween(lat, lng, g.Lt, g.Ln);
            if (d < best.second) best = {g, d};
        }
        return best;
    }
    WorldGhost Ghost(const std::string& id) { return *ghosts.Find(id); }

    GhostWorld ghosts{1};
    world::GhostTracking tracking;
    std::map<std::string, std::map<std::string, BaitRow>> rows;
    std::set<std::string> offline;
    BaitTraps traps{kLure, [this](const std::string& owner, const std::string& bait) {
                        std::optional<BaitRow> row;
                        if (auto o = rows.find(owner); o != rows.end())
                            if (auto b = o->second.find(bait); b != o->second.end())
                                row = b->second;
                        return row;
                    }};
    BaitTraps::Clock::time_point now = BaitTraps::Clock::now();
};

TEST_F(BaitTrapsTest, AfterTheLureDelayTheNearestFreeGhostInRangeWalksIn) {
    // Laid right beside a ghost: that one is the nearest, well within 250 m.
    const WorldGhost target = ghosts.Ghosts("DB").at(3);
    const double lat = target.Lt + 20.0 / kMetresPerDegree, lng = target.Ln;
    ASSERT_EQ(Nearest(lat, lng).first.ID, target.ID);
    EXPECT_TRUE(Lay(Laying("ann1", "bait_ann_1", "ann", lat, lng, 250, 300)).empty());
    now += kLure - 1s;
    EXPECT_TRUE(Step().empty()) << "not before the lure delay";
    now += 1s;
    const auto out = Step();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Hunter, "ann");
    EXPECT_EQ(out[0].Text, server::GhostTrapped("bait_ann_1", target.ID, "", "", false));
    EXPECT_EQ(out[0].AnswerPrefix, outbound::GhostTrappedReceived("bait_ann_1"));
    const WorldGhost held = Ghost(target.ID);
    EXPECT_EQ(held.ST, "T");
    EXPECT_EQ(held.GR, "ann");
    EXPECT_FLOAT_EQ(static_cast<float>(held.Lt), static_cast<float>(lat)) << "at the bait";
    // The feed says so.
    auto list = FromJson<std::vector<JsonLocations>>(ghosts.GhostsInBox("DB", -1, 1, -1, 1));
    ASSERT_FALSE(list.IsError());
    bool seen = false;
    for (const JsonLocations& r : *list)
        if (r.ID == target.ID) {
            seen = true;
            EXPECT_EQ(r.ST, "T");
            EXPECT_EQ(r.GR, "ann");
        }
    EXPECT_TRUE(seen);
    // One ghost a bait: later steps trap nothing more.
    now += 30s;
    EXPECT_TRUE(Step().empty());
    ghosts.Step();
    EXPECT_EQ(Ghost(target.ID).Lt, held.Lt) << "a trapped ghost stays put";
}

TEST_F(BaitTrapsTest, NoGhostInRangeNoTrapAndHeldOrTrackedGhostsAreNotTaken) {
    // Far out of the city: nothing within 250 m.
    Lay(Laying("ann1", "bait_ann_1", "ann", 0.3, 0.3, 250, 300));
    now += kLure;
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(traps.Baits().size(), 1u) << "it keeps waiting";

    // Beside a ghost a rival holds and one a rival tracks: the bait skips both.
    const auto all = ghosts.Ghosts("DB");
    const WorldGhost held = all.at(0), tracked = all.at(1);
    ASSERT_TRUE(ghosts.Hold(held.ID, "T", "rival"));
    ASSERT_TRUE(tracking.Handle(outbound::TrackGhost("r1", tracked.ID, "", "rival"), "rival",
                                ghosts, [] { return std::string("w1"); }));
    Lay(Laying("bob1", "bait_bob_1", "bob", held.Lt, held.Ln, 750, 300), "bob");
    now += kLure;
    const auto out = Step();
    ASSERT_EQ(out.size(), 1u);
    const std::string trapped = MessageFields(out[0].Text).Text(2);
    EXPECT_NE(trapped, held.ID);
    EXPECT_NE(trapped, tracked.ID);
    EXPECT_FALSE(trapped.starts_with("Good"));
    EXPECT_EQ(Ghost(held.ID).GR, "rival");
}

TEST_F(BaitTrapsTest, BaitsExpireOnTheServersClockAndFreeTheirGhost) {
    const WorldGhost target = ghosts.Ghosts("DB").at(5);
    // The backend's row holds 60 s; the message's 900 s is not believed.
    Lay(Laying("ann2", "bait_ann_2", "ann", target.Lt, target.Ln, 750, 900));
    ASSERT_EQ(traps.Baits().size(), 1u);
    EXPECT_EQ(traps.Baits()[0].ExpiresAt - traps.Baits()[0].LaidAt, 60s);
    now += kLure;
    ASSERT_EQ(Step().size(), 1u);
    const std::string id = traps.Baits()[0].Trapped;
    EXPECT_EQ(Ghost(id).ST, "T");
    now += 54s;
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(traps.Baits().size(), 1u);
    now += 1s;
    EXPECT_TRUE(Step().empty());
    EXPECT_TRUE(traps.Baits().empty()) << "60 s after laying it is gone";
    EXPECT_EQ(Ghost(id).ST, "") << "its ghost roams again";
    EXPECT_EQ(Ghost(id).GR, "");
}

TEST_F(BaitTrapsTest, ARepeatedMessageLaysOnceAndTrapsOnce) {
    const WorldGhost target = ghosts.Ghosts("DB").at(2);
    const std::string text = Laying("ann9", "bait_ann_1", "ann", target.Lt, target.Ln, 250, 300);
    Lay(text);
    now += kLure;
    ASSERT_EQ(Step().size(), 1u);
    Lay(text); // the client's redelivery
    EXPECT_EQ(traps.Baits().size(), 1u);
    EXPECT_FALSE(traps.Baits()[0].Trapped.empty()) << "the repeat did not lay it afresh";
    now += kLure;
    EXPECT_TRUE(Step().empty());
    // Laid again (a new order): the earlier laying is replaced.
    Lay(Laying("ann10", "bait_ann_1", "ann", 0.3, 0.3, 250, 300));
    ASSERT_EQ(traps.Baits().size(), 1u);
    EXPECT_EQ(traps.Baits()[0].OrderId, "ann10");
    EXPECT_TRUE(traps.Baits()[0].Trapped.empty());
}

TEST_F(BaitTrapsTest, OnlyBaitsTheBackendHoldsForTheHunterAreLaid) {
    struct Case {
        const char* Name;
        std::string Text;
        std::string Hunter;
    } cases[] = {
        {"unknown to the backend", Laying("a", "bait_ann_77", "ann", 0.1, 0.1, 250, 300), "ann"},
        {"another hunter's bait", Laying("a", "bait_bob_1", "bob", 0.1, 0.1, 750, 300), "ann"},
        {"a selective bait laid as normal", Laying("a", "bait_ann_4", "ann", 0.1, 0.1, 250, 300),
         "ann"},
        {"a normal bait laid as selective",
         Laying("a", "bait_ann_1", "ann", 0.1, 0.1, 250, 300, ghosts.Ghosts("DB")[0].ID), "ann"},
        {"no battery", Laying("a", "bait_ann_1", "ann", 0.1, 0.1, 250, 0), "ann"},
        {"no range", Laying("a", "bait_ann_1", "ann", 0.1, 0.1, 0, 300), "ann"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        EXPECT_TRUE(Lay(k.Text, k.Hunter).empty());
        EXPECT_TRUE(traps.Baits().empty());
    }
    for (const std::string bad :
         {"SetBaitE:a:bait_ann_1",
          "SetBaitE:a:bait_ann_1:ann:x:0.1:250:1:300:5/1/2024 12#00#00 PM:0:DB",
          "SetBaitE:a:bait_ann_1:ann:91:0.1:250:1:300:5/1/2024 12#00#00 PM:0:DB",
          "SetBaitSE:a:bait_ann_4:ann:0.1:0.1:250:1:300:5/1/2024 12#00#00 PM:0::DB"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Lay(bad), ProtocolError);
        EXPECT_TRUE(traps.Baits().empty());
    }
}

TEST_F(BaitTrapsTest, ASelectiveBaitTrapsItsGhostFromAnywhereOrSaysItIsTaken) {
    const auto all = ghosts.Ghosts("DB");
    // Free: it comes from wherever it is, flagged selective.
    Lay(Laying("s1", "bait_ann_4", "ann", 0.35, 0.35, 250, 300, all[0].ID));
    now += kLure;
    auto out = Step();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Text, server::GhostTrapped("bait_ann_4", all[0].ID, "", "", true));
    EXPECT_EQ(Ghost(all[0].ID).ST, "T");
    EXPECT_FLOAT_EQ(static_cast<float>(Ghost(all[0].ID).Lt), 0.35f);

    // Held by a rival when laid: taken at once, nothing laid.
    ASSERT_TRUE(ghosts.Hold(all[1].ID, "IVT", "rival"));
    out = Lay(Laying("s2", "bait_ann_4", "ann", 0.1, 0.1, 250, 300, all[1].ID));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Text, server::SelectiveTaken("bait_ann_4"));
    EXPECT_TRUE(out[0].AnswerPrefix.empty());
    EXPECT_TRUE(traps.Baits().empty());

    // A rival starts tracking it during the lure delay: taken when it would come.
    Lay(Laying("s3", "bait_ann_4", "ann", 0.1, 0.1, 250, 300, all[2].ID));
    ASSERT_TRUE(tracking.Handle(outbound::TrackGhost("r1", all[2].ID, "", "rival"), "rival", ghosts,
                                [] { return std::string("w1"); }));
    now += kLure;
    out = Step();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Text, server::SelectiveTaken("bait_ann_4"));
    EXPECT_EQ(Ghost(all[2].ID).ST, "");

    // A ghost that is not in the world at all.
    out = Lay(Laying("s4", "bait_ann_4", "ann", 0.1, 0.1, 250, 300, "Nobody_1_1_N1_1_1"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Text, server::SelectiveTaken("bait_ann_4"));
}

TEST_F(BaitTrapsTest, AnOfflineOwnersBaitWaitsForThem) {
    const WorldGhost target = ghosts.Ghosts("DB").at(4);
    Lay(Laying("o1", "bait_ann_1", "ann", target.Lt, target.Ln, 250, 300));
    offline.insert("ann");
    now += kLure;
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(Ghost(target.ID).ST, "");
    offline.clear();
    EXPECT_EQ(Step().size(), 1u);
}

} // namespace
} // namespace skv::testing
