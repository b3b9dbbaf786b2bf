// Every text the client composes for the game server, one function per
// message, in the order of the protocol's outbound table. Fields are joined
// with ":"; callers pass the order id already made (rnd, own + rnd, ...).
// The tracked ones take their names from net/tracked_messages.h; 32-bit
// floats are written by FloatText. Nothing here sends or records anything.
#pragma once

#include "model/date_time.h"

#include <string>
#include <string_view>

namespace skv::outbound {

// Tracked messages over the game session.
std::string TrackGhost(std::string_view orderId, std::string_view ghostId, std::string_view squad,
                       std::string_view own);
std::string TrackGoodGhost(std::string_view orderId, std::string_view ghostId,
                           std::string_view squad, std::string_view own);
// "UnTrackGoodGhost:" when the ghost id begins with "Good", else "UnTrackGhost:".
std::string UnTrackGhost(std::string_view orderId, std::string_view ghostId, std::string_view squad,
                         std::string_view own);
std::string GamerHasVisual(std::string_view orderId, std::string_view ghostId,
                           std::string_view squad, std::string_view own);
std::string GhostHit(std::string_view orderId, std::string_view ghostId, std::string_view squad,
                     std::string_view own);

struct BaitPlacement {
    std::string_view BaitName;
    std::string_view Owner;
    float Latitude = 0.0f; // the bait's 32-bit position
    float Longitude = 0.0f;
    int Range = 0;
    int Capacity = 0;
    int BatteryCharge = 0;
    DateTime LaidAt;
    std::string_view City;
};
std::string SetBaitE(std::string_view orderId, const BaitPlacement& bait);
std::string SetBaitSE(std::string_view orderId, const BaitPlacement& bait,
                      std::string_view ghostId);

std::string CreateGroup(std::string_view orderId, std::string_view squad, std::string_view motto,
                        std::string_view own);
std::string JoinGroupReq(std::string_view orderId, std::string_view own, std::string_view squad,
                         std::string_view admin, std::string_view levelX);
std::string CancelJoinRequest(std::string_view joinOrderId, std::string_view own);
std::string GroupAdminAcceptRequest(std::string_view requestId, std::string_view member,
                                    std::string_view squad, std::string_view own);
std::string GroupAdminRejectedJoinRequest(std::string_view requestId, std::string_view rejected,
                                          std::string_view squad, std::string_view own);
std::string GamerLeftGroup(std::string_view orderId, std::string_view own, std::string_view squad,
                           std::string_view admin);
std::string DisolveGroup(std::string_view orderId, std::string_view squad, std::string_view admin);
std::string AdminRemoveGroupMember(std::string_view orderId, std::string_view squad,
                                   std::string_view admin, std::string_view dismissed);
std::string UpdateGroupInfo(std::string_view orderId, std::string_view own, std::string_view squad);
std::string MyUDPPrivateIPAndPort(std::string_view orderId, std::string_view own,
                                  std::string_view privateAddress, int privatePort,
                                  std::string_view publicAddress, int publicPort,
                                  std::string_view squad);

// Untracked messages over the game session.
std::string GamerE(std::string_view cipherText);
std::string ITalk(std::string_view own, std::string_view squad);
std::string PeerStopTalk(std::string_view own, std::string_view squad);
std::string WhichCity(float latitude, float longitude);
std::string SkelvoraCharacterDownloadSucess();
std::string ReceivedXGamerBreakIce(std::string_view field1, std::string_view field2);
std::string XrorrTotalMilForDownlaodingGoogleMap(double milliseconds);
std::string XrorrSkelvoraBundle(std::string_view own, std::string_view package,
                                std::string_view error);
std::string XrorrGamerHasVisual(std::string_view own, std::string_view error);
std::string XsuccessUpdatingBottle(std::string_view reason);
std::string XrorrUpdatingBottleError(std::string_view reason);
std::string XrrorUpdateBaitGhostCaptured(std::string_view own, std::string_view ghostId,
                                         std::string_view response);

// The acknowledgements of the inbound table.
std::string ReceivedDuplicateLogin(std::string_view orderId);
std::string ReceivedGamerAbortJoin(std::string_view orderId);
std::string ReceivedAnimationPlan(std::string_view orderId);
std::string ReceivedJoinAttack(std::string_view orderId);
std::string ReceivedBattleViewer(std::string_view orderId);
std::string ReceivedStartFirstScene(std::string_view orderId);
std::string ReceivedUdpIPAndPort(std::string_view orderId);
std::string GroupUpdatedReceived(std::string_view orderId);
std::string AcceptReqGMRSayThankYou(std::string_view orderId, std::string_view own,
                                    std::string_view squad);
std::string GamerRemovedReceived(std::string_view orderId);
std::string GhostTrappedReceived(std::string_view baitName);
std::string GroupAdminReceivedCancelJoin(std::string_view requestId, std::string_view player,
                                         std::string_view own);
std::string AcceptReqMemberSayThankYou(std::string_view orderId, std::string_view own,
                                       std::string_view member);
std::string GamerLeftReceived(std::string_view orderId);
std::string GamerReceivedDisolveGroupOrder(std::string_view orderId);
std::string RejectReqGMRSayThankYou(std::string_view orderId);
std::string GroupAdminReceivedJoinRequest(std::string_view requestId);

// Over UDP to the game server's port.
std::string GetMyUDPIPAndPort(std::string_view orderId, std::string_view own);

// The plain credentials line of the game session (encrypted before sending;
// never logged). An absent squad is "NoGroup" with role "NoMember".
struct SessionCredentials {
    std::string_view Name;
    std::string_view Password;
    std::string_view NSPassword;
    const std::string* GroupName = nullptr; // null: no squad
    const std::string* GroupAdmin = nullptr;
    std::string_view DeviceModel;
    std::string_view Language;
    float Latitude = 0.0f; // the player's 32-bit GPS position
    float Longitude = 0.0f;
};
std::string CredentialsLine(const SessionCredentials& credentials);

// The feed session's plain credentials and its ghost request.
std::string FeedCredentialsLine(std::string_view name, std::string_view password,
                                std::string_view nsPassword);
std::string GLocationE(double longMin, double longMax, double latMin, double latMax,
                       std::string_view city);

} // namespace skv::outbound
