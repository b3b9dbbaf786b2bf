// Push-to-talk between two players at once, each the client program in real
// time against one world: the chief's microphone speaks a phrase made with
// espeak-ng (tests/scripts/voice_ann.skv), the member's client records what
// its voice playback played (voice_bob.skv), and sox compares the two: the
// same length and energy once the silence around the speech is trimmed. The
// delay from the press to the first sample heard is printed as a figure.
#include "integration/client_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <regex>
#include <sstream>

namespace skv::testing {
namespace {

const std::filesystem::path kScripts = std::filesystem::path(SKV_TEST_DATA_DIR) / ".." / "scripts";
constexpr const char* kPhrase = "Ghost at the old mill. Bring the bait and meet me by the bridge.";

// Output and exit status of a shell command (its arguments quoted by the caller).
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

struct SoundFigures {
    double Seconds = -1;
    double Rms = -1;
};

// Length and RMS amplitude of a WAV with its leading and trailing silence
// trimmed (sox's silence effect, at 1% of full scale).
SoundFigures Measure(const std::filesystem::path& wav, const std::filesystem::path& scratch) {
    const auto trimmed = scratch / (wav.stem().string() + "-trimmed.wav");
    const auto [status, out] =
        Shell("sox " + Quote(wav) + " " + Quote(trimmed) +
              " silence 1 0.02 1% reverse silence 1 0.02 1% reverse && sox " + Quote(trimmed) +
              " -n stat");
    SoundFigures f;
    if (status != 0) return f;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Length \(seconds\):\s+([0-9.]+))")))
        f.Seconds = std::stod(m[1]);
    if (std::regex_search(out, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))")))
        f.Rms = std::stod(m[1]);
    return f;
}

// Milliseconds of the day of the first log line containing `text`.
std::optional<double> LoggedAt(const std::string& output, const std::string& text) {
    std::istringstream lines(output);
    std::string line;
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} (\d{2}):(\d{2}):(\d{2})\.(\d{3}))");
    while (std::getline(lines, line)) {
        if (line.find(text) == std::string::npos) continue;
        std::smatch m;
        if (!std::regex_search(line, m, stamp)) continue;
        return ((std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3])) * 1000 +
               std::stod(m[4]);
    }
    return std::nullopt;
}

class VoiceScripts : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ClientProgram()))
            GTEST_SKIP() << "the client program is not built";
        if (Shell("command -v espeak-ng && command -v sox").first != 0)
            GTEST_SKIP() << "espeak-ng and sox are not installed (./run setup installs them)";
        if (GetParam()) {
            display = VirtualDisplay::Start();
            ASSERT_TRUE(display) << "Xvfb did not start (./run setup installs it)";
        }
        world = WorldHarness::Start();
    }

    ClientExit Run(const std::string& script, const std::string& player, bool window,
                   std::vector<std::string> extra, ClientClock clock) {
        auto& w = world->World();
        for (const auto& [key, port] :
             {std::pair{"session_port", w.SessionPort()}, std::pair{"feed_port", w.FeedPort()},
              std::pair{"udp_port", w.UdpPort()}})
            extra.insert(extra.end(),
                         {"--set", std::string("game.") + key + "=" + std::to_string(port)});
        std::filesystem::create_directories(dir.Path() / (player + "-scratch"));
        return RunClient(*world, kScripts / script, dir.Path() / player,
                         dir.Path() / (player + "-scratch"), window ? display.get() : nullptr,
                         extra, clock);
    }

    TempDir dir;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WorldHarness> world;
};

TEST_P(VoiceScripts, WhatTheChiefSaysComesOutAtTheMember) {
    // The phrase at the microphone's rate, mono, 16 bits.
    const auto spoken = dir.Path() / "spoken.wav", phrase = dir.Path() / "phrase.wav";
    const auto made = Shell("espeak-ng -s 150 -w " + Quote(spoken) + " '" + kPhrase + "' && sox " +
                            Quote(spoken) + " -r 11025 -c 1 -b 16 " + Quote(phrase));
    ASSERT_EQ(made.first, 0) << made.second;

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

    const SoundFigures in = Measure(phrase, dir.Path()), out = Measure(played, dir.Path());
    ASSERT_GT(in.Seconds, 1.0);
    ASSERT_GT(in.Rms, 0.01);
    EXPECT_NEAR(out.Seconds, in.Seconds, 0.1) << "the speech came out whole";
    EXPECT_NEAR(out.Rms, in.Rms, in.Rms * 0.05) << "with its energy";

    const auto pressed = LoggedAt(annExit.Output, "voice: push-to-talk pressed");
    const auto heard = LoggedAt(bobExit.Output, "voice: first sample heard");
    ASSERT_TRUE(pressed && heard) << annExit.Output << bobExit.Output;
    std::printf("figure: voice delay (press to first sample heard, %s): %.0f ms; speech %.2f s in, "
                "%.2f s out; RMS %.4f in, %.4f out\n",
                GetParam() ? "talker in the window" : "headless", *heard - *pressed, in.Seconds,
                out.Seconds, in.Rms, out.Rms);
}

INSTANTIATE_TEST_SUITE_P(Client, VoiceScripts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Window" : "Headless";
                         });

} // namespace
} // namespace skv::testing
