// Registration of the hunt's components and rows.
#include "hunt/hunt_setup.h"

#include "engine/scene/scene_file.h"
#include "hunt/booster_components.h"
#include "hunt/ghost_feed.h"
#include "hunt/set_baited.h"

#include <nlohmann/json.hpp>

namespace skv {

void RegisterHuntComponents(ComponentRegistry& registry) {
    registry.Register("SetBaited",
                      [](const nlohmann::json&) -> ErrorOr<std::unique_ptr<Component>> {
                          return std::unique_ptr<Component>(std::make_unique<SetBaited>());
                      });
    RegisterBoosterComponents(registry);
}

void AddHuntActions(DispatchTable& table) { AddGhostFeedActions(table); }

} // namespace skv
