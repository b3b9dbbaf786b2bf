// The game assembled from its subsystems: the one place that knows them all.
// Each subsystem registers its own components and dispatch rows; this file
// only calls their registration functions.
#pragma once

namespace skv {
class ComponentRegistry;
class Connection;
class DispatchTable;
class GameContext;

// Every component type of the game. `context` (settings, device files,
// backend, game link) is handed to the controller; null leaves the game
// without them (scene tests).
void RegisterGameComponents(ComponentRegistry& registry, GameContext* context = nullptr);

// Every subsystem's dispatch rows.
DispatchTable BuildGameDispatchTable();

// What a new controller gets from the subsystems: its rows and their
// session links.
void AssembleConnection(Connection& connection);
} // namespace skv
