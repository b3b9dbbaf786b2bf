// Ghost lists on the map in the headless scene: receiving a list, the pass
// with its branches, the marker operations and the feed request pacing.
#include "map/support/map_fixture.h"

#include "engine/base/log.h"
#include "hunt/ghost_feed.h"
#include "hunt/ghost_json.h"
#include "map/geo.h"
#include "map/set_geolocation.h"

#include <cmath>

namespace skv::test {
namespace {

// Radius of the Earth times radians per degree, about 111,195 m for each degree of latitude.
constexpr double kMetresPerDegreeLat = 6371000.0 * 0.017453292519943295;

// Lists reach the controller in two ways here. GetAzureTable runs the pass within the call, while
// Deliver queues a payload that needs a frame to be handled. The requests that go out are
// collected in "sent".
class GhostPass : public MapScene {
protected:
    void SetUp() override {
        MapScene::SetUp();
        UntilFirstImage();
        Connection& c = Controller();
        c.Location.userGPS = UserGPSPosition(Map().userLat, Map().userLon);
        // The latitude is kept in x and the longitude in y, both as floats.
        me = {Map().userLat, Map().userLon};
        c.Ghosts.SendGLocationEncrypet = [this](const std::string& text) { sent.push_back(text); };
    }

    // A ghost due north of the player at the given distance, with an optional status code and the
    // name of its holder. The longitude is the player's own, so latitude alone makes up the
    // distance.
    JsonLocations North(const std::string& id, double metres, std::optional<std::string> st = {},
                        std::optional<std::string> gr = {}) {
        JsonLocations r;
        r.ID = id;
        r.Lt = me.x + metres / kMetresPerDegreeLat;
        r.Ln = me.y;
        r.ST = std::move(st);
        r.GR = std::move(gr);
        return r;
    }
    GameObject* Marker(const std::string& id) { return Controller().GetMarker(id); }
    std::string Label(const std::string& id) {
        return Marker(id)->FindChildOrNull("txtDistance")->GetComponent<Text>()->Value;
    }
    // Reads the label's own switch, not whether it can be seen: a label may be on under a hidden
    // marker. The marker must exist.
    bool Shows(const std::string& id, const char* label) {
        return Marker(id)->FindChildOrNull(label)->ActiveSelf();
    }
    // Nothing is parsed yet; the payload waits in the queue until the test runs a frame.
    void Deliver(const std::string& payload) {
        ActionToTake a = MakeAction(actions::ProcessGhostsMoves);
        a.Parameter4 = payload;
        Connection::FunctionsQueueOnMainThread.Append(std::move(a));
    }
    // Each call puts a whole new profile in place, so the bait of an earlier call is gone. The
    // profile's name, "me", is what a record's GR is compared with, and CapturedGhostId ties the
    // bait to its ghost.
    void GiveProfileWithBait(const std::string& ghost, float lat, float lng,
                             const char* status = "Operational") {
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "me";
        Bait b;
        b.BaitId = 7;
        b.Lat = lat;
        b.Lng = lng;
        b.BaitStatus = status;
        b.CapturedGhostId = ghost;
        profile->Baits.push_back(b);
        Controller().Player.Gamer = profile;
    }

