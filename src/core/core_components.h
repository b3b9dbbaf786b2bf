// Registers the controller's component type with the scene loader.
#pragma once

#include "engine/scene/scene_refs.h"

#include <span>

namespace skv {
class ComponentRegistry;
class Connection;
class GameContext;

// Gives a new controller (and every copy of it) its dispatch rows and its
// subsystems' session links; the game's assembly supplies it.
using ConnectionAssembly = void (*)(Connection&);

// "Connection": `context` (settings, device files, backend, the game link's
// ports and cipher) is handed to the controller; null leaves the game without
// them (scene tests).
// `roomReferences`: the scene references the rooms' controller code asks
// for, beside the spine's own.
void RegisterCoreComponents(ComponentRegistry& registry, GameContext* context,
                            ConnectionAssembly assemble,
                            std::span<const SceneRefs::Name> roomReferences = {});
} // namespace skv
