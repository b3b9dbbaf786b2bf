// The game-server link's rows of the dispatch table.
#pragma once

#include "core/dispatch_table.h"

namespace skv {

// ServerOpenedSession, ServerClosedSession, ConnectWithMainServer, DualLogin,
// NotificationMust, NotificationOptional.
void AddSessionActions(DispatchTable& table);

} // namespace skv
