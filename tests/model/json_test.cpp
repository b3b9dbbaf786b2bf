// The JSON mapping of the records: golden bodies, round trips and the reading
// rules (missing keys, unknown keys, null, wrong shapes).
#include "model/backend_records.h"
#include "model/file_records.h"
#include "model/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace skv {
namespace {

// Pins the text ToJson writes for the records and what FromJson makes of bodies that are complete,
// partial or wrong. BoughtBait builds a fixed bait that is compared with a literal body and also
// nested in SampleProfile, whose profile goes through both layouts and supplies the credentials.
// Writing is checked against exact text, so a changed key, key order or number format shows at
// once. Reading returns a result that holds a value or an error, so the tests look at IsError
// before they use the value. No state is shared between tests.
Bait BoughtBait() {
    Bait bait;
    bait.BaitId = -1234567;
    bait.BaitName = "bait_ghosty_-1234567";
    bait.Gamer = "ghosty";
    bait.Lat = 42.363f;
    bait.Lng = 0;
    bait.Range = 250;
    bait.TrapSetDate = DateTime::Make(2000, 1, 1);
    bait.Capacity = 1;
    bait.ChargerCapacity = 3600;
    bait.BatteryCharger = 1799.5;
    bait.BeforeExitDate = DateTime::Make(2000, 1, 1);
    bait.LevelX = "Level3";
    bait.Active = false;
    bait.CapturedGhostId = std::nullopt;
    bait.BaitStatus = StatusText(BaitStatus::Picked);
    bait.GamerProfileId = 77;
    bait.BaitType = "Normal";
    return bait;
}

// The number forms follow the field types: the integer Range is written as 250, while Lng, set
// from 0, is written as 0.0 and ChargerCapacity as 3600.0. An absent CapturedGhostId still gets
// its key, with null as the value.
constexpr std::string_view kBoughtBaitJson =
    R"({"BaitId":-1234567,"BaitName":"bait_ghosty_-1234567","Gamer":"ghosty","Lat":42.363,)"
    R"("Lng":0.0,"Range":250,"TrapSetDate":"2000-01-01T00:00:00","Capacity":1,)"
    R"("ChargerCapacity":3600.0,"BatteryCharger":1799.5,"BeforeExitDate":"2000-01-01T00:00:00",)"
    R"("LevelX":"Level3","Active":false,"CapturedGhostId":null,"BaitStatus":"Picked",)"
    R"("GamerProfileId":77,"BaitType":"Normal"})";

// Fills the profile with values that a careless round trip would lose: a password with a quote and
// a backslash, an Email that is empty but present, and a status given as free text. Chargers,
// Tasers and IncomingMessages stay empty, so empty lists are covered too.
SkelvoraGamerProfile SampleProfile() {
    SkelvoraGamerProfile p;
    p.GamerProfileId = 77;
    p.GamerName = "ghosty";
    p.Password = "pa\"ss\\word";
    p.Email = "";
    p.Score = 1500;
    p.NSPassword = "NS-1";
    p.LevelX = "Level3";
    p.CollectedWeights = 12;
    p.LevelWeightsThreashold = 40;
    p.RankDate = DateTime::Make(2021, 3, 7, 17, 4, 9, 123, DateTimeKind::Utc);
    p.LevelXNumber = 3;
    p.GameServerIP = "127.0.0.1";
    p.Baits.push_back(BoughtBait());
    Booster booster;
    booster.BoosterId = 5;
    booster.Range = 540;
    booster.Duration = 600;
    booster.BatteryCharger = 600;
    booster.ChargerCapacity = 600;
    booster.BoosterStatus = "SomethingNew";
    p.Boosters.push_back(booster);
    Bottle bottle;
    bottle.BottleId = 9;
    bottle.GhostName = "";
    bottle.BottleStatus = StatusText(BottleStatus::Empty);
    p.Bottles.push_back(bottle);
    Battle battle;
    // Adds the fraction in ticks because milliseconds are too coarse for it. With ten million
    // ticks to the second, 1234567 ticks are .1234567 s, which uses all seven fraction digits.
    battle.BattleDate =
        DateTime{DateTime::Make(2022, 12, 31, 23, 59, 59).Ticks + 1234567, DateTimeKind::Utc};
    battle.Lat = 48.8566;
    battle.Long = 2.3522;
    battle.BattleDurationInSeconds = 0.1;
    p.Battles.push_back(battle);
    OutgoingMessage out;
    out.OutMsgId = 3;
    out.TimeElapsed = 0.1f;
    p.OutgoingMessages.push_back(out);
    return p;
}

TEST(JsonTest, BaitGoldenCompact) { EXPECT_EQ(ToJson(BoughtBait()), kBoughtBaitJson); }

// Expects default records to write every key: absent strings and the absent nested Battle become
// null, numbers become 0, and lists become [] and not null.
TEST(JsonTest, DefaultRecordsWriteNullsZerosAndEmptyLists) {
    EXPECT_EQ(ToJson(SkelvoraGroup{}),
              R"({"GroupId":0,"GroupName":null,"GroupAdmin":null,"NoOfMembers":0,"LevelX":null,)"
              R"("GroupMotto":null,"Battles":0,"Victories":0,"GroupMembers":[]})");
    EXPECT_EQ(ToJson(UpdateWeights{}),
              R"({"GamerProfileId":0,"GamerName":null,"Password":null,"NPassword":null,)"
              R"("NewWeight":0,"NewLevel":null,"GroupName":null})");
    EXPECT_EQ(
        ToJson(AddBattle{}),
        R"({"GamerProfileId":0,"GamerName":null,"Password":null,"NPassword":null,"Battle":null})");
    EXPECT_EQ(
        ToJson(IncomingToRemove{}),
        R"({"GamerProfileId":0,"GamerName":null,"Password":null,"NPassword":null,"InMsgId":[]})");
}

// Compares the whole text, so the space after each colon, the line breaks and the missing newline
// at the end all count. The nested Bottle sits three levels deep, which puts its keys at eight
// minus two, or six, spaces inside the root object.
TEST(JsonTest, IndentedFormUsesTwoSpacesAndOneKeyPerLine) {
    AddBottles request;
    request.GamerProfileId = 7;
    request.GamerName = "ghosty";
    request.Password = "pw";
    request.NPassword = "np";
    Bottle bottle;
    bottle.BottleId = 1;
    bottle.BottleStatus = "Empty";
    request.BottlesUnitShoppings.push_back({bottle, 100});
    const std::string expected = R"({
  "GamerProfileId": 7,
  "GamerName": "ghosty",
  "Password": "pw",
  "NPassword": "np",
  "BottlesUnitShoppings": [
    {
      "Bottle": {
        "BottleId": 1,
        "Gamer": null,
        "GamerProfileId": 0,
        "BottleName": null,
        "BottleStatus": "Empty",
        "GhostName": null,
        "GhostWeight": 0,
        "GhostDifficulty": null
      },
      "Coin": 100
    }
  ]
})";
    EXPECT_EQ(ToJson(request, JsonStyle::Indented), expected);
    EXPECT_EQ(ToJson(AddGroupBattle{}, JsonStyle::Indented), R"({
  "GamerProfileId": 0,
  "GamerName": null,
  "Password": null,
  "NPassword": null,
  "GroupName": null,
  "IsWin": false
})");
    // An empty list stays on its key's line as [], without a line break between the brackets.
    const std::string emptyList = ToJson(AddBoosters{}, JsonStyle::Indented);
    EXPECT_TRUE(emptyList.ends_with(",\n  \"BoosterUnitShoppings\": []\n}")) << emptyList;
}

