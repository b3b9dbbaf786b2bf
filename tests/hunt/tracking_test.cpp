// Tracking a ghost in the headless game scene: the tap and its buttons, the
// profile panel, battle now, the server's plan rows, untracking, the refund
// and the compass.
#include "map/support/map_fixture.h"

#include "engine/base/log.h"
#include "engine/physics/physics.h"
#include "hunt/track_momo.h"
#include "ui/system_message_skel.h"

#include <cmath>

namespace skv::test {
namespace {

// Drives ghost tracking through the real scene objects and checks the result on screen, in the
// controller's state and in the outgoing messages. The usual path is to feed a ghost list, tap a
// ghost to open the panel, press the battle button, and then feed again or queue a server action
// and run frames. North places ghosts at a known distance from the player, which decides the
// buttons offered. The controller keeps its tracking state between steps, so the order of feeds,
// taps and frames within a test matters.
constexpr double kMetresPerDegreeLat = 6371000.0 * 0.017453292519943295;
const char* kPanel = "/Canvas/MomoTrackPanel";

class Tracking : public MapScene {
protected:
    // The player's GPS position and me are both taken from the map after the first image, so the
    // distances given to North are distances from the player. The location sender is replaced by
    // an empty function, so no position goes out.
    void SetUp() override {
        MapScene::SetUp();
        UntilFirstImage();
        Connection& c = Controller();
        c.Location.userGPS = UserGPSPosition(Map().userLat, Map().userLon);
        me = {Map().userLat, Map().userLon};
        c.Ghosts.SendGLocationEncrypet = [](const std::string&) {};
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "me";
        profile->Score = 100;
        c.Player.Gamer = profile;
        // The frame loop runs (a session is up); the map screen is in front.
        c.Link.SessionToSvrInitiated = true;
        if (GameObject* welcome = Current().FindOrNull("/Canvas/WelcomeScreen"))
            welcome->SetActive(false);
    }
    // Moves only the latitude, so the distance is a single division: 60 m is about 0.00054
    // degrees, at roughly 111195 m per degree. An omitted status or group stays an empty optional,
    // which differs from an empty text.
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
    GameObject* Find(const std::string& path) { return Current().FindOrNull(path); }
    bool Shown(const std::string& path) {
        GameObject* o = Find(path);
        return o && o->ActiveInHierarchy();
    }
    // Expects the object and its text component to exist; a wrong path is a null dereference, not
    // a failed check.
    std::string TextOf(const std::string& path) { return Find(path)->GetComponent<Text>()->Value; }
    Button& ButtonAt(const std::string& path) { return *Find(path)->GetComponent<Button>(); }
    TrackMomo& Panel() { return *Find(kPanel)->GetComponent<TrackMomo>(); }
    SkelvoraClicked& Tap() {
        return *Find("/Canvas/SkelvoraClickGO")->GetComponent<SkelvoraClicked>();
    }
    // Battle now needs a bottle like this one; without it the player gets the out-of-bottles
    // dialog and nothing is tracked.
    void GiveBottle() {
        Bottle b;
        b.BottleId = 3;
        b.BottleStatus = "Empty";
        Controller().Player.Gamer->Bottles.push_back(b);
    }
    void GiveBait(const char* status, const char* type = "Normal") {
        Bait b;
        b.BaitId = 9;
        b.BaitStatus = status;
        b.BaitType = type;
        Controller().Player.Gamer->Baits.push_back(b);
    }
    // The feed's latest list, as the tap reads it.
    void Feed(std::vector<JsonLocations> list) {
        Controller().Ghosts.filtered_list = list;
        // The tap reads filtered_list, while this call runs the map's pass over the same list.
        // Tests look up markers straight after it, without running a frame.
        Controller().GetAzureTable(list);
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> texts;
        for (const auto& r :
             Controller().Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot())
            texts.push_back(r.Message);
        return texts;
    }
    std::string DialogTitle() { return TextOf("/Canvas/SkelvoraBustedDBox/ContainerPanel/Title"); }
    std::string DialogMsg() { return TextOf("/Canvas/SkelvoraBustedDBox/ContainerPanel/Msg"); }
    bool DialogShown() { return Shown("/Canvas/SkelvoraBustedDBox/ContainerPanel"); }
    // Battle now on this ghost, as the panel's buttons do.
    void BattleNow(const std::string& id) {
        // The tap has to come first, as it fills the panel with the ghost that the battle button
        // then acts on. The button is offered only for a ghost held by a trap and near enough.
        Tap().Tapped(id);
        ButtonAt(std::string(kPanel) + "/btnBattle").Click();
    }

