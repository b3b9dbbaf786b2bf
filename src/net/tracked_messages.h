// The client's tracked messages over the game session: each carries its
// order id in field 1 and is sent again until the server answers
// "Received" + name + ":" + order id. The client's builders take their names
// from here (a name missing from the list does not compile) and the world
// acknowledges exactly these, so the two ends cannot drift apart.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace skv {

inline constexpr std::array<std::string_view, 18> kTrackedMessages = {
    "TrackGhost",
    "TrackGoodGhost",
    "UnTrackGhost",
    "UnTrackGoodGhost",
    "GamerHasVisual",
    "GhostHit",
    "SetBaitE",
    "SetBaitSE",
    "CreateGroup",
    "JoinGroupReq",
    "CancelJoinRequest",
    "GroupAdminAcceptRequest",
    "GroupAdminRejectedJoinRequest",
    "GamerLeftGroup",
    "DisolveGroup",
    "AdminRemoveGroupMember",
    "UpdateGroupInfo",
    "MyUDPPrivateIPAndPort",
};

constexpr bool IsTrackedMessage(std::string_view name) {
    return std::find(kTrackedMessages.begin(), kTrackedMessages.end(), name) !=
           kTrackedMessages.end();
}

// The name of a tracked message, checked while compiling.
consteval std::string_view TrackedName(std::string_view name) {
    if (!IsTrackedMessage(name)) throw "not a tracked message";
    return name;
}

} // namespace skv
