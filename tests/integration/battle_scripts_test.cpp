// The battle script (tests/scripts/hunt_battle.skv) run by the client program
// against a world that lets a ghost walk into a bait soon: the bait's trap,
// the plan, the model package from the world's host, the battle found with
// the gyroscope, the ghost shot down and the reward collected. Headless, and
// in the window on Xvfb (where it takes the battle's picture). The backend's
// rows are read after the run: the battle recorded once as won, the bottle
// filled with the captured ghost, the coins and the collected weight paid.
#include "hunt/ghost_profile.h"
#include "hunt/ranks.h"
#include "integration/script_fixture.h"
#include "model/json.h"
#include "model/profile_records.h"
#include "world/backend/sqlite_db.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace skv::testing {
namespace {

// A world that lets a ghost walk into a bait soon, and the clients' runs.
class BattleWorld : public ScriptWorld {
protected:
    void Adjust(world::WorldOptions& o) override {
        o.StarterInventory = true;
        o.BaitLureDelay = std::chrono::milliseconds(300);
    }

    int Run(const std::string& script, const std::string& device, std::string* output,
            const VirtualDisplay* on, const std::string& scratch = {}) {
        const ClientExit run = Play(script, device, {.Scratch = scratch, .Headless = !on});
        *output = run.Output;
        return run.Status;
    }

    std::unique_ptr<world::SqliteDb> Db() {
        auto db = world::SqliteDb::Open(world->World().DatabaseFile());
        EXPECT_FALSE(db.IsError()) << db.GetError().Message;
        return db.IsError() ? nullptr : std::move(db).Value();
    }
    template <typename T> std::vector<T> Rows(const char* table) {
        auto db = Db();
        auto statement = db->Prepare(std::string("SELECT body FROM ") + table +
                                     " WHERE account_id = (SELECT id FROM accounts WHERE name = "
                                     "'spectre7') ORDER BY rowid");
        std::vector<T> rows;
        while (statement.Step()) {
            auto row = FromJson<T>(statement.Text(0));
            EXPECT_FALSE(row.IsError());
            if (!row.IsError()) rows.push_back(*row);
        }
        return rows;
    }
    long long Column(const char* column) {
        auto db = Db();
        auto statement =
            db->Prepare(std::string("SELECT ") + column + " FROM accounts WHERE name = 'spectre7'");
        EXPECT_TRUE(statement.Step());
        return statement.Int(0);
    }

