// The headless demo's script (tools/demo/headless.skv, what ./run demo plays
// without a display) against a world: a new player registers, walks, and the
// ghosts around are printed with their distances.
#include "integration/client_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace skv::testing {
namespace {

const std::filesystem::path kTemplate =
    std::filesystem::path(SKV_TEST_DATA_DIR) / ".." / ".." / "tools" / "demo" / "headless.skv";

std::string Fill(std::string text, const std::string& key, const std::string& value) {
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

TEST(HeadlessDemo, RegistersWalksAndListsTheGhostsAround) {
    if (!std::filesystem::exists(ClientProgram()))
        GTEST_SKIP() << "the client program is not built";
    auto world = WorldHarness::Start();
    TempDir dir;
    // As ./run demo fills it in; long waits, as --fast runs game time ahead
    // of the world's real one.
    const auto script = dir.Path() / "demo.skv";
    std::ofstream(script) << Fill(Fill(ReadAll(kTemplate), "@CALLSIGN@", "demo12345"), "@WAIT@",
                                  "6000s");
    auto& w = world->World();
    const ClientExit run =
        RunClient(*world, script, dir.Path() / "player", dir.Path(), nullptr,
                  {"--set", "game.session_port=" + std::to_string(w.SessionPort()), "--set",
                   "game.feed_port=" + std::to_string(w.FeedPort()), "--set",
                   "game.udp_port=" + std::to_string(w.UdpPort())});
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("txtGamerName text=\"demo12345\""), std::string::npos) << run.Output;
    // "map", then each ghost marker with its distance label under it.
    const std::regex ghost(
        R"(\n  [A-Za-z]+(_[0-9A-Z]+){5} \[Momo\]\n    txtDistance text="[0-9]+ m")");
    EXPECT_TRUE(std::regex_search(run.Output, ghost)) << run.Output;
}

} // namespace
} // namespace skv::testing
