// The map's geometry: WGS84 to spherical Web Mercator in scene units and back,
// great-circle distance and bearing, the compass arrow angle and the
// degrees-minutes-seconds text. Every placement on the map goes through here.
#pragma once

#include <glm/glm.hpp>

#include <string>

namespace skv::geo {

// Equatorial half-circumference of spherical Web Mercator, metres.
inline constexpr double kHalfCircumference = 20037508.34;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kEarthRadius = 6371000.0;

// Scene position of (lon, lat): x east, z north, y the elevation; one scene
// unit is `mapScale` metres. lat + 90 is summed in single precision, the rest
// in double; results are single precision.
glm::vec3 WGS84toWebMercator(float lon, float lat, float elevation, int mapScale);

struct LonLat {
    float Lon = 0.0f;
    float Lat = 0.0f;
};
// The inverse of WGS84toWebMercator for scene x and z.
LonLat WebMercatortoWGS84(double x, double z, int mapScale);

// The placement components' own projection: single precision with the
// constant 20037508. Returns (x, z) in scene units.
glm::vec2 PlacementProjection(float lon, float lat, int mapScale);

// Haversine distance on a 6371 km sphere, metres.
float distanceF(double lat1, double lon1, double lat2, double lon2);
// distanceF(lat, lon, Lat, Lon) from one fixed point to many (a feed pass
// measures every ghost from the player): the point's cosine is worked out
// once, and the result is the same to the bit.
class DistanceFrom {
public:
    DistanceFrom(double lat, double lon);
    float To(double lat, double lon) const;

private:
    double lat_, lon_, cosP2_;
};
// Initial great-circle bearing from point 1 to point 2, degrees in [-180, 180],
// clockwise from north.
double Bearing(double lat1, double lon1, double lat2, double lon2);

// The compass arrow's angle and the intermediate values the controller keeps.
struct CompassAngles {
    double heading_in_degree = 0.0;
    double bearing = 0.0;
    double north_in_zero_cirlce = 0.0;
    double where_arrow_should_point_in_degree = 0.0;
};
CompassAngles UpdateCompass3(double lat1, double lon1, double lat2, double lon2, double heading);

// Degrees-minutes-seconds text: 25° 11' 24.00" N. Zero reads "S" / "W".
std::string convertdmsLat(double lat);
std::string convertdmsLon(double lon);

// Decimal text of a single-precision value with up to 7 significant digits and
// a point, never in exponent form (map request centre).
std::string FloatText7(float value);

} // namespace skv::geo
