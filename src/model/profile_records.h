// The player's account records: the profile with its inventories and battle
// history, the squad and its members, and the inbox and outbox entries.
// Field names are the backend's JSON keys; the order is the declaration order
// both codecs follow.
#pragma once

#include "model/date_time.h"
#include "model/enums.h"
#include "model/fields.h"

#include <array>
#include <compare>
#include <cstdint>
#include <vector>

namespace skv {

// True when a status field holds exactly the member's name; unknown texts
// match no member.
template <typename E> bool HasStatus(const OptString& field, E member) {
    // The has_value test must stay first: a null field answers false here instead of being
    // dereferenced while empty. The comparison is exact, so a different letter case is no match
    // either.
    return field.has_value() && *field == EnumName(member);
}

// The writing side of HasStatus: a field assigned from StatusText(m) satisfies HasStatus(field,
// m), because both take the text from EnumName.
template <typename E> OptString StatusText(E member) { return std::string(EnumName(member)); }

// Comparison has two meanings here. Two baits with Range 50 and different BaitId values are
// unequal under ==, yet neither is less than the other, which is why the ordering is weak. A sort
// leaves such baits in no particular order unless it is a stable one.
struct Bait {
    std::int32_t BaitId = 0;
    OptString BaitName;
    OptString Gamer;
    // Single precision, unlike the doubles in Battle. Between 128 and 180 degrees neighbouring
    // float values lie 2^-16 apart, about 0.000015 degrees, so a coordinate taken from a double
    // can shift slightly and should not be compared for equality with its source.
    float Lat = 0;
    float Lng = 0;
    std::int32_t Range = 0;
    DateTime TrapSetDate;
    std::int32_t Capacity = 0;
    double ChargerCapacity = 0;
    double BatteryCharger = 0;
    DateTime BeforeExitDate;
    OptString LevelX;
    bool Active = false;
    OptString CapturedGhostId;
    OptString BaitStatus;
    std::int32_t GamerProfileId = 0;
    OptString BaitType;

    // The macro sees just the names passed to it, so a new member needs an entry here as well, at
    // the place that matches its declaration.
    SKV_RECORD(Bait, BaitId, BaitName, Gamer, Lat, Lng, Range, TrapSetDate, Capacity,
               ChargerCapacity, BatteryCharger, BeforeExitDate, LevelX, Active, CapturedGhostId,
               BaitStatus, GamerProfileId, BaitType)

    // Baits order by range alone; == above compares every field.
    std::weak_ordering operator<=>(const Bait& other) const { return Range <=> other.Range; }
};

// Ordered by Range alone, as Bait is: Duration and charge play no part in a sort, and equal ranges
// tie.
struct Booster {
    std::int32_t BoosterId = 0;
    std::int32_t Range = 0;
    std::int32_t Duration = 0;
    double BatteryCharger = 0;
    double ChargerCapacity = 0;
    std::int32_t GamerProfileId = 0;
    DateTime BoosterSetDate;
    DateTime BeforeExitDate;
    OptString BoosterName;
    OptString BoosterStatus; // a BaitStatus member name

    SKV_RECORD(Booster, BoosterId, Range, Duration, BatteryCharger, ChargerCapacity, GamerProfileId,
               BoosterSetDate, BeforeExitDate, BoosterName, BoosterStatus)

    std::weak_ordering operator<=>(const Booster& other) const { return Range <=> other.Range; }
};

// Declares no ordering of its own, so sorting bottles needs a comparator, for example on
// GhostWeight.
struct Bottle {
    std::int32_t BottleId = 0;
    OptString Gamer;
    std::int32_t GamerProfileId = 0;
    OptString BottleName;
    OptString BottleStatus;
    OptString GhostName;
    std::int32_t GhostWeight = 0;
    OptString GhostDifficulty;

    SKV_RECORD(Bottle, BottleId, Gamer, GamerProfileId, BottleName, BottleStatus, GhostName,
               GhostWeight, GhostDifficulty)
};

struct Battle {
    std::int32_t BattleId = 0;
    OptString Gamer;
    std::int32_t GamerProfileId = 0;
    DateTime BattleDate;
    double Lat = 0;
    // Spelled Long where Bait has Lng. The member name doubles as the JSON key, so making the two
    // alike would lose the match with the backend's data.
    double Long = 0;
    OptString BattleResult;
    OptString GhostName;
    std::int32_t GhostWeight = 0;
    OptString GhostLevel;
    OptString GhostDifficulty;
    std::int32_t NoOfBullets = 0;
    double BattleDurationInSeconds = 0;

    SKV_RECORD(Battle, BattleId, Gamer, GamerProfileId, BattleDate, Lat, Long, BattleResult,
               GhostName, GhostWeight, GhostLevel, GhostDifficulty, NoOfBullets,
               BattleDurationInSeconds)
};

struct Charger {
    std::int32_t ChargerId = 0;
    double Charge = 0;
    double ChargerCapacity = 0;
    std::int32_t GamerProfileId = 0;
    OptString ChargerName;

