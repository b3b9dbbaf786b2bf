// The hunt's components and dispatch rows, for the game's assembly.
#pragma once

#include "engine/scene/scene_refs.h"
#include "net/inbound.h"

#include <memory>
#include <span>

namespace skv {
class ComponentRegistry;
class Connection;
class DispatchTable;

// SetBaited, GhostMarkerTable, TrackMomo, SkelvoraClicked, UntrackGhost; the
// baits' BaitGrid, BaitSelectedFromGrid, DropBait, BaitBatteryCheck,
// WhichBaitWasSelected, BaitPCT, ChargerB, ChargeBait, CancelSetBait; and the
// boosters' parts.
void RegisterHuntComponents(ComponentRegistry& registry);
// BoosterBatteryCheck, BoosterGrid, BoosterSelectedFromGrid, DropBooster.
void RegisterBoosterComponents(ComponentRegistry& registry);
// ProcessGhostsMoves, NoAnimationPlan, LoadSkelvoraBundle, SelectiveTaken,
// GhostTrapped.
void AddHuntActions(DispatchTable& table);
// NoAnimationPlan and LoadSkelvoraBundle (hunt/ghost_tracking.cpp).
void AddTrackingActions(DispatchTable& table);
// The battle's rows (hunt/battle_flow.cpp): StartBattleSceneAsSecond,
// StartBattleSceneAsViewer, GhostHitAttackers, GhostHitForViewers,
// GhostHitFromGroup, GhostCaptured.
void AddBattleActions(DispatchTable& table);
// Gyro, Attack, LaserBullet, FixPlaneAspect, FixQuadAspect, BottleGrid,
// BottleSelectedFromGrid, BottleHasGhosts, NextLevelUpgrade
// (hunt/battle_setup.cpp).
void RegisterBattleComponents(ComponentRegistry& registry);
// SelectiveTaken and GhostTrapped (hunt/bait_reports.cpp).
void AddBaitActions(DispatchTable& table);

// The scene references the hunt's controller code asks for.
std::span<const SceneRefs::Name> HuntControllerReferences();

// The baits' and the battle's sides of the game session.
std::unique_ptr<BaitSessionLink> MakeBaitSessionLink(Connection& connection);
std::unique_ptr<BattleSessionLink> MakeBattleSessionLink(Connection& connection);
} // namespace skv
