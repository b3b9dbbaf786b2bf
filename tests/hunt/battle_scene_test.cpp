// The battle in the headless game scene with a real model package: opening it
// first or second, the gyroscope finding the ghost, the start on the server's
// time line, shots, the end of the animation against the server's decision,
// the results and their rewards, bottles and the promotion.
#include "map/support/map_fixture.h"

#include "engine/anim/animator.h"
#include "engine/physics/physics.h"
#include "engine/support/ghost_glb.h"
#include "hunt/battle_components.h"
#include "hunt/bottle_grid.h"
#include "hunt/bundle_loader.h"
#include "ui/system_message_skel.h"

#include <glm/gtc/quaternion.hpp>

namespace skv::test {
namespace {

// The text before the first underscore is the name a player sees: the bottle grid test shows "Boo"
// for an id of this shape.
const std::string kGhost = "the housekeeper_0_120_N1_1_10";
// The ghost's name with its space turned into an underscore, then the plan in lower case. The
// package has to hold an animation state for kPlan, or the build in SetUp fails.
const std::string kPackage = "the_housekeeper_bgr_mirror";
const std::string kPlan = "BGR_Mirror";
// One hit takes a tenth off the life bar, so the expected bar lengths below are simply the power
// left divided by ten.
constexpr int kPower = 10;

// Leaves each test just short of a battle: session up, ghost tracked, bottle reserved and model
// built, but the scene not yet opened. Tests then open it through GamerHasVisual and start it
// through an action, in that order.
class Battle : public MapScene {
protected:
    void SetUp() override {
        // Installed before the base set-up, so that whatever reads the sensors while the scene is
        // being built already gets the scripted gyroscope.
        sensorSet.Gyro = &gyro;
        MapScene::SetUp();
        Connection& c = Controller();
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "me";
        // The totals checked later start from these 100 coins: a win adds the 500 of RewardCoins,
        // which makes 600, and the promotion adds 4000 more, which makes 4600.
        profile->Score = 100;
        profile->LevelX = "Level3";
        // With the ghost's weight of 250 this gives 1150, which passes the threshold of 1000 and
        // leaves 150 for the next level.
        profile->CollectedWeights = 900;
        profile->LevelWeightsThreashold = 1000;
        // The same bottle goes into the profile and is reserved for the battle, so a win can be
        // read from Bottles[0], which must change from "Empty" to "HasGhost".
        Bottle empty;
        empty.BottleId = 7;
        empty.BottleName = "Bottle7";
        empty.BottleStatus = "Empty";
        profile->Bottles.push_back(empty);
        c.Player.Gamer = profile;
        c.Link.SessionToSvrInitiated = true;
        // The server's clock, as the session sees it: the game's here.
        c.Link.NetworkNow = [&c] { return FromSystemTime(c.Now()); };
        if (GameObject* welcome = Current().FindOrNull("/Canvas/WelcomeScreen"))
            welcome->SetActive(false);
        Frames(2);
        // Tracking the ghost with the plan chosen and the bottle reserved.
        TrackedGhost& g = c.Tracking.GhostInTrack;
        g.GhostId = kGhost;
        g.GhostWeight = 250;
        g.GhostLevel = "1";
        g.Difficulty = "N1";
        g.GhostPower = kPower;
        // The power left in this battle, which SendGhostShoot lowers by one a shot. GhostPower
        // holds the starting value, so the two have to begin equal for a full bar.
        g.GhostPowerDuringBattleScene = kPower;
        g.RewardCoins = 500;
        g.AnimationPlan = kPlan;
        c.Tracking.bottleForBattle = empty;
        c.Battle.TrackGhost = true;
        const std::vector<uint8_t> glb = testing::MakeGhostGlb();
        // Comes after AnimationPlan is set, because the build looks for that plan's state in the
        // package. A failed assertion here makes GoogleTest skip the test body.
        ASSERT_FALSE(BuildBattleModel(c, kPackage, glb).IsError());
        ASSERT_TRUE(c.Battle.BundleReady);
    }
    GameObject* At(const std::string& path) { return Current().FindOrNull(path); }
    // An object counts as shown only if its parents are active too, and a path that finds nothing
    // counts as hidden. A negative check therefore needs its path spelled with care.
    bool Shown(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy();
    }
    // Counts the messages in the outgoing list by their beginning. The colon in the prefixes used
    // below keeps a longer message name from matching.
    int SentNamed(const std::string& prefix) {
        int n = 0;
        for (const auto& r :
             Controller().Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot())
            if (r.Message.starts_with(prefix)) ++n;
        return n;
    }
    // Calls the registered handler directly instead of going through a queue, so the effects can
    // be checked without running a frame. The second text lands in the fourth argument of
    // MakeAction, and f carries the power in actions that report one.
    void Run(ActionName name, std::optional<std::string> p = {}, std::optional<std::string> p2 = {},
             float f = 0.0f) {
        ActionToTake a = MakeAction(name, std::move(p), std::nullopt, std::move(p2));
        a.Float_Parm = f;
        const ActionHandler* handler = Controller().Actions.Find(a.ActionName.value_or(""));
        // Ends only this helper when the action is unknown; the test is marked as failed but
        // carries on.
        ASSERT_NE(handler, nullptr);
        (*handler)(Controller(), a);
    }
    // Null as long as there is no battle camera, so a test has to open the scene first.
    Gyro* CameraGyro() {
        GameObject* cam = Controller().Battle.ARCamera;
        return cam ? cam->GetComponent<Gyro>() : nullptr;
    }
    // The bar's length is its local x scale: 1 is full, and 7 of 10 power left gives 0.7.
    float RedBar() { return At("/Canvas/BattleScene/LifeBar/RedBar")->GetTransform().LocalScale.x; }
    std::string DialogTitle() {
        return At("/Canvas/SkelvoraBustedDBox/ContainerPanel/Title")->GetComponent<Text>()->Value;
    }
    bool DialogShown() { return Shown("/Canvas/SkelvoraBustedDBox/ContainerPanel"); }
    // The first player: opened, the phone held level until the ghost shows.
    void OpenAsFirstAndFind() {
        // Set before the opening, so the camera is level from the first battle frame on.
        gyro.SetDegrees(0.0f, 0.0f, 0.0f);
        Controller().GamerHasVisual("");
        // Twenty frames are a third of a second at 60 frames a second, enough for the ghost to be
        // found with a level camera.
        Frames(20);
        ASSERT_TRUE(Controller().Tracking.SkelvoraBattleScene->ActiveSelf());
    }
    // The server's start, `secondsAgo` before now on its clock.
    void StartAsFighter(double secondsAgo) {
        Connection& c = Controller();
        // Cut to whole milliseconds. A negative argument puts the start in the future: -1.0 gives
        // now plus 1000 ms, which leads to the countdown.
        c.Battle.time_first_scene =
            c.Now() - std::chrono::milliseconds(static_cast<int64_t>(secondsAgo * 1000));
        Run(actions::StartBattleSceneAsSecond, std::string("First"), {}, kPower);
    }
    Animator& Anim() { return *Controller().Tracking.SkelvoraAnimator; }
    // Length of the plan's state in the loaded model, in seconds, or 0 if the model has no such
    // state. It differs in source from the level table's length, which decides how late a fighter
    // may join.
    float Length() {
        for (const AnimState& s : Anim().States)
            if (s.Name == kPlan) return s.Length;
        return 0.0f;
    }

