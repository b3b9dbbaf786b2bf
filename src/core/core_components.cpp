// Scene-file factory of the controller.
#include "core/core_components.h"

#include "core/connection.h"
#include "engine/scene/scene_file.h"

#include <nlohmann/json.hpp>

namespace skv {

using json = nlohmann::json;

void RegisterCoreComponents(ComponentRegistry& registry, GameContext* context,
                            ConnectionAssembly assemble) {
    registry.Register("Connection",
                      [context, assemble](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<Connection>();
                          c->Game = context;
                          c->Assemble = assemble;
                          SKV_TRY(c->Refs.Read(j.value("refs", json())));
                          c->Ghosts.RadarRange = j.value("RadarRange", c->Ghosts.RadarRange);
                          c->Ghosts.DefaultZoom = j.value("DefaultZoom", c->Ghosts.DefaultZoom);
                          c->Ghosts.currentCity = j.value("currentCity", c->Ghosts.currentCity);
                          c->Battle.TrackGhost = j.value("TrackGhost", c->Battle.TrackGhost);
                          c->Battle.EnterBattle = j.value("EnterBattle", c->Battle.EnterBattle);
                          return std::unique_ptr<Component>(std::move(c));
                      });
}

} // namespace skv