    glm::vec2 me{0.0f};
};

// Each row sets the gamer's bait, the ghost's distance and its status, then compares the buttons.
// A ghost held by a rival's trap offers battle up to the limit; beyond it the bait button returns
// but cannot be clicked. A working bait of the player's own blocks both actions, whatever the
// ghost's status.
TEST_F(Tracking, TheButtonsFollowTheWorkingBaitAndThe270MetreRule) {
    struct Case {
        const char* Name;
        const char* BaitStatus; // null: no bait
        double Metres;
        const char* St;
        // BaitClickable is compared only when BaitButton is true, so its value has no effect in
        // rows where the button is hidden.
        bool BaitButton, BaitClickable, BattleButton, Baited;
    } cases[] = {
        {"free ghost", nullptr, 50, nullptr, true, true, false, false},
        {"trapped by a rival at 270 m", nullptr, 270.4, "T", false, true, true, true},
        {"trapped by a rival at 271 m", nullptr, 271.4, "T", true, false, false, true},
        {"in a trap battle nearby", nullptr, 30, "IVT", false, true, true, true},
        {"in a plain battle: not held", nullptr, 30, "IV", true, true, false, false},
        {"own bait working, ghost in battle nearby", "Operational", 30, "IVT", true, false, false,
         false},
        {"own bait in a battle scene", "OperationalBattleScene", 30, nullptr, true, false, false,
         false},
        {"own bait spent", "Depleted", 50, nullptr, true, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // Without this a bait from an earlier row would still decide the buttons of the next one.
        Controller().Player.Gamer->Baits.clear();
        if (k.BaitStatus) GiveBait(k.BaitStatus);
        // The list is set directly, without a map pass, because Tapped needs only the record and
        // no marker. The two distances near the limit, 270.4 and 271.4, fall on either side of it.
        Controller().Ghosts.filtered_list = {
            North("Momo_1_40_N1_1_120", k.Metres,
                  k.St ? std::optional<std::string>(k.St) : std::nullopt, std::string("rival"))};
        // Each row starts with taps enabled, even if a failed check in the row before left them
        // off.
        Tap().DontCheck = false;
        Tap().Tapped("Momo_1_40_N1_1_120");
        EXPECT_TRUE(Shown(kPanel));
        EXPECT_TRUE(Tap().DontCheck) << "taps are off while the panel shows";
        const std::string bait = std::string(kPanel) + "/btnBaitNBattle";
        const std::string battle = std::string(kPanel) + "/btnBattle";
        EXPECT_EQ(Shown(bait), k.BaitButton);
        if (k.BaitButton) {
            EXPECT_EQ(ButtonAt(bait).Interactable, k.BaitClickable);
        }
        EXPECT_EQ(Shown(battle), k.BattleButton);
        EXPECT_EQ(Shown(std::string(kPanel) + "/Profile/txtBaited"), k.Baited);
        Panel().CloseGhostTrackPanel();
        EXPECT_FALSE(Tap().DontCheck) << "closing the panel lets ghosts be tapped again";
    }
}

// The id carries the profile, split at underscores. In Wisp_22_113_VD2_8_731 the name is Wisp, the
// weight 113, the difficulty VD2, the level 8 and the power 731. The level picks the reward, here
// 3000, and the difficulty picks the number of bars and their tint.
TEST_F(Tracking, TheProfileShowsNameRewardBarsPicturesAndDescription) {
    struct Case {
        const char* Id;
        const char* Name;
        int Reward;
        int Bars;
        Color Tint;
        const char* Difficulty;
    } cases[] = {
        {"Wisp_22_113_VD2_8_731", "Wisp", 3000, 8, {1, 0, 0, 1}, "VD2"},
        {"Momo_1_40_N1_1_120", "Momo", 500, 1, {86 / 255.f, 250 / 255.f, 0, 1}, "N1"},
        {"Ghoul_3_90_M2_4_400", "Ghoul", 1250, 4, {1, 233 / 255.f, 2 / 255.f, 1}, "M2"},
        {"Nix_4_50_D1_7_700", "Nix", 2000, 5, {1, 102 / 255.f, 0, 1}, "D1"},
        // A code outside the table: no bar, "NORMAL"; the tint stays the last one.
        {"Shade_5_60_X9_2_200", "Shade", 750, 0, {1, 102 / 255.f, 0, 1}, "NORMAL"},
        // A level outside the table keeps the previous reward.
        {"Yurei_6_70_N2_9_900", "Yurei", 750, 2, {86 / 255.f, 250 / 255.f, 0, 1}, "N2"},
    };
    // The rows share one panel and their order matters: Yurei's level 9 has no reward of its own,
    // so it shows the 750 that Shade's level 2 left behind.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Id);
        Panel().RefreshCharcterProfile(k.Id, false);
        EXPECT_EQ(TextOf(std::string(kPanel) + "/txtCharacterName"), k.Name);
        EXPECT_EQ(Panel().RewardCoins, k.Reward);
        EXPECT_EQ(TextOf(std::string(kPanel) + "/txtCoinsReward"), std::to_string(k.Reward));
        EXPECT_EQ(Panel().GhostDifficulty, k.Difficulty);
        EXPECT_EQ(TextOf(std::string(kPanel) + "/DifficultyTxt"), "Skelvoric power");
        // Counting the lit bars and checking the index of each one together prove that exactly the
        // first ones are lit. With four expected, bars 1, 2, 3 and 6 would give the right count
        // but fail on index 6.
        int lit = 0;
        for (int i = 1; i <= 8; ++i) {
            GameObject* bar = Find(std::string(kPanel) + "/DifficultyBars/Bar" + std::to_string(i));
            // Reads the bar's own flag, not its visibility, because this test refreshes the
            // profile without opening the panel through a tap.
            if (bar->ActiveSelf()) {
                ++lit;
                EXPECT_EQ(i <= k.Bars, true) << "only the first bars light";
            }
            const Color tint = bar->GetComponent<Image>()->Tint;
            // The tint is compared on all eight bars, lit or not, but skipped for a row that
            // expects no bars.
            if (k.Bars > 0) {
                EXPECT_NEAR(glm::distance(tint, k.Tint), 0.0f, 1e-4) << i;
            }
        }
        EXPECT_EQ(lit, k.Bars);
        const auto* pic =
            Find(std::string(kPanel) + "/Profile/CharacterPic")->GetComponent<Image>();
        const auto* full =
            Find(std::string(kPanel) + "/Profile/CharacterFullPic")->GetComponent<Image>();
        EXPECT_EQ(pic->Sprite, std::string("Profile/") + k.Name);
        EXPECT_EQ(full->Sprite, std::string("FullProfile/") + k.Name);
        EXPECT_FALSE(TextOf(std::string(kPanel) + "/txtProfileDescription").empty());
    }
    // The panel still holds the last row, Yurei_6_70_N2_9_900, so weight and power must come out
    // as the numbers 70 and 900.
    EXPECT_EQ(Panel().GhostWeight, 70);
    EXPECT_EQ(Panel().GhostPower, 900);
}

TEST_F(Tracking, BadIdsShowNoPictureOutsideTheAssetsAndCrashNothing) {
    // The name part of an id ends up in a picture path such as Profile/Momo, so names with path
    // parts or without a known profile must leave the sprite empty. The last id also has letters
    // where weight and power should be, which must not throw.
    for (const char* id :
         {"", "../../etc/passwd_1_2_N1_1_1", "/etc/x_1_2_N1_1_1", "Unknown_1_x_N1_1_y"}) {
        SCOPED_TRACE(id);
        Panel().RefreshCharcterProfile(id, true);
        const auto* pic =
            Find(std::string(kPanel) + "/Profile/CharacterPic")->GetComponent<Image>();
        EXPECT_TRUE(pic->Sprite.empty());
        EXPECT_EQ(TextOf(std::string(kPanel) + "/txtProfileDescription"), "");
        // Shown also needs the parents to be active, so a closed panel hides the label. The second
        // half accepts that case.
        EXPECT_TRUE(Shown(std::string(kPanel) + "/Profile/txtBaited") || !Shown(kPanel));
    }
}

TEST_F(Tracking, APointerTapOnAGhostOpensThePanelAndOnTheMapDoesNot) {
    Feed({North("Momo_1_40_N1_1_120", 60)});
    GameObject* marker = Controller().GetMarker("Momo_1_40_N1_1_120");
    ASSERT_NE(marker, nullptr);
    Frames(1);
    auto* camera = Find("/MainCamera")->GetComponent<Camera>();
    const glm::vec2 size = engine.GetServices().ScreenSize;
    // Projects the marker through the scene's camera, so the tap lands on the ghost whatever the
    // screen size or the map position.
    const glm::vec2 onGhost = WorldToScreenPoint(*camera, marker->WorldPosition(), size);
    EXPECT_EQ(Tap().GhostAt(onGhost), marker);
    // Beside the ghost: nothing.
    engine.GetInput().PointerDown(onGhost + glm::vec2(0, 200));
    engine.GetInput().PointerUp(onGhost + glm::vec2(0, 200));
    Frames(1);
    EXPECT_FALSE(Shown(kPanel));
    // The hit comes after the miss because it opens the panel and turns taps off; in the other
    // order, a miss that does nothing would prove nothing.
    engine.GetInput().PointerDown(onGhost);
    engine.GetInput().PointerUp(onGhost);
    Frames(1);
    EXPECT_TRUE(Shown(kPanel));
    EXPECT_EQ(TextOf(std::string(kPanel) + "/txtCharacterName"), "Momo");
    EXPECT_TRUE(Tap().DontCheck);
}

TEST_F(Tracking, BattleNowWithoutABottleShowsTheDialogAndSendsNothing) {
    // The ghost is trapped by a rival and within range, so the battle button is offered and the
    // missing bottle is the only thing in the way.
    Feed({North("Momo_1_40_N1_1_120", 60, "T", "rival")});
    BattleNow("Momo_1_40_N1_1_120");
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(DialogTitle(), "Warning!");
    EXPECT_EQ(DialogMsg(), "You are out of bottles");
    EXPECT_TRUE(Shown("/Canvas/SkelvoraBustedDBox/ContainerPanel/Buy"));
    EXPECT_FALSE(Controller().Battle.TrackGhost);
    EXPECT_TRUE(Sent().empty());
}

// Starting a battle copies the parts of the id into the tracking record, reserves the bottle,
// hides the other markers and sends one message. Level 8 gives the reward of 3000, and the power
// of 120 is stored twice, once as the value for the battle scene.
TEST_F(Tracking, BattleNowTracksHidesTheOthersAndTheServersPlanIsKept) {
    GiveBottle();
    Feed({North("Momo_1_40_N1_8_120", 60, "T", "rival"), North("Grell_2_50_N2_2_200", 40)});
    BattleNow("Momo_1_40_N1_8_120");
    Connection& c = Controller();
    EXPECT_FALSE(Shown(kPanel));
    EXPECT_TRUE(c.Battle.TrackGhost);
    EXPECT_TRUE(c.Battle.EnterBattle);
    const TrackedGhost& g = c.Tracking.GhostInTrack;
    EXPECT_EQ(g.GhostId, "Momo_1_40_N1_8_120");
    EXPECT_EQ(g.GhostWeight, 40);
    EXPECT_EQ(g.GhostLevel, "8");
    EXPECT_EQ(g.Difficulty, "N1");
    EXPECT_EQ(g.GhostPower, 120);
    EXPECT_EQ(g.GhostPowerDuringBattleScene, 120);
    EXPECT_EQ(g.RewardCoins, 3000);
    ASSERT_TRUE(c.Tracking.bottleForBattle);
    EXPECT_EQ(c.Tracking.bottleForBattle->BottleId, 3);
    for (const char* shown :
         {"/Compass", "/Compass/Arrow", "/Canvas/DarkCompass", "/Canvas/MomoPanelLoading"})
        EXPECT_TRUE(Shown(shown)) << shown;
    EXPECT_FALSE(c.GetMarker("Grell_2_50_N2_2_200")->ActiveSelf());
    EXPECT_TRUE(c.GetMarker("Momo_1_40_N1_8_120")->ActiveSelf());
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Only the two ends of the message are compared. The order id in the middle begins with the
    // gamer's name and then varies from run to run.
    EXPECT_TRUE(sent[0].starts_with("TrackGhost:me")) << sent[0];
    EXPECT_TRUE(sent[0].ends_with(":Momo_1_40_N1_8_120::me")) << sent[0];

    // The next pass keeps the other ghost hidden and turns the arrow.
    Feed({North("Momo_1_40_N1_8_120", 60, "T", "rival"), North("Grell_2_50_N2_2_200", 40)});
    EXPECT_FALSE(c.GetMarker("Grell_2_50_N2_2_200")->ActiveSelf());
    EXPECT_TRUE(c.Ghosts.FoundGhostIntrack);
    EXPECT_EQ(c.Tracking.GhostInTrack.GhostDistanceFromGamer, 60);

    ActionToTake plan = MakeAction(actions::LoadSkelvoraBundle);
    // The plan's name travels in Parameter1. The action only runs when frames drain the
    // main-thread queue, so the record is checked after them.
    plan.Parameter1 = "Hover";
    Connection::FunctionsQueueOnMainThread.Append(std::move(plan));
    Frames(2);
    EXPECT_EQ(c.Tracking.GhostInTrack.AnimationPlan, "Hover");
}

// The prefix of the ghost's name decides the message: an id starting with Good is released with
// UnTrackGoodGhost, another one with UnTrackGhost. Both rows must leave the same cleared state
// behind.
TEST_F(Tracking, UntrackingTellsTheServerRestoresTheMapAndClearsTheRecord) {
    struct Case {
        const char* Id;
        const char* Message;
    } cases[] = {{"Momo_1_40_N1_1_120", "UnTrackGhost:"},
                 {"GoodLumi_12_30_N1_1_50", "UnTrackGoodGhost:"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Id);
        Connection& c = Controller();
        c.Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot();
        GiveBottle();
        Feed({North(k.Id, 60, "T", "rival"), North("Grell_2_50_N2_2_200", 40)});
        BattleNow(k.Id);
        // Gives the record a plan, so the later check for an empty one shows that untracking
        // cleared it.
        c.Tracking.GhostInTrack.AnimationPlan = "Hover";
        ButtonAt("/Canvas/DarkCompass/btnUntrack").Click();
        const auto sent = Sent();
        ASSERT_FALSE(sent.empty());
        // Looks at the last message only, since the one that started tracking, and those of the
        // previous row, may come before it.
        EXPECT_TRUE(sent.back().starts_with(k.Message)) << sent.back();
        EXPECT_TRUE(sent.back().ends_with(std::string(":") + k.Id + "::me")) << sent.back();
        EXPECT_FALSE(c.Battle.TrackGhost);
        EXPECT_FALSE(c.Battle.EnterBattle);
        EXPECT_TRUE(c.Tracking.GhostInTrack.GhostId.empty());
        EXPECT_TRUE(c.Tracking.GhostInTrack.AnimationPlan.empty());
        EXPECT_EQ(c.Tracking.GhostInTrack.RewardCoins, 0);
        for (const char* hidden : {"/Compass", "/Canvas/DarkCompass", "/Canvas/MomoPanelLoading"})
            EXPECT_FALSE(Shown(hidden)) << hidden;
        EXPECT_FALSE(Tap().DontCheck);
        // Markers hidden by tracking return with the next pass over the list, so another feed is
        // needed before checking.
        Feed({North(k.Id, 60, "T", "rival"), North("Grell_2_50_N2_2_200", 40)});
        EXPECT_TRUE(c.GetMarker("Grell_2_50_N2_2_200")->ActiveSelf()) << "the map comes back";
        EXPECT_FALSE(DialogShown());
    }
}

// The refund adds 1200 coins, taking the score from 100 to 1300. It also ends tracking, so a
// repeated answer finds nothing tracked and pays nothing.
TEST_F(Tracking, NoAnimationPlanRefundsOnceAndOnlyWhenAGhostWasTracked) {
    log::Init({.Capture = true});
    Connection& c = Controller();
    // Nothing tracked: no dialog, no coins.
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(actions::NoAnimationPlan));
    Frames(2);
    // Proves that the action was handled; otherwise the missing dialog and unchanged score could
    // just mean it had not run yet.
    EXPECT_TRUE(log::CapturedContains("NoAnimationPlan"));
    EXPECT_FALSE(DialogShown());
    EXPECT_EQ(c.Player.Gamer->Score, 100);

