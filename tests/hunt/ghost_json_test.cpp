// Ghost feed records: the JSON mapping, the ghost ID fields and the
// "GLocationE:" request text.
#include "hunt/ghost_feed.h"
#include "hunt/ghost_json.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

TEST(GhostJson, ReadsRecordsWithNullAndAbsentFields) {
    // The second record leaves out Name, DLn and DLt. A null, as in the first record's ST, and an
    // absent key, as in the second's Name, both read as an empty optional.
    auto list = ParseGhostList(R"([
        {"ID":"Momo_a_120_E_3_40","Name":"n","Lt":25.19,"Ln":55.21,"DLn":1,"DLt":2,"ST":null,"GR":null},
        {"ID":"Good_b_5_H_8_90","Lt":-1,"Ln":2.5,"ST":"T","GR":"hunter"}])");
    ASSERT_FALSE(list.IsError()) << list.GetError().Message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].ID, "Momo_a_120_E_3_40");
    EXPECT_EQ((*list)[0].Lt, 25.19);
    EXPECT_EQ((*list)[0].DLt, 2.0);
    EXPECT_FALSE((*list)[0].ST.has_value());
    EXPECT_EQ((*list)[1].ST, "T");
    EXPECT_EQ((*list)[1].GR, "hunter");
    EXPECT_FALSE((*list)[1].Name.has_value());
    EXPECT_EQ((*list)[1].Lt, -1.0);
    // Round trip.
    auto again = ParseGhostList(GhostListToJson(*list));
    ASSERT_FALSE(again.IsError());
    EXPECT_EQ((*again)[1].ID, (*list)[1].ID);
    EXPECT_EQ((*again)[0].Ln, (*list)[0].Ln);
    EXPECT_FALSE((*again)[0].ST.has_value());
}

TEST(GhostJson, RejectsWhatIsNotAListOfRecords) {
    // The inputs fail in three ways: text that is not JSON, such as "{", JSON of another shape,
    // such as "[1]", and a known field of the wrong type, such as a number for ID.
    for (const char* bad :
         {"", "{", "{}", "[1]", R"([{"ID":5}])", R"([{"Lt":"north"}])", "[[]]", "null"})
        EXPECT_TRUE(ParseGhostList(bad).IsError()) << bad;
    auto empty = ParseGhostList("[]");
    ASSERT_FALSE(empty.IsError());
    EXPECT_TRUE(empty->empty());
}

TEST(GhostJson, IdFields) {
    // The ID splits at its underscores into six parts. Weight and Power are compared as numbers,
    // while Level stays text.
    const GhostIdFields f = SplitGhostId("Momo_x7_120_E_3_40");
    EXPECT_EQ(f.Character, "Momo");
    EXPECT_EQ(f.Unread, "x7");
    EXPECT_EQ(f.Weight, 120);
    EXPECT_EQ(f.Difficulty, "E");
    EXPECT_EQ(f.Level, "3");
    EXPECT_EQ(f.Power, 40);
    EXPECT_FALSE(f.Good);
    EXPECT_TRUE(SplitGhostId("GoodSpirit_1_2_M_8_5").Good);
    // An ID with a single part is not an error: the part becomes Character and the missing Weight
    // reads as 0.
    const GhostIdFields shortId = SplitGhostId("Lone");
    EXPECT_EQ(shortId.Character, "Lone");
    EXPECT_EQ(shortId.Weight, 0);
}

TEST(GhostFeedRequest, BoundsInGeneralFormat) {
    // (Lng + 0.01) - 55 in double: the rounding of the sum shows in the 15th digit.
    EXPECT_EQ(
        BuildGLocationRequest(UserGPSPosition(25.19f, 55.21f), "DB"),
        "GLocationE:0.199999084472658:0.219999084472654:0.180000534057616:0.200000534057619:DB");
    // The bounds run longitude low, longitude high, latitude low, latitude high, each 0.01 degrees
    // from the position. "CT" takes off 18 and -33: 18.25 - 0.01 - 18 = 0.24 and -33.5 - 0.01 + 33
    // = -0.51.
    EXPECT_EQ(
        BuildGLocationRequest(UserGPSPosition(-33.5f, 18.25f), "CT"),
        "GLocationE:0.239999999999998:0.260000000000002:-0.509999999999998:-0.490000000000002:CT");
}

} // namespace
} // namespace skv
