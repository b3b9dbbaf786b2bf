// The squad's parts for the game's assembly.
#pragma once

#include "net/inbound.h"

#include <memory>

namespace skv {
class Connection;

// The peer link's side of the game session.
std::unique_ptr<PeerSessionLink> MakePeerSessionLink(Connection& connection);
} // namespace skv