    GiveBottle();
    Feed({North("Momo_1_40_N1_1_120", 60, "T", "rival")});
    BattleNow("Momo_1_40_N1_1_120");
    // Taken after battle now has sent its own message, so any growth from here on would come from
    // the refund.
    const size_t sentBefore = Sent().size();
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(actions::NoAnimationPlan));
    Frames(2);
    EXPECT_FALSE(c.Battle.TrackGhost);
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(DialogTitle(), "Reimbursement!");
    EXPECT_EQ(DialogMsg(), "Due to connection issues ,the battle scene didn't open up.The HQ is "
                           "refunding your bait!Happy hunting, hunter!");
    EXPECT_EQ(c.Player.Gamer->Score, 1300);
    EXPECT_EQ(Sent().size(), sentBefore) << "no message goes to the server";
    EXPECT_FALSE(Shown("/Compass"));
    // A repeated answer pays nothing more.
    Find("/Canvas/SkelvoraBustedDBox/ContainerPanel")->SetActive(false);
    Connection::FunctionsQueueOnMainThread.Append(MakeAction(actions::NoAnimationPlan));
    Frames(2);
    EXPECT_EQ(c.Player.Gamer->Score, 1300);
    EXPECT_FALSE(DialogShown());
}

TEST_F(Tracking, ACommittedBattleWhoseGhostLeftTheListIsOverWithTheDialog) {
    GiveBottle();
    Feed({North("Momo_1_40_N1_1_120", 60, "T", "rival"), North("Grell_2_50_N2_2_200", 40)});
    BattleNow("Momo_1_40_N1_1_120");
    // The new list is not empty; it lacks only the tracked ghost. That absence ends the battle
    // within the pass itself, with no frame needed.
    Feed({North("Grell_2_50_N2_2_200", 40)});
    EXPECT_FALSE(Controller().Battle.TrackGhost);
    EXPECT_EQ(DialogTitle(), "Combat Over!");
    EXPECT_EQ(DialogMsg(), "The battle you were trying to enter is over");
    EXPECT_TRUE(Sent().back().starts_with("UnTrackGhost:"));
}

