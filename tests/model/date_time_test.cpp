// Date-times: calendar parts, the ISO 8601 reader, the en-US general text and
// the game-server wire pair.
#include "model/date_time.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// Checks date-times held as a tick count plus a kind, from calendar parts through to text and
// system time. Most tests are tables that build an expected value with Make, run a reader or
// writer and compare the result. The two text formats are read by separate functions, and the wire
// pair builds on the US one by carrying the milliseconds beside the text. Bad input is expected to
// come back as an error, not as a nearby date.
TEST(DateTimeTest, PartsRoundTripAcrossTheCalendar) {
    struct Case {
        int Y, M, D, h, m, s, ms;
    };
    // Covers both ends of the range, the leap day of 2000, which is divisible by 400, and 1 March
    // 1900, which directly follows 28 February.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0, 0},        {1970, 1, 1, 0, 0, 0, 0},  {2000, 2, 29, 23, 59, 59, 999},
        {2021, 3, 7, 17, 4, 9, 123},  {1900, 3, 1, 12, 0, 0, 1}, {9999, 12, 31, 23, 59, 59, 999},
        {2024, 12, 31, 0, 0, 1, 500},
    };
    for (const auto& c : cases) {
        auto dt = DateTime::FromParts(c.Y, c.M, c.D, c.h, c.m, c.s, c.ms);
        ASSERT_FALSE(dt.IsError());
        EXPECT_EQ(dt->Year(), c.Y);
        EXPECT_EQ(dt->Month(), c.M);
        EXPECT_EQ(dt->Day(), c.D);
        EXPECT_EQ(dt->Hour(), c.h);
        EXPECT_EQ(dt->Minute(), c.m);
        EXPECT_EQ(dt->Second(), c.s);
        EXPECT_EQ(dt->Millisecond(), c.ms);
    }
    EXPECT_EQ(DateTime::Make(1970, 1, 1).Ticks, DateTime::kUnixEpochTicks);
    // Make stops at whole milliseconds. One millisecond is 10,000 ticks, so the last tick of the
    // range lies 9,999 further on.
    EXPECT_EQ(DateTime::Make(9999, 12, 31, 23, 59, 59, 999).Ticks + 9999, DateTime::kMaxTicks);
    // Parts are refused, not carried over: 29 February in 2021 and in 1900 (divisible by 100 but
    // not 400), year 0, hour 24 and millisecond 1000.
    EXPECT_TRUE(DateTime::FromParts(2021, 2, 29).IsError());
    EXPECT_TRUE(DateTime::FromParts(1900, 2, 29).IsError());
    EXPECT_TRUE(DateTime::FromParts(0, 1, 1).IsError());
    EXPECT_TRUE(DateTime::FromParts(2021, 1, 1, 24).IsError());
    EXPECT_TRUE(DateTime::FromParts(2021, 1, 1, 0, 0, 0, 1000).IsError());
}

TEST(DateTimeTest, IsoReaderAcceptsTheWrittenFormsAndOffsets) {
    struct Case {
        std::string_view Text;
        DateTime Expected;
    };
    const auto t = DateTime::Make(2021, 3, 7, 17, 4, 9);
    // An offset is subtracted to reach UTC: 18:04:09+01:00 and 16:34:09-00:30 are both 17:04:09. A
    // fraction is counted in ticks, so .5 is 5,000,000, and digits past the seventh are dropped:
    // .123456789 gives 1,234,567, where rounding would give 1,234,568. Text without a zone stays
    // Unspecified.
    const Case cases[] = {
        {"2021-03-07T17:04:09", t},
        {"2021-03-07T17:04:09Z", {t.Ticks, DateTimeKind::Utc}},
        {"2021-03-07T17:04:09.5Z", {t.Ticks + 5'000'000, DateTimeKind::Utc}},
        {"2021-03-07T17:04:09.123456789", {t.Ticks + 1'234'567, DateTimeKind::Unspecified}},
        {"2021-03-07T18:04:09+01:00", {t.Ticks, DateTimeKind::Utc}},
        {"2021-03-07T16:34:09-00:30", {t.Ticks, DateTimeKind::Utc}},
        {"2021-03-07T17:04", {t.Ticks - 9 * DateTime::kTicksPerSecond, DateTimeKind::Unspecified}},
        {"2021-03-07", DateTime::Make(2021, 3, 7)},
    };
    for (const auto& c : cases) {
        auto parsed = ParseIso8601(c.Text);
        ASSERT_FALSE(parsed.IsError()) << c.Text;
        EXPECT_EQ(parsed.Value(), c.Expected) << c.Text;
    }
    // The last text is a valid local time, but taking off its hour would land before the first
    // tick, so the range must be checked after the offset is applied.
    for (std::string_view bad :
         {"", "2021-3-07T17:04:09", "2021-03-07T17:04:09.", "2021-03-07 17:04:09",
          "2021-03-07T17:04:09ZZ", "2021-03-07T25:00:00", "0000-01-01T00:00:00",
          "0001-01-01T00:00:00+01:00"}) {
        EXPECT_TRUE(ParseIso8601(bad).IsError()) << bad;
    }
}

