// The game-server message catalogue, inbound side: the table of rows tested
// in order against every text frame (plain prefix tests, "connected" whole).
// A row is data: its fields' layout, its acknowledgement, the action it
// queues and which fields go where; only rows with behaviour beyond that
// have an effect function. Effects on the controller go through
// InboundContext (the session core) and its subsystems' links, which the
// game implements; the handler itself keeps no state.
#pragma once

#include "model/date_time.h"
#include "net/action_names.h"
#include "net/delivery.h"
#include "net/protocol_fields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skv {

// An action for the main thread, with only the fields a row fills.
struct InboundAction {
    std::string ActionName;
    std::optional<std::string> Parameter;
    std::optional<std::string> Parameter1;
    std::optional<std::string> Paramater2;
    std::optional<std::string> Parameter4;
    float Float_Parm = 0.0f;

    bool operator==(const InboundAction&) const = default;
};

// What the credentials line is made of. Password and NSPassword are secrets.
struct CredentialsSource {
    std::string Name;
    std::string Password;
    std::string NSPassword;
    std::optional<std::string> GroupName; // absent: no squad
    std::optional<std::string> GroupAdmin;
    std::string DeviceModel;
    std::string Language;
    float Latitude = 0.0f; // the 32-bit GPS position, written by FloatText
    float Longitude = 0.0f;
};

// What the session rows change of the hunt's baits (the receive thread).
class BaitSessionLink {
public:
    virtual ~BaitSessionLink() = default;
    // The player's "Operational" bait of that name becomes "Picked"; false
    // when there is none.
    virtual bool PickOperationalBait(const std::string& baitName) = 0;
};

// What the session rows change of the battle (the receive thread).
class BattleSessionLink {
public:
    virtual ~BattleSessionLink() = default;
    virtual void SetBattleSceneEndTime(DateTime at) = 0;
    virtual void SetTimeFirstScene(DateTime at) = 0;
    virtual void SetFirstGamerHasVisual(bool first) = 0;
    // Adds the known peer of that name to the battle's attackers (if known).
    virtual void AddAttacker(const std::string& peerName) = 0;
};

// What the session rows change of the squad's peer link (the receive thread).
class PeerSessionLink {
public:
    virtual ~PeerSessionLink() = default;

    struct PeerLeaving {
        bool Found = false;
        bool NoPeerLeft = false;
        std::string RemovedName;
    };
    // The peer leaves: colour back, removed, offline notice, chat lines and
    // pending packets dropped (under LockPeers).
    virtual PeerLeaving RemovePeer(const std::string& name) = 0;

    // The endpoint report: records the player's own public endpoint (and the
    // private one from the device) and says what the private one is.
    struct PrivateEndpoint {
        std::string Address;
        int Port = 0;
        std::string Squad; // empty without a squad
    };
    virtual PrivateEndpoint RecordOwnEndpoint(const std::string& publicAddress, int publicPort) = 0;
    virtual void StartUdpReceiveLoop() = 0;
};

// The session core as the rows see it: sending, queuing, the clock, ids,
// credentials and the cipher; the subsystems' links for the rest.
class InboundContext {
public:
    virtual ~InboundContext() = default;

    // Over the session the message arrived on.
    virtual void SendText(const std::string& text) = 0;
    // To the game server's UDP port; false while no UDP socket exists.
    virtual bool SendUdpToServer(const std::string& text) = 0;
    // Appended under LockQ.
    virtual void Queue(InboundAction action) = 0;
    virtual DateTime Now() = 0;
    virtual std::string NewRandomId() = 0;

    // The player; throws ProtocolError without a profile.
    virtual std::string OwnName() = 0;
    virtual CredentialsSource Credentials() = 0;
    // Encrypts with the shared cipher; throws ProtocolError without one.
    virtual std::string Encrypt(const std::string& plainText) = 0;

    // The clock sample of this login and the results of measuring.
    virtual void StartClockSample(const std::string& gamer, DateTime sent) = 0;
    virtual std::optional<DateTime> ClockSampleSent() = 0;
    virtual void SetClockOffset(double secondsDiffWithServer) = 0;
    virtual void SetGhostSchedule(float currentTime, float nxtGhostMove) = 0;

    // currentCity under LockCity; `flagChange` sets CityChanged when it differs.
    virtual void SetCity(const std::string& city, bool flagChange) = 0;
    virtual void OpenFeedSession() = 0;

    // The subsystems' links; each throws ProtocolError when the game was
    // assembled without that subsystem.
    virtual BaitSessionLink& Baits() = 0;
    virtual BattleSessionLink& Battle() = 0;
    virtual PeerSessionLink& Peers() = 0;
};

// A row's acknowledgement: none, sent once, or sent and remembered with the
// message for the duplicate check.
enum class AckKind : uint8_t { None, Plain, Remembered };

// The action field a message field goes into.
enum class ActionField : uint8_t { Parameter, Parameter1, Paramater2, Parameter4, Float_Parm };

// Message field `Field` (counted from 0, the name) into `To`. A missing
// optional field leaves the parameter absent; a missing required one ends
// the row with an error.
struct FieldTo {
    ActionField To = ActionField::Parameter;
    uint8_t Field = 0; // 0: unused slot
    bool Optional = false;
};

using AckBuilder = std::string (*)(InboundContext&, const MessageFields&);
using RowEffect = void (*)(InboundContext&, DeliveryLists&, std::string_view text,
                           const MessageFields&);

// One row of the catalogue, in the order it is applied: the ack (unless
// `AckAfterQueue`), the effect, the queued action with its fields.
struct InboundRow {
    std::string_view Name;   // the prefix, also the row's name in the error line
    std::string_view Layout; // the fields after the name, as the catalogue gives them
    bool WholeText = false;  // "connected" must equal the whole text
    AckKind Ack = AckKind::None;
    AckBuilder BuildAck = nullptr;
    RowEffect Effect = nullptr;         // behaviour beyond acking and queuing
    const ActionName* Queues = nullptr; // null: the row queues nothing itself
    std::array<FieldTo, 4> Fields{};
    bool AckAfterQueue = false;
};

// The rows in test order.
std::span<const InboundRow> InboundTable();

// Handles one text frame on the session's thread: the delivery checks, then
// every matching row. An error in a row is logged as
// "WebSocket:" + message + " ," + row name and ends the handling.
void HandleServerText(InboundContext& context, DeliveryLists& lists, std::string_view text);

// The clock measurement of "YouAreLogged": the offset (server minus client,
// seconds) and the seconds until the next ghost move.
struct ClockMeasurement {
    double SecondsDiffWithServer = 0.0;
    double SecondsToNextGhostMove = 0.0;
};
ClockMeasurement MeasureServerClock(DateTime sampleSent, DateTime arrival, DateTime serverSent,
                                    DateTime nextGhostMove);

} // namespace skv
