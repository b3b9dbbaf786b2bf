// Id generation with 32-bit two's-complement arithmetic done in unsigned
// integers, where wrap-around is defined.
#include "model/id_generator.h"

#include <chrono>
#include <ctime>

namespace skv {

namespace {

// The conversion reinterprets the same 32 bits as signed, so results from 2^31 upward come out
// negative: 3000000000 becomes -1294967296.
std::int32_t Wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }

} // namespace

IdGenerator::IdGenerator()
    : engine_(
          static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())) {
}

// Callers hold lock_, because each draw advances the shared engine_. The distribution includes
// both ends, hence the minus one; low must be below highExclusive.
std::int32_t IdGenerator::Draw(std::int32_t low, std::int32_t highExclusive) {
    std::uniform_int_distribution<std::int32_t> dist(low, highExclusive - 1);
    return dist(engine_);
}

std::int32_t IdGenerator::GenerateNewRandomIdInt() {
    std::lock_guard guard(lock_);
    const auto a = static_cast<std::uint32_t>(Draw(100000, 1000000));
    const auto b = static_cast<std::uint32_t>(Draw(100, 200));
    const auto c = static_cast<std::uint32_t>(Draw(2, 9));
    // With a = 900000, b = 150 and c = 6 the product is 2430000000, which Wrap turns into
    // -1864967296.
    return Wrap(a * b * c * 3u);
}

std::string IdGenerator::GenerateNewRandomId(int utcHour, int utcMinute, int localSecond,
                                             int localMillisecond) {
    std::uint32_t a, b;
    {
        std::lock_guard guard(lock_);
        a = static_cast<std::uint32_t>(Draw(100000, 10000000));
        b = static_cast<std::uint32_t>(Draw(100, 200));
    }
    // a * b stays below 2^31, so only the doubling can leave the signed range: 8000000 * 150
    // doubled is 2400000000, giving -1894967296. The result's minus sign then lands in the middle
    // of the id text.
    const std::int32_t p = Wrap((a * b) << 1);
    const int s = utcHour + utcMinute + localSecond + localMillisecond;
    return std::to_string(s) + std::to_string(p);
}

std::string IdGenerator::GenerateNewRandomId() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{}, local{};
    gmtime_r(&seconds, &utc);
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // No lock is held here: the called overload takes lock_ itself, and std::mutex must not be
    // locked twice by one thread.
    return GenerateNewRandomId(utc.tm_hour, utc.tm_min, local.tm_sec, static_cast<int>(ms));
}

} // namespace skv
