// The hunt's components and dispatch rows, for the game's assembly.
#pragma once

#include "net/inbound.h"

#include <memory>

namespace skv {
class ComponentRegistry;
class Connection;
class DispatchTable;

// SetBaited, TrackMomo, SkelvoraClicked, UntrackGhost.
void RegisterHuntComponents(ComponentRegistry& registry);
// ProcessGhostsMoves, NoAnimationPlan, LoadSkelvoraBundle.
void AddHuntActions(DispatchTable& table);
// NoAnimationPlan and LoadSkelvoraBundle (hunt/ghost_tracking.cpp).
void AddTrackingActions(DispatchTable& table);

// The baits' and the battle's sides of the game session.
std::unique_ptr<BaitSessionLink> MakeBaitSessionLink(Connection& connection);
std::unique_ptr<BattleSessionLink> MakeBattleSessionLink(Connection& connection);
} // namespace skv
