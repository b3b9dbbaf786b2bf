// The hunt scripts (tests/scripts/hunt_*.skv) run by the headless client
// program against a world: after a registration the player has one empty
// bottle, a rival's bait holds a ghost near the start, and the player tracks
// it from its profile panel and lets it go again.
#include "integration/script_fixture.h"
#include "world/backend/sqlite_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace skv::testing {
namespace {

constexpr const char* kGhost = "Wisp_22_113_VD2_7_731";

class HuntScripts : public ScriptWorld {
protected:
    int Run(const std::string& script, const std::string& device, std::string* output) {
        const ClientExit run = Play(script, device);
        *output = run.Output;
        return run.Status;
    }
};

TEST_F(HuntScripts, TapAGhostSeeItsProfileBattleItAndUntrack) {
    std::string out;
    ASSERT_EQ(Run("account_register.skv", "first", &out), 0) << out;
    {
        auto db = world::SqliteDb::Open(world->World().DatabaseFile());
        ASSERT_FALSE(db.IsError()) << db.GetError().Message;
        (*db)->Exec("INSERT INTO bottles (account_id, item_id, body) SELECT id, 501, "
                    "'{\"BottleId\":501,\"BottleName\":\"Bottle\",\"BottleStatus\":\"Empty\"}' "
                    "FROM accounts");
    }
    // The world makes the city's ghosts at the first game-server login. The
    // registration run may quit before its login arrives, so the rival's hold
    // waits for the city (at the latest the second run's login); the script
    // waits for the held mark. A city nobody is in is let go of and drawn
    // anew from the seed at the next login there, so the hold is kept up for
    // the whole run: one that landed on the first run's city comes back at once.
    std::atomic<bool> held = false, stop = false;
    std::thread rival([&] {
        while (!stop) {
            if (world->World().HoldGhost(kGhost, "T", "rival")) held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const int status = Run("hunt_track.skv", "second", &out);
    stop = true;
    rival.join();
    ASSERT_TRUE(held);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("AnimationPlan "), std::string::npos) << out;
}

} // namespace
} // namespace skv::testing
