// What the voice tests share: a phrase spoken with espeak-ng at the
// microphone's rate, sox's length and RMS of a WAV with the silence around the
// speech trimmed, and the times of log lines (for the voice delay).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

namespace skv::testing::voice {

inline constexpr const char* kPhrase =
    "Ghost at the old mill. Bring the bait and meet me by the bridge.";

// Output and exit status of a shell command (its arguments quoted by the caller).
inline std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Empty when espeak-ng and sox are there, else why not.
inline std::string ToolsMissing() {
    if (Shell("command -v espeak-ng && command -v sox").first == 0) return {};
    return "espeak-ng and sox are not installed (./run setup installs them)";
}

// kPhrase spoken into `wav`: 11,025 Hz, mono, 16 bits. The output on failure.
inline std::optional<std::string> SpeakPhrase(const std::filesystem::path& wav) {
    const auto spoken = wav.parent_path() / "spoken.wav";
    const auto made = Shell("espeak-ng -s 150 -w " + Quote(spoken) + " '" + kPhrase + "' && sox " +
                            Quote(spoken) + " -r 11025 -c 1 -b 16 " + Quote(wav));
    if (made.first != 0) return made.second;
    return std::nullopt;
}

struct SoundFigures {
    double Seconds = -1;
    double Rms = -1;
};

// Length and RMS amplitude of a WAV with its leading and trailing silence
// trimmed (sox's silence effect, at 1% of full scale).
inline SoundFigures Measure(const std::filesystem::path& wav) {
    const auto trimmed = wav.parent_path() / (wav.stem().string() + "-trimmed.wav");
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
inline std::optional<double> LoggedAt(const std::string& output, const std::string& text) {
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

// The press on the talker's side to the first sample on the listener's, in ms.
inline std::optional<double> Delay(const std::string& talker, const std::string& listener) {
    const auto pressed = LoggedAt(talker, "voice: push-to-talk pressed");
    const auto heard = LoggedAt(listener, "voice: first sample heard");
    if (!pressed || !heard) return std::nullopt;
    return *heard - *pressed;
}

} // namespace skv::testing::voice
