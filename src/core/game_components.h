// Registers the game's component types with the scene loader.
#pragma once

namespace skv {
class ComponentRegistry;
class GameContext;
// `context` (settings, device files, backend) is handed to the controller;
// null leaves the game without them (scene tests).
void RegisterGameComponents(ComponentRegistry& registry, GameContext* context = nullptr);
} // namespace skv