TEST(DateTimeTest, UsGeneralTextIsWrittenAsTheServerExpects) {
    struct Case {
        DateTime Value;
        std::string_view Text;
        std::string_view Wire;
    };
    // The clock has twelve hours, so midnight is written as 12 AM and noon as 12 PM. The wire form
    // differs from the general text in having # in place of each colon.
    const Case cases[] = {
        {DateTime::Make(2021, 3, 7, 17, 4, 9, 250), "3/7/2021 5:04:09 PM", "3/7/2021 5#04#09 PM"},
        {DateTime::Make(2000, 1, 1), "1/1/2000 12:00:00 AM", "1/1/2000 12#00#00 AM"},
        {DateTime::Make(2023, 12, 25, 12, 30, 0), "12/25/2023 12:30:00 PM",
         "12/25/2023 12#30#00 PM"},
        {DateTime::Make(2023, 11, 5, 0, 5, 59), "11/5/2023 12:05:59 AM", "11/5/2023 12#05#59 AM"},
        {DateTime::Make(2023, 6, 30, 11, 59, 59), "6/30/2023 11:59:59 AM", "6/30/2023 11#59#59 AM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUsGeneralText(c.Value), c.Text);
        const auto wire = ToWireDateTime(c.Value);
        EXPECT_EQ(wire.Text, c.Wire);
        EXPECT_EQ(wire.Milliseconds, c.Value.Millisecond());
        // The text has no room for milliseconds. In the first row the 250 survives only because it
        // travels as the second value.
        auto back = GetDateTimeFromString(wire.Text, wire.Milliseconds);
        ASSERT_FALSE(back.IsError()) << wire.Text;
        EXPECT_EQ(back.Value(), c.Value);
        EXPECT_EQ(back->Kind, DateTimeKind::Unspecified);
    }
}

TEST(DateTimeTest, UsGeneralTextReaderAcceptsCommonVariants) {
    struct Case {
        std::string_view Text;
        DateTime Expected;
    };
    // Without AM or PM the hour is read on the 24-hour clock. A two-digit year of 99 means 1999,
    // missing seconds count as zero, and outer spaces are ignored.
    const Case cases[] = {
        {"3/7/2021 5:04:09 PM", DateTime::Make(2021, 3, 7, 17, 4, 9)},
        {"03/07/2021 05:04:09 pm", DateTime::Make(2021, 3, 7, 17, 4, 9)},
        {"3/7/2021 5:04 PM", DateTime::Make(2021, 3, 7, 17, 4, 0)},
        {"3/7/2021 17:04:09", DateTime::Make(2021, 3, 7, 17, 4, 9)},
        {"3/7/2021", DateTime::Make(2021, 3, 7)},
        {"12/31/99 11:00:00 PM", DateTime::Make(1999, 12, 31, 23)},
        {" 3/7/2021 5:04:09.25 PM ", DateTime::Make(2021, 3, 7, 17, 4, 9, 250)},
    };
    for (const auto& c : cases) {
        auto parsed = ParseUsGeneralText(c.Text);
        ASSERT_FALSE(parsed.IsError()) << c.Text;
        EXPECT_EQ(parsed.Value(), c.Expected) << c.Text;
    }
    // The month comes first, so 13/7 has no valid month. With AM or PM the hour must be 1 to 12,
    // which rules out both 13 PM and 0 AM.
    for (std::string_view bad :
         {"", "7.3.2021 17:04:09", "13/7/2021 5:04:09 PM", "2/30/2021", "3/7/2021 13:04:09 PM",
          "3/7/2021 0:04:09 AM", "3/7/2021 5:04:09 XM", "3/7/2021 5#04#09 PM x"}) {
        EXPECT_TRUE(ParseUsGeneralText(bad).IsError()) << bad;
    }
}

TEST(DateTimeTest, WireMillisecondsReplaceAnyFraction) {
    auto value = GetDateTimeFromString("3/7/2021 5#04#09 PM", 42);
    ASSERT_FALSE(value.IsError());
    EXPECT_EQ(value->Millisecond(), 42);
    EXPECT_EQ(value->Second(), 9);
    // The .9876 is accepted but discarded, and the separate 5 takes its place: 17:04:09.005.
    auto replaced = GetDateTimeFromString("3/7/2021 5#04#09.9876 PM", 5);
    ASSERT_FALSE(replaced.IsError());
    EXPECT_EQ(replaced.Value(), DateTime::Make(2021, 3, 7, 17, 4, 9, 5));
    // The separate value must lie between 0 and 999; it is neither clamped nor carried into the
    // seconds.
    EXPECT_TRUE(GetDateTimeFromString("3/7/2021 5#04#09 PM", 1000).IsError());
    EXPECT_TRUE(GetDateTimeFromString("3/7/2021 5#04#09 PM", -1).IsError());
}

TEST(DateTimeTest, NowIsTruncatedToMillisecondsWithoutZone) {
    const DateTime now = GetDateTime();
    EXPECT_EQ(now.Kind, DateTimeKind::Unspecified);
    // Whole milliseconds are all the wire pair can carry, so a finer value would not survive the
    // trip.
    EXPECT_EQ(now.Ticks % DateTime::kTicksPerMillisecond, 0);
    // This fails on a machine whose clock is set to an earlier year.
    EXPECT_GE(now.Year(), 2024);
    EXPECT_EQ(UtcNow().Kind, DateTimeKind::Utc);
}

TEST(DateTimeTest, ArithmeticInSeconds) {
    const auto t = DateTime::Make(2021, 3, 7, 17, 4, 9);
    EXPECT_EQ(t.AddSeconds(90.25).SecondsSince(t), 90.25);
    // -0.2 has no exact double, but it is a whole 2,000,000 ticks, so converting back gives the
    // same double.
    EXPECT_EQ(t.AddSeconds(-0.2).SecondsSince(t), -0.2);
    // The default value is tick 0, the earliest there is, so going back stops there instead of
    // turning negative.
    EXPECT_EQ(DateTime{}.AddSeconds(-5).Ticks, 0);
}

TEST(DateTimeTest, SystemTimeInWholeMillisecondsBothWays) {
    using std::chrono::milliseconds;
    const DateTime epoch = DateTime::Make(1970, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc);
    EXPECT_EQ(ToSystemTime(epoch).time_since_epoch(), milliseconds(0));
    EXPECT_EQ(FromSystemTime(SystemTime{}), epoch);
    const DateTime t = DateTime::Make(2021, 3, 7, 17, 4, 9, 123, DateTimeKind::Utc);
    EXPECT_EQ(ToSystemTime(t).time_since_epoch(), milliseconds(1'615'136'649'123));
    EXPECT_EQ(FromSystemTime(ToSystemTime(t)), t);
    EXPECT_EQ(FromSystemTime(ToSystemTime(t), DateTimeKind::Unspecified).Kind,
              DateTimeKind::Unspecified);
    // Ticks below a millisecond are dropped, towards the past on both sides of 1970.
    EXPECT_EQ(ToSystemTime(DateTime{t.Ticks + 9'999, DateTimeKind::Utc}), ToSystemTime(t));
    // One tick before 1970 must floor to -1 ms; plain integer division would cut it to 0.
    EXPECT_EQ(
        ToSystemTime(DateTime{DateTime::kUnixEpochTicks - 1, DateTimeKind::Utc}).time_since_epoch(),
        milliseconds(-1));
}

} // namespace
} // namespace skv
