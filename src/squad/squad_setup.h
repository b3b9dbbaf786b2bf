// The squad's parts for the game's assembly.
#pragma once

#include "engine/scene/scene_refs.h"
#include "net/inbound.h"

#include <memory>
#include <span>

namespace skv {
class ComponentRegistry;
class Connection;
class DispatchTable;

// The squad screens, the inbox, the profile panels, the notice strip and the
// push-to-talk button.
void RegisterSquadComponents(ComponentRegistry& registry);
// SendAcceptJoin, CancelJoinRequest, GamerWantsToJoinGroup,
// GamerCancelJoinReq, GamerAbortJoin, WelcomeToGroup, AdminRejectedJoinReq,
// NewMember, AdminRemoveMemebr, GamerLeftGroup, DisolveGroup,
// UpdateGroupInfo, GamerIsOnline, PeersPanelActive, PeersPanelInactive.
void AddSquadActions(DispatchTable& table);
// StartMic, ChannelBusy, RecButtonBusy, StopAudioSource (squad/voice_talk.cpp).
void AddVoiceActions(DispatchTable& table);

// The scene references the squad's controller code asks for.
std::span<const SceneRefs::Name> SquadControllerReferences();

// The peer link's side of the game session.
std::unique_ptr<PeerSessionLink> MakePeerSessionLink(Connection& connection);
} // namespace skv
