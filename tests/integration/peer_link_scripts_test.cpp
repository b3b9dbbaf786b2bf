// The squad peer link played by two players at once, each the client program
// on a data dir of its own, against one world: the squad is formed by the
// squad scripts, then tests/scripts/peer_ann.skv and peer_bob.skv run side by
// side (the chief in the window on Xvfb in the second case): each sees the
// other's marker move, they chat both ways, the chief stops sharing, the
// member leaves.
#include "integration/script_fixture.h"

#include "engine/net/udp_socket.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

namespace skv::testing {
namespace {

class PeerLinkScripts : public WindowOrHeadless {
protected:
    ClientExit Run(const std::string& script, const std::string& player, bool window) {
        return Play(script, player, {.Scratch = player + "-scratch", .Headless = !window});
    }
};

TEST_P(PeerLinkScripts, MarkersFollowTheMatesAndChatGoesBothWays) {
    for (const auto& [script, player] : {std::pair{"squad_0_register_ann.skv", "ann"},
                                         std::pair{"squad_0_register_bob.skv", "bob"},
                                         std::pair{"squad_1_chief_creates.skv", "ann"},
                                         std::pair{"squad_2_member_asks.skv", "bob"},
                                         std::pair{"squad_3_chief_accepts.skv", "ann"}}) {
        const ClientExit run = Run(script, player, false);
        ASSERT_EQ(run.Status, 0) << script << "\n" << run.Output;
    }
    auto ann =
        std::async(std::launch::async, [&] { return Run("peer_ann.skv", "ann", GetParam()); });
    auto bob = std::async(std::launch::async, [&] { return Run("peer_bob.skv", "bob", false); });
    // A stranger writes to the chief's socket once its endpoints are known.
    const std::filesystem::path annOut = dir.Path() / "ann-scratch" / "peer_ann.skv.out";
    const std::regex own(R"(\(public\), ([0-9.]+):([0-9]+))");
    std::smatch m;
    std::string text;
    for (int i = 0; i < 1200 && !std::regex_search(text = ReadAll(annOut), m, own); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(m.size(), 3u) << text;
    auto stranger = std::move(net::UdpSocket::Create()).Value();
    EXPECT_FALSE(stranger
                     ->SendTo(m[1].str(), static_cast<uint16_t>(std::stoi(m[2].str())),
                              std::string_view("GL:bob5:51.5:-0.12"))
                     .IsError());
    const ClientExit annExit = ann.get(), bobExit = bob.get();
    EXPECT_EQ(annExit.Status, 0) << annExit.Output;
    EXPECT_EQ(bobExit.Status, 0) << bobExit.Output;
    if (GetParam()) {
        EXPECT_NE(annExit.Output.find("running in a window"), std::string::npos) << annExit.Output;
    }
}

SKV_WINDOW_AND_HEADLESS(PeerLinkScripts);

} // namespace
} // namespace skv::testing