    SKV_RECORD(Charger, ChargerId, Charge, ChargerCapacity, GamerProfileId, ChargerName)
};

struct Taser {
    std::int32_t TaserId = 0;
    OptString LevelX;
    OptString Gamer;
    std::int32_t GamerProfileId = 0;
    // The spelling is part of the JSON key; correcting it here alone would stop the field from
    // matching.
    OptString TaserNme;

    SKV_RECORD(Taser, TaserId, LevelX, Gamer, GamerProfileId, TaserNme)
};

struct IncomingMessage {
    std::int32_t InMsgId = 0;
    std::int32_t GamerProfileId = 0;
    OptString MessageType;
    OptString MessageDetails;
    OptString Sender;
    OptString MessageId;
    OptString LevelX;
    DateTime DateOfMessage;
    std::int32_t TotalTicks = 0;
    double TimeElapsed = 0;

    SKV_RECORD(IncomingMessage, InMsgId, GamerProfileId, MessageType, MessageDetails, Sender,
               MessageId, LevelX, DateOfMessage, TotalTicks, TimeElapsed)
};

// The field order differs from IncomingMessage and TimeElapsed is a float.
struct OutgoingMessage {
    std::int32_t OutMsgId = 0;
    std::int32_t GamerProfileId = 0;
    OptString MessageDetails;
    OptString MessageType;
    OptString Sender;
    OptString LevelX;
    OptString MessageId;
    DateTime DateOfMessage;
    std::int32_t TotalTicks = 0;
    float TimeElapsed = 0;

    SKV_RECORD(OutgoingMessage, OutMsgId, GamerProfileId, MessageDetails, MessageType, Sender,
               LevelX, MessageId, DateOfMessage, TotalTicks, TimeElapsed)
};

// The root of the account data. It owns its inventories, battles and messages by value, so copying
// a profile copies all of them, and a pointer or reference to an element is invalidated when its
// vector grows.
struct SkelvoraGamerProfile {
    std::int32_t GamerProfileId = 0;
    OptString GamerName;
    // kSecretFields below names this member as text, and NSPassword too. The compiler does not tie
    // those strings to the members, so a rename has to be made in both places.
    OptString Password;
    OptString Email;
    std::int32_t Score = 0;
    OptString NSPassword;
    OptString LevelX;
    std::int32_t CollectedWeights = 0;
    // As with TaserNme, the unusual spelling is the key itself and has to stay.
    std::int32_t LevelWeightsThreashold = 0;
    DateTime RankDate;
    std::int32_t LevelXNumber = 0;
    OptString GameServerIP;
    std::vector<Bait> Baits;
    std::vector<Booster> Boosters;
    std::vector<Bottle> Bottles;
    std::vector<Charger> Chargers;
    std::vector<Taser> Tasers;
    std::vector<Battle> Battles;
    std::vector<IncomingMessage> IncomingMessages;
    std::vector<OutgoingMessage> OutgoingMessages;

    SKV_RECORD(SkelvoraGamerProfile, GamerProfileId, GamerName, Password, Email, Score, NSPassword,
               LevelX, CollectedWeights, LevelWeightsThreashold, RankDate, LevelXNumber,
               GameServerIP, Baits, Boosters, Bottles, Chargers, Tasers, Battles, IncomingMessages,
               OutgoingMessages)

    // Stored encrypted in the device file.
    static constexpr std::array<std::string_view, 2> kSecretFields = {"Password", "NSPassword"};
};

struct GroupMember {
    std::int32_t GroupMemberId = 0;
    OptString Gamer;
    OptString LevelX;
    std::int32_t GroupId = 0;

    SKV_RECORD(GroupMember, GroupMemberId, Gamer, LevelX, GroupId)
};

// NoOfMembers is a stored number, separate from GroupMembers.size(). Nothing in the record keeps
// the two in step, so code that edits the member list has to update the count itself.
struct SkelvoraGroup {
    std::int32_t GroupId = 0;
    OptString GroupName;
    OptString GroupAdmin;
    std::int32_t NoOfMembers = 0;
    OptString LevelX;
    OptString GroupMotto;
    // A plain count here, while the member of the same name in SkelvoraGamerProfile is a list of
    // Battle records.
    std::int32_t Battles = 0;
    std::int32_t Victories = 0;
    std::vector<GroupMember> GroupMembers;

    SKV_RECORD(SkelvoraGroup, GroupId, GroupName, GroupAdmin, NoOfMembers, LevelX, GroupMotto,
               Battles, Victories, GroupMembers)
};

// One entry of the ghost description table (scene content).
struct ProfileDescription {
    OptString SkelvoraName;
    OptString SkelvoraLocalName;
    OptString Description;

    SKV_RECORD(ProfileDescription, SkelvoraName, SkelvoraLocalName, Description)
};

} // namespace skv