// Covers value forms inside a nested record: 340 ms is written as .34 because trailing zeros of
// the fraction are dropped, and a duration of 41 keeps its .0.
TEST(JsonTest, BattleBodyGoldenIndented) {
    AddBattle request;
    request.GamerProfileId = 77;
    request.GamerName = "ghosty";
    request.Password = "pw";
    request.NPassword = "np";
    Battle battle;
    battle.Gamer = "ghosty";
    battle.GamerProfileId = 77;
    battle.BattleDate = DateTime::Make(2024, 6, 1, 20, 15, 27, 340, DateTimeKind::Utc);
    battle.Lat = 48.856613;
    battle.Long = -2.5;
    battle.BattleResult = StatusText(BattleStatus::SkelvoraBusted);
    battle.GhostName = "momo_12_easy_3_40";
    battle.GhostWeight = 12;
    battle.GhostLevel = "3";
    battle.GhostDifficulty = "easy";
    battle.NoOfBullets = 7;
    battle.BattleDurationInSeconds = 41.0;
    request.Battle = battle;
    EXPECT_EQ(ToJson(request, JsonStyle::Indented), R"({
  "GamerProfileId": 77,
  "GamerName": "ghosty",
  "Password": "pw",
  "NPassword": "np",
  "Battle": {
    "BattleId": 0,
    "Gamer": "ghosty",
    "GamerProfileId": 77,
    "BattleDate": "2024-06-01T20:15:27.34Z",
    "Lat": 48.856613,
    "Long": -2.5,
    "BattleResult": "SkelvoraBusted",
    "GhostName": "momo_12_easy_3_40",
    "GhostWeight": 12,
    "GhostLevel": "3",
    "GhostDifficulty": "easy",
    "NoOfBullets": 7,
    "BattleDurationInSeconds": 41.0
  }
})");
    // Reading the indented text must give back an equal request. Writing that copy compactly then
    // shows that layout alone separates the two forms.
    auto back = FromJson<AddBattle>(ToJson(request, JsonStyle::Indented));
    ASSERT_FALSE(back.IsError());
    EXPECT_EQ(back.Value(), request);
    EXPECT_EQ(ToJson(back.Value()), ToJson(request));
}

