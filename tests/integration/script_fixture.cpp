// The script tests' shared world, display and runs.
#include "integration/script_fixture.h"

namespace skv::testing {

// Gives each script test a world of its own and, for window runs, a virtual display, both made in
// SetUp. Play turns a ScriptRun into client arguments and folders and runs the client program;
// Status then reduces the outcome to one number for a test to compare.
const std::filesystem::path& ScriptsDir() {
    static const std::filesystem::path scripts =
        std::filesystem::path(SKV_TEST_DATA_DIR) / ".." / "scripts";
    return scripts;
}

void ScriptWorld::SetUp() {
    if (!std::filesystem::exists(ClientProgram()))
        GTEST_SKIP() << "the client program is not built";
    // The skip above leaves SetUp at once, so display and world stay null then. A headless suite
    // also keeps display null, which Play and Status take to mean no window.
    if (Window()) {
        display = VirtualDisplay::Start();
        ASSERT_TRUE(display) << "Xvfb did not start (./run setup installs it)";
    }
    world = WorldHarness::Start([this](world::WorldOptions& o) { Adjust(o); });
}

ClientExit ScriptWorld::Play(const std::string& script, const std::filesystem::path& data,
                             const ScriptRun& how) {
    std::vector<std::string> extra;
    if (how.GamePorts) {
        auto& w = world->World();
        for (const auto& [key, port] :
             {std::pair{"session_port", w.SessionPort()}, std::pair{"feed_port", w.FeedPort()},
              std::pair{"udp_port", w.UdpPort()}})
            extra.insert(extra.end(),
                         {"--set", std::string("game.") + key + "=" + std::to_string(port)});
    }
    extra.insert(extra.end(), how.Extra.begin(), how.Extra.end());
    const std::filesystem::path scratch =
        how.Scratch.empty() ? dir.Path() : dir.Path() / how.Scratch;
    std::filesystem::create_directories(scratch);
    return RunClient(*world, ScriptsDir() / script, dir.Path() / data, scratch,
                     how.Headless ? nullptr : display.get(), extra, how.Clock);
}

int ScriptWorld::Status(const ClientExit& run, std::string* output) const {
    *output = run.Output;
    // This asks whether the fixture has a display, not whether ScriptRun::Headless was set, so it
    // suits only runs meant for the window.
    if (display && run.Output.find("running in a window") == std::string::npos) return -2;
    return run.Status;
}

std::string WindowOrHeadlessName(const ::testing::TestParamInfo<bool>& p) {
    return p.param ? "Window" : "Headless";
}

} // namespace skv::testing
