// Registers the screens' and dialogs' component types with the scene loader.
#pragma once

namespace skv {
class ComponentRegistry;
void RegisterUiComponents(ComponentRegistry& registry);
} // namespace skv
