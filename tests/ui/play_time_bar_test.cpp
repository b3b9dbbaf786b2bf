// The play-time bar on the game scene: its thresholds, the full bar's
// notification and the 500 coins, the record that keeps the time and the
// sound setting across pauses, quits and restarts, and the music it starts.
#include "engine/audio/audio_source.h"
#include "hunt/track_momo.h"
#include "store/support/rewards_fixture.h"
#include "ui/audio_system.h"
#include "ui/play_time_bar.h"

#include <gtest/gtest.h>

namespace skv::test {
namespace {

const std::string kBar = "/Canvas/MainScreen/PlayTimeBar";

TEST(PlayTimeThresholds, ASegmentEveryTwoAndAHalfMinutesSixAtFifteen) {
    const std::pair<float, int> cases[] = {{0, 0},   {149.9f, 0}, {150, 1}, {299, 1},
                                           {300, 2}, {450, 3},    {600, 4}, {750, 5},
                                           {899, 5}, {900, 6},    {5000, 6}};
    for (auto [seconds, segments] : cases)
        EXPECT_EQ(play_time::SegmentsFor(seconds), segments) << seconds << " s";
}

class PlayTimeBar : public RewardsScene {
protected:
    ProgressBar& Bar() { return *At(kBar)->GetComponent<ProgressBar>(); }
    int SegmentsShown() {
        int n = 0;
        for (int i = 0; i < 6; ++i) n += Visible(kBar + "/Activies" + std::to_string(i));
        return n;
    }
    AudioSource& Music() { return *At("/MusicSystem/IntroAudio")->GetComponent<AudioSource>(); }
    AudioSystem& Mixer() { return *At("/MusicSystem")->GetComponent<AudioSystem>(); }
    SkelvoraClicked& Taps() {
        return *At("/Canvas/SkelvoraClickGO")->GetComponent<SkelvoraClicked>();
    }
    void PlaySeconds(float s) { Frames(static_cast<int>(s * 10), 0.1f); }
};

TEST_F(PlayTimeBar, TheMainScreensOpeningStartsTheMusicAndAFreshRecord) {
    Start(Utc(2026, 12, 24), false);
    EXPECT_FALSE(Music().IsPlaying()) << "no music before the main screen";
    At("/Canvas/MainScreen")->SetActive(true);
    Frames(1);
    EXPECT_TRUE(Music().IsPlaying());
    EXPECT_FALSE(Music().Mute());
    auto record = game->Files.GetProgressTime();
    ASSERT_TRUE(record) << "made and stored when there was none";
    EXPECT_EQ(record->Time, 0.0f);
    EXPECT_FALSE(record->mute);
}

TEST_F(PlayTimeBar, SegmentsFillByThresholdAndAFullBarStopsAndWaits) {
    Start(Utc(2026, 12, 24));
    PlaySeconds(149);
    EXPECT_EQ(SegmentsShown(), 0);
    PlaySeconds(2);
    EXPECT_EQ(SegmentsShown(), 1);
    PlaySeconds(450);
    EXPECT_EQ(SegmentsShown(), 4);
    EXPECT_FALSE(Visible(kBar + "/Notification"));
    EXPECT_FALSE(ButtonAt(kBar)->Interactable);
    PlaySeconds(300);
    EXPECT_EQ(SegmentsShown(), 6);
    EXPECT_TRUE(Visible(kBar + "/Notification"));
    EXPECT_TRUE(ButtonAt(kBar)->Interactable);
    EXPECT_TRUE(Bar().ready_to_collect);
    const float full = Bar()._time;
    PlaySeconds(120);
    EXPECT_EQ(Bar()._time, full) << "no time counts while the full bar waits";
}

TEST_F(PlayTimeBar, CollectingPaysFiveHundredOnceAndStartsAgain) {
    ASSERT_TRUE(GamerInfo(dir).SaveProgressTime({899.5f, false}));
    Start(Utc(2026, 12, 24));
    EXPECT_EQ(SegmentsShown(), 5) << "899 s played before: segments 0 to 4";
    Bar().ClickMe(); // not full yet: nothing
    EXPECT_FALSE(Visible("/Canvas/CollectYourRewardMsg"));
    PlaySeconds(1);
    ASSERT_TRUE(Visible(kBar + "/Notification"));

    Click(kBar);
    EXPECT_FALSE(Visible(kBar + "/Notification"));
    EXPECT_TRUE(Visible("/Canvas/CollectYourRewardMsg"));
    EXPECT_TRUE(Taps().DontCheck) << "no ghost taps under the reward message";
    EXPECT_FALSE(ButtonAt(kBar)->Interactable);
    Click("/Canvas/CollectYourRewardMsg/btnCollect");
    EXPECT_EQ(Score(), 1500);
    EXPECT_FALSE(Taps().DontCheck) << "ghost taps back once it closes";
    EXPECT_FALSE(Visible("/Canvas/CollectYourRewardMsg"));
    EXPECT_EQ(SegmentsShown(), 0);
    EXPECT_FALSE(Bar().ready_to_collect);
    Bar().CollectYourCoins(); // a second collect without a new full bar
    Bar().ClickMe();
    EXPECT_EQ(Score(), 1500);
    EXPECT_FALSE(Visible("/Canvas/CollectYourRewardMsg"));
    PlaySeconds(151);
    EXPECT_EQ(SegmentsShown(), 1) << "counting again from zero";
}

TEST_F(PlayTimeBar, PausingAndQuittingStoreTheTimeWithTheMuteSettingForTheNextStart) {
    Start(Utc(2026, 12, 24));
    PlaySeconds(320);
    Mixer().CheckMute(); // the player mutes the game
    ASSERT_TRUE(Mixer().mute);
    engine->SetApplicationPaused(true);
    auto paused = game->Files.GetProgressTime();
    ASSERT_TRUE(paused);
    EXPECT_NEAR(paused->Time, 320.0f, 0.5f);
    EXPECT_TRUE(paused->mute);
    engine->SetApplicationPaused(false);
    Frames(2);

    Start(Utc(2026, 12, 24, 13));
    EXPECT_EQ(SegmentsShown(), 2) << "the stored time";
    EXPECT_TRUE(Music().IsPlaying());
    EXPECT_TRUE(Music().Mute()) << "started with the stored sound setting";
    EXPECT_TRUE(Mixer().mute);
    Mixer().CheckMute();
    PlaySeconds(10);
    engine->ApplicationQuit();
    auto quit = game->Files.GetProgressTime();
    ASSERT_TRUE(quit);
    EXPECT_NEAR(quit->Time, 330.0f, 0.5f);
    EXPECT_FALSE(quit->mute);
}

TEST_F(PlayTimeBar, TheMainScreenShownAgainKeepsTheTimeCounted) {
    Start(Utc(2026, 12, 24));
    PlaySeconds(200);
    At("/Canvas/MainScreen")->SetActive(false);
    Frames(1);
    At("/Canvas/MainScreen")->SetActive(true);
    Frames(1);
    EXPECT_GE(Bar()._time, 200.0f);
    EXPECT_EQ(SegmentsShown(), 1);
}

} // namespace
} // namespace skv::test
