// The procedural town and its street walkers.
#include "world/map/town.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skv::world {

namespace {
// Lays out an endless town by computation alone: hashing the seed with street or block indices
// gives street positions and block kinds, so nothing is stored and separate callers agree. Index
// lookup, distances and the walkers all build on the street lines. A walker keeps a target
// intersection; Advance moves it there along the streets and draws a new target on arrival. It
// holds the town by reference, so the town must outlive it.
constexpr double kHalf = 20037508.34;
}

double MercatorX(double lon) { return lon * kHalf / 180.0; }
// Only for latitudes short of the poles, where the value runs off to infinity. The equator gives
// tan 45° = 1, so 0.
double MercatorY(double lat) {
    return std::log(std::tan((90.0 + lat) * std::numbers::pi / 360.0)) /
           (std::numbers::pi / 180.0) * kHalf / 180.0;
}
double LonFromMercator(double x) { return x / kHalf * 180.0; }
double LatFromMercator(double y) {
    return (2.0 * std::atan(std::exp(y / kHalf * std::numbers::pi)) - std::numbers::pi / 2.0) *
           180.0 / std::numbers::pi;
}

uint32_t Town::Hash(int64_t a, int64_t b, uint32_t salt) const {
    uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull ^
                 (static_cast<uint64_t>(b) + 0x632BE59BD9B4E019ull);
    // The salt keeps the draws for x streets, y streets and blocks apart when their indices are
    // equal.
    h ^= (static_cast<uint64_t>(seed_) << 32) ^ salt;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

double Town::StreetX(int64_t i) const {
    // At most 32 m either way, so neighbours stay at least 96 m apart and the order of streets
    // never flips.
    const double jitter =
        (static_cast<double>(Hash(i, 0, 11) % 1000) / 1000.0 - 0.5) * kBlock * 0.4;
    return static_cast<double>(i) * kBlock + jitter;
}

double Town::StreetY(int64_t j) const {
    const double jitter =
        (static_cast<double>(Hash(0, j, 23) % 1000) / 1000.0 - 0.5) * kBlock * 0.4;
    return static_cast<double>(j) * kBlock + jitter;
}

int64_t Town::IndexX(double x) const {
    // The guess ignores the jitter and can be a street off, so the loops correct it: x = 165
    // starts at 1, but if street 1 lies at 180 the answer is 0.
    int64_t i = static_cast<int64_t>(std::floor(x / kBlock));
    while (StreetX(i) > x) --i;
    while (StreetX(i + 1) <= x) ++i;
    return i;
}

int64_t Town::IndexY(double y) const {
    int64_t j = static_cast<int64_t>(std::floor(y / kBlock));
    while (StreetY(j) > y) --j;
    while (StreetY(j + 1) <= y) ++j;
    return j;
}

Town::Block Town::BlockKind(int64_t i, int64_t j) const {
    // 5% water, 9% park: 13 is a park, 14 is built up.
    const uint32_t h = Hash(i, j, 37) % 100;
    if (h < 5) return Block::Water;
    if (h < 14) return Block::Park;
    return Block::Built;
}

double Town::DistanceToStreet(double x, double y) const {
    const int64_t i = IndexX(x), j = IndexY(y);
    const double dx = std::min(x - StreetX(i), StreetX(i + 1) - x);
    const double dy = std::min(y - StreetY(j), StreetY(j + 1) - y);
    return std::min(dx, dy);
}

StreetWalker::StreetWalker(const Town& town, double x, double y, uint32_t seed, double speed)
    : town_(town), rng_(seed), speed_(speed) {
    // Start at the nearest intersection.
    i_ = town.IndexX(x);
    j_ = town.IndexY(y);
    if (x - town.StreetX(i_) > town.StreetX(i_ + 1) - x) ++i_;
    if (y - town.StreetY(j_) > town.StreetY(j_ + 1) - y) ++j_;
    x_ = town.StreetX(i_);
    y_ = town.StreetY(j_);
    PickNext();
}

void StreetWalker::PickNext() {
    // Never straight back the way it came: ghosts roam, they do not pace.
    int dir = static_cast<int>(rng_() % 4);
    // XOR 1 pairs opposite directions: after east (0), a drawn west (1) becomes south (3).
    if (lastDir_ >= 0 && dir == (lastDir_ ^ 1)) dir = (dir + 2) % 4;
    lastDir_ = dir;
    switch (dir) {
    case 0:
        ++i_;
        break;
    case 1:
        --i_;
        break;
    case 2:
        ++j_;
        break;
    default:
        --j_;
        break;
    }
}

void StreetWalker::Advance(double seconds) {
    double left = std::max(0.0, seconds) * speed_;
    // The guard bounds the work of one call; distance left after 1000 steps is dropped.
    for (int guard = 0; left > 0.0 && guard < 1000; ++guard) {
        const double tx = town_.StreetX(i_), ty = town_.StreetY(j_);
        // Move along one axis at a time so the walker never leaves a street.
        if (x_ != tx) {
            const double d = std::min(left, std::fabs(tx - x_));
            x_ += tx > x_ ? d : -d;
            left -= d;
            continue;
        }
        if (y_ != ty) {
            const double d = std::min(left, std::fabs(ty - y_));
            y_ += ty > y_ ? d : -d;
            left -= d;
            continue;
        }
        PickNext();
    }
}

} // namespace skv::world