    sensors::ScriptedGyroscope gyro;
};

TEST_F(Battle, AFirstPlayerFindsTheGhostOnlyWithTheCameraLevelAndReportsAFrameLater) {
    Connection& c = Controller();
    gyro.SetDegrees(-20.0f, 0.0f, 0.0f); // 20 degrees down
    c.GamerHasVisual("");
    EXPECT_TRUE(Shown("/Canvas/BattleScene"));
    EXPECT_FALSE(Shown("/Canvas/MainScreen"));
    ASSERT_NE(CameraGyro(), nullptr);
    // Three times as many frames as a level camera needs in OpenAsFirstAndFind, so a ghost still
    // hidden is down to the angle and not to a short wait.
    Frames(60);
    EXPECT_FALSE(c.Tracking.SkelvoraBattleScene->ActiveSelf()) << "not found looking down";
    EXPECT_EQ(SentNamed("GamerHasVisual:"), 0);

    gyro.SetDegrees(0.0f, 0.0f, 0.0f);
    int shownAt = -1, reportedAt = -1;
    // Steps one frame at a time, since the test is about the exact distance between showing and
    // reporting. It stops at the first report or after 60 frames.
    for (int frame = 0; frame < 60 && reportedAt < 0; ++frame) {
        Frames(1);
        if (shownAt < 0 && c.Tracking.SkelvoraBattleScene->ActiveSelf()) shownAt = frame;
        if (SentNamed("GamerHasVisual:") > 0) reportedAt = frame;
    }
    // Needed before the next check: if the ghost never showed but a report went out in frame 0, -1
    // + 1 would equal 0 and the comparison would pass.
    ASSERT_GE(shownAt, 0);
    EXPECT_EQ(reportedAt, shownAt + 1) << "reported in the frame after the ghost shows";
    // Half a second more shows that the report is not repeated while the ghost stays in view.
    Frames(30);
    EXPECT_EQ(SentNamed("GamerHasVisual:"), 1);
}

TEST_F(Battle, ASecondPlayerReportsAtOnceAndOnceMore) {
    Controller().GamerHasVisual("IVT");
    // No frame has run yet, so this report comes from the call itself, while the second one needs
    // the frames below.
    EXPECT_EQ(SentNamed("GamerHasVisual:"), 1) << "at the opening";
    Frames(10);
    EXPECT_EQ(SentNamed("GamerHasVisual:"), 2) << "and once the camera replaced the ghost";
    EXPECT_EQ(Controller().Battle.BattlerTyp, BattlerType::NoFirst);
}

TEST_F(Battle, ALateFighterJoinsTheAnimationAheadOfTheTimeGone) {
    OpenAsFirstAndFind();
    StartAsFighter(0.3 * Length());
    EXPECT_TRUE(Controller().Battle.BattleSceneRunning);
    // The plan length by the level table (30.597 s for level 1), not the package's.
    const double expected = 0.3 * Length() / 30.597013 + 2.0 * 0.3 * Length() / 1000.0;
    // Read before any frame runs, so this is the point of entry. The second term of the sum is the
    // lead, two thousandths of the plan for each second gone: 3 s would give 0.098 + 0.006 =
    // 0.104.
    EXPECT_NEAR(Anim().NormalizedTime(), expected, 0.002);
    EXPECT_EQ(Anim().CurrentState(), kPlan);
    EXPECT_TRUE(Shown("/Canvas/BattleScene/AttackRight"));
    EXPECT_TRUE(Shown("/Canvas/BattleScene/LifeBar"));
}

TEST_F(Battle, TooLateAfter85PercentOfThePlan) {
    OpenAsFirstAndFind();
    // 85 percent of the level's 30.597 s is about 26.01 s, so 26.1 s falls just past the limit.
    StartAsFighter(26.1);
    EXPECT_FALSE(Controller().Battle.BattleSceneRunning);
    EXPECT_FALSE(Shown("/Canvas/BattleScene"));
    EXPECT_TRUE(Shown("/Canvas/MainScreen"));
    EXPECT_EQ(DialogTitle(), "Combat Over!");
    // The tracked ghost is dropped as well, so no battle with it can be opened from the old state.
    EXPECT_TRUE(Controller().Tracking.GhostInTrack.GhostId.empty());
}

TEST_F(Battle, TheCountdownStartsThePlanOnTheServersMoment) {
    OpenAsFirstAndFind();
    StartAsFighter(-1.0); // a second ahead
    // StartBattleScene marks a start that is waiting for its moment; BattleSceneRunning follows
    // only when the plan really plays.
    EXPECT_TRUE(Controller().Battle.StartBattleScene);
    EXPECT_FALSE(Controller().Battle.BattleSceneRunning);
    // Forty frames are 0.67 s, still short of the start one second ahead. The next thirty bring it
    // to 1.17 s, safely past it.
    Frames(40);
    EXPECT_FALSE(Controller().Battle.BattleSceneRunning);
    Frames(30);
    EXPECT_TRUE(Controller().Battle.BattleSceneRunning);
    EXPECT_EQ(Anim().CurrentState(), kPlan);
}

TEST_F(Battle, ABulletThatHitsTheGhostSendsOneHitAndLowersTheBar) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    Connection& c = Controller();
    // Aim the gun's target at the ghost's bone.
    GameObject* target = c.Battle.ARCamera->FindChildOrNull("Target");
    // The collider's centre is given in the bone's own axes, so it is turned by the bone's world
    // rotation before being added to its position.
    const glm::vec3 to = c.Tracking.Root_M->WorldPosition() +
                         c.Tracking.Root_M->WorldRotation() * kGhostColliderCenter;
    const glm::quat look =
        glm::quatLookAt(glm::normalize(to - target->WorldPosition()), glm::vec3(0.0f, 1.0f, 0.0f));
    // LocalRotation is relative to the camera, so the camera's world rotation is taken off the
    // wanted world rotation. Without this the aim would be off by however the camera is turned.
    target->GetTransform().LocalRotation = glm::inverse(c.Battle.ARCamera->WorldRotation()) * look;
    At("/Canvas/BattleScene/AttackRight")->GetComponent<Button>()->Click();
    // A click only fires the bullet; the hit happens during these frames, when it reaches the
    // collider.
    Frames(60);
    EXPECT_EQ(SentNamed("GhostHit:"), 1);
    EXPECT_EQ(c.Tracking.GhostInTrack.GhostPowerDuringBattleScene, kPower - 1);
    EXPECT_NEAR(RedBar(), 0.9f, 1e-4f);
    EXPECT_FALSE(At("/LaserBeam")->Child(0).ActiveSelf()) << "the bullet is spent";

