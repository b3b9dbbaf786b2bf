// The ghost list reader against the reference reading (a whole-document
// parse): the same records from every good list, and the same refusal, with
// the same message, for malformed, truncated, huge and hostile ones.
#include "hunt/ghost_json.h"
#include "hunt/support/ghost_list_reference.h"
#include "model/json.h"
#include "net/protocol_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skv {
namespace {

using test::ReferenceParseGhostList;
using test::SameRecords;

// A list as the world writes it (the record mapping): every key, in the
// record's order, nulls kept.
std::string WorldList(int n) {
    std::vector<JsonLocations> list;
    for (int i = 0; i < n; ++i) {
        JsonLocations& r = list.emplace_back();
        r.ID = "Momo_" + std::to_string(i) + "_120_N1_3_340";
        r.Name = "Momo";
        r.Lt = 25.19012345678901;
        r.Ln = 55.2134567890123;
        r.DLn = -0.0001234567;
        r.DLt = 0.000224;
        if (i % 7 == 3) {
            r.ST = "T";
            r.GR = "rival";
        }
    }
    return ToJson(list);
}

// Both readings agree: the same records, or both refuse with the same words.
void ExpectAgreement(std::string_view text, const std::string& label) {
    auto mine = ParseGhostList(text);
    auto ref = ReferenceParseGhostList(text);
    ASSERT_EQ(mine.IsError(), ref.IsError())
        << label << ": reader " << (mine.IsError() ? mine.GetError().Message : "accepts")
        << ", reference " << (ref.IsError() ? ref.GetError().Message : "accepts");
    if (ref.IsError())
        EXPECT_EQ(mine.GetError().Message, ref.GetError().Message) << label;
    else
        EXPECT_TRUE(SameRecords(*mine, *ref)) << label;
}

TEST(GhostListReader, AgreesWithTheReferenceOnGoodAndBadLists) {
    const char* cases[] = {
        // Good lists, with the corners of the mapping.
        "[]",
        " [ ] ",
        "\n[\t]\r\n",
        "\xEF\xBB\xBF[]",
        R"([{}])",
        R"([{"ID":"a","Lt":1,"Ln":-2.5e1,"DLn":0,"DLt":1E-3,"ST":"IV","GR":"me","Name":"n"}])",
        R"([{"ID":"a","ID":"b"}])",  // a repeated key counts once, the last
        R"([{"ID":5,"ID":"b"}])",    // ... so an earlier wrong type is fine
        R"([{"ID":"a","ID":null}])", // ... and a last null clears it
        R"([{"Lt":1,"Lt":null}])",
        R"([{"I\u0044":"escaped key","\u004ct":3}])",
        R"([{"ID":"\u00e9\ud83d\ude00\n\"\\\/\u0000"}])",
        R"([{"Lt":-0}])",
        R"([{"Lt":-0.0}])",
        R"([{"Lt":-0e5}])",
        R"([{"Lt":0}])",
        R"([{"Lt":123456789012345678901234567890}])",
        R"([{"Lt":18446744073709551615}])",
        R"([{"Lt":-9223372036854775809}])",
        R"([{"Lt":1e-400}])",
        R"([{"Lt":9007199254740993}])",
        R"([{"Lt":1.7976931348623157e308,"Ln":4.9e-324}])",
        R"([{"Lt":0.000212345678901234567890,"Ln":-0.95000000000000000000}])", // 20+ digits
        R"([{"Lt":0.12345678901234567890123e2,"Ln":0.0000000000000000000000001}])",
        // Exponents of twenty digits and more, and numbers beyond a double.
        R"([{"Lt":1e00000000000000000001,"Ln":0E25555555555555555556725555555555555555}])",
        R"([{"Lt":-1e-99999999999999999999,"Ln":2e-324,"DLn":-1e-400}])",
        "0E25555555555555555556725555555555555555",
        R"([{"x":1e-00000000000000000000400}])",
        R"([{"Lt":1e99999999999999999999}])",
        R"([{"x":1e400}])",
        "1e400",
        R"([{"Lt":1.8e308}])",
        R"([{"Lt":-0.0000001e-99999999999999999999999}])",
        R"([{"Other":{"a":[1,2,{"b":null,"c":[true,false]}],"d":"x"},"ID":"kept"}])",
        R"([{"ST":"C","GR":""},{"ST":""}])",
        // The record mapping's texts of numbers that are not finite, on both
        // paths (a long integer takes the second).
        R"([{"Lt":"NaN","Ln":"Infinity","DLn":"-Infinity","DLt":"N\u0061N"}])",
        R"([{"Lt":123456789012345678901234567890,"Ln":"NaN","DLn":"-Infinity"}])",
        R"([{"Lt":123456789012345678901234567890,"Ln":"nan"}])",
        R"([{"Lt":"Infinity","Lt":2}])",
        // JSON, but not a list of records.
        "null ",
        " null\n",
        "null\t ",
        "true ",
        "false\n",
        "1 ",
        "\"x\" ",
        "{} ",
        " [ null ] ",
        R"([{"ID" : null , "x": null , "Lt":null}])",
        "nullx",
        "null x",
        "null null",
        "nul",
        "{}",
        "null",
        "1",
        "\"x\"",
        "true",
        "[1]",
        "[[]]",
        "[null]",
        R"([{},"x"])",
        R"([{"ID":5}])",
        R"([{"Lt":"north"}])",
        R"([{"ST":true}])",
        R"([{"GR":[]}])",
        R"([{"DLt":{}}])",
        R"([{"Name":1.5}])",
        R"([{"ID":"a","ID":5}])",
        R"([{"Lt":"x","ID":5}])", // the first field in record order is named
        R"([1,{"ID":5}])",
        R"([{"ID":5},1])",
        // Bad JSON anywhere wins over a wrong type before it.
        R"([{"ID":5},tru])",
        R"([1,{"x":[1}]}])",
        "{\"a\":1",
        "[1] x",
        "{} {}",
        // Malformed.
        "",
        " ",
        "[",
        "]",
        "{",
        "[}",
        "[{]",
        "[{}",
        "[{},]",
        "[,{}]",
        "[{}{}]",
        "[{}]]",
        "[]]",
        "[] []",
        "[]x",
        "[]\x01",
        R"([{"ID":"a" "Lt":1}])",
        R"([{"ID":}])",
        R"([{"ID"}])",
        R"([{"ID":"a",}])",
        R"([{,"ID":"a"}])",
        R"([{"Lt":01}])",
        R"([{"Lt":1.}])",
        R"([{"Lt":-}])",
        R"([{"Lt":.5}])",
        R"([{"Lt":+1}])",
        R"([{"Lt":0x10}])",
        R"([{"Lt":1e400}])",
        R"([{"Lt":-1e400}])",
        R"([{"Lt":NaN}])",
        R"([{"Lt":Infinity}])",
        R"([{"Lt":tru}])",
        R"([{"Lt":nul}])",
        R"([{"ID":nul}])",
        R"([{"x":nul}])",
        R"([{"x":tru}])",
        R"([{"x":falsey}])",
        R"([{"x":[1}]}])",
        R"([{"x":{"y":1]}])",
        R"([{"x":"\q"}])",
        R"([{"x":"\ud800"}])",
        R"([{"ID":"\udc00"}])",
        R"([{"ID":"\ud800\u0041"}])",
        R"([{"ID":"\u12"}])",
        R"([{"I\q":"a"}])",
        "[{\"ID\":\"\xff\"}]",
        "[{\"ID\":\"\xc3\"}]",
        "[{\"ID\":\"a\x01\"}]",
        "[{\"ID\":\"a\tb\"}]",
        "[{'ID':'a'}]",
        "[/*c*/]",
        "[{\"ID\":\"a\"}]//",
        "\xEF\xBB[]",
    };
    for (const char* text : cases) ExpectAgreement(text, std::string("case ") + text);
    // A NUL byte is part of the text, not its end.
    ExpectAgreement(std::string_view("[]\0", 3), "NUL after the list");
    ExpectAgreement(std::string_view("[{\"ID\":\"a\0b\"}]", 14), "NUL inside a string");
}

