// The server-to-client texts of the game-server protocol.
#include "net/server_messages.h"

#include "net/protocol_fields.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace skv::server {

namespace {

// "Name:" followed by the fields joined with ":".
std::string Compose(std::string_view name, std::initializer_list<std::string_view> fields) {
    std::string head(name);
    // JoinFields sets colons only between fields, so the one after the name is added here. An
    // empty field still keeps its place, and the fields after it don't shift.
    head += ':';
    return JoinFields(head, fields);
}

// A date-time as its two wire fields.
struct WirePair {
    // The milliseconds text is built from wire, which is filled first. The object must be a named
    // local in the callers, because Compose receives only views of its texts.
    explicit WirePair(const DateTime& value) : wire(ToWireDateTime(value)) {
        milliseconds = std::to_string(wire.Milliseconds);
    }
    WireDateTime wire;
    std::string milliseconds;
};

// A field that is absent, is not a number, or is infinite or NaN gives no value, so no
// ProtocolError leaves this function.
std::optional<float> FiniteFloat(const MessageFields& f, size_t index) {
    if (index >= f.Count()) return std::nullopt;
    try {
        const float v = f.Float(index);
        // "inf" and "nan" pass MessageFields::Float, so they are sorted out here.
        if (std::isfinite(v)) return v;
    } catch (const ProtocolError&) {
    }
    return std::nullopt;
}

} // namespace

// A message without fields is the bare name with no colon, which MessageFields reads as one field.
// Compose would add a colon and with it an empty second field.
std::string NotificationMust() { return "NotificationMust"; }

std::string NotificationOptional(std::string_view notice) {
    std::string text(notice);
    // A colon in free text would start a new field, so "Raid at 18:30" goes out as "Raid at 18
    // 30".
    std::replace(text.begin(), text.end(), ':', ' ');
    return Compose("NotificationOptional", {text});
}

std::string GhostHitAttackers(float lifeBar) {
    // The temporary string from FloatText lives until the full expression ends, so the view of it
    // stays valid while Compose copies it.
    return Compose("GhostHitAttackers", {FloatText(lifeBar)});
}

// The list is set between "#" marks instead of going through Compose, so colons inside it do no
// harm. GhostListOf takes it out again and stops at the second "#", so the list itself must not
// hold one.
std::string Gss(std::string_view ghostList) {
    std::string text = "GSS#";
    text += ghostList;
    text += '#';
    return text;
}

std::string DuplicateLogin(std::string_view orderId) {
    return Compose("DuplicateLogin", {orderId});
}

std::string Connected() { return "connected"; }

std::string SelectiveTaken(std::string_view baitName) {
    return Compose("SelectiveTaken", {baitName});
}

std::string GhostCaptured(std::string_view field1, std::string_view ghostId,
                          std::string_view capturer) {
    return Compose("GhostCaptured", {field1, ghostId, capturer});
}

std::string GamerAbortJoin(std::string_view orderId, std::string_view player) {
    return Compose("GamerAbortJoin", {orderId, player});
}

std::string VoiceChannelBusy(std::string_view speaker) {
    return Compose("VoiceChannelBusy", {speaker});
}

std::string PeerClosing(std::string_view peer) { return Compose("PeerClosing", {peer}); }
std::string ReceivedXGamerBreakIce(std::string_view orderId, std::string_view receiver) {
    return Compose("ReceivedXGamerBreakIce", {orderId, receiver});
}

std::string PeerStopTalkAndClosing(std::string_view peer) {
    return Compose("PeerStopTalkAndClosing", {peer});
}

std::string YourCityIs(std::string_view city) { return Compose("YourCityIs", {city}); }

std::string PeerStopTalk(std::string_view speaker, std::string_view squad) {
    return Compose("PeerStopTalk", {speaker, squad});
}

std::string ChannelBusy() { return "ChannelBusy"; }

std::string Allowed(std::string_view speaker) { return Compose("Allowed", {speaker}); }

std::string NoAnimationPlan(std::string_view ghostId) {
    return Compose("NoAnimationPlan", {ghostId});
}

std::string AnimationPlan(std::string_view orderId, std::string_view plan) {
    return Compose("AnimationPlan", {orderId, plan});
}

std::string YouAreLogged(const DateTime& serverNow, const DateTime& nextGhostMove,
                         std::string_view city) {
    // Each date-time fills two fields, so a reader finds them with WireDateTime(1) and
    // WireDateTime(3), and the city is field 5.
    const WirePair now(serverNow), next(nextGhostMove);
    return Compose("YouAreLogged",
                   {now.wire.Text, now.milliseconds, next.wire.Text, next.milliseconds, city});
}

std::string JoinAttack(std::string_view orderId, std::string_view peer) {
    return Compose("JoinAttack", {orderId, peer});
}

// The scene start takes fields 2 and 3 and the life bar field 4. In StartFirstScene the role comes
// first and moves each of them up by one.
std::string BattleViewer(std::string_view orderId, const DateTime& sceneStart, float lifeBar) {
    const WirePair start(sceneStart);
    return Compose("BattleViewer",
                   {orderId, start.wire.Text, start.milliseconds, FloatText(lifeBar)});
}

