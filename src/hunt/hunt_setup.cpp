// Registration of the hunt's components and rows.
#include "hunt/hunt_setup.h"

#include "engine/scene/scene_file.h"
#include "hunt/ghost_feed.h"
#include "hunt/ghost_marker_table.h"
#include "hunt/set_baited.h"

#include <nlohmann/json.hpp>

namespace skv {

void RegisterHuntComponents(ComponentRegistry& registry) {
    registry.Register("SetBaited",
                      [](const nlohmann::json&) -> ErrorOr<std::unique_ptr<Component>> {
                          return std::unique_ptr<Component>(std::make_unique<SetBaited>());
                      });
    registry.Register("GhostMarkerTable",
                      [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<GhostMarkerTable>();
                          c->Template = j.value("template", c->Template);
                          c->PoolPath = j.value("pool", c->PoolPath);
                          c->Spares = j.value("spares", c->Spares);
                          c->MaxSpares = j.value("maxSpares", c->MaxSpares);
                          c->SparesPerFrame = j.value("sparesPerFrame", c->SparesPerFrame);
                          return std::unique_ptr<Component>(std::move(c));
                      });
}

void AddHuntActions(DispatchTable& table) { AddGhostFeedActions(table); }

} // namespace skv
