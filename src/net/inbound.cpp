// The inbound table of the game-server protocol. Field numbers count from 0
// (the name). Rows ack first and queue after unless a row says otherwise.
#include "net/inbound.h"

#include "engine/base/log.h"
#include "net/outbound.h"

#include <array>

namespace skv {

namespace {

using Fields = MessageFields;

InboundAction Action(std::string name) {
    InboundAction a;
    a.ActionName = std::move(name);
    return a;
}

// An ack whose pair (message, ack) is kept for the duplicate check.
void AckRemembered(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                   std::string ack) {
    lists.gamerServerCommunicationIncomings.Remember(std::string(text), ack);
    ctx.SendText(ack);
}

void NotificationMust(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    ctx.Queue(Action("NotificationMust"));
}

void NotificationOptional(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    auto a = Action("NotificationOptional");
    a.Parameter = f.Text(1);
    ctx.Queue(std::move(a));
}

void GhostHitAttackers(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    auto a = Action("GhostHitAttackers");
    a.Float_Parm = f.Float(1);
    ctx.Queue(std::move(a));
}

void Gss(InboundContext& ctx, DeliveryLists&, std::string_view text, const Fields&) {
    const auto list = GhostListOf(text);
    if (!list) throw ProtocolError("no ghost list");
    auto a = Action("ProcessGhostsMoves");
    a.Parameter4 = GhostListText(*list);
    ctx.Queue(std::move(a));
}

void DuplicateLogin(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    const std::string orderId = f.Text(1);
    auto a = Action("DualLogin");
    a.Parameter = "You are already logged on to another device";
    a.Parameter1 = "dual logging";
    ctx.Queue(std::move(a));
    ctx.SendText(outbound::ReceivedDuplicateLogin(orderId));
}

void Connected(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    CredentialsSource c = ctx.Credentials();
    ctx.StartClockSample(c.Name, ctx.Now());
    outbound::SessionCredentials line{.Name = c.Name,
                                      .Password = c.Password,
                                      .NSPassword = c.NSPassword,
                                      .GroupName = c.GroupName ? &*c.GroupName : nullptr,
                                      .GroupAdmin = c.GroupAdmin ? &*c.GroupAdmin : nullptr,
                                      .DeviceModel = c.DeviceModel,
                                      .Language = c.Language,
                                      .Latitude = c.Latitude,
                                      .Longitude = c.Longitude};
    // The plain line holds the password: it is encrypted here and never logged.
    ctx.SendText(outbound::GamerE(ctx.Encrypt(outbound::CredentialsLine(line))));
}

void SelectiveTaken(InboundContext& ctx, DeliveryLists&, std::string_view text, const Fields& f) {
    SKV_LOG_INFO("{}", text);
    const std::string bait = f.Text(1);
    if (!ctx.PickOperationalBait(bait)) throw ProtocolError("no operational bait " + bait);
    ctx.Queue(Action("SelectiveTaken"));
}

void GhostCaptured(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.SetBattleSceneEndTime(ctx.Now());
    auto a = Action("GhostCaptured");
    a.Parameter = f.Text(2);
    a.Paramater2 = f.Text(3);
    ctx.Queue(std::move(a));
}

void GamerAbortJoin(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                    const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::ReceivedGamerAbortJoin(f.At(1)));
    // Field 2 names the player whose joining is undone, as in every other
    // squad event that names a player after its order id.
    auto a = Action("GamerAbortJoin");
    if (f.Count() > 2) a.Parameter1 = f.Text(2);
    ctx.Queue(std::move(a));
}

void VoiceChannelBusy(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    auto a = Action("RecButtonBusy");
    a.Parameter = f.Text(1);
    ctx.Queue(std::move(a));
}

void PeerClosing(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    const std::string name = f.Text(1);
    const auto left = ctx.RemovePeer(name);
    if (!left.NoPeerLeft) return;
    auto a = Action("PeersPanelActive");
    a.Parameter = name;
    ctx.Queue(std::move(a));
}

void PeerStopTalkAndClosing(InboundContext& ctx, DeliveryLists&, std::string_view,
                            const Fields& f) {
    const std::string name = f.Text(1);
    const auto left = ctx.RemovePeer(name);
    if (!left.Found) throw ProtocolError("peer " + name + " is not in the peer list");
    if (!left.NoPeerLeft) return;
    auto a = Action("PeersPanelActive");
    a.Parameter = left.RemovedName;
    ctx.Queue(std::move(a));
}

void YourCityIs(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.SetCity(f.Text(1), true);
}

void PeerStopTalk(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    ctx.Queue(Action("StopAudioSource"));
}

void ChannelBusy(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    ctx.Queue(Action("ChannelBusy"));
}

void Allowed(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    ctx.Queue(Action("StartMic"));
}

void NoAnimationPlan(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    ctx.Queue(Action("NoAnimationPlan"));
}

void AnimationPlan(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                   const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::ReceivedAnimationPlan(f.At(1)));
    auto a = Action("LoadSkelvoraBundle");
    a.Parameter1 = f.Text(2);
    ctx.Queue(std::move(a));
}

