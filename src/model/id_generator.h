// The id generators for new items and game-server orders, drawn from one
// seeded generator. Thread-safe: orders are made on network threads too.
#pragma once

#include "model/date_time.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace skv {

class IdGenerator {
public:
    // Seeded from the clock.
    IdGenerator();
    explicit IdGenerator(std::uint64_t seed) : engine_(seed) {}

    // a in [100000, 1000000), b in [100, 200), c in [2, 9); a*b*c*3 with 32-bit
    // wrap-around, so it can be negative.
    std::int32_t GenerateNewRandomIdInt();
    // s + p as decimal texts: s = UTC hour + UTC minute + local second + local
    // millisecond; p = (a*b) << 1 with 32-bit wrap-around, a in [100000,
    // 10000000), b in [100, 200).
    std::string GenerateNewRandomId();
    // The same with the clock parts given (for tests and replays).
    std::string GenerateNewRandomId(int utcHour, int utcMinute, int localSecond,
                                    int localMillisecond);

private:
    std::int32_t Draw(std::int32_t low, std::int32_t highExclusive);

    std::mutex lock_;
    std::mt19937_64 engine_;
};

} // namespace skv
