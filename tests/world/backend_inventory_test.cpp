// Inventory and battles through the real world: bought items come back as
// stored, updates and removals touch only the caller's items.
#include "world/backend_test_support.h"

namespace skv::testing {
namespace {

// Drives the bait, booster, bottle and battle endpoints of a running world. SetUp starts a new
// world for each test and registers one player, whose profile supplies the credentials that For
// puts into requests. Most tests post a change, read the stored records from the answer, then log
// in again through Reload, so both the answer and what was kept are checked. Many comparisons take
// whole records, so a test's expected record must hold exactly what the backend should return.
class InventoryTest : public BackendTest {
protected:
    void SetUp() override {
        // The base SetUp starts the world that Register posts to, so it has to run first.
        BackendTest::SetUp();
        owner_ = Register("hunter");
    }

    // Owner name and profile id are the values the backend should store for this player, so the
    // result can be compared whole with an answer. Id 11 gives the name "bait_hunter_11". It reads
    // owner_, which must already be registered.
    Bait MakeBait(int id, int range) const {
        Bait bait;
        bait.BaitId = id;
        bait.BaitName = "bait_hunter_" + std::to_string(id);
        bait.Gamer = "hunter";
        bait.Range = range;
        bait.TrapSetDate = DateTime::Make(2000, 1, 1);
        bait.BeforeExitDate = DateTime::Make(2000, 1, 1);
        bait.Capacity = 1;
        bait.ChargerCapacity = 3600;
        bait.BatteryCharger = 3600;
        bait.LevelX = "Level1";
        bait.BaitStatus = "Picked";
        bait.GamerProfileId = owner_.GamerProfileId;
        bait.BaitType = "Normal";
        return bait;
    }

    // Sends all baits in one request, each at price 100 and in the given order. Read fails the
    // test on a status other than 200, so refusals are tested with Post directly.
    std::vector<Bait> BuyBaits(const std::vector<Bait>& baits) {
        auto request = For<AddBaits>(owner_);
        for (const auto& bait : baits) request.BaitUnitShoppings.push_back({bait, 100});
        return Read<std::vector<Bait>>(Post("AddBaits", request));
    }

    // Logging in again fetches the current profile. owner_ stays the snapshot taken at
    // registration and does not show later purchases.
    SkelvoraGamerProfile Reload() { return Login("hunter", "secret1"); }

    SkelvoraGamerProfile owner_;
};

TEST_F(InventoryTest, AddBaitsReturnsTheStoredBaitsInOrder) {
    const auto stored = BuyBaits({MakeBait(11, 250), MakeBait(12, 750)});
    // An assertion that stops the test, because indexing a shorter vector below would be undefined
    // behaviour.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], MakeBait(11, 250));
    EXPECT_EQ(stored[1], MakeBait(12, 750));
    EXPECT_EQ(Reload().Baits, stored);
}

TEST_F(InventoryTest, EmptyPurchaseAddsNothing) {
    EXPECT_TRUE(BuyBaits({}).empty());
    EXPECT_TRUE(Reload().Baits.empty());
}

TEST_F(InventoryTest, ItemsBelongToTheCallerWhateverTheRecordSays) {
    auto forged = MakeBait(5, 500);
    // Only the record lies about its owner; the request still carries the caller's credentials,
    // and those must decide.
    forged.Gamer = "someone-else";
    forged.GamerProfileId = 424242;
    const auto stored = BuyBaits({forged});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Gamer, "hunter");
    EXPECT_EQ(stored[0].GamerProfileId, owner_.GamerProfileId);
}

TEST_F(InventoryTest, ReusedOrMissingIdsGetBackendMadeIds) {
    // Takes id 3. The next purchase reuses it with range 500 instead of 250, which makes it a
    // different bait and not a repeat of this one.
    BuyBaits({MakeBait(3, 250)});
    auto noId = MakeBait(0, 250);
    noId.BaitName = "bait_hunter_0";
    const auto stored = BuyBaits({MakeBait(3, 500), noId});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].BaitId, 3);
    // The name ends in the id, so a replaced id must bring a matching new name.
    EXPECT_EQ(stored[0].BaitName, "bait_hunter_" + std::to_string(stored[0].BaitId));
    EXPECT_GT(stored[1].BaitId, 0);
    EXPECT_NE(stored[1].BaitId, stored[0].BaitId);
    // One bait from the first purchase and two from the second.
    EXPECT_EQ(Reload().Baits.size(), 3u);
}

