// Push-to-talk between two players at once, each the client program in real
// time against one world: the chief's microphone speaks a phrase made with
// espeak-ng (tests/scripts/voice_ann.skv), the member's client records what
// its voice playback played (voice_bob.skv), and sox compares the two: the
// same length and energy once the silence around the speech is trimmed. The
// delay from the press to the first sample heard is printed as a figure.
#include "integration/script_fixture.h"
#include "integration/voice_support.h"

#include <gtest/gtest.h>

#include <future>

namespace skv::testing {
namespace {

using namespace voice;

class VoiceScripts : public WindowOrHeadless {
protected:
    void SetUp() override {
        if (const std::string why = ToolsMissing(); !why.empty()) GTEST_SKIP() << why;
        WindowOrHeadless::SetUp();
    }

    ClientExit Run(const std::string& script, const std::string& player, bool window,
                   std::vector<std::string> extra, ClientClock clock) {
        return Play(script, player,
                    {.Extra = std::move(extra),
                     .Scratch = player + "-scratch",
                     .Headless = !window,
                     .Clock = clock});
    }
};

TEST_P(VoiceScripts, WhatTheChiefSaysComesOutAtTheMember) {
    const auto phrase = dir.Path() / "phrase.wav";
    const auto failed = SpeakPhrase(phrase);
    ASSERT_FALSE(failed) << *failed;

    for (const auto& [script, player] : {std::pair{"squad_0_register_ann.skv", "ann"},
                                         std::pair{"squad_0_register_bob.skv", "bob"},
                                         std::pair{"squad_1_chief_creates.skv", "ann"},
                                         std::pair{"squad_2_member_asks.skv", "bob"},
                                         std::pair{"squad_3_chief_accepts.skv", "ann"}}) {
        const ClientExit run = Run(script, player, false, {}, ClientClock::Fast);
        ASSERT_EQ(run.Status, 0) << script << "\n" << run.Output;
    }
    const auto played = dir.Path() / "played.wav";
    auto ann = std::async(std::launch::async, [&] {
        return Run("voice_ann.skv", "ann", GetParam(), {"--microphone", phrase.string()},
                   ClientClock::RealTime);
    });
    auto bob = std::async(std::launch::async, [&] {
        return Run("voice_bob.skv", "bob", false,
                   {"--set", "audio.voice_record_file=\"" + played.string() + "\""},
                   ClientClock::RealTime);
    });
    const ClientExit annExit = ann.get(), bobExit = bob.get();
    ASSERT_EQ(annExit.Status, 0) << annExit.Output;
    ASSERT_EQ(bobExit.Status, 0) << bobExit.Output;
    if (GetParam()) {
        EXPECT_NE(annExit.Output.find("running in a window"), std::string::npos) << annExit.Output;
    }
    ASSERT_TRUE(std::filesystem::exists(played)) << bobExit.Output;

    const SoundFigures in = Measure(phrase), out = Measure(played);
    ASSERT_GT(in.Seconds, 1.0);
    ASSERT_GT(in.Rms, 0.01);
    EXPECT_NEAR(out.Seconds, in.Seconds, 0.1) << "the speech came out whole";
    EXPECT_NEAR(out.Rms, in.Rms, in.Rms * 0.05) << "with its energy";

    const auto delay = Delay(annExit.Output, bobExit.Output);
    ASSERT_TRUE(delay) << annExit.Output << bobExit.Output;
    std::printf("figure: voice delay (press to first sample heard, %s): %.0f ms; speech %.2f s in, "
                "%.2f s out; RMS %.4f in, %.4f out\n",
                GetParam() ? "talker in the window" : "headless", *delay, in.Seconds, out.Seconds,
                in.Rms, out.Rms);
}

SKV_WINDOW_AND_HEADLESS(VoiceScripts);

} // namespace
} // namespace skv::testing
