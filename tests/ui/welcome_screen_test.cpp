// The welcome screen's paths: no stored profile (the panels), a stored one
// (automatic login, the session asked for once on the next frame, waiting for
// the map), the login/sign-up reset; and what taking a profile does.
#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "engine/ui/widgets.h"
#include "map/set_geolocation.h"
#include "ui/welcome_screen.h"
#include "ui_test_support.h"

namespace skv {
namespace {

using namespace testing_ui;

// Follows the welcome screen from the splash to either the login panels or the main screen, then
// checks what the controller does with a profile, a squad and the store button. What Files() holds
// before Start decides the route, since the context reads the data directory when it is made.
// WelcomeScreen and the splash timing drive the first tests; the later ones step one frame and
// call the Connection directly. Results are read from the scene tree, the files on disk, the
// captured log and the recorded system services.
class Welcome : public GameScene {};

TEST_F(Welcome, WithoutAStoredProfileTheRegistrationPanelOpensWithItsInputSelected) {
    Start();
    EXPECT_TRUE(Visible(std::string(kWelcome) + "/BravLogo"));
    EXPECT_FALSE(Visible(kAnchor));
    // Just past the 1.5 seconds of the maker's logo, so the splash video has taken over.
    Seconds(1.6f);
    EXPECT_FALSE(Visible(std::string(kWelcome) + "/BravLogo"));
    EXPECT_TRUE(Visible(std::string(kWelcome) + "/SplashVideo"));
    Seconds(1.0f);
    EXPECT_EQ(At(std::string(kWelcome) + "/SplashVideo/LogoComplex")
                  ->GetComponent<Animator>()
                  ->CurrentState(),
              "CanvasLogo")
        << "the game logo's event triggers PlayCanvasLogo";
    Seconds(2.0f);
    EXPECT_TRUE(Visible(kRegister));
    EXPECT_FALSE(Visible(std::string(kWelcome) + "/SplashVideo"));
    EXPECT_FALSE(Visible("/Canvas/MainScreen"));
    // Focus follows the open panel: the name field here, and the login panel's own field after the
    // click below.
    EXPECT_TRUE(
        At(std::string(kRegister) + "/input_username")->GetComponent<InputField>()->IsFocused());
    At(std::string(kRegister) + "/btnToLogin")->GetComponent<Button>()->Click();
    EXPECT_TRUE(
        At(std::string(kLogin) + "/inputUserName")->GetComponent<InputField>()->IsFocused());
    EXPECT_EQ(Controller().GetGamer(), nullptr);
}

TEST_F(Welcome, AMapBeforeTheSplashShowsThePanelsAndTheSplashStaysAway) {
    Start();
    // Called before a single frame has run, so the logo's end comes later and must not bring the
    // splash back over the open panels.
    At(kWelcome)->GetComponent<WelcomeScreen>()->ExitWelcomeScreen1(); // the map's first image
    EXPECT_TRUE(Visible(kRegister));
    Seconds(1.6f); // the maker's logo ends: it would show the splash video
    EXPECT_FALSE(Visible(std::string(kWelcome) + "/SplashVideo"));
    EXPECT_TRUE(Visible(kRegister));
}

TEST_F(Welcome, AStoredProfileLogsInWithoutThePanelsAndWaitsForTheMap) {
    // The profile and squad have to be on disk before Start, or the scene would take the route for
    // a new player.
    ASSERT_TRUE(Files().SaveRegisteredUser(SampleProfile()));
    SkelvoraGroup squad;
    squad.GroupName = "Ghostbusters";
    ASSERT_TRUE(Files().SaveGamerGroup(squad));
    Start();
    auto* welcome = At(kWelcome)->GetComponent<WelcomeScreen>();
    // Minus one means that no frame has yet followed the permission to connect.
    int connectFrame = -1;
    // Six hundred frames are ten seconds, well beyond the splash, so the panels are ruled out for
    // the whole of it.
    for (int frame = 0; frame < 600; ++frame) {
        // Read before the step, so it is true only if an earlier frame set it. The request must
        // then be made within the very next frame, and only the first such frame is kept.
        const bool allowed = welcome->connect_main_server;
        Frames(1);
        ASSERT_FALSE(Visible(kAnchor)) << "frame " << frame;
        if (allowed && connectFrame < 0) {
            connectFrame = frame;
            EXPECT_EQ(Controller().Link.ConnectRequested, 1) << "on the frame after the call";
        }
    }
    ASSERT_GE(connectFrame, 0);
    // The map's first image ends the splash as well: no second login.
    welcome->ExitWelcomeScreen1();
    // Two frames leave room for a second request, which would raise the counter to 2.
    Frames(2);
    EXPECT_EQ(Controller().Link.ConnectRequested, 1) << "exactly once";
    ASSERT_NE(Controller().GetGamer(), nullptr);
    EXPECT_EQ(Controller().GetGamer()->GamerName, "spectre");
    ASSERT_NE(Controller().GetGamerGroup(), nullptr);
    EXPECT_EQ(Controller().GetGamerGroup()->GroupName, "Ghostbusters");
    // The address comes from the stored profile's GameServerIP, so no answer from a backend is
    // needed for it.
    EXPECT_EQ(Controller().Link.ServerIP, "127.0.0.1");
    // The flag stays up while the login is done but the map is not ready; it drops when the main
    // screen opens.
    EXPECT_TRUE(welcome->check);
    EXPECT_TRUE(Visible(kWelcome)) << "the welcome screen waits for the map";
    EXPECT_FALSE(Visible("/Canvas/MainScreen"));

    // This is the last condition missing. The next frame sees it and swaps the welcome screen for
    // the main one.
    welcome->MapReady = true;
    Frames(1);
    EXPECT_FALSE(Visible(kWelcome));
    EXPECT_TRUE(Visible("/Canvas/MainScreen"));
    EXPECT_FALSE(welcome->check);
    EXPECT_EQ(At("/Canvas/MainScreen/Header/txtGamerName")->GetComponent<Text>()->Value, "spectre");
    EXPECT_EQ(At("/Canvas/MainScreen/Header/txtCoins")->GetComponent<Text>()->Value, "1200");
    // The backend is not configured here: the background login failed
    // silently and play goes on with the stored profile.
    EXPECT_TRUE(Files().GetRegsiteredUser().has_value());
}

TEST_F(Welcome, LoginErrorForgetsThePlayerAndShowsThePanels) {
    GamerInfo files = Files();
    ASSERT_TRUE(files.SaveRegisteredUser(SampleProfile()));
    // Empty records are enough, because the test only looks at whether each file exists.
    ASSERT_TRUE(files.SaveGamerGroup(SkelvoraGroup{}));
    ASSERT_TRUE(files.SaveLoginLog(LoginLog{}));
    ASSERT_TRUE(files.SaveBonusReward(BonusRewards{}));
    ASSERT_TRUE(files.SaveTutorialVideoVew(TutorialVideo{true}));
    Start();
    Frames(1);
    // The handler is called by its name with an empty argument, and the assertion stops the test
    // if the call is not accepted.
    ASSERT_TRUE(
        At(kWelcome)->GetComponent<WelcomeScreen>()->Invoke("LoginError_ShowLoginSignup", ""));
    EXPECT_TRUE(Visible(kAnchor));
    for (auto name : {GamerInfo::kProfileFile, GamerInfo::kGroupFile, GamerInfo::kLoginLogFile,
                      GamerInfo::kBonusFile})
        EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(dir_ / GamerInfo::kTutorialFile))
        << "not part of the reset";
}

TEST_F(Welcome, TakingAProfileSetsRankBarLogAndPush) {
    Start("0f8fad5b-d9cb-469f-a165-70867728950e");
    Frames(1);
    // Drops what was logged during loading, so the checks below can be met only by lines written
    // from here on.
    log::ClearCaptured();
    auto profile = std::make_shared<SkelvoraGamerProfile>(SampleProfile());
    profile->CollectedWeights = 120; // equal to the threshold: a full bar
    Controller().SetGamer(profile);
    EXPECT_EQ(At("/Canvas/MainScreen/Header/RankImage")->GetComponent<Image>()->Sprite,
              "Ranks/Level3");
    EXPECT_FLOAT_EQ(At("/Canvas/MainScreen/Header/AchievementBar")->GetTransform().LocalScale.x,
                    1.0f);
    EXPECT_TRUE(log::CapturedContains("PROFILEPROFILE:spectre"));
    EXPECT_TRUE(log::CapturedContains("push permission: true"));
    // The cast is unchecked and relies on the context holding the recording implementation, which
    // notes requests for the test to read.
    auto& system = static_cast<RecordedSystemServices&>(*game_->System);
    // One profile leads to exactly one push setup, carrying the id passed to Start.
    ASSERT_EQ(system.PushInits.size(), 1u);
    EXPECT_EQ(system.PushInits[0].AppId, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_FALSE(system.PushInits[0].AutoPrompt);
    EXPECT_FALSE(system.PushInits[0].InAppLinks);
    EXPECT_TRUE(system.PushInits[0].ForegroundAsSystem);
    EXPECT_TRUE(Files().GetLoginLog().has_value()) << "a missing login log is created at once";
    ASSERT_NE(Controller().Player.loginLog, nullptr);
    // A date after the Unix epoch shows that the new log was given a real time and not left at a
    // zero date.
    EXPECT_GT(Controller().Player.loginLog->LoginDate.Ticks, DateTime::kUnixEpochTicks);

    auto second = std::make_shared<SkelvoraGamerProfile>(SampleProfile("wraith"));
    second->GameServerIP = "10.0.0.9";
    // Dividing 30 collected weights by zero would give an infinite scale, so the bar must fall
    // back to 0.
    second->LevelWeightsThreashold = 0;
    // A second profile replaces the first completely: the server address and the bar follow the
    // new one.
    Controller().SetGamer(second);
    EXPECT_EQ(Controller().Link.ServerIP, "10.0.0.9");
    EXPECT_FLOAT_EQ(At("/Canvas/MainScreen/Header/AchievementBar")->GetTransform().LocalScale.x,
                    0.0f)
        << "a zero threshold draws no endless bar";
}

TEST_F(Welcome, PushWithoutAnAppIdIsAnsweredFalse) {
    Start();
    Frames(1);
    // Cleared so that an answer logged earlier cannot satisfy the check.
    log::ClearCaptured();
    Controller().SetGamer(std::make_shared<SkelvoraGamerProfile>(SampleProfile()));
    EXPECT_TRUE(log::CapturedContains("push permission: false"));
}

TEST_F(Welcome, SquadMarkersOnlyForMissingMembersAndNeverThePlayer) {
    Start();
    Frames(1);
    Scene& scene = Current();
    GameObject& map = *At("/map");
    scene.CreateObject("banshee", &map); // a marker the map placed already
    // The shipped scene's controller, with the shipped squad-mate template.
    Connection& c = Controller();
    c.SetGamer(std::make_shared<SkelvoraGamerProfile>(SampleProfile()));
    auto squad = std::make_shared<SkelvoraGroup>();
    // Of these four, the first is the player and the second already has a marker on the map, so
    // only the last two get new ones.
    for (auto* name : {"spectre", "banshee", "poltergeist", "wraith"}) {
        GroupMember m;
        m.Gamer = name;
        squad->GroupMembers.push_back(m);
    }
    c.SetGamerGroup(squad);
    EXPECT_EQ(map.FindChildOrNull("spectre"), nullptr) << "never the player";
    ASSERT_NE(map.FindChildOrNull("poltergeist"), nullptr);
    ASSERT_NE(map.FindChildOrNull("wraith"), nullptr);
    EXPECT_FALSE(map.FindChildOrNull("wraith")->ActiveSelf()) << "hidden until a position arrives";
    // The marker is inactive, yet its label must already carry the member's name.
    EXPECT_EQ(map.FindChildOrNull("wraith")->GetComponentInChildren<Text>()->Value, "wraith");
    ASSERT_NE(map.FindChildOrNull("wraith")->GetComponent<Image>(), nullptr);
    EXPECT_EQ(map.FindChildOrNull("wraith")->GetComponent<Image>()->Sprite, "Markers/peer");
    EXPECT_EQ(map.FindChildOrNull("wraith")->GetTransform().LocalPosition, glm::vec3(0, 1.7f, 0));
    EXPECT_TRUE(map.FindChildOrNull("wraith")->GetComponent<SetGeolocation>()->IsGamer)
        << "placed as a player";
    // Counting children catches a duplicate marker, which a lookup by name would not reveal.
    const size_t children = map.ChildCount();
    c.SetGamerGroup(squad);
    EXPECT_EQ(map.ChildCount(), children) << "a second call adds nothing";
    c.SetGamerGroup(nullptr);
    EXPECT_EQ(c.GetGamerGroup(), nullptr);
    EXPECT_EQ(map.ChildCount(), children) << "no squad leaves the markers alone";
}

TEST_F(Welcome, TheMandatoryUpdateButtonOpensTheConfiguredStorePage) {
    Start();
    Frames(1);
    // The panel is opened by hand so that the button can be clicked without an update being
    // announced.
    At("/Canvas/PanelNotficationMust")->SetActive(true);
    GameObject* button = At("/Canvas/PanelNotficationMust/btnUpdate");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->GetComponent<StorePageButton>(), nullptr);
    EXPECT_NE(button->GetComponent<StorePageButton>()->FindOperation("OpenStorePage"), nullptr);
    button->GetComponent<Button>()->Click();
    Frames(1);
    EXPECT_FALSE(engine_->GetServices().QuitRequested) << "the game keeps running";
    auto& system = static_cast<RecordedSystemServices&>(*game_->System);
    // Checked before the direct calls below, so the count covers the click alone.
    ASSERT_EQ(system.OpenedUrls.size(), 1u);
    // The address is the StorePageUrl that Start puts into the settings, not one fixed in the
    // scene.
    EXPECT_EQ(system.OpenedUrls[0], "https://store.example/skelvora");
    // A file address and an https address containing a space are both turned down with false.
    EXPECT_FALSE(system.OpenUrl("file:///etc/passwd"));
    EXPECT_FALSE(system.OpenUrl("https://a.example/x y"));
}

} // namespace
} // namespace skv
