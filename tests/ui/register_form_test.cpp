// The registration form as the player types: the button rule, the call-sign
// error line shown once the player moves on, the mismatch and e-mail markers;
// and the sound mixer and the tutorial's 45-second rule.
#include "engine/audio/audio_source.h"
#include "engine/ui/widgets.h"
#include "ui/audio_system.h"
#include "ui/register_gamer.h"
#include "ui/tutorial_video.h"
#include "ui/video_player.h"
#include "ui_test_support.h"

namespace skv {
namespace {

using namespace testing_ui;

// Drives the loaded scene as a player or the game would and reads the outcome back from the scene
// tree as active objects, sprites and text. Each of the three fixtures starts GameScene, steps
// some frames and keeps a pointer to the one component its tests work on. Input goes in through
// InputField::SetText, Button::Click or direct calls on that component. The scene advances only
// through Frames and Seconds, so effects that come from an update need a step before they are
// checked, while effects of a handler can be checked at once.
class RegisterForm : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        Start();
        // With no stored profile the splash has to run out before the panel opens. The welcome
        // tests find it open after 1.6 + 1.0 + 2.0 = 4.6 seconds, so five is enough.
        Seconds(5.0f);
        ASSERT_TRUE(Visible(kRegister));
        form = At(std::string(kRegister) + "/btnRegister")->GetComponent<RegisterGamer>();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use form
        // without checking it.
        ASSERT_NE(form, nullptr);
    }
    // Types into a field as the player does: each edit runs its handler.
    void Type(const char* field, const std::string& text) {
        // The field must name an InputField directly under the register panel, because neither
        // lookup is checked for null.
        auto* f = At(std::string(kRegister) + "/" + field)->GetComponent<InputField>();
        f->SetText(text);
    }
    // RegisterGamer sits on btnRegister itself, so its owner also carries the Button whose state
    // is read here.
    bool Clickable() { return form->Owner().GetComponent<Button>()->Interactable; }
    bool Marker(const char* name) { return Visible(std::string(kRegister) + "/" + name); }
    // A baseline that passes the form's own checks; a test then spoils one field, so that field
    // alone explains the refusal.
    void FillValid() {
        Type("input_username", "Spectre");
        Type("input_password", "boo!1");
        Type("input_confirm_password", "boo!1");
        Type("input_email", "spectre@example.org");
    }

    RegisterGamer* form = nullptr;
};

TEST_F(RegisterForm, TheButtonNeedsAllFourFields) {
    EXPECT_FALSE(Clickable());
    Type("input_username", "Spectre");
    Type("input_password", "abc");
    Type("input_confirm_password", "abc");
    // With this edit all four fields are filled, which leaves the password's length as the only
    // reason for a disabled button.
    Type("input_email", "spectre@example.org");
    EXPECT_FALSE(Clickable()) << "three password characters are not enough";
    // The confirmation still reads "abc", yet the button turns on: it does not depend on the two
    // passwords matching, which is left to Register().
    Type("input_password", "abcd");
    EXPECT_TRUE(Clickable());
    // The name was typed as "Spectre"; the form keeps it in lower case.
    EXPECT_EQ(form->tusername, "spectre");
    Type("input_username", "ab");
    EXPECT_FALSE(Clickable());
    Type("input_username", "abc");
    // The name is acceptable again by now, so the empty e-mail alone keeps the button off.
    Type("input_email", "");
    EXPECT_FALSE(Clickable());
}

TEST_F(RegisterForm, TheCallSignErrorShowsOnceThePlayerMovesOn) {
    const std::string line = std::string(kRegister) + "/txtUserNameInvalid";
    Type("input_username", "ab");
    Frames(1);
    EXPECT_FALSE(Visible(line)) << "hidden while the call sign is edited";
    // The name stays "ab"; an edit in a different field is what brings its error line up.
    Type("input_password", "abcd");
    Frames(1);
    ASSERT_TRUE(Visible(line));
    EXPECT_EQ(At(line)->GetComponent<Text>()->Value, "call sign is less than 3 letters");
    // Returning to the name hides the line, and three letters are enough to clear the error, so
    // the later e-mail edit has nothing to reveal.
    Type("input_username", "abc");
    Frames(1);
    EXPECT_FALSE(Visible(line));
    Type("input_email", "x");
    Frames(1);
    EXPECT_FALSE(Visible(line)) << "no error, nothing to show";
}

