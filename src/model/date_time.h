// A calendar date and time of day in 100-nanosecond ticks with a kind flag
// (UTC or unspecified), and its text forms: ISO 8601 for JSON, and the en-US
// general form ("3/7/2021 5:04:09 PM") used by the game-server protocol.
#pragma once

#include "engine/base/error.h"
#include "engine/time/clock.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace skv {

enum class DateTimeKind : std::uint8_t { Unspecified = 0, Utc = 1 };

struct DateTime {
    static constexpr std::int64_t kTicksPerMillisecond = 10'000;
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    static constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
    // 0001-01-01 through 9999-12-31 23:59:59.9999999.
    static constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;
    // Ticks of 1970-01-01T00:00:00.
    static constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

    std::int64_t Ticks = 0; // since 0001-01-01T00:00:00
    DateTimeKind Kind = DateTimeKind::Unspecified;

    bool operator==(const DateTime&) const = default;

    // Returns an error for a date or time outside the calendar.
    static ErrorOr<DateTime> FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                                       int second = 0, int millisecond = 0,
                                       DateTimeKind kind = DateTimeKind::Unspecified);
    // The same, for values known to be valid (asserts).
    static DateTime Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);
    static bool IsValidTicks(std::int64_t ticks) { return ticks >= 0 && ticks <= kMaxTicks; }

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    std::int64_t TicksOfSecond() const { return Ticks % kTicksPerSecond; }

    // Seconds with fractions; the kinds are not compared.
    double SecondsSince(const DateTime& earlier) const;
    // Adds seconds (rounded to whole ticks), clamped to the calendar's range.
    DateTime AddSeconds(double seconds) const;
};

// "2000-01-01T00:00:00", "2021-03-07T17:04:09.123Z": up to seven fraction
// digits, trailing zeros dropped, Z only for UTC kind.
std::string ToIso8601(const DateTime& value);
// Reads the form above; an offset (+01:00) converts to UTC kind.
ErrorOr<DateTime> ParseIso8601(std::string_view text);

// "3/7/2021 5:04:09 PM": month/day/year, 12-hour clock; fractions are not shown.
std::string ToUsGeneralText(const DateTime& value);
// Reads the en-US general form (also with a fraction of the second, without
// seconds, without the AM/PM marker as a 24-hour time, or date only); the
// result has unspecified kind.
ErrorOr<DateTime> ParseUsGeneralText(std::string_view text);

// The game-server wire pair: the en-US text with every ":" written as "#",
// and the milliseconds as a separate field.
struct WireDateTime {
    std::string Text;
    int Milliseconds = 0;
};
WireDateTime ToWireDateTime(const DateTime& value);

// A DateTime as the system clock's time in whole milliseconds (the engine's
// SystemTime; ticks below a millisecond are dropped), and back.
SystemTime ToSystemTime(const DateTime& value);
DateTime FromSystemTime(SystemTime time, DateTimeKind kind = DateTimeKind::Utc);

// The current UTC time truncated to whole milliseconds, unspecified kind.
DateTime GetDateTime();
// The current UTC time at full resolution, UTC kind.
DateTime UtcNow();
// Parses en-US text (":" or "#" separators) and replaces its fraction with
// the given milliseconds; unspecified kind.
ErrorOr<DateTime> GetDateTimeFromString(std::string_view text, int milliseconds);

} // namespace skv
