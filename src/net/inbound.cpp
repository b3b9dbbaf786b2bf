// The inbound table of the game-server protocol. Field numbers count from 0
// (the name). Rows ack first, then apply their effect, then queue, unless a
// row says otherwise.
#include "net/inbound.h"

#include "engine/base/log.h"
#include "net/outbound.h"

#include <array>

namespace skv {

namespace {

using Fields = MessageFields;
using F = ActionField;

// The player's own name where an ack's field list says so.
constexpr int kOwn = -1;

// The own name is asked for only at kOwn, so an ack made of message fields alone never calls
// OwnName and does not depend on a player profile. Any other index must be zero or more, because
// it is cast to size_t.
std::string FieldOrOwn(InboundContext& ctx, const Fields& f, int index) {
    return index == kOwn ? ctx.OwnName() : f.Text(static_cast<size_t>(index));
}

// An ack built by an outbound builder from the message's fields (or the
// player's name, kOwn), in the builder's argument order.
template <auto Builder, int... Indexes> std::string AckOf(InboundContext& ctx, const Fields& f) {
    // The pack gives the builder one string per index, in template order:
    // AckOf<outbound::AcceptReqGMRSayThankYou, 1, kOwn, 2> on "WelcomeToGroup:42:Foxes:x:Action"
    // passes "42", the own name and "Foxes". A row whose index count differs from the builder's
    // parameter count does not compile. The strings are temporaries that live until the builder
    // has returned, so its string_view parameters stay valid.
    return Builder(FieldOrOwn(ctx, f, Indexes)...);
}

// Only the name is set. The optional parameters stay absent and Float_Parm stays 0, so a caller
// fills just what its action carries.
InboundAction Action(const ActionName& name) {
    InboundAction a;
    a.ActionName = std::string(name.Text);
    return a;
}

// --- Effects: what a row does beyond acking and queuing ---

void Gss(InboundContext& ctx, DeliveryLists&, std::string_view text, const Fields&) {
    // The list is parsed from the whole frame text, not from the split fields. A text without a
    // list throws before anything is queued, and what is queued is the parsed list written out
    // again.
    const auto list = GhostListOf(text);
    if (!list) throw ProtocolError("no ghost list");
    auto a = Action(actions::ProcessGhostsMoves);
    a.Parameter4 = GhostListText(*list);
    ctx.Queue(std::move(a));
}

// The row sets AckAfterQueue, so a throw in here leaves the message without an ack as well as
// without an action.
void DuplicateLogin(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    (void)f.At(1); // no order id: nothing is queued
    // The parameters are fixed texts, which a FieldTo slot cannot supply, so the effect queues the
    // action itself and the row leaves Queues null.
    auto a = Action(actions::DualLogin);
    a.Parameter = "You are already logged on to another device";
    a.Parameter1 = "dual logging";
    ctx.Queue(std::move(a));
}

void Connected(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    CredentialsSource c = ctx.Credentials();
    // YouAreLogged needs this sample to measure the clock, so it is taken before the credentials
    // go out. The time spent on building and encrypting the line therefore counts into the round
    // trip.
    ctx.StartClockSample(c.Name, ctx.Now());
    // The line only borrows from c: views of its texts and pointers into its optionals, null where
    // they are absent. c must stay alive until CredentialsLine has returned.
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
    // The throw keeps QueueAction from running, so the SelectiveTaken action is queued only when a
    // bait was really picked.
    if (!ctx.Baits().PickOperationalBait(bait)) throw ProtocolError("no operational bait " + bait);
}

void GhostCaptured(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields&) {
    // The row's action is queued after this effect, so the end time is already stored when the
    // main thread can take the action.
    ctx.Battle().SetBattleSceneEndTime(ctx.Now());
}

// A name that is not in the list is no error here, unlike in PeerStopTalkAndClosing. With two
// peers known, the first closing returns early and the second one queues the panel action.
void PeerClosing(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    const std::string name = f.Text(1);
    const auto left = ctx.Peers().RemovePeer(name);
    if (!left.NoPeerLeft) return;
    auto a = Action(actions::PeersPanelActive);
    a.Parameter = name;
    ctx.Queue(std::move(a));
}

void PeerStopTalkAndClosing(InboundContext& ctx, DeliveryLists&, std::string_view,
                            const Fields& f) {
    const std::string name = f.Text(1);
    const auto left = ctx.Peers().RemovePeer(name);
    // The throw also ends the walk through the table. "PeerStopTalkAndClosing:ann" matches the
    // later PeerStopTalk row by prefix too, so StopAudioSource is queued as well for a known peer,
    // but not for an unknown one.
    if (!left.Found) throw ProtocolError("peer " + name + " is not in the peer list");
    if (!left.NoPeerLeft) return;
    auto a = Action(actions::PeersPanelActive);
    a.Parameter = left.RemovedName;
    ctx.Queue(std::move(a));
}

void YourCityIs(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    // A differing city is flagged as changed here; the city that arrives with the login is stored
    // without the flag.
    ctx.SetCity(f.Text(1), true);
}

void YouAreLogged(InboundContext& ctx, DeliveryLists& lists, std::string_view, const Fields& f) {
    // Read before anything else, so that building and sending the probe does not count into the
    // round trip.
    const DateTime arrival = ctx.Now();
    // The endpoint probe goes first, over UDP, and is redelivered over UDP.
    const std::string own = ctx.OwnName();
    const std::string orderId = own + ctx.NewRandomId();
    std::string probe = outbound::GetMyUDPIPAndPort(orderId, own);
    // Tracked before it is sent: if SendUdpToServer returns false because there is no socket yet,
    // the probe is still in the list for redelivery.
    lists.gamerServerCommunicationOutgoings.Track(orderId, probe, ConnectionType::UDP);
    ctx.SendUdpToServer(probe);

    const auto sent = ctx.ClockSampleSent();
    // The sample comes from the "connected" row. Without it the clock offset, the ghost schedule
    // and the city stay as they were, although the probe has already gone out.
    if (!sent) throw ProtocolError("no clock sample (no greeting before the login)");
    // A date-time takes its milliseconds from the field after it, so index 1 covers fields 1 and
    // 2, index 3 covers 3 and 4, and the city follows at 5.
    const DateTime serverSent = f.WireDateTime(1);
    const DateTime nextMove = f.WireDateTime(3);
    const ClockMeasurement m = MeasureServerClock(*sent, arrival, serverSent, nextMove);
    ctx.SetClockOffset(m.SecondsDiffWithServer);
    ctx.SetGhostSchedule(static_cast<float>(m.SecondsToNextGhostMove), 1.0f);
    ctx.SetCity(f.Text(5), false);
}

void JoinAttack(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.Battle().AddAttacker(f.Text(2));
}

void BattleViewer(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    // The start time is parsed here with its milliseconds, while the row also hands the plain text
    // of field 2 to the action.
    ctx.Battle().SetTimeFirstScene(f.WireDateTime(2));
}

void StartFirstScene(InboundContext& ctx, DeliveryLists&, std::string_view, const Fields& f) {
    ctx.Battle().SetTimeFirstScene(f.WireDateTime(3));
    // Only the exact text "First" gives true. The role in field 2 moves the start time to field 3,
    // one place further than in BattleViewer.
    ctx.Battle().SetFirstGamerHasVisual(f.At(2) == "First");
}

void UdpIPAndPort(InboundContext& ctx, DeliveryLists& lists, std::string_view, const Fields& f) {
    // All fields are read before anything is changed, so one that cannot be read ends the row with
    // the endpoint and the tracked probe untouched.
    const std::string orderId = f.Text(1);
    const std::string publicAddress = f.Text(3);
    const int publicPort = f.Int(4);
    const auto own = ctx.Peers().RecordOwnEndpoint(publicAddress, publicPort);
    // This is the list in which YouAreLogged tracked its probe, and field 1 has to carry the id
    // used there for the entry to be found.
    lists.gamerServerCommunicationOutgoings.Acknowledge(orderId);

    const std::string name = ctx.OwnName();
    const std::string reportId = ctx.NewRandomId();
    std::string report = outbound::MyUDPPrivateIPAndPort(reportId, name, own.Address, own.Port,
                                                         publicAddress, publicPort, own.Squad);
    // Tracked without ConnectionType::UDP, unlike the probe, because the report travels over the
    // session.
    lists.gamerServerCommunicationOutgoings.Track(reportId, report);
    ctx.OpenFeedSession();
    ctx.SendText(report);
    ctx.Queue(Action(actions::GetGoogleMapTimeDownload));
    ctx.Peers().StartUdpReceiveLoop();
}

// --- The table ---

constexpr AckKind kPlain = AckKind::Plain;
// For messages whose repetition must not apply the row twice: the ack is kept with the message
// text, which lets the delivery check deal with a repeat before the table is reached.
constexpr AckKind kRemembered = AckKind::Remembered;

// The walk does not stop at the first match, so a row whose name is a prefix of another's also
// runs for the longer message, as PeerStopTalk does for PeerStopTalkAndClosing. The initializers
// must follow the member order of InboundRow. Slots left out of Fields have Field 0, which ends
// the copying.
constexpr InboundRow kRows[] = {
    {.Name = "NotificationMust", .Layout = "any", .Queues = &actions::NotificationMust},
    {.Name = "NotificationOptional",
     .Layout = "1 notice text",
     .Queues = &actions::NotificationOptional,
     .Fields = {{{F::Parameter, 1}}}},
    {.Name = "GhostHitAttackers",
     .Layout = "1 life-bar level (float)",
     .Queues = &actions::GhostHitAttackers,
     .Fields = {{{F::Float_Parm, 1}}}},
    {.Name = "GSS", .Layout = "the ghost list between the first and second '#'", .Effect = Gss},
    {.Name = "DuplicateLogin",
     .Layout = "1 order id",
     .Ack = kPlain,
     .BuildAck = AckOf<outbound::ReceivedDuplicateLogin, 1>,
     .Effect = DuplicateLogin,
     .AckAfterQueue = true},
    {.Name = "connected", .Layout = "the whole text", .WholeText = true, .Effect = Connected},
    {.Name = "SelectiveTaken",
     .Layout = "1 bait name",
     .Effect = SelectiveTaken,
     .Queues = &actions::SelectiveTaken},
    {.Name = "GhostCaptured",
     .Layout = "1 -, 2 ghost id, 3 capturing player",
     .Effect = GhostCaptured,
     .Queues = &actions::GhostCaptured,
     .Fields = {{{F::Parameter, 2}, {F::Paramater2, 3}}}},
    // Field 2 names the player whose joining is undone, as in every other
    // squad event that names a player after its order id.
    {.Name = "GamerAbortJoin",
     .Layout = "1 order id, 2 player (optional)",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::ReceivedGamerAbortJoin, 1>,
     .Queues = &actions::GamerAbortJoin,
     .Fields = {{{F::Parameter1, 2, true}}}},
    {.Name = "VoiceChannelBusy",
     .Layout = "1 speaking player",
     .Queues = &actions::RecButtonBusy,
     .Fields = {{{F::Parameter, 1}}}},
    {.Name = "PeerClosing", .Layout = "1 peer name", .Effect = PeerClosing},
    {.Name = "PeerStopTalkAndClosing", .Layout = "1 peer name", .Effect = PeerStopTalkAndClosing},
    {.Name = "YourCityIs", .Layout = "1 city", .Effect = YourCityIs},
    {.Name = "PeerStopTalk", .Layout = "any", .Queues = &actions::StopAudioSource},
    {.Name = "ChannelBusy", .Layout = "any", .Queues = &actions::ChannelBusy},
    {.Name = "Allowed", .Layout = "any", .Queues = &actions::StartMic},
    {.Name = "NoAnimationPlan", .Layout = "any", .Queues = &actions::NoAnimationPlan},
    {.Name = "AnimationPlan",
     .Layout = "1 order id, 2 animation plan",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::ReceivedAnimationPlan, 1>,
     .Queues = &actions::LoadSkelvoraBundle,
     .Fields = {{{F::Parameter1, 2}}}},
    {.Name = "YouAreLogged",
     .Layout = "1 server date-time, 2 its ms, 3 next ghost move, 4 its ms, 5 city",
     .Effect = YouAreLogged},
    {.Name = "JoinAttack",
     .Layout = "1 order id, 2 peer name",
     .Ack = kPlain,
     .BuildAck = AckOf<outbound::ReceivedJoinAttack, 1>,
     .Effect = JoinAttack},
    {.Name = "BattleViewer",
     .Layout = "1 order id, 2 scene start date-time, 3 its ms, 4 life-bar level",
     .Ack = kPlain,
     .BuildAck = AckOf<outbound::ReceivedBattleViewer, 1>,
     .Effect = BattleViewer,
     .Queues = &actions::StartBattleSceneAsViewer,
     .Fields = {{{F::Parameter, 2}, {F::Float_Parm, 4}}}},
    {.Name = "StartFirstScene",
     .Layout = "1 order id, 2 role, 3 scene start date-time, 4 its ms, 5 life-bar level",
     .Ack = kPlain,
     .BuildAck = AckOf<outbound::ReceivedStartFirstScene, 1>,
     .Effect = StartFirstScene,
     .Queues = &actions::StartBattleSceneAsSecond,
     .Fields = {{{F::Parameter, 2}, {F::Float_Parm, 5}}}},
    {.Name = "UdpIPAndPort",
     .Layout = "1 order id, 2 not read, 3 public IPv4 address, 4 public port",
     .Ack = kPlain,
     .BuildAck = AckOf<outbound::ReceivedUdpIPAndPort, 1>,
     .Effect = UdpIPAndPort},
    {.Name = "UpdateGroupInfo",
     .Layout = "1 order id",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::GroupUpdatedReceived, 1>,
     .Queues = &actions::UpdateGroupInfo},
    {.Name = "WelcomeToGroup",
     .Layout = "1 order id, 2 squad name, 3 -, 4 \"Action\" or other",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::AcceptReqGMRSayThankYou, 1, kOwn, 2>,
     .Queues = &actions::WelcomeToGroup,
     .Fields = {{{F::Parameter, 2}, {F::Parameter1, 4}}}},
    {.Name = "AdminRemoveMemebr",
     .Layout = "1 order id, 2 dismissed player, 3 \"Action\" or other",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::GamerRemovedReceived, 1>,
     .Queues = &actions::AdminRemoveMemebr,
     .Fields = {{{F::Parameter, 2}, {F::Parameter1, 3}}}},
    {.Name = "ReceivedAcceptJoinAbort",
     .Layout = "1 join request id, 2 player",
     .Queues = &actions::GamerCancelJoinReq,
     .Fields = {{{F::Parameter, 1}, {F::Parameter1, 2}}}},
    {.Name = "GhostTrapped",
     .Layout = "1 bait name, 2 ghost id, 3 -, 4 -, 5 \"true\" for a selective bait",
     .Ack = kPlain,
     .BuildAck = AckOf<outbound::GhostTrappedReceived, 1>,
     .Queues = &actions::GhostTrapped,
     .Fields = {{{F::Parameter, 1}, {F::Parameter1, 2}, {F::Paramater2, 5}}}},
    {.Name = "GamerCancelJoinReq",
     .Layout = "1 join request id, 2 player",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::GroupAdminReceivedCancelJoin, 1, 2, kOwn>,
     .Queues = &actions::GamerCancelJoinReq,
     .Fields = {{{F::Parameter, 1}, {F::Parameter1, 2}}}},
    {.Name = "NewMember",
     .Layout = "1 order id, 2 new member, 3 \"Action\" or other",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::AcceptReqMemberSayThankYou, 1, kOwn, 2>,
     .Queues = &actions::NewMember,
     .Fields = {{{F::Parameter, 2}, {F::Parameter1, 3}}}},
    {.Name = "GamerLeftGroup",
     .Layout = "1 order id, 2 player who left, 3 \"Action\" or other",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::GamerLeftReceived, 1>,
     .Queues = &actions::GamerLeftGroup,
     .Fields = {{{F::Parameter, 2}, {F::Parameter1, 3}}}},
    {.Name = "DisolveGroup",
     .Layout = "1 order id, 2 \"Action\" or other",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::GamerReceivedDisolveGroupOrder, 1>,
     .Queues = &actions::DisolveGroup,
     .Fields = {{{F::Parameter, 1}, {F::Parameter1, 2}}}},
    {.Name = "AdminRejectedJoinReq",
     .Layout = "1 order id",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::RejectReqGMRSayThankYou, 1>,
     .Queues = &actions::AdminRejectedJoinReq},
    {.Name = "GamerWantsToJoinGroup",
     .Layout = "1 join request id, 2 requesting player, 3 -, 4 -, 5 requester's level",
     .Ack = kRemembered,
     .BuildAck = AckOf<outbound::GroupAdminReceivedJoinRequest, 1>,
     .Queues = &actions::GamerWantsToJoinGroup,
     .Fields = {{{F::Parameter, 1}, {F::Parameter1, 2}, {F::Paramater2, 5}}}},
    {.Name = "GhostHitViewers", .Layout = "any", .Queues = &actions::GhostHitForViewers},
};

// A row with an ack kind other than None must also set BuildAck, since the pointer is called
// without a check.
void SendAck(const InboundRow& row, InboundContext& ctx, DeliveryLists& lists,
             std::string_view text, const Fields& f) {
    if (row.Ack == AckKind::None) return;
    // Built first: if a field is missing, the throw comes before anything is remembered or sent.
    std::string ack = row.BuildAck(ctx, f);
    // The whole message text is the key, so only an identical text counts as the same message. It
    // is copied because the view does not own the frame.
    if (row.Ack == AckKind::Remembered)
        lists.gamerServerCommunicationIncomings.Remember(std::string(text), ack);
    ctx.SendText(ack);
}

// The action stays local until the last line, so a field that cannot be read means that nothing is
// queued, not a half-filled action.
void QueueAction(const InboundRow& row, InboundContext& ctx, const Fields& f) {
    if (!row.Queues) return;
    InboundAction a = Action(*row.Queues);
    for (const FieldTo& slot : row.Fields) {
        if (slot.Field == 0) break;
        // Count includes the name. "GamerAbortJoin:42" has 2 fields, so the optional field 2 is
        // skipped and Parameter1 stays absent; "GamerAbortJoin:42:ann" has 3 and fills it.
        if (slot.Optional && f.Count() <= slot.Field) continue;
        // There is no default case: a new ActionField value needs its own case here, or its slot
        // is silently ignored.
        switch (slot.To) {
        case F::Parameter:
            a.Parameter = f.Text(slot.Field);
            break;
        case F::Parameter1:
            a.Parameter1 = f.Text(slot.Field);
            break;
        case F::Paramater2:
            a.Paramater2 = f.Text(slot.Field);
            break;
        case F::Parameter4:
            a.Parameter4 = f.Text(slot.Field);
            break;
        case F::Float_Parm:
            a.Float_Parm = f.Float(slot.Field);
            break;
        }
    }
    ctx.Queue(std::move(a));
}

// Exceptions pass through to HandleServerText. A throw in the effect skips the queued action and,
// in a row with AckAfterQueue, the ack too; in the other rows the ack has already gone out.
void ApplyRow(const InboundRow& row, InboundContext& ctx, DeliveryLists& lists,
              std::string_view text, const Fields& f) {
    if (!row.AckAfterQueue) SendAck(row, ctx, lists, text, f);
    if (row.Effect) row.Effect(ctx, lists, text, f);
    QueueAction(row, ctx, f);
    if (row.AckAfterQueue) SendAck(row, ctx, lists, text, f);
}

} // namespace

// The span refers to the constant table in this unit, so it stays valid for the whole run.
std::span<const InboundRow> InboundTable() { return kRows; }

void HandleServerText(InboundContext& context, DeliveryLists& lists, std::string_view text) {
    // Runs before the table so that a message the delivery lists deal with reaches no row. The
    // lambda holds the context by reference and must not be kept beyond this call.
    const auto check = CheckDelivery(
        lists, text, [&context](const std::string& answer) { context.SendText(answer); });
    if (check != DeliveryCheck::Unhandled) return;
    std::optional<MessageFields> fields;
    for (const InboundRow& row : kRows) {
        // starts_with does not ask for a ':' after the name, so a new row's name must not be the
        // beginning of an unrelated message.
        const bool matches = row.WholeText ? text == row.Name : text.starts_with(row.Name);
        if (!matches) continue;
        // Split only at the first match and then shared by further matching rows; a text no row
        // knows is never split.
        if (!fields) fields.emplace(text);
        try {
            ApplyRow(row, context, lists, text, *fields);
        } catch (const std::exception& e) {
            SKV_LOG_ERROR("WebSocket:{} ,{}", e.what(), row.Name);
            return;
        }
    }
}

ClockMeasurement MeasureServerClock(DateTime sampleSent, DateTime arrival, DateTime serverSent,
                                    DateTime nextGhostMove) {
    const double roundTrip = arrival.SecondsSince(sampleSent);
    // Takes the way there and the way back as equally long, so the server's time belongs to the
    // middle of the round trip. Sent at 10.0 s and arrived at 10.4 s, the matching local time is
    // 10.2 s.
    const DateTime localMatch = arrival.AddSeconds(-roundTrip / 2.0);
    ClockMeasurement m;
    // With a server time of 15.2 s for the local 10.2 s the offset is +5.0: adding it to a local
    // time gives server time. It is negative when the server's clock is behind.
    m.SecondsDiffWithServer = serverSent.SecondsSince(localMatch);
    // Both times are the server's, so the client's clock error does not enter. The result counts
    // from the moment the server sent, and is negative if the move is already past.
    m.SecondsToNextGhostMove = nextGhostMove.SecondsSince(serverSent);
    return m;
}

} // namespace skv
