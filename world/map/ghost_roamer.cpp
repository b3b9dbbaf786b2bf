// Ghost walkers per district, advanced lazily to the asked-for time.
#include "world/map/ghost_roamer.h"

#include <cmath>

namespace skv::world {

namespace {
// Ids start with one of these and Near() cuts the name at the first underscore, so an entry must
// not contain one.
const char* const kCharacters[] = {"Momo", "Grumbler", "Wisp", "Hollow", "Lantern", "Moth"};
const char* const kDifficulty[] = {"E", "M", "H"};
} // namespace

// The caller must hold lock_. The returned reference stays good when other districts are added,
// because std::map does not move its elements.
GhostRoamer::District& GhostRoamer::Get(int64_t dx, int64_t dy, double now) {
    auto [it, made] = districts_.try_emplace({dx, dy});
    District& d = it->second;
    if (made) {
        d.Time = now;
        for (int k = 0; k < perDistrict_; ++k) {
            // The start depends only on the seed, the district and k, so the same seed gives the
            // same ghosts whichever district is visited first.
            const uint32_t h = town_.Hash(dx * 131 + k, dy, seed_ + 77);
            // The hash picks a point inside the district in steps of a metre: remainder 250 in
            // district 3 gives x = 3250.
            const double x = (static_cast<double>(dx) + (h % 1000) / 1000.0) * kDistrict;
            const double y = (static_cast<double>(dy) + ((h >> 10) % 1000) / 1000.0) * kDistrict;
            const std::string id = std::string(kCharacters[h % 6]) + "_" + std::to_string(dx) +
                                   "x" + std::to_string(dy) + "n" + std::to_string(k) + "_" +
                                   std::to_string(20 + h % 180) + "_" + kDifficulty[(h >> 4) % 3] +
                                   "_" + std::to_string(1 + (h >> 8) % 8) + "_" +
                                   std::to_string(10 + (h >> 12) % 90);
            d.Ghosts.push_back({id, StreetWalker(town_, x, y, h, 1.0 + (h >> 16) % 20 / 10.0)});
        }
    }
    if (now > d.Time) {
        // Long absences are not replayed step by step.
        const double step = std::min(now - d.Time, 600.0);
        for (Ghost& g : d.Ghosts) g.Walker.Advance(step);
        // Set to `now` even when the step was capped: after an hour away the ghosts walk 600 s and
        // the other 3000 s are dropped.
        d.Time = now;
    }
    return d;
}

std::vector<JsonLocations> GhostRoamer::Near(double lat, double lon, double radius, double now) {
    const double x = MercatorX(lon), y = MercatorY(lat);
    std::vector<JsonLocations> out;
    std::lock_guard lock(lock_);
    // Floor, not a plain cast, because casts round towards zero: -250 m belongs to district -1,
    // not 0.
    const int64_t x0 = static_cast<int64_t>(std::floor((x - radius) / kDistrict));
    const int64_t x1 = static_cast<int64_t>(std::floor((x + radius) / kDistrict));
    const int64_t y0 = static_cast<int64_t>(std::floor((y - radius) / kDistrict));
    const int64_t y1 = static_cast<int64_t>(std::floor((y + radius) / kDistrict));
    // Checked before any district is made. A radius of 4000 m spans 9 by 9 districts, 81 in all,
    // and gets an empty answer.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) return out; // a bounded answer
    for (int64_t dx = x0; dx <= x1; ++dx)
        for (int64_t dy = y0; dy <= y1; ++dy)
            for (const Ghost& g : Get(dx, dy, now).Ghosts) {
                // The districts cover a square around the position, so the corners have to be cut
                // off here.
                if (std::hypot(g.Walker.X() - x, g.Walker.Y() - y) > radius) continue;
                JsonLocations r;
                r.ID = g.Id;
                r.Name = g.Id.substr(0, g.Id.find('_'));
                r.Lt = LatFromMercator(g.Walker.Y());
                r.Ln = LonFromMercator(g.Walker.X());
                out.push_back(std::move(r));
            }
    return out;
}

} // namespace skv::world
