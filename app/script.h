// The black-box script language of the headless runner: one command a line,
// run between frames, driving the game through the same input paths a player
// uses. The grammar is in docs/script.md.
#pragma once

#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skv {

class Engine;

struct ScriptCommand {
    int Line = 0;
    std::string Verb;
    std::vector<std::string> Args;
};

ErrorOr<std::vector<ScriptCommand>> ParseScript(const std::string& text);

// Runs a parsed script against an engine frame by frame.
class ScriptRunner {
public:
    ScriptRunner(Engine& engine, std::vector<ScriptCommand> commands, std::string fileName);

    // Runs commands until one needs frames to pass. Called before each frame.
    void BeforeFrame();
    bool Finished() const { return finished_; }
    bool Failed() const { return failed_; }
    int ExitCode() const { return failed_ ? 1 : exitCode_; }

    // How `screenshot FILE` saves the screen; without one (headless) the
    // command is skipped with a notice.
    using ScreenshotHook = std::function<ErrorOr<void>(const std::filesystem::path&)>;
    void SetScreenshotHook(ScreenshotHook hook) { screenshot_ = std::move(hook); }

private:
    enum class Step { Continue, Yield };
    Step Execute(const ScriptCommand& c);
    bool Fail(const ScriptCommand& c, const std::string& message);
    bool CheckExpectation(const ScriptCommand& c, const std::vector<std::string>& args,
                          std::string* mismatch);
    void Tap(const ScriptCommand& c, const std::string& path);
    // Where a tap on `path` lands; fails the command when it cannot.
    std::optional<glm::vec2> PointAt(const ScriptCommand& c, const std::string& path);

    Engine& engine_;
    std::vector<ScriptCommand> commands_;
    std::string fileName_;
    size_t next_ = 0;
    bool finished_ = false;
    bool failed_ = false;
    int exitCode_ = 0;
    // Pending multi-frame work.
    long waitFrames_ = 0;
    double waitUntilTime_ = -1.0;
    const ScriptCommand* waitingFor_ = nullptr; // wait-until
    // wait-until moved: where the object was first seen shown.
    std::optional<glm::vec3> movedFrom_;
    double waitDeadline_ = 0.0;
    const ScriptCommand* tapping_ = nullptr; // tap-until-hidden
    double tapDeadline_ = 0.0;
    std::vector<std::pair<int, double>> heldKeys_; // key, release time
    std::optional<glm::vec2> held_;                // the pointer held down (hold)
    std::vector<std::function<void()>> afterFrames_;
    ScreenshotHook screenshot_;
};

// The visible UI tree as text (the `print` command, --print-tree).
std::string DescribeVisibleTree(Engine& engine, const std::string& path = "/");

} // namespace skv