void YouAreLogged(InboundContext& ctx, DeliveryLists& lists, std::string_view, const Fields& f) {
    const DateTime arrival = ctx.Now();
    // The endpoint probe goes first, over UDP, and is redelivered over UDP.
    const std::string own = ctx.OwnName();
    const std::string orderId = own + ctx.NewRandomId();
    std::string probe = outbound::GetMyUDPIPAndPort(orderId, own);
    lists.gamerServerCommunicationOutgoings.Track(orderId, probe, ConnectionType::UDP);
    ctx.SendUdpToServer(probe);

    const auto sent = ctx.ClockSampleSent();
    if (!sent) throw ProtocolError("no clock sample (no greeting before the login)");
    const DateTime serverSent = f.WireDateTime(1);
    const DateTime nextMove = f.WireDateTime(3);
    const ClockMeasurement m = MeasureServerClock(*sent, arrival, serverSent, nextMove);
    ctx.SetClockOffset(m.SecondsDiffWithServer);
    ctx.SetGhostSchedule(static_cast<float>(m.SecondsToNextGhostMove), 1.0f);
    ctx.SetCity(f.Text(5), false);
}

void JoinAttack(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.SendText(outbound::ReceivedJoinAttack(f.At(1)));
    ctx.AddAttacker(f.Text(2));
}

void BattleViewer(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.SendText(outbound::ReceivedBattleViewer(f.At(1)));
    ctx.SetTimeFirstScene(f.WireDateTime(2));
    auto a = Action("StartBattleSceneAsViewer");
    a.Parameter = f.Text(2);
    a.Float_Parm = f.Float(4);
    ctx.Queue(std::move(a));
}

void StartFirstScene(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.SendText(outbound::ReceivedStartFirstScene(f.At(1)));
    ctx.SetTimeFirstScene(f.WireDateTime(3));
    ctx.SetFirstGamerHasVisual(f.At(2) == "First");
    auto a = Action("StartBattleSceneAsSecond");
    a.Parameter = f.Text(2);
    a.Float_Parm = f.Float(5);
    ctx.Queue(std::move(a));
}

void UdpIPAndPort(InboundContext& ctx, DeliveryLists& lists, std::string_view, const Fields& f) {
    const std::string orderId = f.Text(1);
    ctx.SendText(outbound::ReceivedUdpIPAndPort(orderId));
    const std::string publicAddress = f.Text(3);
    const int publicPort = f.Int(4);
    const auto own = ctx.RecordOwnEndpoint(publicAddress, publicPort);
    lists.gamerServerCommunicationOutgoings.Acknowledge(orderId);

    const std::string name = ctx.OwnName();
    const std::string reportId = ctx.NewRandomId();
    std::string report = outbound::MyUDPPrivateIPAndPort(reportId, name, own.Address, own.Port,
                                                         publicAddress, publicPort, own.Squad);
    lists.gamerServerCommunicationOutgoings.Track(reportId, report);
    ctx.OpenFeedSession();
    ctx.SendText(report);
    ctx.Queue(Action("GetGoogleMapTimeDownload"));
    ctx.StartUdpReceiveLoop();
}

void UpdateGroupInfo(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                     const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::GroupUpdatedReceived(f.At(1)));
    ctx.Queue(Action("UpdateGroupInfo"));
}

void WelcomeToGroup(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                    const Fields& f) {
    AckRemembered(ctx, lists, text,
                  outbound::AcceptReqGMRSayThankYou(f.At(1), ctx.OwnName(), f.At(2)));
    auto a = Action("WelcomeToGroup");
    a.Parameter = f.Text(2);
    a.Parameter1 = f.Text(4);
    ctx.Queue(std::move(a));
}

void AdminRemoveMemebr(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                       const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::GamerRemovedReceived(f.At(1)));
    auto a = Action("AdminRemoveMemebr");
    a.Parameter = f.Text(2);
    a.Parameter1 = f.Text(3);
    ctx.Queue(std::move(a));
}

void ReceivedAcceptJoinAbort(InboundContext& ctx, DeliveryLists&, std::string_view,
                             const Fields& f) {
    auto a = Action("GamerCancelJoinReq");
    a.Parameter = f.Text(1);
    a.Parameter1 = f.Text(2);
    ctx.Queue(std::move(a));
}

void GhostTrapped(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.SendText(outbound::GhostTrappedReceived(f.At(1)));
    auto a = Action("GhostTrapped");
    a.Parameter = f.Text(1);
    a.Parameter1 = f.Text(2);
    a.Paramater2 = f.Text(5);
    ctx.Queue(std::move(a));
}

void GamerCancelJoinReq(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                        const Fields& f) {
    AckRemembered(ctx, lists, text,
                  outbound::GroupAdminReceivedCancelJoin(f.At(1), f.At(2), ctx.OwnName()));
    auto a = Action("GamerCancelJoinReq");
    a.Parameter = f.Text(1);
    a.Parameter1 = f.Text(2);
    ctx.Queue(std::move(a));
}