TEST_F(Tracking, ABoosterEndingWithTheGhostOutOfRangeStopsTracking) {
    GiveBottle();
    Feed({North("Momo_1_40_N1_1_120", 60, "T", "rival")});
    BattleNow("Momo_1_40_N1_1_120");
    Connection& c = Controller();
    // The distance is written by hand, because another feed would measure the ghost at 60 m again.
    // It lies just past the radar range, and the flags are set before the one frame that acts on
    // them.
    c.Tracking.GhostInTrack.GhostDistanceFromGamer = c.Ghosts.RadarRange + 1.0;
    c.Ghosts.BoosterJustEnded = true;
    c.Ghosts.ProcessGhostsMove = true;
    c.Ghosts.currentTime = 5.0f;
    Frames(1);
    EXPECT_FALSE(c.Battle.TrackGhost);
    EXPECT_EQ(DialogTitle(), "Alert!");
    EXPECT_EQ(DialogMsg(), "Skelvora is out of range");
}

// Closeness is the absolute dot product of two unit quaternions: 1 means the same orientation, and
// the sign is dropped because q and -q are the same rotation. The start and the target are 120
// degrees apart, so it begins at cos 60, or 0.5, and has to pass 0.51.
TEST_F(Tracking, TheCompassTurnsTowardsTheHeadingWhileTracking) {
    GiveBottle();
    Feed({North("Momo_1_40_N1_1_120", 60, "T", "rival")});
    BattleNow("Momo_1_40_N1_1_120");
    Connection& c = Controller();
    GameObject* compass = Find("/Compass");
    compass->GetTransform().LocalRotation = EulerDegrees(90.0f, 0.0f, 0.0f);
    c.Ghosts.Heading = 120.0;
    const glm::quat target = EulerDegrees(90.0f, 0.0f, 120.0f);
    const float before = glm::abs(glm::dot(compass->GetTransform().LocalRotation, target));
    c.Ghosts.ProcessGhostsMove = false;
    Frames(30);
    const float after = glm::abs(glm::dot(compass->GetTransform().LocalRotation, target));
    EXPECT_GT(after, before + 0.01f) << "closer to the heading";
    // Tilted: it holds still.
    c.Battle.NotFlatMobile = true;
    const glm::quat held = compass->GetTransform().LocalRotation;
    Frames(10);
    // A value this near 1 means the rotation did not change over the ten frames.
    EXPECT_NEAR(glm::abs(glm::dot(compass->GetTransform().LocalRotation, held)), 1.0f, 1e-6);
}