// Each case holds one number as a float and as a double, since the two need different handling.
// Widening 0.1f to double before writing would give 0.10000000149011612 and not 0.1. The 1e+20
// case shows that a number in exponent form gets no added decimal point.
TEST(JsonTest, NumbersTakeTheirShortestFormWithADecimalPoint) {
    struct Case {
        float F;
        double D;
        std::string_view Expected;
    };
    const Case cases[] = {
        {42.363f, 42.363, R"({"Time":42.363,"mute":false})"},
        {250.0f, 250.0, R"({"Time":250.0,"mute":false})"},
        {-0.5f, -0.5, R"({"Time":-0.5,"mute":false})"},
        {0.1f, 0.1, R"({"Time":0.1,"mute":false})"},
        {1e20f, 1e20, R"({"Time":1e+20,"mute":false})"},
    };
    for (const auto& c : cases) {
        GamerProgressTimeAndSound progress{c.F, false};
        EXPECT_EQ(ToJson(progress), c.Expected);
        auto back = FromJson<GamerProgressTimeAndSound>(c.Expected);
        ASSERT_FALSE(back.IsError()) << back.GetError().Message;
        EXPECT_EQ(back->Time, c.F);
        Battle battle;
        battle.Lat = c.D;
        auto battleBack = FromJson<Battle>(ToJson(battle));
        ASSERT_FALSE(battleBack.IsError());
        EXPECT_EQ(battleBack->Lat, c.D);
    }
    // JSON has no number literal for NaN or the infinities, so they are written as quoted strings,
    // and the reader must accept those strings for floating-point fields. NaN is unequal to
    // itself, hence isnan below and not EXPECT_EQ.
    Battle battle;
    battle.Long = std::nan("");
    battle.Lat = -INFINITY;
    const auto text = ToJson(battle);
    EXPECT_NE(text.find(R"("Lat":"-Infinity","Long":"NaN")"), std::string::npos);
    auto back = FromJson<Battle>(text);
    ASSERT_FALSE(back.IsError());
    EXPECT_TRUE(std::isnan(back->Long));
    EXPECT_EQ(back->Lat, -INFINITY);
}

