// Registers the game's component types with the scene loader.
#pragma once

namespace skv {
class ComponentRegistry;
void RegisterGameComponents(ComponentRegistry& registry);
} // namespace skv