    glm::vec2 me{0.0f};
    std::vector<std::string> sent;
};

TEST_F(GhostPass, PlacesGhostsInRangeWithTheirDistanceAndHidesThoseOutOfRange) {
    Connection& c = Controller();
    // One ghost within the radar range and one beyond it, neither with a marker yet.
    c.GetAzureTable({North("Momo_a_1_E_1_1", 153.4), North("Momo_b_1_E_1_1", 400)});
    GameObject* a = Marker("Momo_a_1_E_1_1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Tag(), "Momo");
    EXPECT_EQ(a->Parent(), &Plane());
    EXPECT_TRUE(a->ActiveSelf());
    EXPECT_EQ(Label("Momo_a_1_E_1_1"), "153 m");
    // Web Mercator stretches ground distances by 1 / cos(latitude).
    const float stretch = 1.0f / std::cos(me.x * 0.017453292f);
    EXPECT_NEAR(a->WorldPosition().z, 1.534f * stretch, 0.01f) << "153 m north at 100 m a unit";
    EXPECT_NEAR(a->WorldPosition().x, 0.0f, 0.01f);
    EXPECT_NEAR(a->WorldPosition().y, 1.15f, 1e-3);
    EXPECT_EQ(Marker("Momo_b_1_E_1_1"), nullptr) << "beyond the radar range nothing is made";
    EXPECT_EQ(c.Ghosts.y, 400.0);

    // It comes into range, then leaves it: hidden, not destroyed, then back.
    c.GetAzureTable({North("Momo_b_1_E_1_1", 200)});
    ASSERT_NE(Marker("Momo_b_1_E_1_1"), nullptr);
    GameObject* b = Marker("Momo_b_1_E_1_1");
    // Drawn at 200 m and hidden at 300 m, so the range lies somewhere between the two. The marker
    // is kept while hidden, and the same object is used when the ghost returns at 120 m.
    c.GetAzureTable({North("Momo_b_1_E_1_1", 300)});
    EXPECT_FALSE(b->ActiveSelf());
    EXPECT_EQ(Marker("Momo_b_1_E_1_1"), b);
    c.GetAzureTable({North("Momo_b_1_E_1_1", 120)});
    EXPECT_TRUE(b->ActiveSelf());
    EXPECT_EQ(Label("Momo_b_1_E_1_1"), "120 m");
    EXPECT_NEAR(b->WorldPosition().z, 1.2f * stretch, 0.01f);
}

TEST_F(GhostPass, ACRecordRemovesTheMarkerAndEndsACommittedBattle) {
    // Capture has to be on before the pass runs, or the message looked for below would not be
    // kept.
    log::Init({.Capture = true});
    Connection& c = Controller();
    c.GetAzureTable({North("G1", 50)});
    ASSERT_NE(Marker("G1"), nullptr);
    c.Battle.TrackGhost = true;
    c.Battle.EnterBattle = true;
    // The battle is over only for the ghost being tracked, so the tracked ID has to match the
    // record that carries "C".
    c.Tracking.GhostInTrack.GhostId = "G1";
    c.GetAzureTable({North("G1", 50, "C")});
    EXPECT_EQ(Marker("G1"), nullptr) << "gone from the name index at once";
    EXPECT_TRUE(log::CapturedContains("Combat Over!"));
    EXPECT_FALSE(c.Battle.TrackGhost);
    // The lookup by name drops the marker at once, but its object is looked for under the plane
    // only after a frame, when removals have been carried out.
    Frames(1);
    EXPECT_EQ(Plane().FindChildOrNull("G1"), nullptr);
}

TEST_F(GhostPass, StatusLabelsFollowTheCodeUnlessTheHolderIsThePlayer) {
    Connection& c = Controller();
    // The profile supplies the player's name. Its bait holds another ghost, so G is treated as one
    // that the player's bait has not caught.
    GiveProfileWithBait("elsewhere", 0, 0);
    c.GetAzureTable({North("G", 30)});
    c.GetAzureTable({North("G", 30, "T", "rival")});
    EXPECT_TRUE(Shows("G", "txtBaited"));
    EXPECT_FALSE(Shows("G", "txtBattle"));
    c.GetAzureTable({North("G", 30, "IV", "rival")});
    EXPECT_TRUE(Shows("G", "txtBattle"));
    EXPECT_FALSE(Shows("G", "txtBaited"));
    // The step before left the battle label on. Had this "T" been applied, the baited label would
    // have replaced it.
    c.GetAzureTable({North("G", 30, "T", "me")});
    EXPECT_TRUE(Shows("G", "txtBattle")) << "the player's own hold leaves the labels";
    c.GetAzureTable({North("G", 30, "IVT", "rival")});
    EXPECT_TRUE(Shows("G", "txtBattle"));
    // A code that stands for neither a trap nor a battle counts as free, and both labels go off.
    c.GetAzureTable({North("G", 30, "roaming")});
    EXPECT_FALSE(Shows("G", "txtBattle"));
    EXPECT_FALSE(Shows("G", "txtBaited"));
}

TEST_F(GhostPass, TrackingHidesNewFreeGhostsButMovesKnownOnesAndShowsBaitedOnes) {
    Connection& c = Controller();
    // Known gets its marker before tracking begins, which is what sets it apart from New later on.
    c.GetAzureTable({North("Known", 40)});
    // 0.0005 degrees is about 56 m, so the bait itself lies within range.
    GiveProfileWithBait("Held", me.x + 0.0005f, me.y);
    c.Battle.TrackGhost = true;
    // The tracked ghost is not in the list, so none of the three records is treated as the tracked
    // one.
    c.Tracking.GhostInTrack.GhostId = "Someone";
    // New is the nearest of the three, so its missing marker comes from tracking and not from the
    // range.
    c.GetAzureTable({North("New", 20), North("Known", 80), North("Held", 60)});
    EXPECT_EQ(Marker("New"), nullptr);
    EXPECT_EQ(Label("Known"), "80 m");
    ASSERT_NE(Marker("Held"), nullptr);
}

TEST_F(GhostPass, AGhostHeldByThePlayersBaitIsDrawnAtTheBaitAndNeverHidden) {
    Connection& c = Controller();
    // The bait is 555 m north, beyond the radar range; the ghost reports 100 m.
    const float baitLat = me.x + static_cast<float>(555.0 / kMetresPerDegreeLat);
    GiveProfileWithBait("Held", baitLat, me.y);
    // The reported place and the bait are far apart on purpose: the label has to follow the first
    // (100 m) and the drawn position the second (5.55 units before the Mercator stretch).
    c.GetAzureTable({North("Held", 100)});
    GameObject* m = Marker("Held");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Label("Held"), "100 m") << "the label keeps the reported distance";
    EXPECT_NEAR(m->WorldPosition().z, 5.55f / std::cos(me.x * 0.017453292f), 0.02f)
        << "drawn at the bait";
    EXPECT_NEAR(m->WorldPosition().y, 1.3f, 1e-3) << "a baited ghost is drawn higher";
    c.GetAzureTable({North("Held", 900)});
    EXPECT_TRUE(m->ActiveSelf()) << "never hidden for being out of range";
    EXPECT_EQ(Label("Held"), "900 m");
    // A bait that is not working holds nothing.
    GiveProfileWithBait("Other", baitLat, me.y, "Paused");
    // At 900 m the ghost is out of range, so only a working bait could have had it drawn. No
    // marker means that the paused bait was passed over.
    c.GetAzureTable({North("Other", 900)});
    EXPECT_EQ(Marker("Other"), nullptr);
}

TEST_F(GhostPass, ATiltedPhoneStopsThePassAtTheFirstFlatnessCheck) {
    Connection& c = Controller();
    // Both markers exist before tracking starts, at 30 m and 40 m, so an old label later on shows
    // that a record was not reached.
    c.GetAzureTable({North("E1", 30), North("E2", 40)});
    c.Battle.TrackGhost = true;
    c.Tracking.GhostInTrack.GhostId = "E2";
    // Gravity lies partly along x, which is a phone held well off level.
    accel.Value = {0.6f, 0.0f, -0.8f};
    // The order of the list matters: E1 is moved and then the flatness check stops the pass, so E2
    // behind it keeps its old place.
    c.GetAzureTable({North("E1", 60), North("E2", 70)});
    EXPECT_EQ(Label("E1"), "60 m") << "moved before its check";
    EXPECT_EQ(Label("E2"), "40 m") << "the pass ended before E2";
    EXPECT_TRUE(c.Battle.NotFlatMobile);
    EXPECT_TRUE(Current().FindOrNull("/Canvas/MobileNotFlatPanel")->ActiveSelf());
    // Flat again: the whole list applies, the notice goes, the heading is read.
    accel.Value = {0.1f, -0.2f, -0.97f};
    // A heading unlike any default, so finding it in Ghosts.Heading shows that the compass was
    // read in this pass.
    compass.Heading = 123.0f;
    c.GetAzureTable({North("E1", 61), North("E2", 71)});
    EXPECT_EQ(Label("E2"), "71 m");
    EXPECT_FALSE(c.Battle.NotFlatMobile);
    EXPECT_FALSE(Current().FindOrNull("/Canvas/MobileNotFlatPanel")->ActiveSelf());
    EXPECT_EQ(c.Ghosts.Heading, 123.0);
    EXPECT_TRUE(c.Ghosts.FoundGhostIntrack);
    EXPECT_EQ(c.Tracking.GhostInTrack.GhostDistanceFromGamer, 71);
    // The arrow turns towards the tracked ghost: due north gives 360 - 0.
    EXPECT_NEAR(c.Ghosts.angle, 360.0, 1e-3);
}

TEST_F(GhostPass, ACityChangeClearsTheWholeMapBeforeTheNextList) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    c.GetAzureTable({North("Old", 30), North("Stays", 40)});
    // Added by hand under the plane, next to the ghosts, to show that the clearing takes every
    // kind of marker and not only those of the ghost pass.
    GameObject& bait = Current().CreateObject("Bait_7", &Plane());
    bait.SetTag("Bait");
    GameObject* stays = Marker("Stays");
    // The flag is acted on when the next list arrives through the queue. The old markers must go
    // before the new list is placed, or Stays would keep its old object, and the flag is then
    // reset so that later lists do not clear the map again.
    c.Ghosts.CityChanged = true;
    Deliver(GhostListToJson({North("Stays", 45)}));
    Frames(1);
    EXPECT_FALSE(c.Ghosts.CityChanged);
    EXPECT_EQ(Plane().FindChildOrNull("Old"), nullptr);
    EXPECT_EQ(Plane().FindChildOrNull("Bait_7"), nullptr) << "bait markers go too";
    ASSERT_NE(Marker("Stays"), nullptr);
    EXPECT_NE(Marker("Stays"), stays) << "a fresh marker, not the removed one";
    // The one child left is the new Stays; Old, the bait and the earlier Stays have all gone.
    EXPECT_EQ(Plane().ChildCount(), 1u);
}

TEST_F(GhostPass, AnEmptyListIsNotQueuedButRestartsTheCountdown) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    c.Ghosts.NxtGhostMove = 1.0f;
    const size_t children = Plane().ChildCount();
    Deliver("[]");
    Frames(1);
    EXPECT_TRUE(c.Queues.GhostsData.empty());
    EXPECT_TRUE(c.Ghosts.ProcessGhostsMove);
    // The countdown starts at NxtGhostMove and the feed step of the same frame already takes its
    // share: 1 - 1/60 = 0.9833.
    EXPECT_NEAR(c.Ghosts.currentTime, 1.0f - 1.0f / 60, 1e-5);
    EXPECT_EQ(Plane().ChildCount(), children);
    EXPECT_EQ(c.Ghosts.PassesRun, 0u);
}

