// The ghost feed on the controller's side: the ProcessGhostsMoves row and the
// "GLocationE:" request text.
#pragma once

#include "net/user_gps_position.h"

#include <string>

namespace skv {

class DispatchTable;

// "GLocationE:" + LongMin:LongMax:LatMin:LatMax:city, the bounds in general
// format with up to 15 significant digits.
std::string BuildGLocationRequest(const UserGPSPosition& position, const std::string& city);

// Adds the ProcessGhostsMoves row.
void AddGhostFeedActions(DispatchTable& table);

} // namespace skv
