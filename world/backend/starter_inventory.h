// What a new player starts with, so the hunt is playable before the store:
// one bait of each range the store sells (250, 500 and 750 m), a selective
// bait and three empty bottles, stored with the account at registration.
#pragma once

#include "model/profile_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace skv::world {

class SqliteDb;

std::vector<Bait> StarterBaits(std::int32_t accountId, const std::string& callSign);
std::vector<Bottle> StarterBottles(std::int32_t accountId, const std::string& callSign);
// Stores both for the account (inside the registration's transaction).
void SeedStarterInventory(SqliteDb& db, std::int32_t accountId, const std::string& callSign);

} // namespace skv::world
