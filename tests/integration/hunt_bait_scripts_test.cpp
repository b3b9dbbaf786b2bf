// The bait scripts (tests/scripts/hunt_bait*.skv) run by the headless client
// program against a world that gives new players their starter inventory and
// lets a ghost walk into a bait soon: lay a bait and watch its battery, the
// trap and the tracking it starts, the spent bait deleted at the backend; a
// bait left working and a restart five minutes after that run's exit (its
// clock started there), which spends and refunds it.
// Between the runs the backend's rows are read to see that they agree with
// what the game server did and that no coin was counted twice.
#include "integration/script_fixture.h"
#include "model/gamer_info.h"
#include "model/json.h"
#include "model/profile_records.h"
#include "world/backend/sqlite_db.h"

#include <gtest/gtest.h>

#include <regex>

namespace skv::testing {
namespace {

class HuntBaitScripts : public ScriptWorld {
protected:
    void Adjust(world::WorldOptions& o) override {
        o.StarterInventory = true;
        o.BaitLureDelay = std::chrono::milliseconds(300);
    }

    int Run(const std::string& script, const std::string& device, std::string* output,
            std::vector<std::string> extra = {}) {
        // These are the stories of baits whose battle never opens: the ghost's
        // model package is not to be had, so tracking waits until the bait is spent.
        extra.insert(extra.end(), {"--set", "packages.container_url=" +
                                                world->World().BackendBaseUrl() + "/no-packages/"});
        const ClientExit run = Play(script, device, {.Extra = std::move(extra)});
        *output = run.Output;
        return run.Status;
    }

    std::unique_ptr<world::SqliteDb> Db() {
        auto db = world::SqliteDb::Open(world->World().DatabaseFile());
        EXPECT_FALSE(db.IsError()) << db.GetError().Message;
        return db.IsError() ? nullptr : std::move(db).Value();
    }
    // The player's stored bait with this id, if the backend still has it.
    std::optional<Bait> StoredBait(int id) {
        auto db = Db();
        auto statement = db->Prepare("SELECT body FROM baits WHERE item_id = ?1 AND account_id = "
                                     "(SELECT id FROM accounts WHERE name = 'spectre7')");
        statement.Bind(1, id);
        if (!statement.Step()) return std::nullopt;
        auto bait = FromJson<Bait>(statement.Text(0));
        EXPECT_FALSE(bait.IsError());
        return bait.IsError() ? std::nullopt : std::optional(*bait);
    }
    long long Score() {
        auto db = Db();
        auto statement = db->Prepare("SELECT score FROM accounts WHERE name = 'spectre7'");
        EXPECT_TRUE(statement.Step());
        return statement.Int(0);
    }
};

TEST_F(HuntBaitScripts, LayABaitTheServerTrapsItsGhostAndSpentOrExpiredBaitsGo) {
    std::string out;
    ASSERT_EQ(Run("account_register.skv", "first", &out), 0) << out;
    for (int id : {1, 2, 3, 4}) ASSERT_TRUE(StoredBait(id)) << "starter bait " << id;
    const long long coins = Score();

    ASSERT_EQ(Run("hunt_bait.skv", "second", &out), 0) << out;
    EXPECT_FALSE(StoredBait(3)) << "the spent bait is deleted at the backend";
    EXPECT_EQ(Score(), coins + 1200) << "one refund for the battle that never came";

    ASSERT_EQ(Run("hunt_bait_again.skv", "second", &out), 0) << out;
    // The ghost the server trapped is the one the backend's row holds.
    std::smatch trap;
    ASSERT_TRUE(std::regex_search(out, trap, std::regex("GhostTrapped bait_spectre7_2 (\\S+)")))
        << out;
    const auto laid = StoredBait(2);
    ASSERT_TRUE(laid);
    EXPECT_EQ(laid->BaitStatus, "Operational");
    EXPECT_TRUE(laid->Active);
    EXPECT_EQ(laid->CapturedGhostId, trap[1].str());

    // Five minutes after the last run's exit, on the clock that run stored.
    const auto loginLog = GamerInfo(dir.Path() / "second").GetLoginLog();
    ASSERT_TRUE(loginLog && loginLog->ExitDate.Ticks != 0) << "quitting stores the exit date";
    ASSERT_EQ(Run("hunt_bait_restart.skv", "second", &out,
                  {"--start-date", ToIso8601(loginLog->ExitDate.AddSeconds(300))}),
              0)
        << out;
    std::smatch away;
    ASSERT_TRUE(
        std::regex_search(out, away, std::regex(R"(CheckBaitsExpriy: .*\(away (\d+) s\))")));
    EXPECT_GE(std::stol(away[1].str()), 300);
    EXPECT_FALSE(StoredBait(2)) << "the expired bait is deleted at the backend";
    EXPECT_TRUE(StoredBait(1) && StoredBait(4)) << "the baits never laid stay";
    EXPECT_EQ(Score(), coins + 2400) << "and one refund for the bait that had trapped a ghost";
}

} // namespace
} // namespace skv::testing