TEST_F(RegisterForm, MismatchedPasswordsShowBothMarkersAndSendNothing) {
    FillValid();
    Type("input_confirm_password", "boo!2");
    form->Register();
    // No frame is stepped before these checks: Register() has to set the markers and the button
    // before it returns.
    EXPECT_TRUE(Marker("password_dont_match_1"));
    EXPECT_TRUE(Marker("password_dont_match_2"));
    EXPECT_FALSE(Marker("email_is_invalid"));
    EXPECT_FALSE(Clickable()) << "until the next edit";
    // The frames give a request started from an update the chance to appear in the count.
    Frames(2);
    EXPECT_EQ(game_->Backend.Pending(), 0u) << "nothing was sent";
    // Both passwords now read "boo!2", but each marker belongs to its own field, so the second one
    // stays until the confirmation is edited. One edit is enough to enable the button again.
    Type("input_password", "boo!2");
    EXPECT_FALSE(Marker("password_dont_match_1")) << "editing hides the marker of its field";
    EXPECT_TRUE(Marker("password_dont_match_2"));
    EXPECT_TRUE(Clickable());
}

TEST_F(RegisterForm, AnInvalidEmailShowsItsMarkerAndSendsNothing) {
    FillValid();
    // This is the address from FillValid in capitals, so letter case is the only difference and is
    // enough for a refusal.
    Type("input_email", "SPECTRE@EXAMPLE.ORG");
    form->Register();
    EXPECT_TRUE(Marker("email_is_invalid"));
    EXPECT_FALSE(Marker("password_dont_match_1"));
    EXPECT_EQ(game_->Backend.Pending(), 0u);
}

TEST_F(RegisterForm, ARegistrationWithoutABackendSaysHowToSetOneUp) {
    // No backend here: no answer is not a refusal, so not the "taken" text
    // (that one answers the backend's refusal: account_taken.skv).
    FillValid();
    // The fields pass the local checks, so the form gets as far as trying the backend and the
    // message box reports that there is none.
    form->Register();
    Frames(1);
    GameObject* box = At(std::string(kRegister) + "/DailogBox/txtDialogMsg");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetComponent<Text>()->Value,
              "No world is set up: give base_url under [backend] in the settings "
              "(skelvora-world writes them: client.toml), then try again");
    EXPECT_TRUE(Clickable());
    EXPECT_EQ(Controller().GetGamer(), nullptr);
    // The whole box is the button. Afterwards the lookup must return null, so the box has to leave
    // the tree and not merely become inactive.
    At(std::string(kRegister) + "/DailogBox")->GetComponent<Button>()->Click();
    Frames(1);
    EXPECT_EQ(At(std::string(kRegister) + "/DailogBox"), nullptr) << "a tap closes the box";
}

class Mixer : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        Start();
        Frames(1);
        audio = At("/MusicSystem")->GetComponent<AudioSystem>();
        ASSERT_NE(audio, nullptr);
    }
    AudioSource& Source(const char* name) { return *audio->Source(name); }
    AudioSystem* audio = nullptr;
};

TEST_F(Mixer, PlayIntroMutedLeavesEverySourceMuted) {
    audio->PlayIntro(true);
    for (const char* name : AudioSystem::kSources) EXPECT_TRUE(Source(name).Mute()) << name;
    // Muting silences a source without stopping it, so the intro keeps running unheard.
    EXPECT_TRUE(Source("IntroAudio").IsPlaying());
    EXPECT_EQ(At("/Canvas/MainScreen/Header/MuteUnMute")->GetComponent<Image>()->Sprite,
              "Mute/mute");
    // CheckMute flips the current state: muted before, so every source and the header picture
    // switch to unmuted.
    audio->CheckMute();
    for (const char* name : AudioSystem::kSources) EXPECT_FALSE(Source(name).Mute()) << name;
    EXPECT_EQ(At("/Canvas/MainScreen/Header/MuteUnMute")->GetComponent<Image>()->Sprite,
              "Mute/unmute");
}

TEST_F(Mixer, TheMusicDucksAndFadesBackToHalf) {
    audio->PlayIntro(false);
    audio->ReduceIntroVolume();
    EXPECT_FLOAT_EQ(Source("IntroAudio").Volume(), 0.05f);
    audio->NormalIntroVolume();
    Frames(10);
    // Ten frames raise the volume from 0.05 to 0.15, that is 0.01 a frame. Reaching 0.5 takes 35
    // more, so the next hundred also prove that the fade stops there.
    EXPECT_NEAR(Source("IntroAudio").Volume(), 0.15f, 1e-4);
    Frames(100);
    EXPECT_FLOAT_EQ(Source("IntroAudio").Volume(), 0.5f);
    // The flag is down once the fade has reached its end.
    EXPECT_FALSE(audio->NormalIntro);
}