TEST(JsonTest, DateTimesKeepFractionAndKind) {
    struct Case {
        DateTime Value;
        std::string_view Text;
    };
    // Gives the whole second to which the cases add ticks. Adding 1230000 gives .123, adding 1
    // gives .0000001, and adding none leaves out the fraction with its point. Z appears for Utc
    // only; an Unspecified time has no suffix, and reading must restore the same kind.
    const auto base = DateTime::Make(2021, 3, 7, 17, 4, 9);
    const Case cases[] = {
        {DateTime::Make(2000, 1, 1), "2000-01-01T00:00:00"},
        {DateTime{base.Ticks, DateTimeKind::Utc}, "2021-03-07T17:04:09Z"},
        {DateTime{base.Ticks + 1230000, DateTimeKind::Utc}, "2021-03-07T17:04:09.123Z"},
        {DateTime{base.Ticks + 1, DateTimeKind::Unspecified}, "2021-03-07T17:04:09.0000001"},
        {DateTime{base.Ticks + 9999999, DateTimeKind::Utc}, "2021-03-07T17:04:09.9999999Z"},
    };
    for (const auto& c : cases) {
        LoginLog log{c.Value, c.Value};
        const std::string text = ToJson(log);
        EXPECT_EQ(text, "{\"LoginDate\":\"" + std::string(c.Text) + "\",\"ExitDate\":\"" +
                            std::string(c.Text) + "\"}");
        auto back = FromJson<LoginLog>(text);
        ASSERT_FALSE(back.IsError()) << back.GetError().Message;
        EXPECT_EQ(back.Value(), log);
    }
}

// Equality over the whole profile covers the nested lists as well. The single checks after it name
// the cases that are easiest to blur: null against the empty string, and a status text that has to
// survive unchanged.
TEST(JsonTest, ProfileRoundTripsThroughBothForms) {
    const auto profile = SampleProfile();
    for (auto style : {JsonStyle::Compact, JsonStyle::Indented}) {
        auto back = FromJson<SkelvoraGamerProfile>(ToJson(profile, style));
        ASSERT_FALSE(back.IsError()) << back.GetError().Message;
        EXPECT_EQ(back.Value(), profile);
        // Absent and empty stay apart.
        EXPECT_FALSE(back->Baits[0].CapturedGhostId.has_value());
        // Asserted, not just expected, because the next line dereferences the optional.
        ASSERT_TRUE(back->Email.has_value());
        EXPECT_EQ(*back->Email, "");
        EXPECT_EQ(back->Boosters[0].BoosterStatus, "SomethingNew");
        EXPECT_FALSE(HasStatus(back->Boosters[0].BoosterStatus, BaitStatus::Operational));
    }
}

// Null and a missing key both leave a list empty: Baits is null here and Boosters is not in the
// body. Unknown keys are skipped whatever their value holds, at the top level and inside a Bottle.
TEST(JsonTest, MissingOrNullListsStayEmptyAndUnknownKeysAreIgnored) {
    auto profile = FromJson<SkelvoraGamerProfile>(
        R"({"GamerName":"a","Baits":null,"Unknown":{"x":[1,2]},"Bottles":[{"BottleId":4,"Extra":1}]})");
    ASSERT_FALSE(profile.IsError()) << profile.GetError().Message;
    EXPECT_EQ(profile->GamerName, "a");
    EXPECT_TRUE(profile->Baits.empty());
    EXPECT_TRUE(profile->Boosters.empty());
    ASSERT_EQ(profile->Bottles.size(), 1u);
    EXPECT_EQ(profile->Bottles[0].BottleId, 4);
    EXPECT_FALSE(profile->Password.has_value());

    // DayCounter defaults to 1, so an empty object must leave the record's own default in place
    // and not reset the field to 0.
    auto bonus = FromJson<BonusRewards>(R"({})");
    ASSERT_FALSE(bonus.IsError());
    EXPECT_EQ(bonus->DayCounter, 1);
}