    // A shot once the power is used up sends nothing and leaves the bar.
    c.Tracking.GhostInTrack.GhostPowerDuringBattleScene = 0;
    // With no power left the call returns without a message, so the count of one from the real hit
    // must stand.
    c.SendGhostShoot();
    EXPECT_EQ(SentNamed("GhostHit:"), 1);
    EXPECT_NEAR(RedBar(), 0.9f, 1e-4f);
}

TEST_F(Battle, AShotStraightAheadFromALevelCameraHitsTheFirstHuntersGhost) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    // Nothing is aimed here, unlike in the test above: the hit depends on where the ghost is
    // placed for a level camera. The left button is used so that both guns are covered.
    At("/Canvas/BattleScene/AttackLeft")->GetComponent<Button>()->Click();
    Frames(30);
    EXPECT_EQ(SentNamed("GhostHit:"), 1);
}

TEST_F(Battle, HitsByOthersShowTheEffectAndSetTheBar) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    auto* hits = Controller().Tracking.Root_M->GetComponent<HitByFeelowAttackers>();
    // Called without a bullet, each shot takes one off the power: 10 - 3 leaves 7, a bar of 0.7.
    for (int i = 0; i < 3; ++i) Controller().SendGhostShoot();
    EXPECT_NEAR(RedBar(), 0.7f, 1e-4f);
    // The number is the power left, not the damage: 4 of 10 sets the bar to 0.4, where taking 4
    // off 7 would have given 0.3.
    Run(actions::GhostHitAttackers, {}, {}, 4.0f);
    EXPECT_NEAR(RedBar(), 0.4f, 1e-4f);
    // This action is given no power here and takes one hit off the present bar, from 0.4 to 0.3.
    Run(actions::GhostHitForViewers);
    EXPECT_NEAR(RedBar(), 0.3f, 1e-4f);
    // Only the two reported hits count; the player's own three shots showed no effect through this
    // component.
    EXPECT_EQ(hits->EffectsShown, 2);
    // The image's fill is copied from the bar's scale during a frame, so it lags behind RedBar
    // until one has run.
    Frames(1);
    EXPECT_NEAR(At("/Canvas/BattleScene/LifeBar/RedBar")->GetComponent<Image>()->FillAmount, 0.3f,
                1e-4f)
        << "the window draws the bar's length as its fill";
    EXPECT_EQ(Controller().Tracking.Root_M->ChildCount(), 2u) << "two hit effects on the bone";
    Frames(60);
    EXPECT_EQ(Controller().Tracking.Root_M->ChildCount(), 0u) << "gone after their duration";
}

