// The assembly of the game from its subsystems.
#include "game/setup.h"

#include "core/connection.h"
#include "core/core_components.h"
#include "core/dispatch_table.h"
#include "core/session_link.h"
#include "hunt/hunt_setup.h"
#include "map/map_components.h"
#include "ui/ui_components.h"

namespace skv {

DispatchTable BuildGameDispatchTable() {
    DispatchTable table;
    AddSessionActions(table);
    AddHuntActions(table);
    return table;
}

void AssembleConnection(Connection& connection) { connection.Actions = BuildGameDispatchTable(); }

void RegisterGameComponents(ComponentRegistry& registry, GameContext* context) {
    RegisterCoreComponents(registry, context, &AssembleConnection);
    RegisterUiComponents(registry);
    RegisterMapComponents(registry);
    RegisterHuntComponents(registry);
}

} // namespace skv
