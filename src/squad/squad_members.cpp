// Connection: taking the squad and the map markers of its other members.
#include "core/connection.h"

#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "map/set_geolocation.h"

#include <mutex>

namespace skv {

void Connection::SetGamerGroup(std::shared_ptr<SkelvoraGroup> group) {
    {
        // LockGroup guards the squad; LockProfileGroup is the one the session
        // threads read the pointer under (GetGamerGroup).
        std::scoped_lock lock(Locks.LockGroup, Locks.LockProfileGroup);
        Player.GamerGroup = group;
    }
    // FIXME: the profile panel on MyProfilePanel reloads here once it exists.
    if (!group) return;
    GameObject* map = GetScene().FindOrNull("/map");
    GameObject* peer = Ref("PeerTemplate");
    if (!map || !peer) return;
    const std::string me = Player.Gamer ? Player.Gamer->GamerName.value_or("") : "";
    for (const GroupMember& member : group->GroupMembers) {
        const std::string name = member.Gamer.value_or("");
        if (name.empty() || name == me || map->FindChildOrNull(name)) continue;
        GameObject& marker = GetScene().Instantiate(*peer, *map);
        marker.SetName(name);
        marker.GetTransform().LocalPosition = {0.0f, 1.7f, 0.0f};
        marker.GetTransform().LocalRotation = Ghosts.quat;
        if (auto* geo = marker.GetComponent<SetGeolocation>()) geo->IsGamer = true;
        if (auto* label = marker.GetComponentInChildren<Text>()) label->Value = name;
        // Shown when the member's position arrives over the peer link.
        marker.SetActive(false);
    }
}

} // namespace skv
