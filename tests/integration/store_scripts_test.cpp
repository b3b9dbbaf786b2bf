// The store scripts (tests/scripts/store_*.skv) run by the client program
// against a world, headless and in its window on Xvfb: after a registration
// the stored player buys a booster, a bait and bottles with coins, starts the
// booster and quits with it running; started again seven minutes after that
// exit (the virtual clock set there), the client finds the booster short by
// exactly the time it ran and the time away, and lets it run out. The
// backend holds the lowered balance and the items after the first run, no
// booster after the second.
#include "integration/script_fixture.h"
#include "model/backend_records.h"
#include "model/gamer_info.h"
#include "model/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace skv::testing {
namespace {

class StoreScripts : public WindowOrHeadless {
protected:
    // Runs one script on the player's data dir with the world's game ports
    // (the frame loop's booster steps wait for the game session).
    int Run(const std::string& script, std::string* output, std::vector<std::string> extra = {}) {
        return Status(Play(script, "player", {.Extra = std::move(extra)}), output);
    }

    // The exit the last run stored for the next login.
    DateTime ExitDate() {
        GamerInfo files(dir.Path() / "player");
        const auto log = files.GetLoginLog();
        return log ? log->ExitDate : DateTime{};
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
};

TEST_P(StoreScripts, BuyItemsStartABoosterQuitAndLetItRunOutNextTime) {
    std::string out;
    ASSERT_EQ(Run("account_register.skv", &out), 0) << out;
    ASSERT_EQ(Backend().Score, 1000);
    ASSERT_EQ(Run("store_booster.skv", &out), 0) << out;
    const SkelvoraGamerProfile bought = Backend();
    EXPECT_EQ(bought.Score, 0);
    ASSERT_EQ(bought.Baits.size(), 1u) << ToJson(bought);
    EXPECT_EQ(bought.Baits[0].Range, 250);
    EXPECT_EQ(bought.Bottles.size(), 2u) << ToJson(bought);
    ASSERT_EQ(bought.Boosters.size(), 1u) << ToJson(bought);
    EXPECT_EQ(bought.Boosters[0].Range, 540);
    EXPECT_EQ(bought.Boosters[0].BoosterStatus, "Operational");

    // The quit stored its exit; the next run's clock starts seven minutes
    // after it, so the booster has about two left.
    const DateTime exit = ExitDate();
    ASSERT_NE(exit.Ticks, 0) << "quitting stores the exit date";
    const DateTime started = bought.Boosters[0].BoosterSetDate;
    const double ranBeforeExit = exit.SecondsSince(started);
    ASSERT_GT(ranBeforeExit, 60.0) << ToIso8601(started) << " " << ToIso8601(exit);
    constexpr int kAway = 420;
    ASSERT_EQ(
        Run("store_booster_again.skv", &out, {"--start-date", ToIso8601(exit.AddSeconds(kAway))}),
        0)
        << out;
    // The login counts the time away from the stored exit (whole seconds) ...
    std::smatch away;
    ASSERT_TRUE(std::regex_search(out, away, std::regex(R"(CheckBaitsExpriy: .*\(away (\d+) s\))")))
        << out;
    const long awaySeconds = std::stol(away[1].str());
    EXPECT_GE(awaySeconds, kAway);
    EXPECT_LT(awaySeconds, kAway + 30) << "the start takes seconds, not minutes";
    // ... and the booster comes back short by what it ran before the exit and
    // the whole time away.
    std::smatch booster;
    ASSERT_TRUE(std::regex_search(
        out, booster,
        std::regex(
            R"(CheckBoosterExpriy: booster_spectre7_\d+ started ([0-9.]+) s ago, ([0-9.]+) s left)")))
        << out;
    const double ran = std::stod(booster[1].str());
    EXPECT_GE(ran + 1e-6, ranBeforeExit + static_cast<double>(awaySeconds));
    EXPECT_LT(ran, ranBeforeExit + static_cast<double>(awaySeconds) + 1.0);
    EXPECT_NEAR(std::stod(booster[2].str()), 600.0 - ran, 0.001);
    // The deletion at the end is not waited for by the client; it is sent
    // before the last map image is asked for.
    SkelvoraGamerProfile after;
    for (int i = 0; i < 100; ++i) {
        after = Backend();
        if (after.Boosters.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(after.Score, 0);
    EXPECT_TRUE(after.Boosters.empty()) << ToJson(after);
    EXPECT_EQ(after.Baits.size(), 1u) << ToJson(after);
    EXPECT_EQ(after.Bottles.size(), 2u) << ToJson(after);
}

SKV_WINDOW_AND_HEADLESS(StoreScripts);

} // namespace
} // namespace skv::testing