TEST_F(InventoryTest, APurchaseSentAgainIsStoredOnce) {
    const auto first = BuyBaits({MakeBait(11, 250)});
    const auto again = BuyBaits({MakeBait(11, 250)});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].BaitId, 11);
    // Compares the serialized records, so the repeat has to answer with the same content as the
    // first purchase.
    EXPECT_EQ(ToJson(again[0]), ToJson(first[0]));
    EXPECT_EQ(Reload().Baits.size(), 1u);
}

TEST_F(InventoryTest, UpdateAndDeleteBaits) {
    BuyBaits({MakeBait(1, 250), MakeBait(2, 500)});
    auto laid = MakeBait(1, 250);
    laid.Active = true;
    laid.BaitStatus = "Operational";
    laid.Lat = 48.1f;
    laid.Lng = 11.5f;
    // The time includes 890 milliseconds.
    laid.TrapSetDate = DateTime::Make(2026, 3, 4, 5, 6, 7, 890, DateTimeKind::Utc);
    auto update = For<BaitsToUpdate>(owner_);
    update.Baits = {laid};
    ASSERT_EQ(Post("UpdateBaits", update).Status, 200);

    // Copied from laid because the whole record is posted and later compared; only the ghost id is
    // new.
    auto captured = laid;
    captured.CapturedGhostId = "momo_red_20_hard_3_50";
    auto one = For<BaitToUpdate>(owner_);
    one.Bait = captured;
    ASSERT_EQ(Post("UpdateBaitGhostCaptured", one).Status, 200);

    auto remove = For<BaitToRemove>(owner_);
    remove.BaitId = 2;
    ASSERT_EQ(Post("DeleteBaits", remove).Status, 200);

    const auto baits = Reload().Baits;
    // Bait 2 is gone, and bait 1 carries the changes of both updates.
    ASSERT_EQ(baits.size(), 1u);
    EXPECT_EQ(baits[0], captured);
}

TEST_F(InventoryTest, UnknownItemsAreRefusedAndNothingChanges) {
    BuyBaits({MakeBait(1, 250)});
    auto changed = MakeBait(1, 250);
    changed.BaitStatus = "Operational";
    auto update = For<BaitsToUpdate>(owner_);
    // The known bait comes first, so a backend that wrote entries one by one would already have
    // changed it when it met the unknown 99.
    update.Baits = {changed, MakeBait(99, 250)};
    EXPECT_EQ(Post("UpdateBaits", update).Status, 404);
    EXPECT_EQ(Reload().Baits[0].BaitStatus, "Picked") << "a refused list was half applied";

    auto one = For<BaitToUpdate>(owner_);
    one.Bait = MakeBait(98, 250);
    EXPECT_EQ(Post("UpdateBaitGhostCaptured", one).Status, 404);
    auto remove = For<BaitToRemove>(owner_);
    remove.BaitId = 97;
    EXPECT_EQ(Post("DeleteBaits", remove).Status, 404);

    // Another player cannot touch this player's bait by id.
    const auto intruder = Register("intruder");
    // Bait 1 exists, but not for these credentials, so the answer is the same 404 as for an
    // unknown id.
    auto foreign = For<BaitToRemove>(intruder);
    foreign.BaitId = 1;
    EXPECT_EQ(Post("DeleteBaits", foreign).Status, 404);
    EXPECT_EQ(Reload().Baits.size(), 1u);
}

TEST_F(InventoryTest, BoostersAddUpdateDelete) {
    Booster booster;
    booster.BoosterId = 7;
    booster.Range = 540;
    booster.Duration = 1800;
    booster.BatteryCharger = 1800;
    booster.ChargerCapacity = 1800;
    booster.BoosterSetDate = DateTime::Make(2000, 1, 1);
    booster.BeforeExitDate = DateTime::Make(2000, 1, 1);
    booster.BoosterName = "booster_hunter_7";
    booster.BoosterStatus = "Picked";
    auto add = For<AddBoosters>(owner_);
    add.BoosterUnitShoppings.push_back({booster, 300});
    // The client writes this body indented.
    const auto stored = Read<std::vector<Booster>>(Post("AddBoosters", add, JsonStyle::Indented));
    ASSERT_EQ(stored.size(), 1u);
    // The request left this id unset, so its value can only have come from the backend.
    EXPECT_EQ(stored[0].GamerProfileId, owner_.GamerProfileId);

    // Starts from the stored record so that fields filled in by the backend are part of the final
    // comparison.
    auto on = stored[0];
    on.BoosterStatus = "Operational";
    on.BatteryCharger = 1799.5;
    auto update = For<BoosterToUpdate>(owner_);
    update.Booster = on;
    ASSERT_EQ(Post("UpdateBooster", update).Status, 200);
    EXPECT_EQ(Reload().Boosters, std::vector<Booster>{on});

    auto remove = For<BoosterToRemove>(owner_);
    remove.BoosterId = 7;
    ASSERT_EQ(Post("DeleteBooster", remove).Status, 200);
    EXPECT_TRUE(Reload().Boosters.empty());
    // The same request again: the booster no longer exists, so the second removal is refused.
    EXPECT_EQ(Post("DeleteBooster", remove).Status, 404);
}

