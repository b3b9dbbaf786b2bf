// The main screen's Briefing button and the controller's tutorial panel: the
// briefing plays with the game muted, and closing it brings the sound back as
// it was, muted or not.
#include "engine/audio/audio_source.h"
#include "store/support/rewards_fixture.h"
#include "ui/audio_system.h"
#include "ui/video_player.h"

#include <gtest/gtest.h>

namespace skv::test {
namespace {

class TutorialPanel : public RewardsScene {
protected:
    AudioSystem& Mixer() { return *At("/MusicSystem")->GetComponent<AudioSystem>(); }
    VideoPlayer& Video() { return *At("/Canvas/TutorialPanel/Video")->GetComponent<VideoPlayer>(); }
};

TEST_F(TutorialPanel, BriefingPlaysMutedAndClosingRestoresTheSound) {
    Start(Utc(2026, 12, 24));
    Click("/Canvas/BonusPanel/Bonus/btnLater");
    for (bool mutedBefore : {false, true}) {
        if (Mixer().mute != mutedBefore) Mixer().CheckMute();
        Click("/Canvas/MainScreen/btnBriefing");
        EXPECT_TRUE(Visible("/Canvas/TutorialPanel"));
        EXPECT_TRUE(Mixer().mute);
        EXPECT_TRUE(At("/MusicSystem/IntroAudio")->GetComponent<AudioSource>()->Mute());
        Frames(60);
        EXPECT_TRUE(Video().IsPlaying());
        Click("/Canvas/TutorialPanel/TutorialClosebuttonNonReg");
        EXPECT_FALSE(Visible("/Canvas/TutorialPanel"));
        EXPECT_EQ(Mixer().mute, mutedBefore);
        EXPECT_FALSE(Video().IsPlaying());
    }
    // The controller's own close does the same.
    Controller().OpenTutorialVideoPanel();
    EXPECT_TRUE(Mixer().mute);
    Controller().CloseTutorialVideoPanel();
    EXPECT_FALSE(Visible("/Canvas/TutorialPanel"));
    EXPECT_TRUE(Mixer().mute) << "it was muted before";
}

} // namespace
} // namespace skv::test
