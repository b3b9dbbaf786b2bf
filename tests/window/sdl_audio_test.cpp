// The SDL audio device on SDL's dummy driver (no sound card needed), and the
// fall-back to the headless device when no driver opens.
#include "window/sdl_audio.h"

#include "engine/base/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace skv {
namespace {

// Drives the audio device that MakeSdlAudioOrHeadless returns, with SDL_AUDIODRIVER choosing the
// driver before each call. Playback and recording advance on their own while a test waits, so the
// waiting loops poll a position against a ten-second deadline and the assertions follow. A stalled
// device therefore ends in a failure, not in a hang.
TEST(SdlAudioTest, TheDummyDriverPlaysVoicesOnItsOwnThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = MakeSdlAudioOrHeadless();
    ASSERT_EQ(device->BackendName(), "sdl");
    auto clip = device->CreateClip("tone", 48000, 1, 48000, false);
    auto voice = device->CreateVoice();
    voice->Clip = clip;
    voice->Loop = true;
    voice->Playing = true;
    // Frames do not drive it: the position moves while the test only waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (voice->Position.load() == 0.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(voice->Position.load(), 0.0);
    device->Advance(100.0);
    // A looping voice wraps, so even after a large Advance its position stays below the clip's
    // 48000 samples.
    EXPECT_LT(voice->Position.load(), 48000.0);
}

TEST(SdlAudioTest, TheGameMayChangeVoicesAndClipsWhileTheMixerRuns) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = MakeSdlAudioOrHeadless();
    ASSERT_EQ(device->BackendName(), "sdl");
    auto a = device->CreateClip("a", 4800, 1, 48000, false);
    auto b = device->CreateClip("b", 2400, 2, 24000, false);
    auto voice = device->CreateVoice();
    voice->Loop = true;
    voice->Clip = a;
    voice->Playing = true;
    std::vector<float> chunk(256, 0.25f);
    // Keep changing everything the mixer reads until it has moved the voice
    // through several buffers.
    int moves = 0;
    double last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; moves < 5 && std::chrono::steady_clock::now() < deadline; ++i) {
        // The clip just assigned is also the one rewritten, so data changes under a playing voice.
        // Offsets run from 0 to 1792 in steps of 256, so the last chunk ends by 2048, inside the
        // shorter clip's 2400 samples.
        voice->Clip = (i % 2) ? b : a;
        (i % 2 ? b : a)->SetData(chunk, (i * 256) % 2048);
        voice->Volume = (i % 10) / 10.0f;
        voice->Mute = i % 3 == 0;
        device->SetMasterMute(i % 7 == 0);
        if (i % 50 == 0) device->CreateVoice(); // dropped at once: the mixer must cope
        const double pos = voice->Position.load();
        // Any difference counts, so a jump back at the loop point is a move too.
        if (pos != last) ++moves;
        last = pos;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(moves, 5);
    // 4800 is the length of the longer clip, so the bound holds whichever one was assigned last.
    EXPECT_LT(voice->Position.load(), 4800.0);
}

TEST(SdlAudioTest, WithoutADeviceTheGameGetsTheHeadlessOneAndALogLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Drop earlier lines, so that the match below can only come from this call.
    log::ClearCaptured();
    auto device = MakeSdlAudioOrHeadless();
    EXPECT_EQ(device->BackendName(), "headless");
    EXPECT_TRUE(log::CapturedContains("using the headless device"));
    // The environment outlives this test, so put the working driver back.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

} // namespace
} // namespace skv

namespace skv {
namespace {

TEST(SdlMicrophoneTest, TheDummyDriverRecordsIntoTheClip) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = MakeSdlAudioOrHeadless();
    ASSERT_EQ(device->BackendName(), "sdl");
    Microphone& mic = device->Mic();
    auto clip = mic.Start("", false, 16, 11025);
    ASSERT_NE(clip, nullptr);
    // Sixteen seconds at 11025 samples a second make 176400 samples.
    EXPECT_EQ(clip->LengthSamples(), 16 * 11025);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mic.GetPosition() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(mic.GetPosition(), 0);
    EXPECT_TRUE(mic.IsRecording());
    // The position had to be checked before this call, because End sets it back to 0.
    mic.End();
    EXPECT_FALSE(mic.IsRecording());
    EXPECT_EQ(mic.GetPosition(), 0);
}

} // namespace
} // namespace skv