TEST_F(GhostPass, ABadPayloadKeepsThePreviousListAndRearmsTheCountdown) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    c.Ghosts.NxtGhostMove = 1.0f;
    Deliver(GhostListToJson({North("A", 10)}));
    Frames(1);
    ASSERT_EQ(c.Ghosts.filtered_list.size(), 1u);
    // Cleared by hand, so finding it true afterwards shows that the refused payload itself started
    // the countdown again. Without that the feed would stop at the first bad answer.
    c.Ghosts.ProcessGhostsMove = false;
    // Well-formed JSON, but an object where a list is due, so the parser refuses it and the list
    // with A has to stay.
    Deliver("{\"not\": \"a list\"}");
    Frames(1);
    EXPECT_EQ(c.Ghosts.filtered_list.size(), 1u);
    EXPECT_TRUE(c.Ghosts.ProcessGhostsMove);
    EXPECT_EQ(c.Ghosts.currentTime, 1.0f) << "the frame guard set it; the feed step did not run";
}

TEST_F(GhostPass, AfterTheCountdownTheNextRequestLeavesOneFrameLater) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    c.Ghosts.NxtGhostMove = 0.5f;
    Deliver(GhostListToJson({North("A", 10)}));
    Frames(1);
    ASSERT_NE(Marker("A"), nullptr) << "one queued list placed in the frame it arrived";
    // Starts at 1 because the frame that took in the list has already counted down once.
    int frames = 1;
    // The limit of 100 frames ends the loop even if the countdown does not; the frame count below
    // then fails the test.
    while (c.Ghosts.ProcessGhostsMove && frames < 100) {
        EXPECT_TRUE(sent.empty());
        Frames(1);
        ++frames;
    }
    EXPECT_NEAR(frames, 30, 1) << "NxtGhostMove of 0.5 s at 60 frames a second";
    EXPECT_TRUE(sent.empty()) << "the request waits one frame";
    Frames(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], BuildGLocationRequest(Map().GetUserGPS(), "DB"));
    // The first number is the lower longitude bound. A longitude of 55.21 held as a float is
    // slightly less than 55.21, which is why the text reads 0.1999 and not 0.2.
    EXPECT_TRUE(sent[0].starts_with("GLocationE:0.1999")) << sent[0];
    EXPECT_TRUE(sent[0].ends_with(":DB"));
    EXPECT_EQ(c.Location.userGPS.Lat, Map().PlayerLat)
        << "the request refreshes the controller's position";
}

