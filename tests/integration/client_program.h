// The client program (app/skelvora) as a child process against a test world:
// headless, or in its window on a private Xvfb server.
#pragma once

#include "integration/world_harness.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skv::testing {

// Spawns argv[0] (searched in PATH) with `env`; stdout and stderr go to
// `out` when given. Returns the pid, or -1.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
            const std::filesystem::path* out);
// This process's environment without the variables that pick a display,
// drivers or the config folder, plus `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

// The client program the build made; absent in builds without the apps.
const std::filesystem::path& ClientProgram();

// An Xvfb server on a display number of its own choosing (-displayfd), so
// parallel tests never race for one; stopped on destruction.
class VirtualDisplay {
public:
    // Empty when Xvfb is not installed or does not start.
    static std::unique_ptr<VirtualDisplay> Start();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return name_; } // ":N"

private:
    VirtualDisplay() = default;
    pid_t pid_ = -1;
    std::string name_;
};

struct ClientExit {
    int Status = -1;    // the exit code; 128 when killed, -1 when it could not start
    std::string Output; // stdout and stderr together
};

// How the client's frames pass: back to back on the virtual clock (--fast), or
// in real time (for what is measured in real time, such as voice).
enum class ClientClock { Fast, RealTime };

// Runs the client with `script` in --fast mode on the world's client settings,
// `data` as its data dir and `scratch` for its cache and output. With a
// display it opens its window there; without one it runs headless. No game
// session opens unless `extraArgs` (appended last, so their settings win)
// give the world's game ports.
ClientExit RunClient(const WorldHarness& world, const std::filesystem::path& script,
                     const std::filesystem::path& data, const std::filesystem::path& scratch,
                     const VirtualDisplay* display, const std::vector<std::string>& extraArgs = {},
                     ClientClock clock = ClientClock::Fast);

} // namespace skv::testing
