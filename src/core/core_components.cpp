// Scene-file factory of the controller.
#include "core/core_components.h"

#include "core/connection.h"
#include "engine/scene/scene_file.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace skv {

using json = nlohmann::json;

// Registers a factory that turns a scene file's JSON into a Connection. The two lists of reference
// names are joined once, here, and the factory keeps its own copy, so the caller's span may go
// after this call. The context is kept as a plain pointer and has to outlive the controllers built
// with it.
void RegisterCoreComponents(ComponentRegistry& registry, GameContext* context,
                            ConnectionAssembly assemble,
                            std::span<const SceneRefs::Name> roomReferences) {
    std::vector<SceneRefs::Name> names(Connection::CoreReferences().begin(),
                                       Connection::CoreReferences().end());
    names.insert(names.end(), roomReferences.begin(), roomReferences.end());
    registry.Register(
        "Connection",
        [context, assemble, names](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
            auto c = std::make_unique<Connection>();
            c->Refs = SceneRefs(names);
            c->Game = context;
            c->Assemble = assemble;
            // Comes after the assignment of Refs, which would otherwise replace what was read.
            SKV_TRY(c->Refs.Read(j.value("refs", json())));
            // The controller's own value is the fallback, so an absent key changes nothing; a
            // value of the wrong type makes json throw.
            c->Ghosts.RadarRange = j.value("RadarRange", c->Ghosts.RadarRange);
            c->Ghosts.DefaultZoom = j.value("DefaultZoom", c->Ghosts.DefaultZoom);
            c->Ghosts.currentCity = j.value("currentCity", c->Ghosts.currentCity);
            c->Battle.TrackGhost = j.value("TrackGhost", c->Battle.TrackGhost);
            c->Battle.EnterBattle = j.value("EnterBattle", c->Battle.EnterBattle);
            return std::unique_ptr<Component>(std::move(c));
        });
}

} // namespace skv
