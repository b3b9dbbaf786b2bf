// Calendar arithmetic on 100-ns ticks and the ISO 8601 and en-US text forms.
#include "model/date_time.h"

#include "engine/base/assert.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace skv {

namespace {

// Converts between a single tick count, calendar parts and three text forms: ISO 8601, en-US and
// the '#' wire form. Dates built from parts or parsed go through FromPartsTicks, which checks the
// ranges before DaysFromCivil turns the date into days; CivilFromDays is the way back for the
// getters and writers. Scanner feeds both parsers. The wire form wraps the en-US one and carries
// the milliseconds beside the text.
constexpr std::int64_t kTicksPerMinute = 60 * DateTime::kTicksPerSecond;
constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;

// Days from 0001-01-01 for a proleptic Gregorian date (valid input only).
std::int64_t DaysFromCivil(int year, int month, int day) {
    // Shift to a year starting in March so the leap day comes last.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400; // y >= 0 for years 1..9999
    const int yoe = y - era * 400;
    // March becomes 0, January 10 and February 11.
    const int mp = (month + 9) % 12;
    // The fraction gives the days before the month without a table: April (1) gives 155 / 5 = 31,
    // May (2) gives 308 / 5 = 61. For 0001-01-01, y is 0 and mp is 10, so doy is 306 and the
    // function returns 0.
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 306 days from 0000-03-01 to 0001-01-01.
    return static_cast<std::int64_t>(era) * 146097 + doe - 306;
}

struct Civil {
    int Year, Month, Day;
};

// The exact inverse of DaysFromCivil, for days of 0 or more. Day 0 gives z = 306, yoe = 0, doy =
// 306 and mp = 10, which is January 1 of year 1.
Civil CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 306;
    const std::int64_t era = z / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of a
    // 400-year era: 146096 - 100 + 4 - 1 = 145999 gives year 399, while 146000 would give 400.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    const int year = static_cast<int>(era * 400 + yoe) + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

ErrorOr<DateTime> FromPartsTicks(int year, int month, int day, int hour, int minute, int second,
                                 std::int64_t fractionTicks, DateTimeKind kind) {
    // The month is tested before DaysInMonth uses it as a table index, so keep this order.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return Error::From("date out of range");
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return Error::From("time of day out of range");
    if (fractionTicks < 0 || fractionTicks >= DateTime::kTicksPerSecond)
        return Error::From("fraction of a second out of range");
    const std::int64_t ticks = DaysFromCivil(year, month, day) * DateTime::kTicksPerDay +
                               hour * kTicksPerHour + minute * kTicksPerMinute +
                               second * DateTime::kTicksPerSecond + fractionTicks;
    return DateTime{ticks, kind};
}

// A cursor over text for the small parsers below.
struct Scanner {
    std::string_view Text;
    std::size_t Pos = 0;

    bool AtEnd() const { return Pos >= Text.size(); }
    // Gives '\0' at the end of the text, so Eat and the digit loops stop there without a bounds
    // check of their own.
    char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++Pos;
        return true;
    }
    void SkipSpaces() {
        while (Peek() == ' ') ++Pos;
    }
    // Reads minDigits..maxDigits decimal digits.
    bool Digits(int minDigits, int maxDigits, int& out, int* count = nullptr) {
        int n = 0;
        int value = 0;
        while (n < maxDigits && Peek() >= '0' && Peek() <= '9') {
            value = value * 10 + (Peek() - '0');
            ++Pos;
            ++n;
        }
        if (count) *count = n;
        if (n < minDigits) return false;
        out = value;
        return true;
    }
    // Reads the digits after a decimal point as ticks (100 ns); digits past
    // the seventh are below a tick and are dropped. False without a digit.
    bool Fraction(std::int64_t& ticks) {
        int digits = 0;
        ticks = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            if (digits < 7) ticks = ticks * 10 + (Peek() - '0');
            ++digits;
            ++Pos;
        }
        // Pads short fractions up to seven digits: ".5" becomes 5,000,000 ticks.
        for (int i = digits; i < 7; ++i) ticks *= 10;
        return digits > 0;
    }
};

} // namespace

ErrorOr<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute,
                                      int second, int millisecond, DateTimeKind kind) {
    if (millisecond < 0 || millisecond > 999) return Error::From("milliseconds out of range");
    return FromPartsTicks(year, month, day, hour, minute, second,
                          millisecond * kTicksPerMillisecond, kind);
}

DateTime DateTime::Make(int year, int month, int day, int hour, int minute, int second,
                        int millisecond, DateTimeKind kind) {
    auto value = FromParts(year, month, day, hour, minute, second, millisecond, kind);
    // Meant for parts known to be valid; input that may be wrong belongs in FromParts, which
    // returns the error.
    SKV_ASSERT(!value.IsError(), "DateTime::Make with an invalid date");
    return value.Value();
}

