// Boosters in the game scene with the loopback map service: the grid,
// starting one (zoom, radar range, compass), the countdown, the end through
// "BoosterEnd" with busy_action, the restore after a login and the catch-up.
#include "map/support/map_fixture.h"

#include "engine/base/log.h"
#include "hunt/booster_components.h"

namespace skv::test {
namespace {

const std::string kPanel = "/Canvas/MainScreen/BoosterPanel";

// Starts with the first map image laid and a signed-in player without boosters. Tests add boosters
// to the shared profile and then drive the controller or the drop button.
class Boosters : public MapScene {
protected:
    void SetUp() override {
        MapScene::SetUp();
        UntilFirstImage();
        profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "hunter";
        Controller().Player.Gamer = profile;
        Controller().Link.SessionToSvrInitiated = true; // the frame loop's gate
    }
    // The charge starts at full capacity, in seconds. The returned reference points into the
    // vector, so it is good only until the next Add, which may move the elements.
    Booster& Add(int id, int range, double capacity, const char* status = "Picked") {
        Booster b;
        b.BoosterId = id;
        b.BoosterName = "booster_hunter_" + std::to_string(id);
        b.Range = range;
        b.Duration = static_cast<int>(capacity);
        b.ChargerCapacity = b.BatteryCharger = capacity;
        b.BoosterStatus = status;
        profile->Boosters.push_back(b);
        return profile->Boosters.back();
    }
    // Counted back from the controller's own clock, so the ages agree with the time the expiry
    // check sees.
    DateTime SecondsAgo(double s) {
        DateTime now = FromSystemTime(Controller().Now());
        now.Ticks -= static_cast<std::int64_t>(s * DateTime::kTicksPerSecond);
        return now;
    }
    GameObject& Holder() { return *Current().FindOrNull("/MePlayer/BoosterHolder"); }
    DropBooster& Start() {
        return *Current().FindOrNull(kPanel + "/btnDropBooster")->GetComponent<DropBooster>();
    }
    std::string Countdown() {
        return Current()
            .FindOrNull("/Canvas/MainScreen/txtBoosterCountDown")
            ->GetComponent<Text>()
            ->Value;
    }
    float CompassScale() { return Current().FindOrNull("/Compass")->GetTransform().LocalScale.x; }
    std::shared_ptr<SkelvoraGamerProfile> profile;
};

TEST_F(Boosters, TheGridListsPickedBoostersByRangeAndSelectsTheFirst) {
    Add(1, 1000, 600);
    Add(2, 540, 900);
    // Already running, so it is left out of the grid, and its presence is what disables the drop
    // button.
    Add(3, 540, 600, "Operational");
    Current().FindOrNull("/Canvas/MainScreen")->SetActive(true);
    Current().FindOrNull(kPanel)->SetActive(true);
    Controller().LoadBoosterGrid();
    Frames(1);
    GameObject* content = Current().FindOrNull(kPanel + "/BoosterGrid/BoosterGridContent");
    std::vector<GameObject*> items;
    // Rows replaced by a reload may still be children until they are destroyed, so those waiting
    // for it are skipped.
    for (size_t i = 0; i < content->ChildCount(); ++i)
        if (!content->Child(i).IsPendingDestroy()) items.push_back(&content->Child(i));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->Name(), "booster_hunter_2");
    EXPECT_EQ(items[0]->Child(0).GetComponent<Text>()->Value, "540m Range");
    // 900 seconds of capacity, shown in minutes.
    EXPECT_EQ(items[0]->Child(1).GetComponent<Text>()->Value, "15 min");
    EXPECT_EQ(items[0]->Child(0).GetComponent<Text>()->TextColor, colors::Green);
    EXPECT_EQ(items[1]->Child(0).GetComponent<Text>()->Value, "1000m Range");
    EXPECT_EQ(Start().SelectedBoosterNameFromGrid, "booster_hunter_2");
    EXPECT_TRUE(items[0]->FindChildOrNull("SelectionBooster")->ActiveSelf());
    EXPECT_FALSE(
        Current().FindOrNull(kPanel + "/btnDropBooster")->GetComponent<Button>()->Interactable)
        << "one booster is running";
}

TEST_F(Boosters, AStartedBoosterWidensTheMapCountsDownAndEndsWithTheQueueFree) {
    Add(5, 540, 600);
    Controller().LoadBoosterGrid();
    Start().SelectedBoosterNameFromGrid = "booster_hunter_5";
    // Remembered because the new zoom arrives with a later map image; a higher count is the sign
    // that the reload is done.
    const int images = Map().ImagesLaid;
    Start().SetBooster();
    EXPECT_EQ(profile->Boosters[0].BoosterStatus, "Operational");
    ASSERT_NE(Controller().GetBoosterMarker("booster_hunter_5"), nullptr);
    Start().SetBooster(); // a second tap starts nothing more
    ASSERT_TRUE(FramesUntil([&] { return Map().ImagesLaid > images; }));
    // The range picks the zoom: 540 m gives 15, 1000 m gives 14 in the login test, and without a
    // booster the map returns to 16.
    EXPECT_EQ(Map().zoom, 15);
    EXPECT_EQ(Controller().Ghosts.RadarRange, 540);
    EXPECT_FLOAT_EQ(CompassScale(), 1.0f);
    EXPECT_FALSE(Controller().Ghosts.DontCreateGhosts) << "ghost passes run again";

    Frames(61); // one second: the first tick
    // 599 of 600 is 99.83 percent, and the fraction is cut, not rounded.
    EXPECT_EQ(Countdown(), "99%");
    EXPECT_DOUBLE_EQ(profile->Boosters[0].BatteryCharger, 599.0);

    // Run it down to its end.
    auto* battery =
        Controller().GetBoosterMarker("booster_hunter_5")->GetComponent<BoosterBatteryCheck>();
    // One second of charge left, so the next tick ends the booster without running ten minutes of
    // frames.
    battery->booster_charge = 1.0;
    const int before = Map().ImagesLaid;
    Frames(61);
    EXPECT_TRUE(profile->Boosters.empty()) << "deleted when it ran out";
    ASSERT_TRUE(FramesUntil([&] { return Map().ImagesLaid > before; }));
    Frames(2);
    EXPECT_EQ(Map().zoom, 16);
    EXPECT_NE(Controller().Ghosts.RadarRange, 540);
    // The end holds the queue until the map has reloaded. If the flag stayed set, the coin
    // animation below would never leave its queue.
    EXPECT_FALSE(Controller().Queues.busy_action) << "the map's reload frees the queue";
    EXPECT_EQ(Controller().GetBoosterMarker("booster_hunter_5"), nullptr);
    EXPECT_FLOAT_EQ(CompassScale(), 0.51f);
    // The queue moves on: a coin animation now plays.
    Controller().PlayAnimationForPromotion();
    Frames(1);
    EXPECT_TRUE(Controller().Queues.Boo_Coin_ActionQ.empty());
}

TEST_F(Boosters, CountdownTextIsCutWithoutASpace) {
    EXPECT_EQ(BoosterBatteryCheck::CountdownText(599, 600), "99%");
    EXPECT_EQ(BoosterBatteryCheck::CountdownText(600, 600), "100%");
    EXPECT_EQ(BoosterBatteryCheck::CountdownText(3, 600), "0%");
    // A capacity of zero gives 0% instead of a division by zero.
    EXPECT_EQ(BoosterBatteryCheck::CountdownText(5, 0), "0%");
}

TEST_F(Boosters, ALoginRestoresOneWithSixSecondsLeftAndExpiresOneWithFour) {
    // 600 - 594 leaves 6 s, enough to be restored; the second booster, with 600 - 596 = 4 s, is
    // removed instead. The limit lies between the two.
    Add(1, 1000, 600, "Operational").BoosterSetDate = SecondsAgo(594);
    EXPECT_TRUE(Controller().CheckBoosterExpriy(true));
    EXPECT_NE(Controller().GetBoosterMarker("booster_hunter_1"), nullptr);
    EXPECT_NEAR(profile->Boosters[0].BatteryCharger, 6.0, 0.01);
    // Both are awaited together, since they change with the map's reload and not in the call.
    ASSERT_TRUE(
        FramesUntil([&] { return Map().zoom == 14 && Controller().Ghosts.RadarRange == 1000; }));

    profile->Boosters.clear();
    Add(2, 540, 600, "Operational").BoosterSetDate = SecondsAgo(596);
    EXPECT_FALSE(Controller().CheckBoosterExpriy(true));
    EXPECT_TRUE(profile->Boosters.empty());
}

// Both boosters are past their 600 s, but one call removes a single entry. The other stays with
// its charge held at 0 instead of falling to -200.
TEST_F(Boosters, OnlyTheFirstExpiredGoesAtALogin) {
    Add(1, 540, 600, "Operational").BoosterSetDate = SecondsAgo(700);
    Add(2, 1000, 600, "Operational").BoosterSetDate = SecondsAgo(800);
    EXPECT_FALSE(Controller().CheckBoosterExpriy(false));
    ASSERT_EQ(profile->Boosters.size(), 1u);
    EXPECT_EQ(profile->Boosters[0].BoosterId, 2);
    EXPECT_EQ(profile->Boosters[0].BatteryCharger, 0.0);
}

TEST_F(Boosters, TheTimeAwayComesOffAtTheNextTick) {
    Add(5, 540, 600);
    Start().SelectedBoosterNameFromGrid = "booster_hunter_5";
    Start().SetBooster();
    Frames(2);
    // Only noted here; the 40 s are taken off together with the next tick's own second, hence 600
    // - 1 - 40 = 559.
    Controller().CatchUpBoosterCharges(40);
    Frames(61);
    EXPECT_DOUBLE_EQ(profile->Boosters[0].BatteryCharger, 600 - 1 - 40);
}

} // namespace
} // namespace skv::test
