// The starter inventory.
#include "world/backend/starter_inventory.h"

#include "model/json.h"
#include "world/backend/sqlite_db.h"

namespace skv::world {

namespace {

// Builds fixed bait and bottle records for an account and stores them. The two builders only fill
// records in memory, with ids that count from 1 within each kind. The seeding function calls both
// and writes one row per record, keeping the whole record as JSON in the body column. No
// transaction is opened here, so a failure halfway leaves the earlier rows in place unless the
// caller rolls back.
struct StarterBait {
    std::int32_t Range;
    double Seconds;
    const char* Type;
};
constexpr StarterBait kBaits[] = {
    {250, 300, "Normal"}, {500, 600, "Normal"}, {750, 900, "Normal"}, {250, 300, "Selective"}};
constexpr int kBottles = 3;

} // namespace

std::vector<Bait> StarterBaits(std::int32_t accountId, const std::string& callSign) {
    std::vector<Bait> baits;
    std::int32_t id = 0;
    for (const StarterBait& s : kBaits) {
        Bait b;
        b.BaitId = ++id;
        // Call sign "ann" and id 2 give "bait_ann_2"; BaitRows::Find looks a bait up by this text.
        b.BaitName = "bait_" + callSign + "_" + std::to_string(id);
        b.Gamer = callSign;
        b.Range = s.Range;
        b.TrapSetDate = DateTime::Make(2000, 1, 1);
        b.BeforeExitDate = DateTime::Make(2000, 1, 1);
        b.Capacity = 1;
        // Capacity and charge get the same value, so the bait starts full. BaitTraps::Lay later
        // caps the battery at this capacity.
        b.ChargerCapacity = s.Seconds;
        b.BatteryCharger = s.Seconds;
        b.LevelX = "Level1";
        b.BaitStatus = "Picked";
        b.GamerProfileId = accountId;
        // BaitTraps::Lay compares this with "Selective" exactly, so the spelling in the table
        // matters.
        b.BaitType = s.Type;
        baits.push_back(std::move(b));
    }
    return baits;
}

std::vector<Bottle> StarterBottles(std::int32_t accountId, const std::string& callSign) {
    std::vector<Bottle> bottles;
    for (std::int32_t id = 1; id <= kBottles; ++id) {
        Bottle b;
        b.BottleId = id;
        b.Gamer = callSign;
        b.GamerProfileId = accountId;
        b.BottleName = "bottle_" + callSign + "_" + std::to_string(id);
        b.BottleStatus = "Empty";
        b.GhostName = std::string();
        bottles.push_back(std::move(b));
    }
    return bottles;
}

void SeedStarterInventory(SqliteDb& db, std::int32_t accountId, const std::string& callSign) {
    for (const Bait& b : StarterBaits(accountId, callSign)) {
        auto insert = db.Prepare(
            "INSERT INTO baits (account_id, item_id, price, body) VALUES (?1, ?2, 0, ?3)");
        insert.Bind(1, accountId).Bind(2, b.BaitId).Bind(3, ToJson(b)).Run();
    }
    for (const Bottle& b : StarterBottles(accountId, callSign)) {
        auto insert = db.Prepare(
            "INSERT INTO bottles (account_id, item_id, price, body) VALUES (?1, ?2, 0, ?3)");
        insert.Bind(1, accountId).Bind(2, b.BottleId).Bind(3, ToJson(b)).Run();
    }
}

} // namespace skv::world
