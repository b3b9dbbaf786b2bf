// Connection: taking the squad, the map markers of its other members (shown
// while they are online), and squad mates leaving the peer list.
#include "core/connection.h"

#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "map/set_geolocation.h"
#include "squad/set_peer_info.h"
#include "squad/squad_rows.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace skv {

namespace {
constexpr const char* kMemberTag = "Gamer";
} // namespace

void Connection::SetGamerGroup(std::shared_ptr<SkelvoraGroup> group) {
    {
        // LockGroup guards the squad; LockProfileGroup is the one the session
        // threads read the pointer under (GetGamerGroup).
        std::scoped_lock lock(Locks.LockGroup, Locks.LockProfileGroup);
        Player.GamerGroup = group;
    }
    ReloadProfileTab();
    // The squad mates' corner of the map (the no-peers panel, the chat) is
    // the squad's: a solo player has no mates to miss.
    squad::SetActiveIf(Ref("SquadChatArea"), group != nullptr);
    GameObject* map = Ref("map");
    if (!map) return;
    const std::string me = Player.Gamer ? Player.Gamer->GamerName.value_or("") : "";
    std::set<std::string> members;
    if (group)
        for (const GroupMember& member : group->GroupMembers)
            if (member.Gamer && !member.Gamer->empty() && *member.Gamer != me)
                members.insert(*member.Gamer);
    // Markers of players no longer in the squad go (the squad's end removes
    // them where it happens).
    if (group)
        for (GameObject* marker : squad::LiveChildren(*map))
            if (marker->Tag() == kMemberTag && !members.contains(marker->Name()))
                GetScene().Destroy(*marker);
    GameObject* peer = Ref("PeerTemplate");
    if (!peer) return;
    for (const std::string& name : members) {
        if (squad::LiveChild(*map, name)) continue;
        GameObject& marker = GetScene().Instantiate(*peer, *map);
        marker.SetName(name);
        marker.GetTransform().LocalPosition = {0.0f, 1.7f, 0.0f};
        marker.GetTransform().LocalRotation = Ghosts.quat;
        if (auto* geo = marker.GetComponent<SetGeolocation>()) geo->IsGamer = true;
        if (auto* info = marker.GetComponent<SetPeerInfo>())
            info->SetPeerName(name);
        else if (auto* label = marker.GetComponentInChildren<Text>())
            label->Value = name;
        // Shown while the member is online (SyncMemberMarkers).
        marker.SetActive(false);
    }
}

void Connection::DestroyMemberMarker(const std::string& name) {
    GameObject* map = Ref("map");
    if (!map) return;
    if (GameObject* marker = squad::LiveChild(*map, name); marker && marker->Tag() == kMemberTag)
        GetScene().Destroy(*marker);
}

void Connection::SyncMemberMarkers() {
    const auto group = Player.GamerGroup;
    if (!group || group->GroupMembers.empty()) return;
    GameObject* map = Ref("map");
    if (!map) return;
    std::set<std::string> online;
    {
        std::lock_guard lock(Locks.LockPeers);
        for (const PeerInfo& p : Link.MyNetInfo.MyPeers) online.insert(p.Peer.PeerName);
    }
    for (const GroupMember& member : group->GroupMembers) {
        GameObject* marker = map->FindChildOrNull(member.Gamer.value_or(""));
        if (!marker || marker->Tag() != kMemberTag || marker->IsPendingDestroy()) continue;
        // Shown by the member's first position packet (StepSquadLocations);
        // hidden as soon as the member is no peer.
        if (!online.contains(member.Gamer.value_or("")) && marker->ActiveSelf())
            marker->SetActive(false);
    }
}

namespace {
void ShowPeerMarkers(Connection& c, bool show) {
    GameObject* map = c.Ref("map");
    if (!map) return;
    std::vector<std::string> names;
    {
        std::lock_guard lock(c.Locks.LockPeers);
        for (const PeerInfo& p : c.Link.MyNetInfo.MyPeers) names.push_back(p.Peer.PeerName);
    }
    for (const std::string& name : names)
        if (GameObject* marker = squad::LiveChild(*map, name);
            marker && marker->Tag() == kMemberTag)
            marker->SetActive(show);
}
} // namespace

void Connection::HideAllPeers() { ShowPeerMarkers(*this, false); }
void Connection::ShowAllPeers() { ShowPeerMarkers(*this, true); }

bool Connection::DropPeer(const std::string& name, const std::vector<std::string>& lines) {
    bool found = false, none = false;
    {
        std::lock_guard lock(Locks.LockPeers);
        auto& peers = Link.MyNetInfo.MyPeers;
        auto it = std::find_if(peers.begin(), peers.end(),
                               [&](const PeerInfo& p) { return p.Peer.PeerName == name; });
        if (it != peers.end()) {
            found = true;
            Voice.ColorsQ.push_back(it->TextColor);
            peers.erase(it);
            std::lock_guard msg(Locks.LockMsg);
            for (const auto& line : lines) Queues.PlayersMsgsQ.push_back(line);
        }
        none = peers.empty();
    }
    if (found && none) squad::SetActiveIf(Ref("InactiveChatPanelNoPeers"), true);
    return found;
}

void Connection::DropAllPeers(bool announce) {
    std::vector<std::string> gone;
    {
        std::lock_guard lock(Locks.LockPeers);
        auto& peers = Link.MyNetInfo.MyPeers;
        std::lock_guard msg(Locks.LockMsg);
        for (const PeerInfo& p : peers) {
            Voice.ColorsQ.push_back(p.TextColor);
            if (announce)
                Queues.PlayersMsgsQ.push_back("online:" + p.Peer.PeerName + " is offline");
            gone.push_back(p.Peer.PeerName);
        }
        peers.clear();
    }
    for (const auto& name : gone) DestroyMemberMarker(name);
    squad::SetActiveIf(Ref("InactiveChatPanelNoPeers"), true);
}

} // namespace skv