TEST(GhostListReader, ReadsTheWorldsFormat) {
    auto list = ParseGhostList(WorldList(8));
    ASSERT_FALSE(list.IsError()) << list.GetError().Message;
    ASSERT_EQ(list->size(), 8u);
    const JsonLocations& r = (*list)[3];
    EXPECT_EQ(r.ID, "Momo_3_120_N1_3_340");
    EXPECT_EQ(r.Name, "Momo");
    EXPECT_EQ(r.Lt, 25.19012345678901);
    EXPECT_EQ(r.Ln, 55.2134567890123);
    EXPECT_EQ(r.DLn, -0.0001234567);
    EXPECT_EQ(r.ST, "T");
    EXPECT_EQ(r.GR, "rival");
    EXPECT_FALSE((*list)[4].ST.has_value());
    EXPECT_FALSE((*list)[4].GR.has_value());
    ExpectAgreement(WorldList(50), "world list");
}

TEST(GhostListReader, ReadsBackExactlyWhatTheWorldWrites) {
    // The world writes its lists with the record mapping; every record it can
    // write reads back bit for bit, as the mapping itself reads it.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::vector<JsonLocations> records = {
        {"Momo_1_120_N1_3_340", "Momo", 25.19012345678901, 55.2134567890123, -1.234567e-4, 2.24e-4,
         std::nullopt, std::nullopt},
        {"a", std::nullopt, -0.0, 0.0, 1e21, -1e-7, "T", "rival"},
        {"", "", 4.9e-324, 1.7976931348623157e308, -2.2250738585072014e-308, 1e300, "", ""},
        {"\"quoted\" \\ /\b\f\n\r\t\x01\x1f", "\u00e9\u4e2d\U0001F47B", 90.0, -180.0, 3.0, -0.1,
         "IVT", "\u00c9mile"},
        {std::nullopt, std::nullopt, std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 0.5,
         "C", std::nullopt},
    };
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string text = ToJson(std::vector<JsonLocations>{records[i]});
        auto mine = ParseGhostList(text);
        ASSERT_FALSE(mine.IsError()) << text << ": " << mine.GetError().Message;
        auto mapping = FromJson<std::vector<JsonLocations>>(text);
        ASSERT_FALSE(mapping.IsError()) << text;
        ASSERT_EQ(mine->size(), 1u);
        EXPECT_TRUE(SameRecords(*mine, *mapping)) << text;
        const JsonLocations &got = (*mine)[0], &sent = records[i];
        EXPECT_EQ(got.ID, sent.ID) << text;
        EXPECT_EQ(got.Name, sent.Name) << text;
        EXPECT_EQ(got.ST, sent.ST) << text;
        EXPECT_EQ(got.GR, sent.GR) << text;
        EXPECT_EQ(bits(got.Lt), bits(sent.Lt)) << text;
        EXPECT_EQ(bits(got.Ln), bits(sent.Ln)) << text;
        EXPECT_EQ(bits(got.DLn), bits(sent.DLn)) << text;
        EXPECT_EQ(bits(got.DLt), bits(sent.DLt)) << text;
        ExpectAgreement(text, text);
    }
    // The whole table as one list, and the texts of other numbers refused.
    const std::string all = ToJson(records);
    auto mine = ParseGhostList(all);
    ASSERT_FALSE(mine.IsError()) << mine.GetError().Message;
    EXPECT_TRUE(SameRecords(*mine, FromJson<std::vector<JsonLocations>>(all).Value()));
    for (const char* text : {R"([{"Lt":"nan"}])", R"([{"Ln":"inf"}])", R"([{"DLt":"+Infinity"}])",
                             R"([{"DLn":"1.5"}])"}) {
        auto r = ParseGhostList(std::string_view(text));
        ASSERT_TRUE(r.IsError()) << text;
        EXPECT_NE(r.GetError().Message.find("is not a number"), std::string::npos) << text;
        ExpectAgreement(text, text);
    }
}