int DateTime::Year() const { return CivilFromDays(Ticks / kTicksPerDay).Year; }
int DateTime::Month() const { return CivilFromDays(Ticks / kTicksPerDay).Month; }
int DateTime::Day() const { return CivilFromDays(Ticks / kTicksPerDay).Day; }
// The two operators run left to right: the remainder is the time since midnight, then whole hours
// are taken. The getters below do the same with the next smaller unit.
int DateTime::Hour() const { return static_cast<int>(Ticks % kTicksPerDay / kTicksPerHour); }
int DateTime::Minute() const { return static_cast<int>(Ticks % kTicksPerHour / kTicksPerMinute); }
int DateTime::Second() const { return static_cast<int>(Ticks % kTicksPerMinute / kTicksPerSecond); }
int DateTime::Millisecond() const {
    return static_cast<int>(Ticks % kTicksPerSecond / kTicksPerMillisecond);
}

double DateTime::SecondsSince(const DateTime& earlier) const {
    return static_cast<double>(Ticks - earlier.Ticks) / static_cast<double>(kTicksPerSecond);
}

DateTime DateTime::AddSeconds(double seconds) const {
    const double delta = std::round(seconds * static_cast<double>(kTicksPerSecond));
    const double target = static_cast<double>(Ticks) + delta;
    // Written as a negation so that a NaN, which fails every comparison, also ends at tick 0. Both
    // limits are applied before the cast below, because casting a double too large for the integer
    // is undefined.
    if (!(target > 0)) return DateTime{0, Kind};
    if (target >= static_cast<double>(kMaxTicks)) return DateTime{kMaxTicks, Kind};
    // Adds to the integer Ticks instead of casting target. Present-day tick counts are above 2^59,
    // where a double only holds multiples of 128, so target has already lost the low ticks.
    return DateTime{Ticks + static_cast<std::int64_t>(delta), Kind};
}

std::string ToIso8601(const DateTime& value) {
    const Civil c = CivilFromDays(value.Ticks / DateTime::kTicksPerDay);
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.Year, c.Month, c.Day,
                          value.Hour(), value.Minute(), value.Second());
    std::string out(buf, static_cast<std::size_t>(n));
    std::int64_t fraction = value.TicksOfSecond();
    if (fraction != 0) {
        char digits[24];
        // Zero-padded to seven places, because the position of each digit counts: 50,000 ticks
        // give "0050000" and, once trimmed, ".005". The trimming loop stops because the fraction
        // is not zero.
        std::snprintf(digits, sizeof digits, "%07lld", static_cast<long long>(fraction));
        std::string_view d(digits, 7);
        while (d.back() == '0') d.remove_suffix(1);
        out += '.';
        out += d;
    }
    if (value.Kind == DateTimeKind::Utc) out += 'Z';
    return out;
}

ErrorOr<DateTime> ParseIso8601(std::string_view text) {
    Scanner s{text};
    int year, month, day, hour = 0, minute = 0, second = 0;
    // The date alone is enough; without a 'T' the time stays at midnight.
    if (!s.Digits(4, 4, year) || !s.Eat('-') || !s.Digits(2, 2, month) || !s.Eat('-') ||
        !s.Digits(2, 2, day))
        return Error::From("not an ISO 8601 date-time: \"" + std::string(text) + "\"");
    std::int64_t fraction = 0;
    if (s.Eat('T')) {
        if (!s.Digits(2, 2, hour) || !s.Eat(':') || !s.Digits(2, 2, minute))
            return Error::From("not an ISO 8601 date-time: \"" + std::string(text) + "\"");
        if (s.Eat(':') && !s.Digits(2, 2, second))
            return Error::From("not an ISO 8601 date-time: \"" + std::string(text) + "\"");
        if (s.Eat('.') && !s.Fraction(fraction))
            return Error::From("not an ISO 8601 date-time: \"" + std::string(text) + "\"");
    }
    DateTimeKind kind = DateTimeKind::Unspecified;
    std::int64_t offsetTicks = 0;
    if (s.Eat('Z')) {
        kind = DateTimeKind::Utc;
    } else if (s.Peek() == '+' || s.Peek() == '-') {
        const bool negative = s.Peek() == '-';
        ++s.Pos;
        int oh, om = 0;
        // Accepts "+02:00", "+0200" and "+02"; in the last case om becomes 0.
        if (!s.Digits(2, 2, oh) || (s.Eat(':') ? !s.Digits(2, 2, om) : !s.Digits(0, 2, om)) ||
            oh > 23 || om > 59)
            return Error::From("bad offset in date-time: \"" + std::string(text) + "\"");
        offsetTicks = (oh * kTicksPerHour + om * kTicksPerMinute) * (negative ? -1 : 1);
        kind = DateTimeKind::Utc;
    }
    if (!s.AtEnd()) return Error::From("not an ISO 8601 date-time: \"" + std::string(text) + "\"");
    auto local = FromPartsTicks(year, month, day, hour, minute, second, fraction, kind);
    if (local.IsError()) return local.GetError();
    // The offset is taken away to reach UTC: 10:00+02:00 becomes 08:00. Near the ends of the range
    // this can leave it, as 0001-01-01T00:00+01:00 does, hence the second check.
    const std::int64_t utc = local->Ticks - offsetTicks;
    if (!DateTime::IsValidTicks(utc)) return Error::From("date-time out of range");
    return DateTime{utc, kind};
}

