// Every text the game server sends the client, one function per message, in
// the order of the protocol's inbound table, then the feed's own texts and
// the acknowledgement of a tracked message; and the one reader of the plain
// credentials line that outbound::CredentialsLine writes. Fields are joined
// with ":" (a field never holds one); date-times go as the wire pair (text
// with "#" for ":", then milliseconds); 32-bit floats as FloatText. Nothing
// here sends anything.
#pragma once

#include "engine/base/error.h"
#include "model/date_time.h"

#include <optional>
#include <string>
#include <string_view>

namespace skv::server {

// "any" rows carry what the client does not read; these write nothing or the
// field named.
std::string NotificationMust();
// Colons in the notice become spaces: the notice is one field.
std::string NotificationOptional(std::string_view notice);
std::string GhostHitAttackers(float lifeBar);
// "GSS#" + the JSON ghost list + "#", on the session and on the feed.
std::string Gss(std::string_view ghostList);
std::string DuplicateLogin(std::string_view orderId);
// The greeting of both sessions, which asks for the credentials.
std::string Connected();
std::string SelectiveTaken(std::string_view baitName);
// Field 1 is not read by the client.
std::string GhostCaptured(std::string_view field1, std::string_view ghostId,
                          std::string_view capturer);
std::string GamerAbortJoin(std::string_view orderId, std::string_view player);
std::string VoiceChannelBusy(std::string_view speaker);
std::string PeerClosing(std::string_view peer);
// The receipt of a squad mate's ice-breaking packet, relayed to its sender:
// the packet's order id, and who received it.
std::string ReceivedXGamerBreakIce(std::string_view orderId, std::string_view receiver);
std::string PeerStopTalkAndClosing(std::string_view peer);
std::string YourCityIs(std::string_view city);
std::string PeerStopTalk(std::string_view speaker, std::string_view squad);
std::string ChannelBusy();
std::string Allowed(std::string_view speaker);
std::string NoAnimationPlan(std::string_view ghostId);
std::string AnimationPlan(std::string_view orderId, std::string_view plan);
std::string YouAreLogged(const DateTime& serverNow, const DateTime& nextGhostMove,
                         std::string_view city);
std::string JoinAttack(std::string_view orderId, std::string_view peer);
std::string BattleViewer(std::string_view orderId, const DateTime& sceneStart, float lifeBar);
std::string StartFirstScene(std::string_view orderId, std::string_view role,
                            const DateTime& sceneStart, float lifeBar);
// Field 2 (the prober's name) is not read by the client.
std::string UdpIPAndPort(std::string_view orderId, std::string_view player,
                         std::string_view publicAddress, int publicPort);
std::string UpdateGroupInfo(std::string_view orderId);
// `action` is "Action" when the client is to change state. Field 3 is not read.
std::string WelcomeToGroup(std::string_view orderId, std::string_view squad,
                           std::string_view field3, std::string_view action);
std::string AdminRemoveMemebr(std::string_view orderId, std::string_view dismissed,
                              std::string_view action);
std::string ReceivedAcceptJoinAbort(std::string_view requestId, std::string_view player);
// Fields 3 and 4 are not read; field 5 is "true" for a selective bait.
std::string GhostTrapped(std::string_view baitName, std::string_view ghostId,
                         std::string_view field3, std::string_view field4, bool selective);
std::string GamerCancelJoinReq(std::string_view requestId, std::string_view player);
std::string NewMember(std::string_view orderId, std::string_view member, std::string_view action);
std::string GamerLeftGroup(std::string_view orderId, std::string_view player,
                           std::string_view action);
std::string DisolveGroup(std::string_view orderId, std::string_view action);
std::string AdminRejectedJoinReq(std::string_view orderId);
// Fields 3 and 4 are not read.
std::string GamerWantsToJoinGroup(std::string_view requestId, std::string_view player,
                                  std::string_view field3, std::string_view field4,
                                  std::string_view level);
std::string GhostHitViewers(std::string_view ghostId);

// The feed: credentials accepted (then "GSS#...#" lists, above).
std::string Proceed();

// The answer to a tracked client message (net/tracked_messages.h):
// "Received" + its name + ":" + its order id.
std::string Received(std::string_view trackedName, std::string_view orderId);

// The plain credentials line of either session: the game session's has every
// field (outbound::CredentialsLine), the feed's only the first three.
// Password and NSPassword are secrets: never logged.
struct SessionCredentialsLine {
    std::string Name;
    std::string Password;
    std::string NSPassword;
    std::optional<std::string> GroupName; // absent: "NoGroup"
    std::string Role;                     // "Admin", "Member", "NoMember"
    std::string DeviceModel;
    std::string Version; // the client protocol's, "2.0"
    std::string Language;
    // Absent when the line has none or it does not read as a finite float.
    std::optional<float> Latitude;
    std::optional<float> Longitude;
};
// Fails when the three account fields are not all there or one is empty.
ErrorOr<SessionCredentialsLine> ParseCredentialsLine(std::string_view plain);

} // namespace skv::server