TEST_F(Battle, ACaptureDuringTheAnimationLeavesAtOnceAndPaysOnce) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    Connection& c = Controller();
    // The first text names the ghost and the second the player who caught it. It matches GamerName
    // here, which makes the capture a win.
    Run(actions::GhostCaptured, kGhost, std::string("me"));
    EXPECT_FALSE(Shown("/Canvas/BattleScene"));
    EXPECT_TRUE(Shown("/Canvas/MainScreen"));
    EXPECT_FALSE(c.Battle.BattleSceneRunning);
    EXPECT_EQ(c.Battle.BattlesRecorded, 1);
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(DialogTitle(), "Well done!");
    EXPECT_EQ(c.Player.Gamer->Bottles[0].BottleStatus, "HasGhost");
    EXPECT_EQ(c.Player.Gamer->Bottles[0].GhostName, kGhost);
    // A later end of the animation and a second capture report change nothing.
    Frames(static_cast<int>(30.6 * 60));
    // The 1836 frames just run outlast the level's 30.597 s. The end is also reported by hand, so
    // the check does not depend on the animator still playing in a closed scene.
    c.EndOfBattleScene();
    Run(actions::GhostCaptured, kGhost, std::string("me"));
    EXPECT_EQ(c.Battle.BattlesRecorded, 1);
    EXPECT_EQ(DialogTitle(), "Well done!");

    // Collecting pays the coins and the weight: 900 of 1000 and 250 make Level4.
    c.BattleSceneFinsihedWithWinning_2();
    // The coins are paid on collecting, not at the capture: 100 + 500.
    EXPECT_EQ(c.Player.Gamer->Score, 600);
    EXPECT_EQ(c.Player.Gamer->LevelX, "Level4");
    EXPECT_EQ(c.Player.Gamer->CollectedWeights, 150);
    EXPECT_TRUE(Shown("/Canvas/PromotionMessage"));
    auto* upgrade =
        At("/Canvas/PromotionMessage/PromotionButton")->GetComponent<NextLevelUpgrade>();
    EXPECT_EQ(upgrade->Score, 4000);
    // The click pays the 4000 and closes the message; the direct UpdateScore call afterwards must
    // find the sum already paid.
    At("/Canvas/PromotionMessage/PromotionButton")->GetComponent<Button>()->Click();
    EXPECT_EQ(c.Player.Gamer->Score, 4600);
    EXPECT_FALSE(Shown("/Canvas/PromotionMessage"));
    upgrade->UpdateScore();
    EXPECT_EQ(c.Player.Gamer->Score, 4600) << "paid once";
    c.BattleSceneFinsihedWithWinning_2();
    EXPECT_EQ(c.Player.Gamer->Score, 4600) << "the reward once";
}

