// Recording into clips and the headless microphone, whose position moves with
// the frames.
#include "engine/audio/audio.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

TEST(RecordingTest, WritesFromTheStartAndWrapsOnlyWhenLooping) {
    struct Case {
        bool Loop;
        int Writes; // 3 samples each into a 5-sample clip
        int Position;
        bool StillGoing;
        std::vector<float> Clip;
    };
    for (const Case& c :
         {Case{false, 1, 3, true, {1, 2, 3, 0, 0}}, Case{false, 2, 5, false, {1, 2, 3, 1, 2}},
          Case{true, 2, 1, true, {3, 2, 3, 1, 2}}, Case{true, 5, 0, true, {2, 3, 1, 2, 3}}}) {
        Recording r(std::make_shared<AudioClip>("mic", 5, 1, 100, false), c.Loop);
        bool going = true;
        const std::vector<float> chunk{1, 2, 3};
        for (int i = 0; i < c.Writes; ++i) going = r.Write(chunk);
        std::vector<float> data(5);
        r.Clip()->GetData(data, 0);
        EXPECT_EQ(r.Position(), c.Position) << c.Loop << " " << c.Writes;
        EXPECT_EQ(going, c.StillGoing) << c.Loop << " " << c.Writes;
        EXPECT_EQ(data, c.Clip) << c.Loop << " " << c.Writes;
    }
}

TEST(HeadlessMicrophoneTest, RecordsSilenceAtThePaceOfTheFramesUntilTheClipIsFull) {
    auto audio = MakeHeadlessAudio();
    Microphone& mic = audio->Mic();
    EXPECT_FALSE(mic.Devices().empty());
    auto clip = mic.Start(mic.Devices().back(), false, 2, 11025);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Frequency(), 11025);
    EXPECT_EQ(clip->LengthSamples(), 22050);
    EXPECT_TRUE(mic.IsRecording());
    for (int i = 0; i < 30; ++i) audio->Advance(1.0 / 60);
    EXPECT_NEAR(mic.GetPosition(), 5512, 1);
    for (int i = 0; i < 120; ++i) audio->Advance(1.0 / 60);
    EXPECT_FALSE(mic.IsRecording()) << "a clip that does not loop ends the recording";
    EXPECT_EQ(mic.GetPosition(), 0);
    auto again = mic.Start("", true, 1, 100);
    audio->Advance(1.5);
    EXPECT_TRUE(mic.IsRecording());
    EXPECT_EQ(mic.GetPosition(), 50) << "a looping clip wraps";
    mic.End();
    EXPECT_FALSE(mic.IsRecording());
}

} // namespace
} // namespace skv