TEST(GhostListReader, RefusesEveryTruncationOfAList) {
    const std::string full = WorldList(3);
    for (size_t n = 0; n < full.size(); ++n) {
        const std::string cut = full.substr(0, n);
        EXPECT_TRUE(ParseGhostList(cut).IsError()) << n;
        ExpectAgreement(cut, "cut at " + std::to_string(n));
    }
}

TEST(GhostListReader, ReadsInPlaceOrFromACopyAlike) {
    const std::string text = WorldList(20);
    const std::string padded = GhostListText(text); // what the feed handlers queue
    ASSERT_GE(padded.capacity(), padded.size() + kGhostListPadding);
    std::string tight = text;
    tight.shrink_to_fit();
    auto inPlace = ParseGhostList(padded);
    auto copied = ParseGhostList(tight);
    auto viewed = ParseGhostList(std::string_view(text));
    ASSERT_FALSE(inPlace.IsError() || copied.IsError() || viewed.IsError());
    EXPECT_TRUE(SameRecords(*inPlace, *copied));
    EXPECT_TRUE(SameRecords(*inPlace, *viewed));
    // A malformed list in a padded buffer is refused as well: the spare bytes
    // past the end are never read as part of it.
    std::string cut = GhostListText(text.substr(0, text.size() - 1));
    cut.append("]]]]");
    cut.resize(cut.size() - 4);
    EXPECT_TRUE(ParseGhostList(cut).IsError());
}

