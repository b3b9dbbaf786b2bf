// Scene-file factories of the game's components.
#include "core/game_components.h"

#include "core/connection.h"
#include "engine/scene/scene_file.h"
#include "map/map_components.h"
#include "ui/ui_components.h"

#include <nlohmann/json.hpp>

namespace skv {

using json = nlohmann::json;

// Registers a Connection factory, then the UI and map component types, in the same registry. The
// factory stores the scene references as plain name and path pairs and resolves none of them here.
void RegisterGameComponents(ComponentRegistry& registry, GameContext* context) {
    registry.Register("Connection",
                      [context](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
                          auto c = std::make_unique<Connection>();
                          c->Game = context;
                          // items() refers to the object it walks without owning it, so the result
                          // of value() is held in a local for the whole loop. With no "refs" key
                          // the object is empty and the loop does nothing.
                          const json refs = j.value("refs", json::object());
                          for (const auto& [name, path] : refs.items())
                              c->ReferencePaths[name] = path.get<std::string>();
                          // Each of these falls back to the value the new controller already has,
                          // so a scene file lists just what differs.
                          c->Ghosts.RadarRange = j.value("RadarRange", c->Ghosts.RadarRange);
                          c->Ghosts.DefaultZoom = j.value("DefaultZoom", c->Ghosts.DefaultZoom);
                          c->Ghosts.currentCity = j.value("currentCity", c->Ghosts.currentCity);
                          c->Battle.TrackGhost = j.value("TrackGhost", c->Battle.TrackGhost);
                          c->Battle.EnterBattle = j.value("EnterBattle", c->Battle.EnterBattle);
                          return std::unique_ptr<Component>(std::move(c));
                      });
    RegisterUiComponents(registry);
    RegisterMapComponents(registry);
}

} // namespace skv