// A null body counts as success only when the caller asks for an optional record; the plain type
// reports an error. Callers of the optional form therefore have two checks to make, first for an
// error and then for a value.
TEST(JsonTest, NullBodyYieldsNoRecord) {
    auto group = FromJson<std::optional<SkelvoraGroup>>("null");
    ASSERT_FALSE(group.IsError());
    EXPECT_FALSE(group->has_value());
    EXPECT_TRUE(FromJson<SkelvoraGroup>("null").IsError());
    auto present = FromJson<std::optional<SkelvoraGroup>>(
        R"({"GroupName":"g","GroupMembers":[{"Gamer":"m"}]})");
    ASSERT_FALSE(present.IsError());
    ASSERT_TRUE(present->has_value());
    EXPECT_EQ((*present)->GroupMembers.at(0).Gamer, "m");
}

// The second row lacks most of its keys and still reads, so the rule for missing keys holds for
// array elements too. An empty array is a valid result with no rows.
TEST(JsonTest, ArraysOfRecordsRead) {
    auto rows = FromJson<std::vector<LeaderBoard>>(
        R"([{"GamerName":"a","LevelX":"Level2","NoOfBattles":3},{"GamerName":"b"}])");
    ASSERT_FALSE(rows.IsError());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].NoOfBattles, 3);
    EXPECT_EQ((*rows)[1].GamerName, "b");
    auto none = FromJson<std::vector<Bait>>("[]");
    ASSERT_FALSE(none.IsError());
    EXPECT_TRUE(none->empty());
}

// No case may be silently converted: the string "12" is not taken as a number, 2147483648 is one
// above the largest 32-bit signed value, and 1.5 is not whole. Text after the closing brace also
// fails the body, although the object before it is complete.
TEST(JsonTest, BodiesOfTheWrongShapeAreErrors) {
    struct Case {
        std::string_view Body;
        std::string_view MessagePart;
    };
    const Case cases[] = {
        {"", "JSON"},
        {"{", "JSON"},
        {"[1,2]", "expected an object"},
        {R"({"Threashold":"12"})", "Threashold: expected a 32-bit integer"},
        {R"({"Threashold":2147483648})", "Threashold: expected a 32-bit integer"},
        {R"({"Threashold":1.5})", "Threashold"},
        {R"({"Threashold":12} x)", "JSON"},
        {"\"text\"", "expected an object"},
    };
    for (const auto& c : cases) {
        auto result = FromJson<NewThreashold>(c.Body);
        ASSERT_TRUE(result.IsError()) << c.Body;
        EXPECT_NE(result.GetError().Message.find(c.MessagePart), std::string::npos)
            << result.GetError().Message;
    }
    // The parser has to return from a body nested 1000 arrays deep. Only the error is checked, not
    // its message, because an array could not become a Bait at any depth.
    auto deep = FromJson<Bait>(std::string(1000, '[') + std::string(1000, ']'));
    EXPECT_TRUE(deep.IsError());
    // The string has the shape of a date, but month 13 does not exist, so the value is checked as
    // well as the format.
    auto badDate = FromJson<Bait>(R"({"TrapSetDate":"2000-13-01T00:00:00"})");
    ASSERT_TRUE(badDate.IsError());
    EXPECT_NE(badDate.GetError().Message.find("TrapSetDate"), std::string::npos);
    // The message gives the path to the bad field as key names joined by dots, with no array
    // index: Baits.Range, not Baits[0].Range.
    auto nested = FromJson<SkelvoraGamerProfile>(R"({"Baits":[{"Range":"far"}]})");
    ASSERT_TRUE(nested.IsError());
    EXPECT_NE(nested.GetError().Message.find("Baits.Range"), std::string::npos);
}

// What counts is the value and not its spelling: 12.0 and 1e2 are whole, so they read as 12 and
// 100, while 1.5 is refused in the test of wrong shapes.
TEST(JsonTest, WholeNumbersWithFractionReadAsIntegers) {
    auto result = FromJson<NewThreashold>(R"({"Threashold":12.0})");
    ASSERT_FALSE(result.IsError());
    EXPECT_EQ(result->Threashold, 12);
    auto fromExponent = FromJson<NewThreashold>(R"({"Threashold":1e2})");
    ASSERT_FALSE(fromExponent.IsError());
    EXPECT_EQ(fromExponent->Threashold, 100);
}

