// The store scripts (tests/scripts/store_*.skv) run by the headless client
// program against a world: after a registration the stored player buys a
// booster, a bait and a bottle with coins, starts the booster and quits with it
// running; started again, the client lets it run out. The backend holds the
// lowered balance and the items after the first run, no booster after the
// second.
#include "integration/client_program.h"
#include "model/backend_records.h"
#include "model/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace skv::testing {
namespace {

const std::filesystem::path kScripts = std::filesystem::path(SKV_TEST_DATA_DIR) / ".." / "scripts";

class StoreScripts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ClientProgram()))
            GTEST_SKIP() << "the client program is not built";
        world = WorldHarness::Start();
    }

    // Runs one script headless on the player's data dir with the world's game
    // ports (the frame loop's booster steps wait for the game session).
    int Run(const std::string& script, std::string* output) {
        std::vector<std::string> extra;
        auto& w = world->World();
        for (const auto& [key, port] :
             {std::pair{"session_port", w.SessionPort()}, std::pair{"feed_port", w.FeedPort()},
              std::pair{"udp_port", w.UdpPort()}})
            extra.insert(extra.end(),
                         {"--set", std::string("game.") + key + "=" + std::to_string(port)});
        const ClientExit run =
            RunClient(*world, kScripts / script, dir.Path() / "player", dir.Path(), nullptr, extra);
        *output = run.Output;
        return run.Status;
    }

    // The backend's view of the player.
    SkelvoraGamerProfile Backend() {
        auto reply = world->Post("LoginSkelvoraGamer",
                                 R"({"UserName":"spectre7","Password":"hunter-secret-1"})");
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        auto profile = FromJson<SkelvoraGamerProfile>(reply.Body);
        EXPECT_FALSE(profile.IsError());
        return profile.IsError() ? SkelvoraGamerProfile{} : *profile;
    }

    TempDir dir;
    std::unique_ptr<WorldHarness> world;
};

TEST_F(StoreScripts, BuyItemsStartABoosterQuitAndLetItRunOutNextTime) {
    std::string out;
    ASSERT_EQ(Run("account_register.skv", &out), 0) << out;
    ASSERT_EQ(Backend().Score, 1000);
    ASSERT_EQ(Run("store_booster.skv", &out), 0) << out;
    const SkelvoraGamerProfile bought = Backend();
    EXPECT_EQ(bought.Score, 100);
    ASSERT_EQ(bought.Baits.size(), 1u) << ToJson(bought);
    EXPECT_EQ(bought.Baits[0].Range, 250);
    EXPECT_EQ(bought.Bottles.size(), 1u) << ToJson(bought);
    ASSERT_EQ(bought.Boosters.size(), 1u) << ToJson(bought);
    EXPECT_EQ(bought.Boosters[0].Range, 540);

    ASSERT_EQ(Run("store_booster_again.skv", &out), 0) << out;
    // The deletion at the end is not waited for by the client; it is sent
    // before the last map image is asked for.
    SkelvoraGamerProfile after;
    for (int i = 0; i < 100; ++i) {
        after = Backend();
        if (after.Boosters.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(after.Score, 100);
    EXPECT_TRUE(after.Boosters.empty()) << ToJson(after);
    EXPECT_EQ(after.Baits.size(), 1u) << ToJson(after);
    EXPECT_EQ(after.Bottles.size(), 1u) << ToJson(after);
}

} // namespace
} // namespace skv::testing
