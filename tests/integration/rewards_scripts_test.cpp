// The rewards played by the client program against a world
// (tests/scripts/rewards_*.skv, headless and in the window on Xvfb), the
// clock set by each run: a registered player collects the daily bonus on 24
// December, finds it taken later that day and collects the next day's on
// the 25th; fills the play-time bar for 500 coins; buys a coin pack on the
// sandbox store's sheet (a cancelled and a refused one pay nothing); and
// watches sandbox videos (a closed one pays nothing). The backend holds the
// balance and the records of what was granted.
#include "integration/script_fixture.h"
#include "model/json.h"
#include "model/profile_records.h"
#include "world/backend/sqlite_db.h"

#include <gtest/gtest.h>

namespace skv::testing {
namespace {

class RewardsScripts : public WindowOrHeadless {
protected:
    // One script on the player's device, the clock starting at `date` (UTC).
    int Run(const std::string& script, const std::string& date, std::string* output,
            std::vector<std::string> extra = {}) {
        if (!date.empty()) extra.insert(extra.end(), {"--start-date", date});
        return Status(Play(script, "player", {.Extra = extra}), output);
    }

    long long Score() {
        auto db = Db();
        auto statement = db->Prepare("SELECT score FROM accounts WHERE name = 'spectre7'");
        EXPECT_TRUE(statement.Step());
        return statement.Int(0);
    }
    // What the backend recorded as granted: "kind symbol coins" lines in order.
    std::vector<std::string> Grants() {
        auto db = Db();
        auto statement = db->Prepare(
            "SELECT kind, COALESCE(symbol, '-'), coins FROM coin_grants ORDER BY rowid");
        std::vector<std::string> out;
        while (statement.Step())
            out.push_back(statement.Text(0) + " " + statement.Text(1) + " " +
                          std::to_string(statement.Int(2)));
        return out;
    }
    std::unique_ptr<world::SqliteDb> Db() {
        auto db = world::SqliteDb::Open(world->World().DatabaseFile());
        EXPECT_FALSE(db.IsError()) << db.GetError().Message;
        return db.IsError() ? nullptr : std::move(db).Value();
    }
};

TEST_P(RewardsScripts, DailyBonusPlayTimeCoinPackAndVideosPayAndCancelledOnesDoNot) {
    std::string out;
    ASSERT_EQ(Run("account_register.skv", "", &out), 0) << out;
    ASSERT_EQ(Score(), 1000);
    ASSERT_EQ(Run("rewards_1_bonus_first_day.skv", "2026-12-24T09:00:00Z", &out), 0) << out;
    EXPECT_EQ(Score(), 1200);
    ASSERT_EQ(Run("rewards_2_bonus_same_day.skv", "2026-12-24T20:00:00Z", &out), 0) << out;
    ASSERT_EQ(Run("rewards_3_bonus_next_day.skv", "2026-12-25T08:00:00Z", &out), 0) << out;
    EXPECT_EQ(Score(), 1500);
    ASSERT_EQ(
        Run("rewards_4_play_time.skv", "2026-12-25T18:00:00Z", &out, {"--frame-time", "0.05"}), 0)
        << out;
    EXPECT_EQ(Score(), 2000);
    ASSERT_EQ(Run("rewards_5_coin_pack.skv", "2026-12-25T19:00:00Z", &out), 0) << out;
    EXPECT_EQ(Score(), 5000);
    ASSERT_EQ(Run("rewards_6_video.skv", "2026-12-25T20:00:00Z", &out), 0) << out;
    EXPECT_EQ(Score(), 5300);
    EXPECT_EQ(Grants(),
              (std::vector<std::string>{"purchase coins_3k 3000", "ads - 150", "ads - 150"}));
}

SKV_WINDOW_AND_HEADLESS(RewardsScripts);

} // namespace
} // namespace skv::testing
