// The assembly of the game from its subsystems.
#include "game/setup.h"

#include "core/connection.h"
#include "core/core_components.h"
#include "core/dispatch_table.h"
#include "core/session_link.h"
#include "hunt/hunt_setup.h"
#include "map/map_components.h"
#include "squad/squad_setup.h"
#include "store/store_setup.h"
#include "ui/ui_components.h"

#include <vector>

namespace skv {

// Puts the game together from the registration functions of its subsystems. The dispatch rows are
// gathered into one table, which AssembleConnection stores in a connection along with three
// session links made for that same connection. RegisterGameComponents doesn't assemble a
// connection itself: it hands AssembleConnection to the core registration as a function pointer,
// then registers the other subsystems' components.
DispatchTable BuildGameDispatchTable() {
    DispatchTable table;
    AddSessionActions(table);
    AddMapActions(table);
    AddHuntActions(table);
    AddSquadActions(table);
    AddVoiceActions(table);
    AddStoreActions(table);
    return table;
}

void AssembleConnection(Connection& connection) {
    connection.Actions = BuildGameDispatchTable();
    connection.Subsystems.Baits = MakeBaitSessionLink(connection);
    connection.Subsystems.Battle = MakeBattleSessionLink(connection);
    connection.Subsystems.Peers = MakePeerSessionLink(connection);
}

void RegisterGameComponents(ComponentRegistry& registry, GameContext* context) {
    // Built on the first call and kept for later ones; the lists are joined in this order, and a
    // name found in two of them stays twice.
    static const std::vector<SceneRefs::Name> roomReferences = [] {
        std::vector<SceneRefs::Name> names;
        for (auto room : {HuntControllerReferences(), SquadControllerReferences(),
                          StoreControllerReferences(), UiControllerReferences()})
            names.insert(names.end(), room.begin(), room.end());
        return names;
    }();
    RegisterCoreComponents(registry, context, &AssembleConnection, roomReferences);
    RegisterUiComponents(registry);
    RegisterMapComponents(registry);
    RegisterHuntComponents(registry);
    RegisterSquadComponents(registry);
    RegisterStoreComponents(registry);
}

} // namespace skv