TEST_F(Battle, TheEndWithPowerLeftIsALossAtOnce) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    // The plan's length in frames at 60 a second, plus ten for rounding and for the frame that
    // notices the end.
    Frames(static_cast<int>(Length() * 60) + 10);
    Connection& c = Controller();
    EXPECT_FALSE(Shown("/Canvas/BattleScene"));
    EXPECT_FALSE(c.Battle.WaitingServerToSayIWon);
    EXPECT_EQ(DialogTitle(), "MISSED!");
    EXPECT_EQ(c.Battle.BattlesRecorded, 1);
    EXPECT_EQ(c.Player.Gamer->Bottles[0].BottleStatus, "Empty");
}

TEST_F(Battle, TheEndWithPowerUsedUpWaitsThreeSecondsForTheServer) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    Connection& c = Controller();
    // Ten shots bring the power to 0. Only then is the outcome left to the server at the end; with
    // power left, the client decides on a loss by itself.
    for (int i = 0; i < kPower; ++i) c.SendGhostShoot();
    Frames(static_cast<int>(Length() * 60) + 10);
    EXPECT_TRUE(c.Battle.WaitingServerToSayIWon);
    EXPECT_TRUE(Shown("/Canvas/WaitingWinningPanel"));
    EXPECT_EQ(c.Battle.BattlesRecorded, 0);
    // At most 160 frames, or 2.67 s, have passed since the plan's end, counting the ten spare
    // frames above.
    Frames(150);
    EXPECT_TRUE(c.Battle.WaitingServerToSayIWon) << "2.5 s: still waiting";
    // Now at least 190 frames, or 3.17 s, have passed since the wait was seen to be on, so its
    // three seconds are over.
    Frames(40);
    EXPECT_FALSE(c.Battle.WaitingServerToSayIWon);
    EXPECT_FALSE(Shown("/Canvas/WaitingWinningPanel"));
    EXPECT_EQ(DialogTitle(), "MISSED!");
    EXPECT_EQ(c.Battle.BattlesRecorded, 1);
}

