// The software mixer: channel mapping, volume, mute, looping, the end of a
// clip and resampling.
#include "window/mixer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace skv {
namespace {

std::shared_ptr<AudioClip> Ramp(int frames, int channels, int frequency) {
    auto clip = std::make_shared<AudioClip>("ramp", frames, channels, frequency, false);
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < data.size(); ++i) data[i] = 0.01f * static_cast<float>(i / channels + 1);
    clip->SetData(data, 0);
    return clip;
}

std::shared_ptr<Voice> Playing(std::shared_ptr<AudioClip> clip) {
    auto v = std::make_shared<Voice>();
    v->Clip = std::move(clip);
    v->Playing = true;
    return v;
}

// The default format is stereo at 100 Hz, so a 100 Hz clip advances one clip frame per output
// frame. Output is interleaved: frame f has its left sample at 2 * f and its right one at 2 * f +
// 1.
std::vector<float> Mix(std::vector<std::shared_ptr<Voice>> voices, size_t frames,
                       MixFormat format = {2, 100}, bool masterMute = false) {
    std::vector<float> out(frames * format.Channels, 0.0f), scratch;
    MixVoices(out, format, voices, masterMute, scratch);
    return out;
}

TEST(MixerTest, MonoClipPlaysOnBothChannelsAtItsVolume) {
    auto v = Playing(Ramp(10, 1, 100));
    v->Volume = 0.5f;
    const auto out = Mix({v}, 4);
    for (size_t f = 0; f < 4; ++f) {
        EXPECT_FLOAT_EQ(out[f * 2], 0.005f * (f + 1)) << f;
        EXPECT_FLOAT_EQ(out[f * 2 + 1], out[f * 2]) << f;
    }
    EXPECT_DOUBLE_EQ(v->Position.load(), 4.0);
}

TEST(MixerTest, StereoClipKeepsItsChannels) {
    auto clip = std::make_shared<AudioClip>("lr", 4, 2, 100, false);
    const std::vector<float> lr{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f, -0.4f};
    clip->SetData(lr, 0);
    const auto out = Mix({Playing(clip)}, 4);
    for (size_t i = 0; i < lr.size(); ++i) EXPECT_FLOAT_EQ(out[i], lr[i]) << i;
}

TEST(MixerTest, MutedVoicesAdvanceSilently) {
    struct Case {
        const char* Name;
        bool VoiceMute, MasterMute;
    };
    for (const Case c : {Case{"voice", true, false}, Case{"master", false, true}}) {
        auto v = Playing(Ramp(10, 1, 100));
        v->Mute = c.VoiceMute;
        const auto out = Mix({v}, 6, {2, 100}, c.MasterMute);
        EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0.0f), 0.0f) << c.Name;
        EXPECT_DOUBLE_EQ(v->Position.load(), 6.0) << c.Name;
        EXPECT_TRUE(v->Playing) << c.Name;
    }
}

TEST(MixerTest, AClipThatEndsStopsAndRewinds) {
    auto v = Playing(Ramp(3, 1, 100));
    const auto out = Mix({v}, 5);
    // Index 4 is the left sample of frame 2, the last of three clip frames; index 6 is the left
    // sample of frame 3, already past the end.
    EXPECT_FLOAT_EQ(out[4], 0.03f);
    EXPECT_EQ(out[6], 0.0f); // silence after the last frame
    EXPECT_FALSE(v->Playing);
    EXPECT_DOUBLE_EQ(v->Position.load(), 0.0);
}

TEST(MixerTest, ALoopingClipWrapsAround) {
    auto v = Playing(Ramp(3, 1, 100));
    v->Loop = true;
    const auto out = Mix({v}, 7);
    const float expected[7] = {0.01f, 0.02f, 0.03f, 0.01f, 0.02f, 0.03f, 0.01f};
    for (size_t f = 0; f < 7; ++f) EXPECT_FLOAT_EQ(out[f * 2], expected[f]) << f;
    EXPECT_TRUE(v->Playing);
    // Seven frames over a clip of three make two full rounds and leave the position at 1.
    EXPECT_DOUBLE_EQ(v->Position.load(), 1.0);
}

TEST(MixerTest, AClipAtHalfTheDeviceRateIsInterpolated) {
    // At 50 Hz against 100 Hz each output frame moves half a clip frame, so output frame 1 falls
    // between 0.01 and 0.02 and gives 0.015, and four frames end at position 2.
    auto v = Playing(Ramp(10, 1, 50));
    const auto out = Mix({v}, 4);
    const float expected[4] = {0.01f, 0.015f, 0.02f, 0.025f};
    for (size_t f = 0; f < 4; ++f) EXPECT_NEAR(out[f * 2], expected[f], 1e-6f) << f;
    EXPECT_DOUBLE_EQ(v->Position.load(), 2.0);
}

TEST(MixerTest, PausedAndStoppedVoicesAreLeftAlone) {
    auto paused = Playing(Ramp(10, 1, 100));
    paused->Paused = true;
    auto stopped = Playing(Ramp(10, 1, 100));
    stopped->Playing = false;
    // A null entry in the voice list must be skipped just like a paused or stopped voice.
    const auto out = Mix({paused, stopped, nullptr}, 4);
    EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0.0f), 0.0f);
    EXPECT_DOUBLE_EQ(paused->Position.load(), 0.0);
    EXPECT_DOUBLE_EQ(stopped->Position.load(), 0.0);
}

TEST(MixerTest, VoicesAddUpAndTheSumIsClamped) {
    auto loud = std::make_shared<AudioClip>("loud", 4, 1, 100, false);
    const std::vector<float> ones(4, 0.8f);
    loud->SetData(ones, 0);
    // Two voices share one clip but keep their own positions; 0.8 + 0.8 = 1.6 is cut to 1.0.
    const auto out = Mix({Playing(loud), Playing(loud)}, 2);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    auto quiet = Playing(loud);
    // 0.8 at a volume of 0.25 adds 0.2 to the ramp's first 0.01, well below the limit, so this sum
    // must come out unclamped.
    quiet->Volume = 0.25f;
    const auto sum = Mix({Playing(Ramp(4, 1, 100)), quiet}, 1);
    EXPECT_FLOAT_EQ(sum[0], 0.01f + 0.2f);
}

} // namespace
} // namespace skv
