// UserGPSPosition: whole-degree parts and the window around the position.
#include "net/user_gps_position.h"

#include <cmath>

namespace skv {

// Splits each coordinate into whole degrees and a window around the remaining fraction; ApplyCheck
// subtracts the integral parts, so they are set first.
UserGPSPosition::UserGPSPosition(float lat, float lng) : Lat(lat), Lng(lng) {
    IntegralLat = std::trunc(static_cast<double>(lat));
    IntegralLng = std::trunc(static_cast<double>(lng));
    ApplyCheck(0.01);
}

void UserGPSPosition::ApplyCheck(double i) {
    // Truncation goes towards zero: Lng -34.5 with i 0.01 gives -0.49 here, -0.51 below.
    LongMax = static_cast<double>(Lng) + i - IntegralLng;
    LongMin = static_cast<double>(Lng) - i - IntegralLng;
    LatMax = static_cast<double>(Lat) + i - IntegralLat;
    LatMin = static_cast<double>(Lat) - i - IntegralLat;
}

} // namespace skv
