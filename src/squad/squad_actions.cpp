// The squad's rows of the dispatch table: the requests, answers and member
// changes the game server relays, and the chief's accept queued by the inbox.
// An event whose flag is not "Action" only shows its notice.
#include "squad/squad_setup.h"

#include "core/connection.h"
#include "core/dispatch_table.h"
#include "core/game_context.h"
#include "map/set_geolocation.h"
#include "model/date_time.h"
#include "net/outbound.h"
#include "squad/inbox_panel.h"
#include "squad/squad_backend.h"
#include "squad/squad_profile.h"
#include "squad/squad_rows.h"

#include <mutex>

namespace skv {

using squad::ForgetSquad;
using squad::IsAction;
using squad::OwnName;
using squad::SquadName;

namespace {

// Gives the tab even when its panel is hidden, so flags and labels can be updated in the
// background. Callers must handle null.
MyProfileTab* Tab(Connection& c) {
    GameObject* o = c.Ref("MyProfilePanel");
    return o ? o->GetComponent<MyProfileTab>() : nullptr;
}

// A hidden inbox counts as absent: InboxPanel rebuilds its rows from the messages when it is
// enabled, so single rows need changing just while it shows.
InboxPanel* OpenInbox(Connection& c) {
    GameObject* o = c.Ref("InboxPanel");
    if (!o || !o->ActiveInHierarchy()) return nullptr;
    return o->GetComponent<InboxPanel>();
}

// The peer link's threads append to the same queue, hence the lock.
void Say(Connection& c, const std::string& line) {
    std::lock_guard lock(c.Locks.LockMsg);
    c.Queues.PlayersMsgsQ.push_back(line);
}

// The first outgoing join request, if any.
std::optional<OutgoingMessage> PendingRequest(Connection& c) {
    for (const OutgoingMessage& m : c.GetOutMessages())
        if (m.MessageType == "JoinGroupReq") return m;
    return std::nullopt;
}

// Puts the profile tab back to where a player can ask again: the "sent" label goes, both buttons
// return and the pending flag is cleared.
void RequestAnswered(Connection& c) {
    if (MyProfileTab* tab = Tab(c)) {
        squad::SetActiveIf(tab->Refs.Get(*tab, "txtJoinReqSent"), false);
        squad::SetActiveIf(tab->Refs.Get(*tab, "ButtonAskToJoinGroupl"), true);
        squad::SetActiveIf(tab->Refs.Get(*tab, "ButtonAskToCreateGroup"), true);
        tab->JoinGroupReqSent = false;
    }
}

// The count is taken from the list after the erase instead of being lowered by one, so a repeated
// event or an unknown member leaves it right. The inner scope ends before storing and reloading,
// so neither runs with LockGroup held.
void RemoveAndStore(Connection& c, const std::string& member) {
    {
        std::lock_guard lock(c.Locks.LockGroup);
        if (auto& group = c.Player.GamerGroup) {
            std::erase_if(group->GroupMembers,
                          [&](const GroupMember& m) { return m.Gamer == member; });
            group->NoOfMembers = static_cast<std::int32_t>(group->GroupMembers.size());
        }
    }
    c.StoreGamerGroup();
    c.ReloadProfileTab();
}

// The chief's accept, queued by the inbox. Parameter is the request id and Parameter1 the
// requester; the stored message decides whether the request still stands.
void OnSendAcceptJoin(Connection& c, const ActionToTake& a) {
    const std::string id = a.Parameter.value_or(""), requester = a.Parameter1.value_or("");
    std::optional<IncomingMessage> request;
    for (const IncomingMessage& m : c.GetInMessages())
        if (m.MessageId == id) request = m;
    // Deleted meanwhile (withdrawn, or answered already): nothing to accept.
    if (!request) return;
    c.AddNewMember(requester, SquadName(c), id, a.Paramater2.value_or(""));
    // Once the entry is gone, a second accept with the same id stops at the check above. InMsgId
    // is the key for deleting, while MessageId is the id the two players' messages share.
    c.DeleteIncoming({request->InMsgId});
    if (InboxPanel* inbox = OpenInbox(c)) inbox->RemoveCancelledJoinReqs(requester, id);
}

void OnCancelJoinRequest(Connection& c, const ActionToTake&) {
    const auto request = PendingRequest(c);
    if (!request) return;
    const std::string id = request->MessageId.value_or("");
    // The cancel reuses the id of the original request, which lets the other side find its entry.
    // The local entry is deleted afterwards.
    c.SendTracked(id, outbound::CancelJoinRequest(id, OwnName(c)));
    c.DeleteOutgoing(request->OutMsgId);
}

// Turns the relayed request into an inbox entry. Without a player the event is dropped, since the
// entry needs the player's profile id.
void OnGamerWantsToJoinGroup(Connection& c, const ActionToTake& a) {
    const auto gamer = c.Player.Gamer;
    if (!gamer) return;
    const std::string id = a.Parameter.value_or(""), requester = a.Parameter1.value_or("");
    for (const IncomingMessage& m : c.GetInMessages())
        if (m.MessageId == id) return; // announced again: one entry per request
    IncomingMessage in;
    in.MessageType = "GamerJoinReq";
    in.Sender = requester;
    in.MessageId = id;
    in.LevelX = a.Paramater2;
    in.DateOfMessage = FromSystemTime(c.Now());
    in.MessageDetails = requester + " wants to join the " + SquadName(c) + " squad";
    in.TimeElapsed = 0;
    in.TotalTicks = 0;
    in.GamerProfileId = gamer->GamerProfileId;
    c.AddIncomingMessage(in);
}

// Clears the withdrawn request from the stored messages and from an open inbox. If a squad exists,
// the requester is also removed from it; the name comparison keeps players from removing
// themselves.
void OnGamerCancelJoinReq(Connection& c, const ActionToTake& a) {
    const std::string id = a.Parameter.value_or(""), requester = a.Parameter1.value_or("");
    std::vector<std::int32_t> ids;
    {
        // The ids are collected under the lock and deleted after its release, so the list is not
        // changed while the loop walks it.
        std::lock_guard lock(c.Locks.LockInOutMsgs);
        if (c.Player.Gamer)
            for (const IncomingMessage& m : c.Player.Gamer->IncomingMessages)
                if (m.MessageId == id) ids.push_back(m.InMsgId);
    }
    if (!ids.empty()) c.DeleteIncoming(ids);
    if (InboxPanel* inbox = OpenInbox(c)) inbox->RemoveCancelledJoinReqs(requester, id);
    // In case the chief had accepted already: the backend drops the member.
    if (c.Player.GamerGroup && requester != OwnName(c))
        c.AdminRemoveGamerFromGroup(requester, true);
    c.ReloadProfileTab();
}

// An event with no name, an empty name or the own name is ignored, so the abort cannot be turned
// on the player.
void OnGamerAbortJoin(Connection& c, const ActionToTake& a) {
    if (a.Parameter1 && !a.Parameter1->empty() && *a.Parameter1 != OwnName(c))
        c.AbortAddingNewGamer(*a.Parameter1);
}

void OnWelcomeToGroup(Connection& c, const ActionToTake& a) {
    c.ShowSquadNotice("You joined " + a.Parameter.value_or("") + " sqaud");
    // The pending request is settled by the welcome whatever the flag says; fetching the squad's
    // data further down needs "Action".
    if (const auto request = PendingRequest(c)) c.DeleteOutgoing(request->OutMsgId);
    if (MyProfileTab* tab = Tab(c)) tab->JoinGroupReqSent = false;
    if (!IsAction(a.Parameter1)) return;
    FindMyGroupInfo find;
    find.Gamer = OwnName(c);
    c.GetMyGroupInfo(find);
}

void OnAdminRejectedJoinReq(Connection& c, const ActionToTake&) {
    // With no outgoing messages the event passes without a notice. With messages but no join
    // request among them, the notice still appears and the buttons are left alone.
    if (c.GetOutMessages().empty()) return;
    if (const auto request = PendingRequest(c)) {
        RequestAnswered(c);
        c.DeleteOutgoing(request->OutMsgId);
    }
    c.ShowSquadNotice("Commander rejected your join request");
}

void OnNewMember(Connection& c, const ActionToTake& a) {
    const std::string member = a.Parameter.value_or("");
    c.ShowSquadNotice(member + " joined the squad");
    Say(c, "online:" + member + " joined the squad");
    // The notice and chat line are already out. The member's details are requested just when the
    // flag is "Action" and a squad is held locally to add them to.
    if (!IsAction(a.Parameter1) || !c.Player.GamerGroup) return;
    GetNewMemberInfo info;
    info.NewMemberName = member;
    info.GroupName = SquadName(c);
    c.GetNewMemberBio(info);
}

// Two cases follow the notice. If the dismissed member is this player, the squad, peers, audio and
// location sharing are all given up; otherwise one member, with peer and marker, is taken out.
void OnAdminRemoveMemebr(Connection& c, const ActionToTake& a) {
    const std::string member = a.Parameter.value_or("");
    c.ShowSquadNotice("Commander dismissed " + member + " from the squad");
    if (!IsAction(a.Parameter1)) return;
    if (member == OwnName(c)) {
        ForgetSquad(c);
        if (MyProfileTab* tab = Tab(c)) tab->ResetToSoloProfile();
        Say(c, "online:Commander dismissed you from the squad");
        c.DropAllPeers(true);
        c.StopAndClearAudioSource(false);
        c.DisbaleMyShareLocation();
        // Leaving here keeps the single-member steps below from running on a squad that was just
        // forgotten.
        return;
    }
    RemoveAndStore(c, member);
    c.DropPeer(member, {"online:Commander dismissed " + member + " from the squad",
                        "online:" + member + " is offline"});
    c.DestroyMemberMarker(member);
}

void OnGamerLeftGroup(Connection& c, const ActionToTake& a) {
    const std::string member = a.Parameter.value_or("");
    c.ShowSquadNotice(member + " left the squad");
    if (!IsAction(a.Parameter1)) return;
    RemoveAndStore(c, member);
    // The voice and location cleanup depends on DropPeer returning true and on the peer list then
    // being empty; while other peers remain, both keep going. The two cleanup calls run with
    // LockPeers held, which matters to anyone changing them.
    if (c.DropPeer(member,
                   {"online:" + member + " left the squad", "online:" + member + " is offline"})) {
        std::lock_guard lock(c.Locks.LockPeers);
        if (c.Link.MyNetInfo.MyPeers.empty()) {
            c.StopAndClearAudioSource(false);
            c.DisbaleMyShareLocation();
        }
    }
    c.DestroyMemberMarker(member);
}

// Without "Action" the notice is the whole effect. With it, the squad is forgotten, the tab
// returns to the solo profile and the peers and audio are dropped, much as when the player is
// dismissed.
void OnDisolveGroup(Connection& c, const ActionToTake& a) {
    c.ShowSquadNotice("Chief disolved group");
    if (!IsAction(a.Parameter1)) return;
    ForgetSquad(c);
    if (MyProfileTab* tab = Tab(c)) tab->ResetToSoloProfile();
    c.DropAllPeers(true);
    c.StopAndClearAudioSource(false);
}

// The event's parameters are not used: it prompts a new request for the squad's data under the own
// name.
void OnUpdateGroupInfo(Connection& c, const ActionToTake&) {
    FindMyGroupInfo find;
    find.Gamer = OwnName(c);
    c.GetMyGroupInfo(find);
}

// RegisterPeers queues this from a session thread. The second argument tells the tab whether the
// mate is the squad's chief, and without a squad there is nothing to mark.
void OnGamerIsOnline(Connection& c, const ActionToTake& a) {
    const auto group = c.Player.GamerGroup;
    if (!group) return;
    const std::string gamer = a.Parameter.value_or("");
    if (MyProfileTab* tab = Tab(c)) tab->SetGamerOnline(gamer, gamer == group->GroupAdmin);
}

// The last peer went away.
void OnPeersPanelActive(Connection& c, const ActionToTake& a) {
    squad::SetActiveIf(c.Ref("InactiveChatPanelNoPeers"), true);
    c.StopAndClearAudioSource(false);
    c.MicStoppedByUser();
    const std::string mate = a.Parameter.value_or("");
    // The tab is updated just while a squad is held, because the chief test compares the mate's
    // name with the squad's admin.
    if (const auto group = c.Player.GamerGroup)
        if (MyProfileTab* tab = Tab(c)) tab->SetGamerOnffline(mate, mate == group->GroupAdmin);
    if (GameObject* map = c.Ref("map"))
        if (GameObject* marker = squad::LiveChild(*map, mate); marker && marker->Tag() == "Gamer") {
            if (auto* geo = marker->GetComponent<SetGeolocation>()) {
                // The stored position is zeroed and passed on through EditorGeoLocation before the
                // marker is hidden, so the old coordinates are not left on it.
                geo->lat = 0.0f;
                geo->lon = 0.0f;
                geo->EditorGeoLocation();
            }
            marker->SetActive(false);
        }
    c.DisbaleMyShareLocation();
}

// Queued when a valid ice-breaking packet arrives: a peer can be reached, so the panel for having
// no peers is hidden.
void OnPeersPanelInactive(Connection& c, const ActionToTake&) {
    squad::SetActiveIf(c.Ref("InactiveChatPanelNoPeers"), false);
}

} // namespace

// The handlers are local to this file and enter the dispatch table here, so a new one needs its
// own row to be reached. Most rows serve relayed events, but PeersPanelInactive and GamerIsOnline
// are also queued by the peer link, and SendAcceptJoin comes from the inbox.
void AddSquadActions(DispatchTable& table) {
    table.Add(actions::PeersPanelActive, OnPeersPanelActive);
    table.Add(actions::PeersPanelInactive, OnPeersPanelInactive);
    table.Add(actions::SendAcceptJoin, OnSendAcceptJoin);
    table.Add(actions::CancelJoinRequest, OnCancelJoinRequest);
    table.Add(actions::GamerWantsToJoinGroup, OnGamerWantsToJoinGroup);
    table.Add(actions::GamerCancelJoinReq, OnGamerCancelJoinReq);
    table.Add(actions::GamerAbortJoin, OnGamerAbortJoin);
    table.Add(actions::WelcomeToGroup, OnWelcomeToGroup);
    table.Add(actions::AdminRejectedJoinReq, OnAdminRejectedJoinReq);
    table.Add(actions::NewMember, OnNewMember);
    table.Add(actions::AdminRemoveMemebr, OnAdminRemoveMemebr);
    table.Add(actions::GamerLeftGroup, OnGamerLeftGroup);
    table.Add(actions::DisolveGroup, OnDisolveGroup);
    table.Add(actions::UpdateGroupInfo, OnUpdateGroupInfo);
    table.Add(actions::GamerIsOnline, OnGamerIsOnline);
}

} // namespace skv