std::string StartFirstScene(std::string_view orderId, std::string_view role,
                            const DateTime& sceneStart, float lifeBar) {
    const WirePair start(sceneStart);
    return Compose("StartFirstScene",
                   {orderId, role, start.wire.Text, start.milliseconds, FloatText(lifeBar)});
}

std::string UdpIPAndPort(std::string_view orderId, std::string_view player,
                         std::string_view publicAddress, int publicPort) {
    // The address is one field and must hold no colon: dotted IPv4 fits, while an IPv6 text would
    // be split and push the port out of place.
    return Compose("UdpIPAndPort", {orderId, player, publicAddress, std::to_string(publicPort)});
}

std::string UpdateGroupInfo(std::string_view orderId) {
    return Compose("UpdateGroupInfo", {orderId});
}

std::string WelcomeToGroup(std::string_view orderId, std::string_view squad,
                           std::string_view field3, std::string_view action) {
    return Compose("WelcomeToGroup", {orderId, squad, field3, action});
}

std::string AdminRemoveMemebr(std::string_view orderId, std::string_view dismissed,
                              std::string_view action) {
    // The spelling of the name is part of the wire text, so correcting it here would change the
    // message.
    return Compose("AdminRemoveMemebr", {orderId, dismissed, action});
}

std::string ReceivedAcceptJoinAbort(std::string_view requestId, std::string_view player) {
    return Compose("ReceivedAcceptJoinAbort", {requestId, player});
}

std::string GhostTrapped(std::string_view baitName, std::string_view ghostId,
                         std::string_view field3, std::string_view field4, bool selective) {
    // The flag travels as the word "true" or "false" in field 5, not as a digit.
    return Compose("GhostTrapped",
                   {baitName, ghostId, field3, field4, selective ? "true" : "false"});
}

std::string GamerCancelJoinReq(std::string_view requestId, std::string_view player) {
    return Compose("GamerCancelJoinReq", {requestId, player});
}

std::string NewMember(std::string_view orderId, std::string_view member, std::string_view action) {
    return Compose("NewMember", {orderId, member, action});
}

std::string GamerLeftGroup(std::string_view orderId, std::string_view player,
                           std::string_view action) {
    return Compose("GamerLeftGroup", {orderId, player, action});
}

std::string DisolveGroup(std::string_view orderId, std::string_view action) {
    return Compose("DisolveGroup", {orderId, action});
}

std::string AdminRejectedJoinReq(std::string_view orderId) {
    return Compose("AdminRejectedJoinReq", {orderId});
}

std::string GamerWantsToJoinGroup(std::string_view requestId, std::string_view player,
                                  std::string_view field3, std::string_view field4,
                                  std::string_view level) {
    return Compose("GamerWantsToJoinGroup", {requestId, player, field3, field4, level});
}

std::string GhostHitViewers(std::string_view ghostId) {
    return Compose("GhostHitViewers", {ghostId});
}

std::string Proceed() { return "Proceed"; }

// Builds the acknowledgement name from the tracked one: "GhostHit" with order id "12" gives
// "ReceivedGhostHit:12". The tracked name is passed without a colon, since Compose adds it.
std::string Received(std::string_view trackedName, std::string_view orderId) {
    std::string name = "Received";
    name += trackedName;
    return Compose(name, {orderId});
}

// Splits the line by position: three account fields that must be present and filled, then squad,
// role, device, version, language and position, which may be missing. The result holds copies, so
// it doesn't depend on the plain text afterwards.
ErrorOr<SessionCredentialsLine> ParseCredentialsLine(std::string_view plain) {
    const MessageFields f(plain);
    // The count is tested first, so the At calls can't throw and a short line comes back as an
    // Error instead of a ProtocolError.
    if (f.Count() < 3 || f.At(0).empty() || f.At(1).empty() || f.At(2).empty())
        return Error::From("the credentials line lacks its account fields");
    SessionCredentialsLine line;
    line.Name = f.Text(0);
    line.Password = f.Text(1);
    line.NSPassword = f.Text(2);
    // Turns a missing field into an empty string, so a line may stop after any optional field.
    // With five fields the role is set and device, version and language stay empty.
    const auto text = [&f](size_t index) {
        return index < f.Count() ? f.Text(index) : std::string();
    };
    // "NoGroup" is the sender's mark for having no squad, so GroupName is left untouched and the
    // word never passes for a squad's name.
    if (f.Count() > 3 && f.At(3) != "NoGroup") line.GroupName = f.Text(3);
    line.Role = text(4);
    line.DeviceModel = text(5);
    line.Version = text(6);
    line.Language = text(7);
    // A bad position doesn't reject the line. The two are read separately, so one can be set while
    // the other is not, and a user of the position must check both.
    line.Latitude = FiniteFloat(f, 8);
    line.Longitude = FiniteFloat(f, 9);
    return line;
}

} // namespace skv::server
