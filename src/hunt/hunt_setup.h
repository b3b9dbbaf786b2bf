// The hunt's components and dispatch rows, for the game's assembly.
#pragma once

namespace skv {
class ComponentRegistry;
class DispatchTable;

// SetBaited, GhostMarkerTable.
void RegisterHuntComponents(ComponentRegistry& registry);
// ProcessGhostsMoves.
void AddHuntActions(DispatchTable& table);
} // namespace skv
