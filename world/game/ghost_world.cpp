// Seeded ghost populations and their movement.
#include "world/game/ghost_world.h"

#include "world/game/ghost_characters.h"

#include "model/json.h"
#include "net/json_locations.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace skv::world {

namespace {

// Draws a city's ghosts once, walks the free ones a fixed distance per step and answers lookups on
// them. EnsureCity has to run before a city has anything to list or move; Step then skips the
// ghosts whose ST marks them as held, and Hold, TrapAt and Release change that mark. The random
// draws come from generators seeded by the world seed and the city name, plus the step count for
// moves, so the order of the draws is part of the result. Methods that touch cities_ or steps_
// lock mutex_ themselves and must not call one another.
constexpr double kMetresPerDegree = 111'320.0;
constexpr double kStepMetres = 25.0;

constexpr const char* kDifficulties[] = {"N1", "N2", "M1", "M2", "D1", "D2", "VD1", "VD2"};

// Folds two numbers into one generator seed. Unsigned overflow wraps by definition, so the result
// is the same everywhere. The arguments are not interchangeable: swapping them at a call would
// give another world.
uint64_t Mix(uint64_t a, uint64_t b) {
    uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x7F4A7C15ull + (a << 6) + (a >> 2));
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    return x;
}

// FNV-1a: the same on every platform, unlike std::hash.
uint64_t HashText(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

double MetresToLat(double metres) { return metres / kMetresPerDegree; }
// A degree of longitude shrinks with the cosine of the latitude: 25 m is about 0.00022 degrees at
// the equator and twice that at 60 degrees. The floor of 0.01 keeps the divisor away from zero at
// the poles.
double MetresToLng(double metres, double latitude) {
    const double c = std::cos(latitude * M_PI / 180.0);
    return metres / (kMetresPerDegree * std::max(c, 0.01));
}

// Whether a coordinate's fractional part lies in [min, max]; a window that
// crosses a whole degree reaches the neighbour's fraction one away.
bool FractionIn(double value, double min, double max) {
    // trunc keeps the sign, so -0.13 is tried as -0.13, -1.13 and 0.87. For a window of 0.98 to
    // 1.02, the value 12.01 has the fraction 0.01 and matches as 1.01.
    const double f = value - std::trunc(value);
    for (double candidate : {f, f - 1.0, f + 1.0})
        if (candidate >= min && candidate <= max) return true;
    return false;
}

} // namespace

std::string GhostWorld::CityAt(double latitude, double longitude) {
    // NaN would pass through the clamps below, and casting it to int is undefined.
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return "DB";
    if (std::abs(latitude) < 0.5 && std::abs(longitude) < 0.5) return "DB";
    // floor, not the cast alone, keeps cells equally wide on both sides of zero. Latitude 51.6 and
    // longitude -0.2 give row 103 and column -1, so "C103x-1".
    const int row = static_cast<int>(std::floor(std::clamp(latitude, -90.0, 90.0) * 2.0));
    const int col = static_cast<int>(std::floor(std::clamp(longitude, -180.0, 180.0) * 2.0));
    return "C" + std::to_string(row) + "x" + std::to_string(col);
}

void GhostWorld::EnsureCity(const std::string& city, double latitude, double longitude) {
    std::lock_guard lock(mutex_);
    if (cities_.contains(city)) return;
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) latitude = longitude = 0.0;
    City c;
    // Stopping at 85 degrees keeps the cosine near 0.087 or above, so the floor in MetresToLng
    // does not distort distances around an anchor.
    c.AnchorLat = std::clamp(latitude, -85.0, 85.0);
    c.AnchorLng = std::clamp(longitude, -180.0, 180.0);
    // The position is not part of the seed: another anchor moves the same ghosts elsewhere but
    // leaves their IDs alone. An extra draw in the loop would change the ghosts after it.
    std::mt19937_64 random(Mix(seed_, HashText(city)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < kGhostsPerCity; ++i) {
        WorldGhost g;
        // Indexes 11, 23 and 35 are good ghosts, so 3 of the 36.
        const bool good = i % 12 == 11;
        g.Name = good ? kGoodCharacters[random() % kGoodCharacters.size()].Name
                      : kBadCharacters[random() % kBadCharacters.size()].Name;
        const int level = 1 + static_cast<int>(random() % 8);
        const int weight = 20 + static_cast<int>(random() % 180);
        // Level 3 takes index 2 or 3, "M1" or "M2". Level 8 could reach index 8, past the end, so
        // it is capped at 7, "VD2".
        const char* difficulty =
            kDifficulties[std::min<int>(level - 1 + static_cast<int>(random() % 2), 7)];
        const int power = 100 * level + static_cast<int>(random() % 100);
        // The serial i + 1 keeps IDs distinct within a city even when the other draws agree. The
        // field order is the one ReadGhostId is declared to read.
        g.ID = g.Name + "_" + std::to_string(i + 1) + "_" + std::to_string(weight) + "_" +
               difficulty + "_" + std::to_string(level) + "_" + std::to_string(power);
        // The square root spreads ghosts evenly over the disc's area instead of crowding the
        // middle: a draw of 0.25 gives 225 m, and that inner circle holds a quarter of the area.
        const double distance = kRoamMetres * std::sqrt(unit(random));
        const double bearing = 2.0 * M_PI * unit(random);
        g.Lt = c.AnchorLat + MetresToLat(distance * std::cos(bearing));
        g.Ln = c.AnchorLng + MetresToLng(distance * std::sin(bearing), c.AnchorLat);
        c.Ghosts.push_back(std::move(g));
    }
    cities_.emplace(city, std::move(c));
}

