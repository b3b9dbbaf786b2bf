// The world's procedural town, defined in Web Mercator metres so that any two
// map requests agree where they overlap: a jittered street grid with
// highways, blocks that are built up, parks or water, and a river. Ghosts
// walk its streets.
#pragma once

#include <cstdint>
#include <random>

namespace skv::world {

class Town {
public:
    static constexpr double kBlock = 160.0; // mean street spacing, metres
    static constexpr int kHighwayEvery = 7; // every 7th street is a highway

    explicit Town(uint32_t seed = 1) : seed_(seed) {}

    // Position of east-west index i's north-south street (x) and of the
    // east-west street j (y), metres; strictly increasing in the index.
    double StreetX(int64_t i) const;
    double StreetY(int64_t j) const;
    static bool IsHighway(int64_t index) { return index % kHighwayEvery == 0; }

    enum class Block { Built, Park, Water };
    Block BlockKind(int64_t i, int64_t j) const;
    // The index of the street at or west/south of a coordinate.
    int64_t IndexX(double x) const;
    int64_t IndexY(double y) const;

    // Distance of a point from the nearest street centre line, metres.
    double DistanceToStreet(double x, double y) const;

    uint32_t Hash(int64_t a, int64_t b, uint32_t salt) const;

private:
    uint32_t seed_;
};

// A ghost walking the street grid: from intersection to intersection, turning
// at random, at its own speed.
class StreetWalker {
public:
    StreetWalker(const Town& town, double x, double y, uint32_t seed, double speed = 1.4);
    void Advance(double seconds);
    double X() const { return x_; }
    double Y() const { return y_; }

private:
    void PickNext();
    const Town& town_;
    std::mt19937 rng_;
    int64_t i_, j_; // the intersection it heads for
    double x_, y_;
    double speed_;
    int lastDir_ = -1; // 0 east, 1 west, 2 north, 3 south
};

// Web Mercator metres from and to degrees (spherical, 20037508.34 m per 180°).
double MercatorX(double lon);
double MercatorY(double lat);
double LonFromMercator(double x);
double LatFromMercator(double y);

} // namespace skv::world