TEST_F(GhostPass, ARequestWithoutAFeedLinkIsLoggedAndRearmed) {
    log::Init({.Capture = true});
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    // An empty std::function: there is nothing to send the request with, so the attempt has to
    // fail.
    c.Ghosts.SendGLocationEncrypet = nullptr;
    c.Ghosts.NxtGhostMove = 1.0f;
    c.TestGetAzure221();
    Frames(1);
    EXPECT_TRUE(log::CapturedContains("Error in tableAzure:"));
    // The failure must not end the feed. With the countdown running again, another request follows
    // when it expires.
    EXPECT_TRUE(c.Ghosts.ProcessGhostsMove);
}

TEST_F(GhostPass, AFailedRequestBeforeTheLoginWaitsASecondNotAFrame) {
    Connection& c = Controller();
    c.Link.SessionToSvrInitiated = true;
    c.Ghosts.SendGLocationEncrypet = nullptr;
    // Starting the countdown from this 0 would let it expire at once, and the failing request
    // would be repeated frame after frame. One second is used in its place.
    c.Ghosts.NxtGhostMove = 0.0f; // no login answer yet
    c.TestGetAzure221();
    Frames(1);
    EXPECT_TRUE(c.Ghosts.ProcessGhostsMove);
    EXPECT_NEAR(c.Ghosts.currentTime, 1.0f - 1.0f / 60, 1e-5) << "a second, less this frame";
}