TEST(JsonTest, StringsEscapeAndKeepUtf8) {
    FindMyGroupInfo find;
    find.Gamer = "a\"b\\c\n\x01 \xC3\xA9t\xC3\xA9";
    const auto text = ToJson(find);
    EXPECT_EQ(text, "{\"Gamer\":\"a\\\"b\\\\c\\n\\u0001 \xC3\xA9t\xC3\xA9\"}");
    auto back = FromJson<FindMyGroupInfo>(text);
    ASSERT_FALSE(back.IsError());
    EXPECT_EQ(back->Gamer, find.Gamer);
    // A malformed sequence is replaced so the body stays valid JSON.
    find.Gamer = "x\xFFy";
    // The one bad byte FF becomes the three bytes EF BF BD, which encode U+FFFD, and its
    // neighbours stay. The original byte is lost, so this string is not read back for comparison.
    EXPECT_EQ(ToJson(find), "{\"Gamer\":\"x\xEF\xBF\xBDy\"}");
}

// Object keys in JSON are strings, so day 1 is written as "1" and must be turned back into a
// number on reading.
TEST(JsonTest, CalendarMapsUseDecimalKeys) {
    BonusRewards bonus;
    bonus.DayCounter = 2;
    bonus.RewardCalender[1] =
        RewardDay{DateTime::Make(2024, 5, 1, 0, 0, 0, 0, DateTimeKind::Utc), true, 50};
    bonus.RewardCalender[2] =
        RewardDay{DateTime::Make(2024, 5, 2, 0, 0, 0, 0, DateTimeKind::Utc), false, 75};
    const auto text = ToJson(bonus);
    EXPECT_EQ(
        text,
        R"({"DayCounter":2,"RewardCalender":{"1":{"DateReward":"2024-05-01T00:00:00Z",)"
        R"("Selected":true,"Coins":50},"2":{"DateReward":"2024-05-02T00:00:00Z","Selected":false,"Coins":75}}})");
    auto back = FromJson<BonusRewards>(text);
    ASSERT_FALSE(back.IsError());
    EXPECT_EQ(back.Value(), bonus);
    // A key that is not a decimal number fails the whole body; the entry is not skipped.
    EXPECT_TRUE(FromJson<BonusRewards>(R"({"RewardCalender":{"one":{}}})").IsError());
}

// Names match exactly: addbattle in lower case gets the compact form, as does the empty name.
// UpdateBottle is indented while UpdateBooster is not, so the style cannot be derived from the
// verb.
TEST(JsonTest, FiveEndpointsHaveIndentedBodies) {
    for (std::string_view endpoint :
         {"AddBoosters", "AddBottles", "AddBattle", "UpdateBottle", "AddGroupBattle"})
        EXPECT_EQ(RequestBodyStyle(endpoint), JsonStyle::Indented) << endpoint;
    for (std::string_view endpoint : {"AddBaits", "UpdateScore", "UpdateBooster", "addbattle", ""})
        EXPECT_EQ(RequestBodyStyle(endpoint), JsonStyle::Compact) << endpoint;
}

// SetCredentials takes the request's NPassword from the profile's NSPassword; the other three
// fields have the same name on both sides. It is used before NewScore is filled in, which the
// caller does itself.
TEST(JsonTest, CredentialsComeFromTheProfile) {
    const auto profile = SampleProfile();
    UpdateScore request;
    SetCredentials(request, profile);
    request.NewScore = profile.Score;
    EXPECT_EQ(ToJson(request),
              R"({"GamerProfileId":77,"GamerName":"ghosty","Password":"pa\"ss\\word",)"
              R"("NPassword":"NS-1","NewScore":1500})");
}

} // namespace
} // namespace skv
