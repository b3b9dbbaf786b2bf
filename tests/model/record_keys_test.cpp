// Every record writes exactly its keys, in declaration order, case included,
// and reads its own default body back.
#include "model/backend_records.h"
#include "model/file_records.h"
#include "model/json.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// Derives the key list of a record type by writing a default instance, parsing the text and
// joining the member names with spaces in the order they appear. A table pairs each record type
// with its expected list and with two template functions, this one and a round-trip check, and one
// test walks all its rows. Only the outer object's keys are collected, so nested records need rows
// of their own. The remaining tests check the ordering of baits and boosters, the enumeration
// names and values, and the defaults.
template <typename T> std::string KeysOf() {
    auto node = json::Parse(ToJson(T{}));
    EXPECT_FALSE(node.IsError());
    std::string keys;
    for (const auto& [key, value] : node->Members) {
        if (!keys.empty()) keys += ' ';
        keys += key;
    }
    return keys;
}

// Uses the indented form, so whitespace is read as well. The && stops at an error, so Value is
// called only on success. T needs a default constructor and an operator==.
template <typename T> bool DefaultRoundTrips() {
    auto back = FromJson<T>(ToJson(T{}, JsonStyle::Indented));
    return !back.IsError() && back.Value() == T{};
}

// The trailing space matters: adjacent literals are joined as they stand, so CREDS "NewScore" ends
// in "NPassword NewScore". Without the space the last two keys would run together.
#define CREDS "GamerProfileId GamerName Password NPassword "

// Plain function pointers hide the record type, which lets one array hold rows for unrelated
// records. The member order must match the braces in CASE.
struct KeyCase {
    std::string_view Name;
    std::string (*Keys)();
    bool (*RoundTrips)();
    std::string_view Expected;
};

