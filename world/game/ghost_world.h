// The world's ghosts: per city a population drawn from the seed, anchored
// where the first player of that city logged in, moving one step on every
// tick of the server's schedule. Same seed, same city, same anchor: the same
// ghosts in the same places at the same step.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace skv::world {

struct WorldGhost {
    std::string ID;   // character_serial_weight_difficulty_level_power
    std::string Name; // the character
    double Lt = 0.0;
    double Ln = 0.0;
    double DLn = 0.0; // last step, degrees
    double DLt = 0.0;
    std::string ST; // "" roaming, "T", "IV", "IVT", "C"
    std::string GR; // the hunter holding it
};

class GhostWorld {
public:
    static constexpr int kGhostsPerCity = 36;
    static constexpr double kRoamMetres = 450.0;

    explicit GhostWorld(uint32_t seed) : seed_(seed) {}

    // The city a position belongs to ("DB" for the area around 0,0; others
    // by a grid of 0.5-degree cells). Never holds ":" or "#".
    static std::string CityAt(double latitude, double longitude);

    // Creates the city's ghosts around this position when it has none yet.
    void EnsureCity(const std::string& city, double latitude, double longitude);
    // Lets go of every city not in `inUse` (no player is there any more); a
    // city asked for again is drawn anew from the seed.
    void Retain(const std::set<std::string>& inUse);
    size_t CityCount() const;
    // One step of every city's ghosts.
    void Step();
    // The city's ghosts inside the box, as the feed's JSON list of
    // JsonLocations (net/json_locations.h; an empty ST or GR is null). The box is
    // what clients send: fractional degrees (each coordinate minus its
    // whole-degree part), so a ghost matches by its own fractional parts.
    std::string GhostsInBox(const std::string& city, double longMin, double longMax, double latMin,
                            double latMax) const;
    std::vector<WorldGhost> Ghosts(const std::string& city) const;
    // The ghost with this ID in any city, if there is one.
    std::optional<WorldGhost> Find(const std::string& id) const;
    // Sets a ghost's status and holder ("T" and a hunter: trapped by that
    // hunter's bait); false when no ghost has this ID.
    bool Hold(const std::string& id, const std::string& status, const std::string& hunter);

    // Baits: the ghost walks to the position and is trapped there ("T", held
    // by `hunter`); false when it is not free.
    bool TrapAt(const std::string& id, double latitude, double longitude,
                const std::string& hunter);
    // A ghost `hunter`'s bait trapped roams again; nothing for any other.
    void Release(const std::string& id, const std::string& hunter);
    // Metres between two positions (the world's flat approximation).
    static double MetresBetween(double lat1, double lng1, double lat2, double lng2);

private:
    struct City {
        double AnchorLat = 0.0;
        double AnchorLng = 0.0;
        std::vector<WorldGhost> Ghosts;
    };

    uint32_t seed_;
    mutable std::mutex mutex_;
    std::map<std::string, City> cities_;
    uint64_t steps_ = 0;
};

} // namespace skv::world
