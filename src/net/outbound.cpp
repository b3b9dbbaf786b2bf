// The outbound texts of the game-server protocol.
#include "net/outbound.h"

#include "net/protocol_fields.h"
#include "net/tracked_messages.h"

#include <initializer_list>

namespace skv::outbound {

namespace {

// "Name:" followed by the fields joined with ":".
std::string Compose(std::string_view name, std::initializer_list<std::string_view> fields) {
    // The name must already end with its ':', as the literals below do; only Tracked adds it.
    return JoinFields(name, fields);
}

// A tracked message: its name comes from the one list both ends share.
std::string Tracked(std::string_view name, std::initializer_list<std::string_view> fields) {
    // The shared list holds names without the ':', so it is added here: "TrackGhost" with 7, G3,
    // Foxes and ann becomes "TrackGhost:7:G3:Foxes:ann". head owns the text that Compose views and
    // lives until the result is built.
    std::string head(name);
    head += ':';
    return Compose(head, fields);
}

// Returns a temporary that the field lists view as string_view. It lives to the end of the full
// expression, so the call has to stand inside the return statement that composes the message.
std::string Int(int value) { return std::to_string(value); }

} // namespace

// All parameters are string_view, so swapped arguments compile unnoticed. Here and in the messages
// below, the order inside the braces is the order on the wire.
std::string TrackGhost(std::string_view orderId, std::string_view ghostId, std::string_view squad,
                       std::string_view own) {
    return Tracked(TrackedName("TrackGhost"), {orderId, ghostId, squad, own});
}

// Same fields as TrackGhost. The caller picks between the two; the ghost id is not examined here,
// as it is in UnTrackGhost.
std::string TrackGoodGhost(std::string_view orderId, std::string_view ghostId,
                           std::string_view squad, std::string_view own) {
    return Tracked(TrackedName("TrackGoodGhost"), {orderId, ghostId, squad, own});
}

std::string UnTrackGhost(std::string_view orderId, std::string_view ghostId, std::string_view squad,
                         std::string_view own) {
    // The id alone decides the name, so callers use one function for both kinds: "Good12" gives
    // UnTrackGoodGhost, "G12" gives UnTrackGhost. The test is case-sensitive, and the id is sent
    // whole, with its prefix.
    const std::string_view name =
        ghostId.starts_with("Good") ? TrackedName("UnTrackGoodGhost") : TrackedName("UnTrackGhost");
    return Tracked(name, {orderId, ghostId, squad, own});
}

std::string GamerHasVisual(std::string_view orderId, std::string_view ghostId,
                           std::string_view squad, std::string_view own) {
    return Tracked(TrackedName("GamerHasVisual"), {orderId, ghostId, squad, own});
}

std::string GhostHit(std::string_view orderId, std::string_view ghostId, std::string_view squad,
                     std::string_view own) {
    return Tracked(TrackedName("GhostHit"), {orderId, ghostId, squad, own});
}

std::string SetBaitE(std::string_view orderId, const BaitPlacement& bait) {
    // Kept in a local because the field list views laid.Text. The milliseconds travel as a field
    // of their own right after the date-time, the same split the inbound date-times use.
    const WireDateTime laid = ToWireDateTime(bait.LaidAt);
    return Tracked(TrackedName("SetBaitE"),
                   {orderId, bait.BaitName, bait.Owner, FloatText(bait.Latitude),
                    FloatText(bait.Longitude), Int(bait.Range), Int(bait.Capacity),
                    Int(bait.BatteryCharge), laid.Text, Int(laid.Milliseconds), bait.City});
}

// Same fields as SetBaitE up to the milliseconds, then the ghost id before the city. The city
// stays last in both, so a field added to one message needs a look at the other.
std::string SetBaitSE(std::string_view orderId, const BaitPlacement& bait,
                      std::string_view ghostId) {
    const WireDateTime laid = ToWireDateTime(bait.LaidAt);
    return Tracked(TrackedName("SetBaitSE"),
                   {orderId, bait.BaitName, bait.Owner, FloatText(bait.Latitude),
                    FloatText(bait.Longitude), Int(bait.Range), Int(bait.Capacity),
                    Int(bait.BatteryCharge), laid.Text, Int(laid.Milliseconds), ghostId,
                    bait.City});
}

std::string CreateGroup(std::string_view orderId, std::string_view squad, std::string_view motto,
                        std::string_view own) {
    return Tracked(TrackedName("CreateGroup"), {orderId, squad, motto, own});
}

// The own name stands directly after the order id here, while CreateGroup puts it last. The level
// is already text and goes out as given.
std::string JoinGroupReq(std::string_view orderId, std::string_view own, std::string_view squad,
                         std::string_view admin, std::string_view levelX) {
    return Tracked(TrackedName("JoinGroupReq"), {orderId, own, squad, admin, levelX});
}

// The join request's id stands where other tracked messages carry a fresh order id, so the caller
// has to keep it from the request.
std::string CancelJoinRequest(std::string_view joinOrderId, std::string_view own) {
    return Tracked(TrackedName("CancelJoinRequest"), {joinOrderId, own});
}

// The request id takes the order id's place, which ties the answer to the join request.
// GroupAdminRejectedJoinRequest has the same layout with the rejected player as second field.
std::string GroupAdminAcceptRequest(std::string_view requestId, std::string_view member,
                                    std::string_view squad, std::string_view own) {
    return Tracked(TrackedName("GroupAdminAcceptRequest"), {requestId, member, squad, own});
}

std::string GroupAdminRejectedJoinRequest(std::string_view requestId, std::string_view rejected,
                                          std::string_view squad, std::string_view own) {
    return Tracked(TrackedName("GroupAdminRejectedJoinRequest"), {requestId, rejected, squad, own});
}

// The order is leaving player, squad, admin; in AdminRemoveGroupMember it is squad, admin,
// dismissed player.
std::string GamerLeftGroup(std::string_view orderId, std::string_view own, std::string_view squad,
                           std::string_view admin) {
    return Tracked(TrackedName("GamerLeftGroup"), {orderId, own, squad, admin});
}

std::string DisolveGroup(std::string_view orderId, std::string_view squad, std::string_view admin) {
    return Tracked(TrackedName("DisolveGroup"), {orderId, squad, admin});
}

std::string AdminRemoveGroupMember(std::string_view orderId, std::string_view squad,
                                   std::string_view admin, std::string_view dismissed) {
    return Tracked(TrackedName("AdminRemoveGroupMember"), {orderId, squad, admin, dismissed});
}

std::string UpdateGroupInfo(std::string_view orderId, std::string_view own,
                            std::string_view squad) {
    return Tracked(TrackedName("UpdateGroupInfo"), {orderId, own, squad});
}

// Private endpoint first, then the public one. The parameter order is also the wire order, and the
// UdpIPAndPort effect fills it from the recorded endpoint and the message it answers. The squad
// may be empty and keeps its place at the end.
std::string MyUDPPrivateIPAndPort(std::string_view orderId, std::string_view own,
                                  std::string_view privateAddress, int privatePort,
                                  std::string_view publicAddress, int publicPort,
                                  std::string_view squad) {
    return Tracked(
        TrackedName("MyUDPPrivateIPAndPort"),
        {orderId, own, privateAddress, Int(privatePort), publicAddress, Int(publicPort), squad});
}

// Expects the credentials line already encrypted; it encrypts nothing itself, so the plain line
// must not be passed in.
std::string GamerE(std::string_view cipherText) { return Compose("GamerE:", {cipherText}); }

// Carries no order id, unlike the tracked messages above.
std::string ITalk(std::string_view own, std::string_view squad) {
    return Compose("ITalk:", {own, squad});
}

std::string PeerStopTalk(std::string_view own, std::string_view squad) {
    return Compose("PeerStopTalk:", {own, squad});
}

// Latitude first, as in the credentials line; GLocationE has the longitudes first.
std::string WhichCity(float latitude, float longitude) {
    return Compose("WhichCity:", {FloatText(latitude), FloatText(longitude)});
}

// The part after the ':' is constant too, so there is nothing to compose.
std::string SkelvoraCharacterDownloadSucess() {
    return "SkelvoraCharacterDownloadSucess:ReadyToGamerHasVisual";
}

std::string ReceivedXGamerBreakIce(std::string_view field1, std::string_view field2) {
    return Compose("ReceivedXGamerBreakIce:", {field1, field2});
}

std::string XrorrTotalMilForDownlaodingGoogleMap(double milliseconds) {
    return Compose("XRORR:TotalMilForDownlaodingGoogleMap:", {NumberText(milliseconds)});
}

// The error goes out behind "Exception-": for ann, package p1 and error "timeout" the text is
// "XRORR:SkelvoraBundle:ann:p1:Exception-timeout". A ':' inside the error is not escaped here.
std::string XrorrSkelvoraBundle(std::string_view own, std::string_view package,
                                std::string_view error) {
    return Compose("XRORR:SkelvoraBundle:", {own, package, "Exception-" + std::string(error)});
}

// The part between the two colons is empty, and the event name follows the player instead of
// standing in the prefix: "XRORR::ann:GamerHasVisual:Exception-timeout".
std::string XrorrGamerHasVisual(std::string_view own, std::string_view error) {
    return Compose("XRORR::", {own, "GamerHasVisual", "Exception-" + std::string(error)});
}

std::string XsuccessUpdatingBottle(std::string_view reason) {
    return Compose("XSUCCESS:UpdatingBottle:", {reason});
}

std::string XrorrUpdatingBottleError(std::string_view reason) {
    return Compose("XRORR:UpdatingBottleError:", {reason});
}

std::string XrrorUpdateBaitGhostCaptured(std::string_view own, std::string_view ghostId,
                                         std::string_view response) {
    return Compose("XRROR:UpdateBaitGhostCaptured:", {own, ghostId, response});
}

// This and the acks below are called through AckOf in the inbound table. Their names are literals
// rather than entries of the tracked list, since an ack is not itself tracked for redelivery.
std::string ReceivedDuplicateLogin(std::string_view orderId) {
    return Compose("ReceivedDuplicateLogin:", {orderId});
}
std::string ReceivedGamerAbortJoin(std::string_view orderId) {
    return Compose("ReceivedGamerAbortJoin:", {orderId});
}
std::string ReceivedAnimationPlan(std::string_view orderId) {
    return Compose("ReceivedAnimationPlan:", {orderId});
}
std::string ReceivedJoinAttack(std::string_view orderId) {
    return Compose("ReceivedJoinAttack:", {orderId});
}
std::string ReceivedBattleViewer(std::string_view orderId) {
    return Compose("ReceivedBattleViewer:", {orderId});
}
std::string ReceivedStartFirstScene(std::string_view orderId) {
    return Compose("ReceivedStartFirstScene:", {orderId});
}
std::string ReceivedUdpIPAndPort(std::string_view orderId) {
    return Compose("ReceivedUdpIPAndPort:", {orderId});
}
std::string GroupUpdatedReceived(std::string_view orderId) {
    return Compose("GroupUpdatedReceived:", {orderId});
}

// The squad is field 2 of WelcomeToGroup, but the own name goes before it, which is why the row
// lists its indexes as 1, kOwn, 2.
std::string AcceptReqGMRSayThankYou(std::string_view orderId, std::string_view own,
                                    std::string_view squad) {
    return Compose("AcceptReqGMRSayThankYou:", {orderId, own, squad});
}

std::string GamerRemovedReceived(std::string_view orderId) {
    return Compose("GamerRemovedReceived:", {orderId});
}
// Echoes the bait name, because GhostTrapped carries that in field 1 instead of an order id.
std::string GhostTrappedReceived(std::string_view baitName) {
    return Compose("GhostTrappedReceived:", {baitName});
}

// Here the own name comes last, after the player who cancelled; the two thank-you acks have it in
// the middle.
std::string GroupAdminReceivedCancelJoin(std::string_view requestId, std::string_view player,
                                         std::string_view own) {
    return Compose("GroupAdminReceivedCancelJoin:", {requestId, player, own});
}

// For "NewMember:42:bob:Action" received by ann the ack is
// "AcceptReqMemberSayThankYou:42:ann:bob".
std::string AcceptReqMemberSayThankYou(std::string_view orderId, std::string_view own,
                                       std::string_view member) {
    return Compose("AcceptReqMemberSayThankYou:", {orderId, own, member});
}

std::string GamerLeftReceived(std::string_view orderId) {
    return Compose("GamerLeftReceived:", {orderId});
}
std::string GamerReceivedDisolveGroupOrder(std::string_view orderId) {
    return Compose("GamerReceivedDisolveGroupOrder:", {orderId});
}
std::string RejectReqGMRSayThankYou(std::string_view orderId) {
    return Compose("RejectReqGMRSayThankYou:", {orderId});
}
std::string GroupAdminReceivedJoinRequest(std::string_view requestId) {
    return Compose("GroupAdminReceivedJoinRequest:", {requestId});
}

// Composed from a literal name, yet YouAreLogged does track the text, under the same order id it
// passes in here. The two ids must agree for the server's answer to find the entry.
std::string GetMyUDPIPAndPort(std::string_view orderId, std::string_view own) {
    return Compose("GetMyUDPIPAndPort:", {orderId, own});
}

// Returns the password in plain text: the result is meant for encryption and must not be logged.
// For ann, without a squad, it reads "ann:pw:ns:NoGroup:NoMember:model:2.0:en:" followed by
// latitude and longitude, each closed with ':'.
std::string CredentialsLine(const SessionCredentials& c) {
    std::string squad = "NoGroup";
    std::string role = "NoMember";
    if (c.GroupName) {
        squad = *c.GroupName;
        // A squad whose admin is absent makes the player a plain member. The comparison is exact,
        // so "Ann" is not admin of a squad led by "ann".
        role = (c.GroupAdmin && *c.GroupAdmin == c.Name) ? "Admin" : "Member";
    }
    std::string line;
    // Only a starting capacity; a longer line still grows.
    line.reserve(128);
    // The casts to string_view give all elements one type, which the braced list needs. squad and
    // role are locals, so the views hold while the loop runs.
    for (std::string_view part : {c.Name, c.Password, c.NSPassword, std::string_view(squad),
                                  std::string_view(role), c.DeviceModel}) {
        line += part;
        line += ':';
    }
    line += "2.0:";
    line += c.Language;
    line += ':';
    line += FloatText(c.Latitude);
    line += ':';
    line += FloatText(c.Longitude);
    // The line ends with a ':' after the last field, unlike the feed's credentials line.
    line += ':';
    return line;
}

// Just the three parts with no ':' at the end: "ann:pw:ns". It is returned unencrypted and holds
// the password, so it must not reach a log.
std::string FeedCredentialsLine(std::string_view name, std::string_view password,
                                std::string_view nsPassword) {
    std::string line(name);
    line += ':';
    line += password;
    line += ':';
    line += nsPassword;
    return line;
}

// Minimum before maximum, longitudes before latitudes. The bounds are passed on as given, without
// a check that the minimum is the smaller one. They are doubles and use another number writer than
// the float positions above.
std::string GLocationE(double longMin, double longMax, double latMin, double latMax,
                       std::string_view city) {
    return Compose("GLocationE:", {NumberTextG15(longMin), NumberTextG15(longMax),
                                   NumberTextG15(latMin), NumberTextG15(latMax), city});
}

} // namespace skv::outbound
