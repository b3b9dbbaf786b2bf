// The hunt's components and dispatch rows, for the game's assembly.
#pragma once

#include "net/inbound.h"

#include <memory>

namespace skv {
class ComponentRegistry;
class Connection;
class DispatchTable;

// SetBaited and the boosters' parts.
void RegisterHuntComponents(ComponentRegistry& registry);
// BoosterBatteryCheck, BoosterGrid, BoosterSelectedFromGrid, DropBooster.
void RegisterBoosterComponents(ComponentRegistry& registry);
// ProcessGhostsMoves.
void AddHuntActions(DispatchTable& table);

// The baits' and the battle's sides of the game session.
std::unique_ptr<BaitSessionLink> MakeBaitSessionLink(Connection& connection);
std::unique_ptr<BattleSessionLink> MakeBattleSessionLink(Connection& connection);
} // namespace skv