TEST_F(Battle, TheServersCaptureWithinTheWaitIsAWin) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    Connection& c = Controller();
    for (int i = 0; i < kPower; ++i) c.SendGhostShoot();
    Frames(static_cast<int>(Length() * 60) + 10);
    ASSERT_TRUE(c.Battle.WaitingServerToSayIWon);
    Run(actions::GhostCaptured, kGhost, std::string("me"));
    EXPECT_FALSE(c.Battle.WaitingServerToSayIWon);
    EXPECT_FALSE(Shown("/Canvas/WaitingWinningPanel"));
    EXPECT_EQ(DialogTitle(), "Well done!");
    // Four seconds, longer than the three-second wait, so a timeout still running after the win
    // would show itself here.
    Frames(240);
    EXPECT_EQ(DialogTitle(), "Well done!") << "no loss after the win";
    EXPECT_EQ(c.Battle.BattlesRecorded, 1);
}

TEST_F(Battle, LosingTheSessionMidBattleRefundsTheBaitAndLeavesTheScene) {
    OpenAsFirstAndFind();
    StartAsFighter(0.0);
    Connection& c = Controller();
    ActionToTake closed = MakeAction(actions::ServerClosedSession, std::string("The server left"),
                                     std::string("Closed"));
    c.OnServerClosedSession(closed);
    EXPECT_FALSE(Shown("/Canvas/BattleScene"));
    EXPECT_FALSE(c.Battle.BattleSceneRunning);
    EXPECT_EQ(DialogTitle(), "Reimbursement!");
    // The refund adds 1200 to the 100 coins from SetUp.
    EXPECT_EQ(c.Player.Gamer->Score, 1300);
    // Runs past the length of the wait for the server, so a late verdict would replace the title
    // or raise the count of battles.
    Frames(240);
    EXPECT_EQ(DialogTitle(), "Reimbursement!") << "no loss shown over it";
    EXPECT_EQ(c.Battle.BattlesRecorded, 0) << "nothing recorded for an undecided battle";
}

TEST_F(Battle, AnOpeningThatKeepsFailingIsTriedFourTimesThenLeft) {
    Connection& c = Controller();
    GameObject* model = c.Tracking.SkelvoraBattleScene;
    c.Tracking.SkelvoraBattleScene = nullptr; // the model went missing
    c.GamerHasVisual("");
    // No frame has run since the call, so all four attempts happen inside GamerHasVisual. The
    // camera's holder must be gone afterwards too.
    EXPECT_EQ(c.Battle.NoErrorLoadingArCamera, 4) << "four attempts";
    EXPECT_FALSE(Shown("/Canvas/BattleScene"));
    EXPECT_TRUE(Shown("/Canvas/MainScreen"));
    EXPECT_EQ(c.Battle._AR_Holder, nullptr);
    (void)model;
}

TEST_F(Battle, AWatcherWhoSeesAnotherCaptureGetsNoDialog) {
    Controller().GamerHasVisual("IV");
    // Set by hand because StartAsFighter sends the fighter's action, and this player only watches.
    Controller().Battle.time_first_scene = Controller().Now();
    Run(actions::StartBattleSceneAsViewer, {}, {}, kPower);
    EXPECT_TRUE(Shown("/Canvas/BattleScene/txtViewMode"));
    EXPECT_FALSE(Shown("/Canvas/BattleScene/AttackRight"));
    // The name differs from GamerName, so the scene closes without a dialog and the reserved
    // bottle stays empty.
    Run(actions::GhostCaptured, kGhost, std::string("rival"));
    EXPECT_FALSE(DialogShown());
    EXPECT_FALSE(Shown("/Canvas/BattleScene"));
    EXPECT_EQ(Controller().Player.Gamer->Bottles[0].BottleStatus, "Empty");
}