void NewMember(InboundContext& ctx, DeliveryLists& lists, std::string_view text, const Fields& f) {
    AckRemembered(ctx, lists, text,
                  outbound::AcceptReqMemberSayThankYou(f.At(1), ctx.OwnName(), f.At(2)));
    auto a = Action("NewMember");
    a.Parameter = f.Text(2);
    a.Parameter1 = f.Text(3);
    ctx.Queue(std::move(a));
}

void GamerLeftGroup(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                    const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::GamerLeftReceived(f.At(1)));
    auto a = Action("GamerLeftGroup");
    a.Parameter = f.Text(2);
    a.Parameter1 = f.Text(3);
    ctx.Queue(std::move(a));
}

void DisolveGroup(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                  const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::GamerReceivedDisolveGroupOrder(f.At(1)));
    auto a = Action("DisolveGroup");
    a.Parameter = f.Text(1);
    a.Parameter1 = f.Text(2);
    ctx.Queue(std::move(a));
}

void AdminRejectedJoinReq(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                          const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::RejectReqGMRSayThankYou(f.At(1)));
    ctx.Queue(Action("AdminRejectedJoinReq"));
}

void GamerWantsToJoinGroup(InboundContext& ctx, DeliveryLists& lists, std::string_view text,
                           const Fields& f) {
    AckRemembered(ctx, lists, text, outbound::GroupAdminReceivedJoinRequest(f.At(1)));
    auto a = Action("GamerWantsToJoinGroup");
    a.Parameter = f.Text(1);
    a.Parameter1 = f.Text(2);
    a.Paramater2 = f.Text(5);
    ctx.Queue(std::move(a));
}

void GhostHitViewers(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    ctx.Queue(Action("GhostHitForViewers"));
}

constexpr std::array<InboundRow, 35> kRows = {{
    {"NotificationMust", false, NotificationMust},
    {"NotificationOptional", false, NotificationOptional},
    {"GhostHitAttackers", false, GhostHitAttackers},
    {"GSS", false, Gss},
    {"DuplicateLogin", false, DuplicateLogin},
    {"connected", true, Connected},
    {"SelectiveTaken", false, SelectiveTaken},
    {"GhostCaptured", false, GhostCaptured},
    {"GamerAbortJoin", false, GamerAbortJoin},
    {"VoiceChannelBusy", false, VoiceChannelBusy},
    {"PeerClosing", false, PeerClosing},
    {"PeerStopTalkAndClosing", false, PeerStopTalkAndClosing},
    {"YourCityIs", false, YourCityIs},
    {"PeerStopTalk", false, PeerStopTalk},
    {"ChannelBusy", false, ChannelBusy},
    {"Allowed", false, Allowed},
    {"NoAnimationPlan", false, NoAnimationPlan},
    {"AnimationPlan", false, AnimationPlan},
    {"YouAreLogged", false, YouAreLogged},
    {"JoinAttack", false, JoinAttack},
    {"BattleViewer", false, BattleViewer},
    {"StartFirstScene", false, StartFirstScene},
    {"UdpIPAndPort", false, UdpIPAndPort},
    {"UpdateGroupInfo", false, UpdateGroupInfo},
    {"WelcomeToGroup", false, WelcomeToGroup},
    {"AdminRemoveMemebr", false, AdminRemoveMemebr},
    {"ReceivedAcceptJoinAbort", false, ReceivedAcceptJoinAbort},
    {"GhostTrapped", false, GhostTrapped},
    {"GamerCancelJoinReq", false, GamerCancelJoinReq},
    {"NewMember", false, NewMember},
    {"GamerLeftGroup", false, GamerLeftGroup},
    {"DisolveGroup", false, DisolveGroup},
    {"AdminRejectedJoinReq", false, AdminRejectedJoinReq},
    {"GamerWantsToJoinGroup", false, GamerWantsToJoinGroup},
    {"GhostHitViewers", false, GhostHitViewers},
}};

} // namespace

std::span<const InboundRow> InboundTable() { return kRows; }

void HandleServerText(InboundContext& context, DeliveryLists& lists, std::string_view text) {
    const auto check = CheckDelivery(
        lists, text, [&context](const std::string& answer) { context.SendText(answer); });
    if (check != DeliveryCheck::Unhandled) return;
    std::optional<MessageFields> fields;
    for (const InboundRow& row : kRows) {
        const bool matches = row.WholeText ? text == row.Name : text.starts_with(row.Name);
        if (!matches) continue;
        if (!fields) fields.emplace(text);
        try {
            row.Handle(context, lists, text, *fields);
        } catch (const std::exception& e) {
            SKV_LOG_ERROR("WebSocket:{} ,{}", e.what(), row.Name);
            return;
        }
    }
}

ClockMeasurement MeasureServerClock(DateTime sampleSent, DateTime arrival, DateTime serverSent,
                                    DateTime nextGhostMove) {
    const double roundTrip = arrival.SecondsSince(sampleSent);
    const DateTime localMatch = arrival.AddSeconds(-roundTrip / 2.0);
    ClockMeasurement m;
    m.SecondsDiffWithServer = serverSent.SecondsSince(localMatch);
    m.SecondsToNextGhostMove = nextGhostMove.SecondsSince(serverSent);
    return m;
}

} // namespace skv
