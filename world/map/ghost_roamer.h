// Ghosts of the world's town: each district (a square kilometre of Web
// Mercator) gets its own walkers the first time a player comes near; they
// roam the streets on the world's clock. The ghost feed asks for the ghosts
// around a player.
#pragma once

#include "net/json_locations.h"
#include "world/map/town.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace skv::world {

class GhostRoamer {
public:
    static constexpr double kDistrict = 1000.0; // metres
    GhostRoamer(const Town& town, uint32_t seed, int ghostsPerDistrict = 12)
        : town_(town), seed_(seed), perDistrict_(ghostsPerDistrict) {}

    // Every ghost within `radius` metres (Web Mercator) of the position at
    // time `now` (seconds on the world's clock). Thread-safe.
    std::vector<JsonLocations> Near(double lat, double lon, double radius, double now);

private:
    struct Ghost {
        std::string Id;
        StreetWalker Walker;
    };
    struct District {
        std::vector<Ghost> Ghosts;
        double Time = 0.0;
    };
    District& Get(int64_t dx, int64_t dy, double now);

    const Town& town_;
    uint32_t seed_;
    int perDistrict_;
    std::mutex lock_;
    std::map<std::pair<int64_t, int64_t>, District> districts_;
};

} // namespace skv::world