// Starts from the id alone, without a feed, a tap or a bottle in the gamer's list. Q5 is not a
// known difficulty, so it becomes NORMAL, and level 9 has no reward, so the coins stay at 0. The
// bottle reserved beforehand, number 8, must survive the call.
TEST_F(Tracking, TrackingAGhostTheBaitCaughtUsesItsIdAndTheReservedBottle) {
    Connection& c = Controller();
    Bottle b;
    b.BottleId = 8;
    c.Tracking.bottleForBattle = b;
    c.Bait_Track_BattlScene("Banshee_7_77_Q5_9_333");
    EXPECT_TRUE(Tap().DontCheck);
    EXPECT_TRUE(c.Battle.TrackGhost);
    EXPECT_FALSE(c.Battle.EnterBattle);
    EXPECT_EQ(c.Tracking.GhostInTrack.Difficulty, "NORMAL");
    EXPECT_EQ(c.Tracking.GhostInTrack.RewardCoins, 0);
    EXPECT_EQ(c.Tracking.GhostInTrack.GhostWeight, 77);
    EXPECT_EQ(c.Tracking.bottleForBattle->BottleId, 8);
    EXPECT_FALSE(Shown("/Canvas/MomoPanelLoading"));
}

TEST_F(Tracking, TheGoodGhostVariantSendsItsOwnMessageWithABareOrderId) {
    Connection& c = Controller();
    // The values are passed separately and match the parts of the id: weight 30, level 1,
    // difficulty N1 and power 50. This path is called directly, with no bottle given and no panel
    // opened.
    c.DoTrackGoodGhost("GoodFaye_12_30_N1_1_50", 30, "1", "N1", 50);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with("TrackGoodGhost:")) << sent[0];
    EXPECT_FALSE(sent[0].starts_with("TrackGoodGhost:me")) << "the order id is rnd alone";
    EXPECT_TRUE(Shown("/Canvas/UntrackButton"));
    EXPECT_FALSE(Shown("/Canvas/DarkCompass")) << "the dark compass is not touched";
}

} // namespace
} // namespace skv::test