TEST_F(Mixer, EffectsRespectTheMuteSwitch) {
    audio->PlayIntro(true);
    audio->PlayCoinAnimation();
    audio->PlayWinBattle();
    // These two effects are not started at all while muted, unlike the bait sound below, which
    // starts and stays silent.
    EXPECT_FALSE(Source("CoinsAudio").IsPlaying());
    EXPECT_FALSE(Source("WinBattle").IsPlaying());
    EXPECT_TRUE(Source("IntroAudio").IsPlaying());
    audio->PlayBait();
    EXPECT_TRUE(Source("BaitAudio").IsPlaying()) << "played muted";
    audio->UnMute();
    audio->PlayWinBattle();
    // The win sound does not play over the intro; the intro is running again once the battle scene
    // has ended.
    EXPECT_FALSE(Source("IntroAudio").IsPlaying());
    EXPECT_TRUE(Source("WinBattle").IsPlaying());
    audio->IntoBattleScene();
    EXPECT_TRUE(Source("BattleSceneAudio").IsPlaying());
    audio->EndBattleScene();
    EXPECT_FALSE(Source("BattleSceneAudio").IsPlaying());
    EXPECT_TRUE(Source("IntroAudio").IsPlaying());
}

class Tutorial : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        Start();
        Frames(1);
        tutorial = At("/Canvas/TutorialPanel")->GetComponent<TutorialVideoCheck>();
        ASSERT_NE(tutorial, nullptr);
    }
    bool CloseShown() { return Visible("/Canvas/TutorialPanel/CloseButtonReg"); }
    TutorialVideoCheck* tutorial = nullptr;
};

TEST_F(Tutorial, TheRegistrationTutorialClosesOnlyAfterFortyFiveSecondsOfPlay) {
    tutorial->OpenFromReg();
    EXPECT_TRUE(Visible("/Canvas/TutorialPanel"));
    Seconds(30.0f);
    auto* video = At("/Canvas/TutorialPanel/Video")->GetComponent<VideoPlayer>();
    EXPECT_TRUE(video->IsPrepared());
    EXPECT_TRUE(video->IsPlaying());
    video->Pause();
    Seconds(30.0f);
    EXPECT_FALSE(CloseShown()) << "paused time does not count";
    video->Play();
    // Play time is now 30 + 14 = 44 seconds, just short of the limit; the two seconds below bring
    // it to 46. The paused 30 would have passed the limit long before.
    Seconds(14.0f);
    EXPECT_FALSE(CloseShown());
    Seconds(2.0f);
    EXPECT_TRUE(CloseShown());
    At("/Canvas/TutorialPanel/CloseButtonReg")->GetComponent<Button>()->Click();
    EXPECT_FALSE(Visible("/Canvas/TutorialPanel"));
    // The data directory began empty, so the file shows that this viewing was recorded.
    EXPECT_TRUE(std::filesystem::exists(dir_ / GamerInfo::kTutorialFile));
}

TEST_F(Tutorial, FromTheMenuTheSoundIsMutedAndRestored) {
    auto* audio = At("/MusicSystem")->GetComponent<AudioSystem>();
    // Starting with the sound on makes the later restore visible, since opening the tutorial mutes
    // it.
    audio->PlayIntro(false);
    tutorial->OpenFromNonReg();
    EXPECT_TRUE(audio->mute);
    EXPECT_TRUE(audio->Source("IntroAudio")->Mute());
    Seconds(2.0f);
    // The menu route never waits for this button; it closes through one of its own.
    EXPECT_FALSE(CloseShown());
    At("/Canvas/TutorialPanel/TutorialClosebuttonNonReg")->GetComponent<Button>()->Click();
    EXPECT_FALSE(Visible("/Canvas/TutorialPanel"));
    EXPECT_FALSE(audio->mute);
    EXPECT_FALSE(audio->Source("IntroAudio")->Mute());
    EXPECT_TRUE(audio->Source("IntroAudio")->IsPlaying());
}

TEST_F(Tutorial, TheSplashShowsItsPictureOnceTheClipIsPrepared) {
    // The splash video object shows after the maker's logo (1.5 s); its
    // picture once a check finds the clip prepared.
    EXPECT_FALSE(Visible("/Canvas/WelcomeScreen/SplashVideo/rawImage"));
    Seconds(1.6f);
    EXPECT_TRUE(Visible("/Canvas/WelcomeScreen/SplashVideo/BlackWall"));
    // At 2.8 seconds in all, the picture has taken the place of the black wall.
    Seconds(1.2f);
    EXPECT_TRUE(Visible("/Canvas/WelcomeScreen/SplashVideo/rawImage"));
    EXPECT_FALSE(Visible("/Canvas/WelcomeScreen/SplashVideo/BlackWall"));
}

} // namespace
} // namespace skv
