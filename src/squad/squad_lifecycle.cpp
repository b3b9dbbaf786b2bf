// Connection: the squad's life. Creating, asking to join and cancelling,
// the chief accepting, declining and removing, members leaving, dismissing,
// reloading the squad and a new member's details: each with its backend
// call and the game-server message it sends once the backend agrees.
#include "core/connection.h"

#include "core/action_queue.h"
#include "core/game_context.h"
#include "model/date_time.h"
#include "net/outbound.h"
#include "squad/inbox_panel.h"
#include "squad/squad_backend.h"
#include "squad/squad_profile.h"
#include "squad/squad_rows.h"
#include "squad/squad_screens.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <mutex>

namespace skv {

using squad::ForgetSquad;
using squad::OwnName;
using squad::SquadAdmin;
using squad::SquadName;

namespace {

// The random part of an order id. Callers build the whole id in their own way: creating puts the
// player's name after it, leaving and dismissing put the name before it, and asking to join or
// removing a member uses it alone.
std::string Rnd(Connection& c) { return c.Link.OrderIds.GenerateNewRandomId(); }

// Null when the panel is not referenced or has no tab component, so each caller tests the result
// and the squad's change goes on without the tab.
MyProfileTab* Tab(Connection& c) {
    GameObject* o = c.Ref("MyProfilePanel");
    return o ? o->GetComponent<MyProfileTab>() : nullptr;
}

SystemMessageSkel* MainDialog(Connection& c) {
    GameObject* o = c.Ref("SkelvoraBustedDBox");
    return o ? o->GetComponent<SystemMessageSkel>() : nullptr;
}

// The member removed from the squad's list (and its count), under LockGroup.
void RemoveMemberLocally(Connection& c, const std::string& member) {
    std::lock_guard lock(c.Locks.LockGroup);
    // Tested under the lock because this runs from backend answers, and the squad may have been
    // dropped between the request and its answer.
    if (!c.Player.GamerGroup) return;
    auto& members = c.Player.GamerGroup->GroupMembers;
    // Gamer is optional, and an unset one never equals a string, so entries without a name stay
    // even when the name passed is empty.
    std::erase_if(members, [&](const GroupMember& m) { return m.Gamer == member; });
    // Taken from the list instead of counted down, so removing the same name twice does no harm:
    // three members become two, and a second call leaves two.
    c.Player.GamerGroup->NoOfMembers = static_cast<std::int32_t>(members.size());
}

} // namespace

// Brings the squad's file in line with memory: a squad is written, no squad deletes the file. The
// member list must therefore be changed before this is called.
void Connection::StoreGamerGroup() {
    // RemoveMemberLocally has released LockGroup by the time its callers get here, so the lock is
    // taken twice in a row and not nested.
    std::lock_guard lock(Locks.LockGroup);
    if (!Game) return;
    if (Player.GamerGroup)
        Game->Files.SaveGamerGroup(*Player.GamerGroup);
    else
        Game->Files.RemoveGamerGroup();
}

void Connection::ShowSquadNotice(const std::string& text) {
    GameObject* o = Ref("UserAddedRemovedPanel");
    if (auto* strip = o ? o->GetComponent<UserAddedRemovedPanel>() : nullptr) strip->ShowMsg(text);
}

void Connection::ReloadProfileTab() {
    if (MyProfileTab* tab = Tab(*this)) tab->Reload();
}

// Only the game-server message goes out here; no backend call is made and the local squad is not
// set.
void Connection::SendCreateGroup(const std::string& group_name, const std::string& group_motto) {
    const std::string own = OwnName(*this);
    // The same id is written into the message and handed to SendTracked, so the two must not be
    // generated separately.
    const std::string orderId = Rnd(*this) + own;
    // A motto is free text; on the wire a ":" would split it into two fields.
    std::string motto = group_motto;
    // One character replaces one, so "Hunt:all night" travels as "Hunt all night" and the local
    // copy alone is changed, not the caller's text.
    std::replace(motto.begin(), motto.end(), ':', ' ');
    SendTracked(orderId, outbound::CreateGroup(orderId, group_name, motto, own));
}

// Sends the request, keeps a record of it among the outgoing messages, then updates the screen.
// Nothing is sent without a profile, since the name and level come from it.
void Connection::SendJoinGroupRequest(const std::string& group_name_to_join,
                                      const std::string& group_admin) {
    const auto gamer = Player.Gamer;
    if (!gamer) return;
    const std::string own = gamer->GamerName.value_or("");
    const std::string id = Rnd(*this);
    const std::string text = outbound::JoinGroupReq(id, own, group_name_to_join, group_admin,
                                                    gamer->LevelX.value_or(""));
    SendTracked(id, text);

    // The record repeats the id and text that went out. The profile screens later find it by its
    // type and read the squad's name back out of MessageDetails, so both must keep the form they
    // have on the wire.
    OutgoingMessage out;
    out.Sender = own;
    out.MessageId = id;
    out.MessageDetails = text;
    out.MessageType = "JoinGroupReq";
    out.LevelX = gamer->LevelX;
    out.DateOfMessage = FromSystemTime(Now());
    out.TotalTicks = 0;
    out.TimeElapsed = 0;
    out.GamerProfileId = gamer->GamerProfileId;
    AddOutgoingMessage(out);

    // The tab is told directly instead of being reloaded: AddJoinRequest also sets the flag that
    // keeps the note in place while the outgoing list is still empty.
    if (MyProfileTab* tab = Tab(*this)) tab->AddJoinRequest(group_name_to_join);
    if (SystemMessageSkel* box = MainDialog(*this)) ShowDialog(*box, DialogKind::JoinRequestSent);
    for (GameObject* button : squad::LiveWithTag(GetScene(), "ButtonJoinGroup"))
        squad::SetInteractable(button, false);
}

void Connection::SendCancelJoin() {
    // The cancelling itself is left to the queued action; the tab below is put right at once,
    // without waiting for it.
    FunctionsQueueOnMainThread.Append(MakeAction(actions::CancelJoinRequest));
    if (MyProfileTab* tab = Tab(*this)) {
        squad::SetActiveIf(tab->Refs.Get(*tab, "txtJoinReqSent"), false);
        squad::SetActiveIf(tab->Refs.Get(*tab, "ButtonAskToJoinGroupl"), true);
        squad::SetActiveIf(tab->Refs.Get(*tab, "ButtonAskToCreateGroup"), true);
        // Without this the next reload with an empty outgoing list would take the request for a
        // pending one and hide the join and create buttons again.
        tab->JoinGroupReqSent = false;
    }
}

void Connection::SendAcceptJoin(const std::string& joinreqid,
                                const std::string& gamer_who_wants_to_join,
                                const std::string& gamer_levelx) {
    // Nothing is sent from here. The request's id, the player and the level are packed into the
    // action, because the caller's strings may be gone when the queue is worked through.
    FunctionsQueueOnMainThread.Append(
        MakeAction(actions::SendAcceptJoin, joinreqid, gamer_who_wants_to_join, gamer_levelx));
}

// The answer goes out under the join request's own id instead of a new one, then the stored
// request is deleted.
void Connection::SendDeclineGamerJoinReq(const std::string& join_req_id,
                                         const std::string& gamer_who_was_rejected) {
    const std::string own = OwnName(*this);
    SendTracked(join_req_id, outbound::GroupAdminRejectedJoinRequest(
                                 join_req_id, gamer_who_was_rejected, SquadName(*this), own));
    // Deleting works by InMsgId while the caller knows only the MessageId, so the ids are looked
    // up first. Several stored copies of one request are all collected; with no match nothing is
    // deleted.
    std::vector<std::int32_t> ids;
    for (const IncomingMessage& m : GetInMessages())
        if (m.MessageId == join_req_id) ids.push_back(m.InMsgId);
    if (!ids.empty()) DeleteIncoming(ids);
}

// The backend decides first. Its answer holds the whole squad, which replaces the local one, and
// only then is the player told through the game server. On a failed call or an unreadable body the
// squad and its file stay as they were.
void Connection::AddNewMember(const std::string& gamer_wants_tojoin, const std::string& group_name,
                              const std::string& joinreqid, const std::string& gamer_levelx) {
    const auto gamer = Player.Gamer;
    if (!gamer) return;
    NewGroupMember request;
    request.GroupAdmin = gamer->GamerName;
    request.GroupName = group_name;
    request.Gamer = gamer_wants_tojoin;
    request.LevelX = gamer_levelx;
    request.GamerProfileId = gamer->GamerProfileId;
    squad::Post(
        *this, "AddNewSkelvoraGroupMember", request,
        [gamer_wants_tojoin, group_name, joinreqid](Connection& c, const BackendResponse& r) {
            if (!r.Success) return;
            auto squad = ParseBackendBody<SkelvoraGroup>("AddNewSkelvoraGroupMember", r);
            if (squad.IsError()) return;
            {
                // The lock ends with this block because SetGamerGroup below takes LockGroup
                // itself. Saving also has to come first, since the squad is moved out of the
                // result afterwards.
                std::lock_guard lock(c.Locks.LockGroup);
                if (c.Game) c.Game->Files.SaveGamerGroup(squad.Value());
            }
            c.SetGamerGroup(std::make_shared<SkelvoraGroup>(std::move(squad.Value())));
            c.SendTracked(joinreqid, outbound::GroupAdminAcceptRequest(
                                         joinreqid, gamer_wants_tojoin, group_name, OwnName(c)));
        });
}

// Removes a member at the backend first and locally only on success. With after_gamer_cancel set,
// the work stops after the local removal: no peer is dropped and no message goes to the game
// server.
void Connection::AdminRemoveGamerFromGroup(const std::string& gamer_to_remove,
                                           bool after_gamer_cancel) {
    const auto gamer = Player.Gamer;
    if (!gamer || !Player.GamerGroup) return;
    AdminRemoveGroupMember request;
    request.GroupName = SquadName(*this);
    request.Gamer = gamer_to_remove;
    request.AdminGamer = gamer->GamerName;
    request.AdminProfileId = gamer->GamerProfileId;
    squad::Post(*this, "AdminRemoveMember", request,
                [gamer_to_remove, after_gamer_cancel](Connection& c, const BackendResponse& r) {
                    if (!r.Success) {
                        // The row went with the dialog; the tab shows the squad as it is.
                        if (!after_gamer_cancel) c.ReloadProfileTab();
                        return;
                    }
                    // The order matters: the list is changed in memory, the file is written from
                    // it, and the reloaded tab draws it.
                    RemoveMemberLocally(c, gamer_to_remove);
                    c.StoreGamerGroup();
                    c.DestroyMemberMarker(gamer_to_remove);
                    c.ReloadProfileTab();
                    if (after_gamer_cancel) return;
                    // Removing "Rex" queues the line "online:Rex is offline", but only if Rex was
                    // in the peer list; DropPeer adds no lines for a name it does not find.
                    c.DropPeer(gamer_to_remove, {"online:" + gamer_to_remove + " is offline"});
                    const std::string orderId = Rnd(c);
                    c.SendTracked(orderId, outbound::AdminRemoveGroupMember(
                                               orderId, SquadName(c), OwnName(c), gamer_to_remove));
                });
}

void Connection::SendAdminRemoveGamerFromGroup(const std::string& gamer_to_remove) {
    AdminRemoveGamerFromGroup(gamer_to_remove, false);
}

// Uses the same backend call as a removal, but a failure changes nothing, not even the tab, and
// success neither drops a peer nor sends a game-server message. An empty name is refused before
// anything is sent.
void Connection::AbortAddingNewGamer(const std::string& gamer_name) {
    const auto gamer = Player.Gamer;
    if (!gamer || !Player.GamerGroup || gamer_name.empty()) return;
    AdminRemoveGroupMember request;
    request.GroupName = SquadName(*this);
    request.Gamer = gamer_name;
    request.AdminGamer = gamer->GamerName;
    request.AdminProfileId = gamer->GamerProfileId;
    squad::Post(*this, "AdminRemoveMember", request,
                [gamer_name](Connection& c, const BackendResponse& r) {
                    if (!r.Success) return;
                    RemoveMemberLocally(c, gamer_name);
                    c.StoreGamerGroup();
                    c.DestroyMemberMarker(gamer_name);
                    c.ReloadProfileTab();
                });
}

void Connection::SendLeaveGroup() { LeaveThisGroup(); }

void Connection::LeaveThisGroup() {
    if (!Player.GamerGroup) return;
    LeaveMyGroup request;
    request.GroupName = SquadName(*this);
    request.Gamer = OwnName(*this);
    // Copied now because ForgetSquad clears the squad before the farewell message is built; read
    // in the callback, both would be empty.
    const std::string squadName = SquadName(*this), admin = SquadAdmin(*this);
    squad::Post(*this, "LeaveMyGroupInfo", request,
                [squadName, admin](Connection& c, const BackendResponse& r) {
                    if (!r.Success) return;
                    ForgetSquad(c);
                    // False keeps the chat free of an "is offline" line for each peer, since it is
                    // this player who goes.
                    c.DropAllPeers(false);
                    c.StopAndClearAudioSource(false);
                    const std::string own = OwnName(c);
                    const std::string orderId = own + Rnd(c);
                    c.SendTracked(orderId,
                                  outbound::GamerLeftGroup(orderId, own, squadName, admin));
                });
}

void Connection::SendDisolveGroup() {
    const auto gamer = Player.Gamer;
    if (!gamer) return;
    const std::string squadName = SquadName(*this), own = OwnName(*this);
    // Every pending request is turned down (once, not tracked) and dropped.
    std::vector<std::int32_t> ids;
    {
        // Held over the whole walk and the erase, so the list cannot change between answering a
        // request and dropping it. DeleteIncoming is called only after the lock is released.
        std::lock_guard lock(Locks.LockInOutMsgs);
        for (const IncomingMessage& m : gamer->IncomingMessages) {
            SendToGameServer(outbound::GroupAdminRejectedJoinRequest(
                m.MessageId.value_or(""), m.Sender.value_or(""), squadName, own));
            ids.push_back(m.InMsgId);
        }
        // Only messages with a non-empty MessageId are erased; the rest of the list is what gets
        // saved with the profile below.
        std::erase_if(gamer->IncomingMessages, [](const IncomingMessage& m) {
            return m.MessageId && !m.MessageId->empty();
        });
        if (Game) Game->Files.SaveRegisteredUser(*gamer);
    }
    if (!ids.empty()) DeleteIncoming(ids);
    DisolveGroup();
}

// The squad is kept in memory and on disk until the backend agrees; a failed call leaves it whole.
void Connection::DisolveGroup() {
    const auto gamer = Player.Gamer;
    if (!gamer || !Player.GamerGroup) return;
    // Captured by the callback for the closing message, because the squad is already forgotten
    // when that message is built.
    const std::string squadName = SquadName(*this);
    if (SystemMessageSkel* box = MainDialog(*this))
        ShowDialog(*box, DialogKind::SquadDismissed, squadName);
    AdminDisolveGroup request;
    request.GroupName = squadName;
    request.AdminGamer = gamer->GamerName;
    request.AdminProfileId = gamer->GamerProfileId;
    squad::Post(*this, "AdminDisolveGroup", request,
                [squadName](Connection& c, const BackendResponse& r) {
                    if (!r.Success) return;
                    ForgetSquad(c);
                    c.DropAllPeers(false);
                    c.StopAndClearAudioSource(false);
                    const std::string own = OwnName(c);
                    const std::string orderId = own + Rnd(c);
                    c.SendTracked(orderId, outbound::DisolveGroup(orderId, squadName, own));
                });
}

void Connection::GetMyGroupInfo(const FindMyGroupInfo& find_my_group_info) {
    squad::Post(
        *this, "GetMyGroupInfo", find_my_group_info, [](Connection& c, const BackendResponse& r) {
            if (!r.Success) return;
            // The optional separates two outcomes: a body that cannot be parsed leaves the current
            // squad alone, while a valid answer without a squad clears it.
            auto squad = ParseBackendBody<std::optional<SkelvoraGroup>>("GetMyGroupInfo", r);
            if (squad.IsError()) return;
            std::optional<SkelvoraGroup> stored;
            {
                std::lock_guard lock(c.Locks.LockGroup);
                if (c.Game) {
                    c.Game->Files.SaveGamerGroup(*squad);
                    // Read back after saving, so memory holds exactly what the file will give
                    // later.
                    stored = c.Game->Files.GetGamerGroup();
                } else {
                    stored = *squad;
                }
            }
            c.SetGamerGroup(stored ? std::make_shared<SkelvoraGroup>(std::move(*stored)) : nullptr);
        });
}

void Connection::GetNewMemberBio(const GetNewMemberInfo& new_member_info) {
    squad::Post(
        *this, "GetNewMemberBio", new_member_info, [](Connection& c, const BackendResponse& r) {
            if (!r.Success) return;
            auto member = ParseBackendBody<GroupMember>("GetNewMemberBio", r);
            // The squad is tested again here because the player may have left it while the request
            // was under way.
            if (member.IsError() || !c.Player.GamerGroup) return;
            {
                std::lock_guard lock(c.Locks.LockGroup);
                auto& members = c.Player.GamerGroup->GroupMembers;
                // A repeated announcement never counts a member twice.
                const bool known =
                    std::any_of(members.begin(), members.end(),
                                [&](const GroupMember& m) { return m.Gamer == member->Gamer; });
                if (!known) members.push_back(*member);
                // Recounted in either case: a fourth member makes four, and the same announcement
                // again still gives four.
                c.Player.GamerGroup->NoOfMembers = static_cast<std::int32_t>(members.size());
                if (c.Game) c.Game->Files.SaveGamerGroup(*c.Player.GamerGroup);
            }
            if (MyProfileTab* tab = Tab(c))
                tab->AddGamer(c.Player.Gamer.get(), *member, *c.Player.GamerGroup);
            // The marker: SetGamerGroup adds the missing ones.
            c.SetGamerGroup(c.Player.GamerGroup);
        });
}

} // namespace skv
