// Registers the screens' and dialogs' component types with the scene loader.
#pragma once

#include "engine/scene/scene_refs.h"

#include <span>

namespace skv {
class ComponentRegistry;
void RegisterUiComponents(ComponentRegistry& registry);
// The scene references the shell's controller code asks for (the leaderboard).
std::span<const SceneRefs::Name> UiControllerReferences();
} // namespace skv
