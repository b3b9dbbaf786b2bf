// Pause and resume through the engine's lifecycle event: nothing before a
// profile, the 5-second rule, the video/purchase case and the charges caught up.
#include "core/connection.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "hunt/booster_components.h"

#include <gtest/gtest.h>

namespace skv::test {
namespace {

// Pauses, resumes and quits the engine on virtual time and checks what the controller does with
// its sessions, the scene and the booster's charge. Tests that need a player first install a
// profile with a running booster; the others show that without a profile these events change
// nothing. Time away is made by running frames while paused, so its length is exact. A reload
// shows as a load count of 2, since SetUp has already loaded the scene once.
class Lifecycle : public testing::Test {
protected:
    void SetUp() override {
        // Capture keeps the log lines in memory, so a test can search them for the length of the
        // absence.
        log::Init({.Capture = true});
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine.Registry());
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
    }
    Connection& Controller() {
        return *engine.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    }
    void TakeProfileWithRunningBooster() {
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "hunter";
        Booster b;
        b.BoosterId = 9;
        b.BoosterName = "booster_hunter_9";
        b.Range = 540;
        // Starts full at 600, so the largest loss tested, about 41 plus the frames run while away,
        // never reaches zero.
        b.ChargerCapacity = b.BatteryCharger = 600;
        b.BoosterStatus = "Picked";
        profile->Boosters.push_back(b);
        Controller().SetGamer(profile);
        Controller().Link.SessionToSvrInitiated = true;
        auto* drop = engine.Scenes()
                         .Current()
                         ->FindOrNull("/Canvas/MainScreen/BoosterPanel/btnDropBooster")
                         ->GetComponent<DropBooster>();
        // SetBooster works on the name selected in the grid, so the name has to be set before the
        // call.
        drop->SelectedBoosterNameFromGrid = b.BoosterName.value();
        drop->SetBooster();
        Frames(2);
    }
    // Reads the first booster of the profile, so TakeProfileWithRunningBooster must have run
    // before.
    double Charge() { return Controller().Player.Gamer->Boosters[0].BatteryCharger; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
    }
    void Away(float seconds) {
        engine.SetApplicationPaused(true);
        // Frames still run while paused and move the virtual clock: 6.5 s becomes 390 frames.
        Frames(static_cast<int>(seconds * 60));
        engine.SetApplicationPaused(false);
    }
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
};

TEST_F(Lifecycle, BeforeAProfileNothingIsSavedOrClosed) {
    Controller().Link.SessionToSvrInitiated = true;
    Away(1);
    EXPECT_TRUE(Controller().Link.SessionToSvrInitiated);
    EXPECT_FALSE(Controller().Link.SelfClosingSession);
    EXPECT_EQ(engine.Scenes().LoadCount(), 1);
}

TEST_F(Lifecycle, BackWithinFiveSecondsReconnectsAndCatchesUp) {
    TakeProfileWithRunningBooster();
    engine.SetApplicationPaused(true);
    EXPECT_FALSE(Controller().Link.SessionToSvrInitiated) << "the sessions close";
    EXPECT_TRUE(Controller().Link.SelfClosingSession);
    // Ticks of 0 mean that no exit date is stored; the pause itself fills it in, before any frame
    // runs.
    EXPECT_NE(Controller().Player.loginLog->ExitDate.Ticks, 0);
    Frames(180);
    engine.SetApplicationPaused(false);
    EXPECT_TRUE(log::CapturedContains("back after 3 s"));
    EXPECT_EQ(engine.Scenes().LoadCount(), 1) << "no reload";
    Controller().Link.SessionToSvrInitiated = true; // as the reopened session does
    const double before = Charge();
    // One frame more than a second, so the one-second charge step falls inside in spite of
    // rounding in 1/60.
    Frames(61);
    // 1 for the second just run and 3 for the time away. The reading taken after the resume did
    // not yet include those 3, so they come off during these frames.
    EXPECT_DOUBLE_EQ(Charge(), before - 1 - 3);
}

TEST_F(Lifecycle, BackAfterMoreThanFiveSecondsReloadsTheScene) {
    TakeProfileWithRunningBooster();
    Away(6.5f);
    // The resume only asks for the reload; the next frame carries it out.
    Frames(1);
    EXPECT_EQ(engine.Scenes().LoadCount(), 2);
}

TEST_F(Lifecycle, AVideoKeepsTheSessionsAndTakesTheTimeOffTheCharges) {
    TakeProfileWithRunningBooster();
    Controller().SetAdsOrPurchaseOn();
    engine.SetApplicationPaused(true);
    EXPECT_TRUE(Controller().Link.SessionToSvrInitiated) << "the sessions stay open";
    // 40 s is far beyond the five-second rule, yet no reload follows, because the video flag is
    // set. The resume clears that flag, so it covers a single absence.
    Frames(40 * 60);
    const double before = Charge(); // frames ran meanwhile here; a phone stops them
    engine.SetApplicationPaused(false);
    EXPECT_EQ(engine.Scenes().LoadCount(), 1);
    EXPECT_FALSE(Controller().Lifecycle.AddsOrPurcahseIsOn);
    Frames(61);
    EXPECT_DOUBLE_EQ(Charge(), before - 1 - 40);
}

TEST_F(Lifecycle, QuittingBeforeAProfileClosesNothing) {
    Controller().Link.SessionToSvrInitiated = true;
    engine.ApplicationQuit();
    EXPECT_TRUE(Controller().Link.SessionToSvrInitiated);
    EXPECT_FALSE(Controller().Link.SelfClosingSession);
}

TEST_F(Lifecycle, QuittingStoresTheExitDateForTheNextLogin) {
    TakeProfileWithRunningBooster();
    Frames(90);
    ASSERT_EQ(Controller().Player.loginLog->ExitDate.Ticks, 0);
    // The virtual clock stands still between frames, so the time read here equals the stored exit
    // date exactly.
    const DateTime now = FromSystemTime(Controller().Now());
    engine.ApplicationQuit();
    EXPECT_EQ(Controller().Player.loginLog->ExitDate, now);
    EXPECT_TRUE(Controller().Link.SelfClosingSession);
    EXPECT_FALSE(Controller().Link.SessionToSvrInitiated);
}

TEST_F(Lifecycle, RestartAppReloadsWithTheSessionsClosed) {
    TakeProfileWithRunningBooster();
    ASSERT_TRUE(Controller().Invoke("RestartApp", ""));
    // The sessions are closed within the call, while the reload waits for the next frame.
    EXPECT_TRUE(Controller().Link.SelfClosingSession);
    Frames(1);
    EXPECT_EQ(engine.Scenes().LoadCount(), 2);
    // Goes to the controller of the reloaded scene, since the lookup is made anew.
    ASSERT_TRUE(Controller().Invoke("SkelvoraQuit", ""));
    EXPECT_TRUE(engine.GetServices().QuitRequested);
}

} // namespace
} // namespace skv::test