TEST_F(InventoryTest, BottlesAddAndUpdate) {
    Bottle bottle;
    bottle.BottleId = 1;
    bottle.BottleName = "bottle_hunter_1";
    bottle.BottleStatus = "Empty";
    auto add = For<AddBottles>(owner_);
    add.BottlesUnitShoppings.push_back({bottle, 50});
    const auto stored = Read<std::vector<Bottle>>(Post("AddBottles", add, JsonStyle::Indented));
    ASSERT_EQ(stored.size(), 1u);
    // The bottle was sent without an owner; the backend takes it from the caller.
    EXPECT_EQ(stored[0].Gamer, "hunter");

    auto full = stored[0];
    full.BottleStatus = "HasGhost";
    full.GhostName = "momo_x";
    full.GhostWeight = 42;
    full.GhostDifficulty = "hard";
    auto update = For<BottleToUpdate>(owner_);
    update.Bottle = full;
    ASSERT_EQ(Post("UpdateBottle", update, JsonStyle::Indented).Status, 200);
    EXPECT_EQ(Reload().Bottles, std::vector<Bottle>{full});
}

TEST_F(InventoryTest, ShoppingEntryWithoutItemOrWithNegativePriceIsRefused) {
    auto request = For<AddBaits>(owner_);
    // A valid entry goes first, so a purchase stored in part would show up in the final check.
    request.BaitUnitShoppings.push_back({MakeBait(1, 250), 100});
    request.BaitUnitShoppings.push_back({std::nullopt, 100});
    EXPECT_EQ(Post("AddBaits", request).Status, 400);
    // Replaces the entry that had no item, leaving the price of -1 as the only reason to refuse.
    request.BaitUnitShoppings[1] = {MakeBait(2, 250), -1};
    EXPECT_EQ(Post("AddBaits", request).Status, 400);
    EXPECT_TRUE(Reload().Baits.empty());
}

TEST_F(InventoryTest, BattlesGetIdsAndAppearInTheProfileAndLeaderboard) {
    Battle battle;
    battle.Gamer = "hunter";
    battle.GamerProfileId = owner_.GamerProfileId;
    battle.BattleDate = DateTime::Make(2026, 5, 6, 7, 8, 9, 0, DateTimeKind::Utc);
    battle.Lat = 48.137154;
    battle.Long = 11.576124;
    battle.BattleResult = "SkelvoraBusted";
    battle.GhostName = "momo_1";
    battle.GhostWeight = 20;
    battle.NoOfBullets = 12;
    battle.BattleDurationInSeconds = 33.25;
    auto request = For<AddBattle>(owner_);
    request.Battle = battle;
    const auto first = Read<Battle>(Post("AddBattle", request, JsonStyle::Indented));
    // The same body sent twice makes two battles, unlike a repeated bait purchase.
    const auto second = Read<Battle>(Post("AddBattle", request, JsonStyle::Indented));
    EXPECT_GT(first.BattleId, 0);
    EXPECT_NE(first.BattleId, second.BattleId);
    auto expected = battle;
    // The id is the only field allowed to differ from what was sent.
    expected.BattleId = first.BattleId;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(Reload().Battles, (std::vector<Battle>{first, second}));

    SkelvoraLogin ask;
    ask.UserName = "hunter";
    ask.Password = "secret1";
    // The player is registered, so ProfileOf finds the profile and its token; the empty fallback
    // goes unused.
    const auto rows =
        Read<std::vector<LeaderBoard>>(PostAs(ProfileOf("hunter", {}), "GetLeaderboard", ask));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].NoOfBattles, 2);

    // Clears only the battle and keeps the credentials, so the 400 is about the missing record.
    request.Battle.reset();
    EXPECT_EQ(Post("AddBattle", request).Status, 400);
}

} // namespace
} // namespace skv::testing