TEST(GhostListReader, HugeLists) {
    // Twenty thousand records (3.4 MB), read twice: the parser's buffers grow
    // once and a smaller list after them reads the same.
    const std::string big = WorldList(20'000);
    auto list = ParseGhostList(big);
    ASSERT_FALSE(list.IsError()) << list.GetError().Message;
    EXPECT_EQ(list->size(), 20'000u);
    EXPECT_EQ(list->back().ID, "Momo_19999_120_N1_3_340");
    ExpectAgreement(WorldList(5), "small after big");
    // One ghost with a one-megabyte ID, and one with a large unread value.
    const std::string longId(1 << 20, 'x');
    auto one = ParseGhostList(R"([{"ID":")" + longId + R"("}])");
    ASSERT_FALSE(one.IsError());
    EXPECT_EQ((*one)[0].ID->size(), longId.size());
    std::string unread = R"([{"Extra":[)";
    for (int i = 0; i < 200'000; ++i) unread += i ? ",1.5" : "1.5";
    unread += R"(],"ID":"after"}])";
    ExpectAgreement(unread, "large unread value");
}

TEST(GhostListReader, HostileLists) {
    // Nesting inside an unread value: read up to the reader's depth, refused
    // beyond it, and never a stack overflow however deep.
    auto nested = [](int depth) {
        return R"([{"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"ID":"a"}])";
    };
    ExpectAgreement(nested(kGhostListMaxNesting - 2), "deep but allowed");
    for (int depth : {kGhostListMaxNesting, 100'000}) {
        auto r = ParseGhostList(nested(depth));
        ASSERT_TRUE(r.IsError()) << depth;
        EXPECT_EQ(r.GetError().Message, "the ghost list nests too deeply");
    }
    const std::string deepList(200'000, '[');
    EXPECT_TRUE(ParseGhostList(deepList + std::string(200'000, ']')).IsError());
    EXPECT_TRUE(ParseGhostList(deepList).IsError());
    // Ten thousand repeats of one key: the last counts.
    std::string repeats = "[{";
    for (int i = 0; i < 10'000; ++i) repeats += R"("ID":")" + std::to_string(i) + R"(",)";
    repeats += R"("Lt":1}])";
    ExpectAgreement(repeats, "repeated keys");
    // Ten thousand unknown keys, and keys that only look like ours.
    std::string keys = "[{";
    for (int i = 0; i < 10'000; ++i) keys += R"("k)" + std::to_string(i) + R"(":null,)";
    keys += R"("id":"lower","ID ":"space","Lt\u0000":5,"ID":"real"}])";
    ExpectAgreement(keys, "many keys");
    // Every byte value once inside a string and once outside any.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        ExpectAgreement(std::string(R"([{"ID":")") + c + R"("}])",
                        "byte in string " + std::to_string(b));
        ExpectAgreement(std::string("[") + c + "]", "byte alone " + std::to_string(b));
    }
}

} // namespace
} // namespace skv