    std::string Text(const char* column) {
        auto db = Db();
        auto statement =
            db->Prepare(std::string("SELECT ") + column + " FROM accounts WHERE name = 'spectre7'");
        EXPECT_TRUE(statement.Step());
        return statement.Text(0);
    }
};

// The parameter: whether the client opens its window.
class BattleScripts : public BattleWorld, public ::testing::WithParamInterface<bool> {
protected:
    bool Window() const override { return GetParam(); }
};

TEST_P(BattleScripts, TrackFindShootCollectAndSeeTheBottleFilled) {
    std::string out;
    ASSERT_EQ(Run("account_register.skv", "first", &out, nullptr), 0) << out;
    const long long coins = Column("score");
    const long long weight = Column("collected_weights");
    const long long threshold = Column("threshold");
    const std::string level = Text("level_x");

    ASSERT_EQ(Run("hunt_battle.skv", "second", &out, display.get()), 0) << out;
    std::smatch trap;
    ASSERT_TRUE(std::regex_search(out, trap, std::regex("GhostTrapped bait_spectre7_3 (\\S+)")))
        << out;
    const std::string ghost = trap[1].str();
    // The ghost ID's fields: character, -, weight, difficulty, level, power.
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t cut = ghost.find('_', start);
        fields.push_back(ghost.substr(start, cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    ASSERT_EQ(fields.size(), 6u) << ghost;
    const int ghostWeight = std::stoi(fields[2]);

    const auto battles = Rows<Battle>("battles");
    ASSERT_EQ(battles.size(), 1u) << "one battle recorded";
    EXPECT_EQ(battles[0].BattleResult, "SkelvoraBusted");
    EXPECT_EQ(battles[0].GhostName, ghost);
    EXPECT_EQ(battles[0].NoOfBullets, std::stoi(fields[5])) << "every hit counted once";
    const auto bottles = Rows<Bottle>("bottles");
    int filled = 0;
    for (const Bottle& b : bottles)
        if (b.BottleStatus == "HasGhost") {
            ++filled;
            EXPECT_EQ(b.GhostName, ghost);
            EXPECT_EQ(b.GhostWeight, ghostWeight);
        }
    EXPECT_EQ(filled, 1) << "one bottle holds the ghost";
    // The reward for the ghost's level, and what its weight does to the rank.
    const WeightOutcome rank = AddCapturedWeight(level, static_cast<std::int32_t>(weight),
                                                 static_cast<std::int32_t>(threshold), ghostWeight);
    EXPECT_EQ(Column("score"),
              coins + *RewardCoinsForLevel(fields[4]) + rank.PromotionReward.value_or(0))
        << "the reward and any promotion paid once";
    EXPECT_EQ(Column("collected_weights"), rank.CollectedWeights);
    EXPECT_EQ(Text("level_x"), rank.LevelX);
    EXPECT_NE(out.find("collected weight " + std::to_string(rank.CollectedWeights) + " of "),
              std::string::npos)
        << out;
}

// Whether the fighter's output says, within a minute, that its ghost is in
// view: the battle is on, and a second player may come.
bool GhostComesInView(const std::filesystem::path& log) {
    for (int i = 0; i < 6000; ++i) {
        if (ReadAll(log).find("AR camera: the ghost is in view") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Two players at once: the first hunter fights, a second one who is no squad
// mate of the first joins as a watcher and sees the capture without a dialog.
// Headless: two clients at once.
TEST_F(BattleWorld, ASecondHunterWatchesTheFirstOnesBattle) {
    std::string out, watcherOut;
    ASSERT_EQ(Run("account_register.skv", "first", &out, nullptr), 0) << out;
    ASSERT_EQ(Run("squad_0_register_bob.skv", "bob", &out, nullptr), 0) << out;
    int first = -1;
    std::thread fighter(
        [&] { first = Run("hunt_battle_watched.skv", "second", &out, nullptr, "spectre7"); });
    // The watcher starts once the first hunter's ghost is in view (the battle is on).
    const auto log = dir.Path() / "spectre7" / "hunt_battle_watched.skv.out";
    const bool inView = GhostComesInView(log);
    const int watcher =
        inView ? Run("hunt_battle_watch.skv", "bob", &watcherOut, nullptr, "bob") : -1;
    fighter.join();
    ASSERT_TRUE(inView) << out;
    EXPECT_EQ(first, 0) << out;
    EXPECT_EQ(watcher, 0) << watcherOut;
    EXPECT_NE(watcherOut.find("AR camera: the ghost is in view (second hunter)"), std::string::npos)
        << watcherOut;
}

// A squad: the chief fights the ghost her bait caught, her squad mate joins
// as a second attacker and sees the chief's capture as the squad's.
TEST_F(BattleWorld, ASquadMateJoinsTheChiefsBattleAsASecondAttacker) {
    std::string out, mateOut;
    for (const auto& [script, player] : {std::pair{"squad_0_register_ann.skv", "ann"},
                                         std::pair{"squad_0_register_bob.skv", "bob"},
                                         std::pair{"squad_1_chief_creates.skv", "ann"},
                                         std::pair{"squad_2_member_asks.skv", "bob"},
                                         std::pair{"squad_3_chief_accepts.skv", "ann"}})
        ASSERT_EQ(Run(script, player, &out, nullptr), 0) << script << "\n" << out;
    int chief = -1;
    std::thread fighter(
        [&] { chief = Run("hunt_battle_squad_chief.skv", "ann", &out, nullptr, "ann"); });
    const auto log = dir.Path() / "ann" / "hunt_battle_squad_chief.skv.out";
    const bool inView = GhostComesInView(log);
    const int mate =
        inView ? Run("hunt_battle_squad_mate.skv", "bob", &mateOut, nullptr, "bob") : -1;
    fighter.join();
    ASSERT_TRUE(inView) << out;
    EXPECT_EQ(chief, 0) << out;
    EXPECT_EQ(mate, 0) << mateOut;
}

INSTANTIATE_TEST_SUITE_P(HeadlessAndWindow, BattleScripts, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Window" : "Headless"; });

} // namespace
} // namespace skv::testing