void GhostWorld::Retain(const std::set<std::string>& inUse) {
    std::lock_guard lock(mutex_);
    // Holds and traps in a dropped city are lost with it, while steps_ runs on.
    std::erase_if(cities_, [&](const auto& city) { return !inUse.contains(city.first); });
}

size_t GhostWorld::CityCount() const {
    std::lock_guard lock(mutex_);
    return cities_.size();
}

void GhostWorld::Step() {
    std::lock_guard lock(mutex_);
    ++steps_;
    for (auto& [name, city] : cities_) {
        // A fresh generator per city and step makes a city's moves independent of which other
        // cities exist.
        std::mt19937_64 random(Mix(Mix(seed_, HashText(name)), steps_));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (WorldGhost& g : city.Ghosts) {
            if (g.ST == "T" || g.ST == "IV" || g.ST == "IVT" || g.ST == "C")
                continue; // held ghosts stay put
            // Drawn even if the way back replaces it below, so the turn home does not shift the
            // draws of the ghosts after it.
            double bearing = 2.0 * M_PI * unit(random);
            // Far from the anchor: head back towards it.
            const double northMetres = (g.Lt - city.AnchorLat) * kMetresPerDegree;
            // MetresToLng(1.0, ...) is degrees per metre, so dividing by it turns degrees back
            // into metres, at the same latitude as the step below.
            const double eastMetres = (g.Ln - city.AnchorLng) / MetresToLng(1.0, city.AnchorLat);
            // Bearings run from north towards east. A ghost 500 m due east gets atan2(-500, 0), a
            // quarter turn to the west, and its next step takes it to 475 m.
            if (std::hypot(northMetres, eastMetres) > kRoamMetres)
                bearing = std::atan2(-eastMetres, -northMetres);
            g.DLt = MetresToLat(kStepMetres * std::cos(bearing));
            g.DLn = MetresToLng(kStepMetres * std::sin(bearing), city.AnchorLat);
            g.Lt += g.DLt;
            g.Ln += g.DLn;
        }
    }
}

std::string GhostWorld::GhostsInBox(const std::string& city, double longMin, double longMax,
                                    double latMin, double latMax) const {
    std::vector<JsonLocations> list;
    {
        std::lock_guard lock(mutex_);
        auto it = cities_.find(city);
        if (it != cities_.end()) {
            const auto text = [](const std::string& s) { return s.empty() ? OptString() : s; };
            for (const WorldGhost& g : it->second.Ghosts) {
                if (!FractionIn(g.Ln, longMin, longMax) || !FractionIn(g.Lt, latMin, latMax))
                    continue;
                list.push_back({.ID = g.ID,
                                .Name = g.Name,
                                .Lt = g.Lt,
                                .Ln = g.Ln,
                                .DLn = g.DLn,
                                .DLt = g.DLt,
                                .ST = text(g.ST),
                                .GR = text(g.GR)});
            }
        }
    }
    // The lock is already released here, so writing the JSON does not hold up Step.
    return ToJson(list);
}

std::vector<WorldGhost> GhostWorld::Ghosts(const std::string& city) const {
    std::lock_guard lock(mutex_);
    auto it = cities_.find(city);
    return it == cities_.end() ? std::vector<WorldGhost>{} : it->second.Ghosts;
}

std::optional<WorldGhost> GhostWorld::Find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, city] : cities_)
        for (const WorldGhost& g : city.Ghosts)
            if (g.ID == id) return g;
    return std::nullopt;
}

bool GhostWorld::Hold(const std::string& id, const std::string& status, const std::string& hunter) {
    std::lock_guard lock(mutex_);
    for (auto& [name, city] : cities_)
        for (WorldGhost& g : city.Ghosts)
            if (g.ID == id) {
                // Unlike TrapAt, this overwrites whatever status and holder the ghost had and
                // leaves its position alone; an empty status lets it roam again.
                g.ST = status;
                g.GR = hunter;
                return true;
            }
    return false;
}

double GhostWorld::MetresBetween(double lat1, double lng1, double lat2, double lng2) {
    const double north = (lat2 - lat1) * kMetresPerDegree;
    // The sum of the latitudes times pi / 360 is their mean in radians: 50 and 52 give the cosine
    // at 51 degrees.
    const double east = (lng2 - lng1) * kMetresPerDegree * std::cos((lat1 + lat2) * M_PI / 360.0);
    return std::hypot(north, east);
}

namespace {
// The caller holds mutex_. The last step is zeroed because the ghost now stands still at the bait.
void WalkInto(WorldGhost& g, double latitude, double longitude, const std::string& hunter) {
    g.Lt = latitude;
    g.Ln = longitude;
    g.DLt = g.DLn = 0.0;
    g.ST = "T";
    g.GR = hunter;
}
} // namespace

bool GhostWorld::TrapAt(const std::string& id, double latitude, double longitude,
                        const std::string& hunter) {
    std::lock_guard lock(mutex_);
    for (auto& [name, city] : cities_)
        for (WorldGhost& g : city.Ghosts)
            if (g.ID == id) {
                // The check and the change happen under one lock, so two baits cannot both take
                // the same ghost.
                if (!g.ST.empty()) return false;
                WalkInto(g, latitude, longitude, hunter);
                return true;
            }
    return false;
}

void GhostWorld::Release(const std::string& id, const std::string& hunter) {
    std::lock_guard lock(mutex_);
    for (auto& [name, city] : cities_)
        for (WorldGhost& g : city.Ghosts)
            if (g.ID == id && g.ST == "T" && g.GR == hunter) {
                // The ghost roams on from the bait's position; if that is beyond kRoamMetres, Step
                // turns it towards the anchor.
                g.ST.clear();
                g.GR.clear();
            }
}

} // namespace skv::world
