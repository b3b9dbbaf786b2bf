// The player's position as handed to the rest of the game, with the
// fractional-degree window the ghost feed is asked about.
#pragma once

#include <cstdint>

namespace skv {

struct UserGPSPosition {
    int32_t MaxChecks = 0;
    double IntegralLat = 0.0;
    double IntegralLng = 0.0;
    float Lat = 0.0f;
    float Lng = 0.0f;
    double LongMax = 0.0;
    double LongMin = 0.0;
    double LatMax = 0.0;
    double LatMin = 0.0;

    UserGPSPosition() = default;
    // Builds the record with a window of half-width 0.01 degrees.
    UserGPSPosition(float lat, float lng);
    // Recomputes the window with half-width `i` degrees.
    void ApplyCheck(double i);
};

} // namespace skv
