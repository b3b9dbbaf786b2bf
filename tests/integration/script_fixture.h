// What the black-box script tests share: a world, a temp dir for the
// players' data, an Xvfb display for the runs in the window, and one script
// of tests/scripts played by the client program on a player's data dir.
#pragma once

#include "integration/client_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skv::testing {

// tests/scripts.
const std::filesystem::path& ScriptsDir();

// How one script is played.
struct ScriptRun {
    // Client arguments after the game ports (so their settings win).
    std::vector<std::string> Extra;
    // The world's game ports; without them no game session opens.
    bool GamePorts = true;
    // A folder of the temp dir for the cache and the output; the temp dir itself when empty.
    std::string Scratch;
    // Headless even when the test has a display (the second player of a window test).
    bool Headless = false;
    ClientClock Clock = ClientClock::Fast;
};

// A world started for each test; the client's window on Xvfb when Window().
class ScriptWorld : public ::testing::Test {
protected:
    virtual bool Window() const { return false; }
    // Changes to the world's options before it starts.
    virtual void Adjust(world::WorldOptions&) {}
    void SetUp() override;

    // Plays tests/scripts/`script` on the data dir `data` (below the temp
    // dir unless absolute).
    ClientExit Play(const std::string& script, const std::filesystem::path& data,
                    const ScriptRun& how = {});
    // The run's exit status, its output kept in `output`; -2 for a window
    // run whose client found no display (it would play headless and pass).
    int Status(const ClientExit& run, std::string* output) const;

    TempDir dir;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WorldHarness> world;
};

// The parameter: whether the client opens its window.
class WindowOrHeadless : public ScriptWorld, public ::testing::WithParamInterface<bool> {
protected:
    bool Window() const override { return GetParam(); }
};

// The instantiation's test names: Headless, Window.
std::string WindowOrHeadlessName(const ::testing::TestParamInfo<bool>& p);

} // namespace skv::testing

// Instantiates a WindowOrHeadless suite headless and in the window.
#define SKV_WINDOW_AND_HEADLESS(Suite)                                                             \
    INSTANTIATE_TEST_SUITE_P(Client, Suite, ::testing::Values(false, true),                        \
                             ::skv::testing::WindowOrHeadlessName)