TEST_F(GhostPass, TrappedOrInBattleLooksUpTheLastList) {
    Connection& c = Controller();
    // The list is set directly and no pass runs, so the answers come from the records and not from
    // markers on the map.
    c.Ghosts.filtered_list = {North("T", 100, "T"), North("V", 50, "IVT"), North("I", 20, "IV")};
    // Starts at a value that no distance has, so the 100 below must have been written by the call.
    int d = -1;
    EXPECT_TRUE(c.IsGhostTrappedOrInBattle("T", d));
    EXPECT_EQ(d, 100);
    EXPECT_TRUE(c.IsGhostTrappedOrInBattle("V", d));
    // "IV" alone does not count, unlike "T" and "IVT", yet the distance is still filled in.
    EXPECT_FALSE(c.IsGhostTrappedOrInBattle("I", d));
    EXPECT_EQ(d, 20);
    EXPECT_FALSE(c.IsGhostTrappedOrInBattle("missing", d));
    // An unknown ID also gives 0, so a caller must not take the distance alone as a sign that the
    // ghost is near.
    EXPECT_EQ(d, 0);
}

TEST_F(GhostPass, AGhostWithoutAFinitePositionIsNeitherDrawnNorNear) {
    // The world writes a position that is not finite as "NaN" or "Infinity";
    // the distance to it is the farthest there is, out of every range.
    Connection& c = Controller();
    c.GetAzureTable({North("Known", 40), North("Other", 60)});
    ASSERT_NE(Marker("Known"), nullptr);
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // One ghost already has a marker and gets a bad latitude; the other is new and gets a bad
        // longitude. Between them they cover hiding, not creating, and both coordinates.
        JsonLocations known = North("Known", 40), fresh = North("Fresh", 40);
        known.Lt = bad;
        fresh.Ln = bad;
        c.GetAzureTable({known, fresh, North("Other", 60)});
        EXPECT_FALSE(Marker("Known")->ActiveSelf()) << bad;
        EXPECT_EQ(Marker("Fresh"), nullptr) << bad;
        EXPECT_EQ(Label("Other"), "60 m") << "the rest of the list is placed";
        c.Ghosts.filtered_list = {known};
        // Starts at 0, the nearest there is, so the check below fails if the call leaves it alone.
        int d = 0;
        EXPECT_FALSE(c.IsGhostTrappedOrInBattle("Known", d));
        // More than 20,000 km, about half way round the Earth. A conversion that ended in 0 or a
        // negative number would make the ghost look near.
        EXPECT_GT(d, 20'000'000) << bad;
        // Makes Known visible again, so each round of the loop starts from a shown marker and
        // tests the hiding afresh.
        c.GetAzureTable({North("Known", 40)});
        EXPECT_TRUE(Marker("Known")->ActiveSelf()) << "shown again once it has a place";
    }
}

TEST_F(GhostPass, DontCheckGhostsPausesPassesUntilTheNextImage) {
    Connection& c = Controller();
    c.DontCheckGhosts();
    // The list comes while passes are paused. At 10 m the ghost would otherwise get a marker.
    c.GetAzureTable({North("P", 10)});
    EXPECT_EQ(Marker("P"), nullptr);
    c.CheckGhosts();
    c.GetAzureTable({North("P", 10)});
    EXPECT_NE(Marker("P"), nullptr);
    // Re-placing follows the plane's slide.
    GameObject* p = Marker("P");
    const float before = p->WorldPosition().z;
    Plane().GetTransform().LocalPosition.z = -0.5f;
    // No new list is given: the known ghost is placed again relative to the plane, so its world
    // position shifts by the same -0.5 and does not return to where it was.
    c.CheckGhosts();
    EXPECT_NEAR(p->WorldPosition().z, before - 0.5f, 1e-3);
}

} // namespace
} // namespace skv::test