TEST_F(Battle, TheBottleGridListsEmptyBottlesThenFilledOnesNewestFirst) {
    Connection& c = Controller();
    auto& bottles = c.Player.Gamer->Bottles;
    Bottle full;
    full.BottleStatus = "HasGhost";
    full.GhostName = "Momo_1_40_N1_1_120";
    // Copied into the list, so the same object can be renamed and added again for the next bottle.
    bottles.push_back(full);
    full.GhostName = "Boo_1_40_N1_1_120";
    bottles.push_back(full);
    Bottle empty;
    empty.BottleName = "Bottle9";
    empty.BottleStatus = "Empty";
    bottles.push_back(empty);
    c.LoadBottleGrid();
    Frames(1);
    auto* grid = At("/Canvas/BottlePanel/BottlesGrid")->GetComponent<BottleGrid>();
    std::vector<std::string> names;
    for (GameObject* item : grid->Items()) names.push_back(item->Name());
    // The profile holds Bottle7, Momo, Boo, Bottle9. The empty ones keep that order, while the
    // filled ones come reversed, the last added first.
    EXPECT_EQ(names, (std::vector<std::string>{"Bottle7", "Bottle9", "Boo_1_40_N1_1_120",
                                               "Momo_1_40_N1_1_120"}));
    // The panel has to be active, or the ghost panel inside it would count as hidden whatever the
    // click does.
    At("/Canvas/BottlePanel")->SetActive(true);
    grid->Items()[2]->GetComponent<Button>()->Click();
    EXPECT_TRUE(Shown("/Canvas/BottlePanel/BottleGhostPanel"));
    EXPECT_EQ(At("/Canvas/BottlePanel/BottleGhostPanel/txtCharName")->GetComponent<Text>()->Value,
              "Boo");
    EXPECT_TRUE(grid->Items()[2]->FindChildOrNull("SelectionBottle")->ActiveSelf());
    grid->Items()[0]->GetComponent<Button>()->Click();
    // Choosing another bottle takes the mark off the earlier one, so one selection replaces the
    // other.
    EXPECT_FALSE(grid->Items()[2]->FindChildOrNull("SelectionBottle")->ActiveSelf());
}

TEST_F(Battle, ABadPackageBuildsNoModel) {
    Connection& c = Controller();
    // The right magic and version 2 but nothing more: a glTF binary header has twelve bytes, and
    // these eight stop before the total length.
    const std::vector<uint8_t> junk = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
    EXPECT_TRUE(BuildBattleModel(c, kPackage, junk).IsError());
    // Changed so that the plan agrees with the package name in the next call, which leaves the
    // model inside the file as the only mismatch.
    c.Tracking.GhostInTrack.AnimationPlan = "RBG";
    const std::vector<uint8_t> glb = testing::MakeGhostGlb();
    EXPECT_TRUE(BuildBattleModel(c, "the_housekeeper_rbg", glb).IsError()) << "no such model";
    testing::GhostGlbOptions other;
    other.Package = "the_housekeeper_rbg";
    // Here the package name fits but the state is called "BGR" while the tracked ghost asks for
    // "RBG", so the build gets as far as the plan and fails there.
    other.Plan = "BGR";
    EXPECT_TRUE(BuildBattleModel(c, other.Package, testing::MakeGhostGlb(other)).IsError())
        << "no state for the plan";
}

TEST_F(Battle, MarkersKeepTheirSizeAtTheReferenceCameraSize) {
    GameObject& marker = Current().CreateObject("Marker");
    marker.GetTransform().LocalScale = {2.0f, 2.0f, 2.0f};
    auto& aspect = marker.AddComponent<FixQuadAspect>();
    Camera* map = At("/MainCamera")->GetComponent<Camera>();
    map->OrthographicSize = 599.35f;
    Frames(2);
    EXPECT_FLOAT_EQ(marker.GetTransform().LocalScale.x, 2.0f);
    // The scale follows the camera's size in proportion: twice the reference size gives 2 * 2 = 4,
    // so a marker looks equally big on screen.
    map->OrthographicSize = 599.35f * 2;
    Frames(1);
    EXPECT_FLOAT_EQ(marker.GetTransform().LocalScale.x, 4.0f);
    EXPECT_FLOAT_EQ(aspect.lastOrthoSize, 599.35f * 2);
}

} // namespace
} // namespace skv::test