// #T turns the type name into the row's label, so a failure names the record. The key list must be
// a single macro argument: literals split over several lines are joined without commas.
#define CASE(T, keys)                                                                              \
    { #T, &KeysOf < T>, &DefaultRoundTrips < T>, keys }

// The spellings are part of the format and are compared exactly, including TaserNme, Threashold,
// DiffernceInSeconds and the lower-case mute and email. Order counts too: IncomingMessage has
// MessageType before MessageDetails, and OutgoingMessage has them the other way round. A new
// record is covered only once it has a row here.
const KeyCase kCases[] = {
    CASE(SkelvoraGamerProfile,
         "GamerProfileId GamerName Password Email Score NSPassword LevelX CollectedWeights "
         "LevelWeightsThreashold RankDate LevelXNumber GameServerIP Baits Boosters Bottles "
         "Chargers Tasers Battles IncomingMessages OutgoingMessages"),
    CASE(Bait, "BaitId BaitName Gamer Lat Lng Range TrapSetDate Capacity ChargerCapacity "
               "BatteryCharger BeforeExitDate LevelX Active CapturedGhostId BaitStatus "
               "GamerProfileId BaitType"),
    CASE(Booster, "BoosterId Range Duration BatteryCharger ChargerCapacity GamerProfileId "
                  "BoosterSetDate BeforeExitDate BoosterName BoosterStatus"),
    CASE(Bottle, "BottleId Gamer GamerProfileId BottleName BottleStatus GhostName GhostWeight "
                 "GhostDifficulty"),
    CASE(Battle, "BattleId Gamer GamerProfileId BattleDate Lat Long BattleResult GhostName "
                 "GhostWeight GhostLevel GhostDifficulty NoOfBullets BattleDurationInSeconds"),
    CASE(Charger, "ChargerId Charge ChargerCapacity GamerProfileId ChargerName"),
    CASE(Taser, "TaserId LevelX Gamer GamerProfileId TaserNme"),
    CASE(SkelvoraGroup, "GroupId GroupName GroupAdmin NoOfMembers LevelX GroupMotto Battles "
                        "Victories GroupMembers"),
    CASE(GroupMember, "GroupMemberId Gamer LevelX GroupId"),
    CASE(IncomingMessage, "InMsgId GamerProfileId MessageType MessageDetails Sender MessageId "
                          "LevelX DateOfMessage TotalTicks TimeElapsed"),
    CASE(OutgoingMessage, "OutMsgId GamerProfileId MessageDetails MessageType Sender LevelX "
                          "MessageId DateOfMessage TotalTicks TimeElapsed"),
    CASE(ProfileDescription, "SkelvoraName SkelvoraLocalName Description"),
    CASE(LoginLog, "LoginDate ExitDate"),
    CASE(GamerProgressTimeAndSound, "Time mute"),
    CASE(TutorialVideo, "GamerSawTheVideo"),
    CASE(BonusRewards, "DayCounter RewardCalender"),
    CASE(RewardDay, "DateReward Selected Coins"),
    CASE(ServerClockSync, "Gamer TimeMsgSent TimeMsgReceived DiffernceInSeconds"),
    CASE(SkelvoraRegister, "UserName Password email"),
    CASE(SkelvoraLogin, "UserName Password"),
    CASE(FindMyGroupInfo, "Gamer"),
    CASE(UpdateScore, CREDS "NewScore"),
    CASE(UpdateWeights, CREDS "NewWeight NewLevel GroupName"),
    CASE(NewThreashold, "Threashold"),
    CASE(AddAds, CREDS "Coins"),
    CASE(AddBuyCoins, CREDS "CoinsSymbol Coins"),
    CASE(AddBaits, CREDS "BaitUnitShoppings"),
    CASE(BaitUnitShopping, "Bait Coin"),
    CASE(AddBoosters, CREDS "BoosterUnitShoppings"),
    CASE(BoosterUnitShopping, "Booster Coin"),
    CASE(AddBottles, CREDS "BottlesUnitShoppings"),
    CASE(BottleUnitShopping, "Bottle Coin"),
    CASE(BaitsToUpdate, CREDS "Baits"),
    CASE(BaitToUpdate, CREDS "Bait"),
    CASE(BaitToRemove, CREDS "BaitId"),
    CASE(BoosterToUpdate, CREDS "Booster"),
    CASE(BoosterToRemove, CREDS "BoosterId"),
    CASE(BottleToUpdate, CREDS "Bottle"),
    CASE(AddBattle, CREDS "Battle"),
    CASE(AddGroupBattle, CREDS "GroupName IsWin"),
    CASE(AddNewIncomingMsg, CREDS "incomingMessage"),
    CASE(AddNewOutgoingMsg, CREDS "outgoingMessage"),
    CASE(IncomingToRemove, CREDS "InMsgId"),
    CASE(OutgoingToRemove, CREDS "OutMsgId"),
    CASE(SkelvoraCreateGroup, "GroupName Gamer GroupMotto GamerLevelX"),
    CASE(SkelvoraSearchGroup, "GroupName"),
    CASE(NewGroupMember, "GroupAdmin GroupName Gamer LevelX GamerProfileId"),
    CASE(AdminRemoveGroupMember, "GroupName Gamer AdminGamer AdminProfileId"),
    CASE(AdminDisolveGroup, "GroupName AdminGamer AdminProfileId"),
    CASE(LeaveMyGroup, "GroupName Gamer"),
    CASE(GetNewMemberInfo, "NewMemberName GroupName"),
    CASE(LeaderBoard, "GamerName LevelX NoOfBattles"),
};

// Both checks use EXPECT, so a failing row does not hide the rows after it.
TEST(RecordKeysTest, EveryRecordWritesItsKeysInDeclarationOrder) {
    for (const auto& c : kCases) {
        EXPECT_EQ(c.Keys(), c.Expected) << c.Name;
        EXPECT_TRUE(c.RoundTrips()) << c.Name;
    }
}

// Ordering looks at Range alone: 250 sorts before 750 whatever the ids are, and two baits of range
// 250 are equivalent although they are not equal. An ordered set using this comparison would
// therefore keep only one of them.
TEST(RecordKeysTest, BaitsAndBoostersOrderByRange) {
    Bait small, large, alsoSmall;
    small.Range = 250;
    small.BaitId = 1;
    large.Range = 750;
    alsoSmall.Range = 250;
    alsoSmall.BaitId = 2;
    EXPECT_TRUE(small < large);
    EXPECT_TRUE(large > small);
    EXPECT_TRUE((small <=> alsoSmall) == 0);
    EXPECT_FALSE(small == alsoSmall); // equality still compares every field
    Booster a, b;
    a.Range = 1000;
    b.Range = 540;
    EXPECT_TRUE(b < a);
}

// Fixes numeric values as well as names, so moving an enumerator can break the test: Picked must
// stay 3 and NotSet must stay 2. Lookup by name is case-sensitive and gives nullopt for an unknown
// name.
TEST(RecordKeysTest, EnumerationTablesMatchNamesAndValues) {
    EXPECT_EQ(EnumName(BaitStatus::OperationalBattleScene), "OperationalBattleScene");
    EXPECT_EQ(static_cast<int>(BaitStatus::Picked), 3);
    EXPECT_EQ(EnumFromName<BaitStatus>("Shutdown"), BaitStatus::Shutdown);
    EXPECT_EQ(EnumFromName<BaitStatus>("operational"), std::nullopt);
    EXPECT_EQ(EnumFromName<MsgStatus>("GamerStoppedTalking"), MsgStatus::GamerStoppedTalking);
    EXPECT_EQ(static_cast<int>(BattlerType::NotSet), 2);
    EXPECT_EQ(EnumName(BattleStatus::SkelvoraBusted), "SkelvoraBusted");
    EXPECT_EQ(EnumName(BattleSceneType::BadGhost), "BadGhost");
    EXPECT_EQ(EnumName(BottleStatus::HasGhost), "HasGhost");
    // Compares a status held as optional text with an enumerator's name. An absent status matches
    // nothing and gives false, so callers need no check for a value first.
    EXPECT_TRUE(HasStatus(OptString("Picked"), BaitStatus::Picked));
    EXPECT_FALSE(HasStatus(OptString(), BaitStatus::Operational));
}

// A const object without an initialiser compiles only if the type supplies defaults for its plain
// members, so the declaration is itself part of the check.
TEST(RecordKeysTest, ConstructionGivesDefaults) {
    const SkelvoraGamerProfile profile;
    EXPECT_TRUE(profile.Baits.empty() && profile.OutgoingMessages.empty());
    EXPECT_FALSE(profile.GamerName.has_value());
    EXPECT_EQ(BonusRewards{}.DayCounter, 1);
    EXPECT_TRUE(BonusRewards{}.RewardCalender.empty());
    // The two message types differ in the width of TimeElapsed, and the width decides how many
    // digits are written and kept. Making them alike would stop the build here.
    static_assert(std::is_same_v<decltype(IncomingMessage::TimeElapsed), double>);
    static_assert(std::is_same_v<decltype(OutgoingMessage::TimeElapsed), float>);
}

} // namespace
} // namespace skv