std::string ToUsGeneralText(const DateTime& value) {
    const Civil c = CivilFromDays(value.Ticks / DateTime::kTicksPerDay);
    const int hour = value.Hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM tells them apart.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%d/%d/%04d %d:%02d:%02d %s", c.Month, c.Day, c.Year,
                          hour12, value.Minute(), value.Second(), hour < 12 ? "AM" : "PM");
    return std::string(buf, static_cast<std::size_t>(n));
}

ErrorOr<DateTime> ParseUsGeneralText(std::string_view text) {
    auto bad = [&] { return Error::From("not an en-US date-time: \"" + std::string(text) + "\""); };
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    Scanner s{text};
    s.SkipSpaces();
    int month, day, year, yearDigits = 0;
    // The digit count is needed as well as the value, so that years written with one or three
    // digits are refused.
    if (!s.Digits(1, 2, month) || !s.Eat('/') || !s.Digits(1, 2, day) || !s.Eat('/') ||
        !s.Digits(1, 4, year, &yearDigits) || (yearDigits != 4 && yearDigits != 2))
        return bad();
    // Two-digit years follow the usual 2029 cut-over.
    if (yearDigits == 2) year += year <= 29 ? 2000 : 1900;
    int hour = 0, minute = 0, second = 0;
    std::int64_t fraction = 0;
    s.SkipSpaces();
    if (!s.AtEnd()) {
        if (!s.Digits(1, 2, hour) || !s.Eat(':') || !s.Digits(2, 2, minute)) return bad();
        if (s.Eat(':')) {
            if (!s.Digits(2, 2, second)) return bad();
            if (s.Eat('.') && !s.Fraction(fraction)) return bad();
        }
        s.SkipSpaces();
        if (!s.AtEnd()) {
            const std::string_view rest = s.Text.substr(s.Pos);
            bool pm;
            if (rest == "AM" || rest == "am" || rest == "A" || rest == "a")
                pm = false;
            else if (rest == "PM" || rest == "pm" || rest == "P" || rest == "p")
                pm = true;
            else
                return bad();
            // With a marker the hour must be 1 to 12, so "13:00 PM" is refused. Without one, the
            // hour is read on the 24-hour clock.
            if (hour < 1 || hour > 12) return bad();
            // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
            hour = hour % 12 + (pm ? 12 : 0);
            s.Pos = s.Text.size();
        }
    }
    auto result =
        FromPartsTicks(year, month, day, hour, minute, second, fraction, DateTimeKind::Unspecified);
    if (result.IsError()) return bad();
    return result;
}

// The text stops at whole seconds, so the milliseconds travel separately and anything finer is
// lost. GetDateTimeFromString turns the '#' signs back into colons.
WireDateTime ToWireDateTime(const DateTime& value) {
    WireDateTime wire{ToUsGeneralText(value), value.Millisecond()};
    for (char& c : wire.Text)
        if (c == ':') c = '#';
    return wire;
}

DateTime UtcNow() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                                system_clock::now().time_since_epoch())
                                .count();
    return DateTime{DateTime::kUnixEpochTicks + sinceEpoch, DateTimeKind::Utc};
}

SystemTime ToSystemTime(const DateTime& value) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // Rounds down and not towards zero, so one tick before 1970 becomes -1 ms, not 0.
    return SystemTime(std::chrono::floor<std::chrono::milliseconds>(
        Ticks(value.Ticks - DateTime::kUnixEpochTicks)));
}

DateTime FromSystemTime(SystemTime time, DateTimeKind kind) {
    return DateTime{DateTime::kUnixEpochTicks +
                        time.time_since_epoch().count() * DateTime::kTicksPerMillisecond,
                    kind};
}

DateTime GetDateTime() {
    DateTime now = UtcNow();
    // Cut to whole milliseconds, the finest step that survives ToWireDateTime and
    // GetDateTimeFromString. The Unspecified kind below is also what that parser returns, although
    // the clock read here is UTC.
    now.Ticks -= now.Ticks % DateTime::kTicksPerMillisecond;
    now.Kind = DateTimeKind::Unspecified;
    return now;
}

ErrorOr<DateTime> GetDateTimeFromString(std::string_view text, int milliseconds) {
    std::string plain(text);
    for (char& c : plain)
        if (c == '#') c = ':';
    auto parsed = ParseUsGeneralText(plain);
    if (parsed.IsError()) return parsed.GetError();
    if (milliseconds < 0 || milliseconds > 999) return Error::From("milliseconds out of range");
    DateTime value = parsed.Value();
    // Replaces the fraction of the second instead of adding to it: text ending in 05.25 with 500
    // milliseconds gives 05.5.
    value.Ticks += milliseconds * DateTime::kTicksPerMillisecond - value.TicksOfSecond();
    return value;
}

} // namespace skv
