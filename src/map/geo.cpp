// Projection, geodesics and number texts of the map.
#include "map/geo.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace skv::geo {

// Converts between degrees and scene units, measures distance and bearing on a sphere, and turns
// angles and floats into text. The functions keep no state between calls; only DistanceFrom holds
// its fixed point. WebMercatortoWGS84 undoes WGS84toWebMercator only when both get the same
// mapScale, and a mapScale of zero would divide by zero.
glm::vec3 WGS84toWebMercator(float lon, float lat, float elevation, int mapScale) {
    const double scale = static_cast<double>(mapScale);
    const double x = static_cast<double>(lon) * kHalfCircumference / 180.0 / scale;
    const float shifted = lat + 90.0f; // summed in single precision on purpose
    // The log of the tangent is the Mercator height in radians; dividing by kDegToRad makes it
    // degrees, so it scales just like x. Latitude 0 gives tan(45°) = 1 and so z = 0.
    const double z = std::log(std::tan(static_cast<double>(shifted) * std::numbers::pi / 360.0)) /
                     kDegToRad * kHalfCircumference / 180.0 / scale;
    return {static_cast<float>(x), elevation, static_cast<float>(z)};
}

// Scales x and z back to degrees, then undoes the log and tangent with exp and atan. For z = 0
// this is 2 * atan(1) - pi/2, latitude 0.
LonLat WebMercatortoWGS84(double x, double z, int mapScale) {
    const double scale = static_cast<double>(mapScale);
    const double lon = x / kHalfCircumference * 180.0 * scale;
    const double zDeg = z / kHalfCircumference * 180.0 * scale;
    const double lat =
        (2.0 * std::atan(std::exp(std::numbers::pi * zDeg / 180.0)) - std::numbers::pi / 2.0) *
        kRadToDeg;
    return {static_cast<float>(lon), static_cast<float>(lat)};
}

// Agrees with WGS84toWebMercator only to within rounding, so positions from the two should not be
// compared for equality.
glm::vec2 PlacementProjection(float lon, float lat, int mapScale) {
    constexpr float kHalf = 20037508.0f;
    constexpr float kPi = std::numbers::pi_v<float>;
    const float scale = static_cast<float>(mapScale);
    const float x = lon * kHalf / 180.0f / scale;
    const float z =
        std::log(std::tan((90.0f + lat) * kPi / 360.0f)) / (kPi / 180.0f) * kHalf / 180.0f / scale;
    return {x, z};
}

float distanceF(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
    const double dp = (lat2 - lat1) * kDegToRad, dl = (lon2 - lon1) * kDegToRad;
    const double s1 = std::sin(dp / 2.0), s2 = std::sin(dl / 2.0);
    const double a = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
    // Rounding can push the root just above 1 for points on opposite sides of the globe; the cap
    // keeps asin from returning NaN. One degree of latitude gives about 111195 m.
    return static_cast<float>(2.0 * std::asin(std::min(1.0, std::sqrt(a))) * kEarthRadius);
}

DistanceFrom::DistanceFrom(double lat, double lon)
    : lat_(lat), lon_(lon), cosP2_(std::cos(lat * kDegToRad)) {}

// Keep the order of the factors as in distanceF: another grouping may round differently and break
// the match to the bit.
float DistanceFrom::To(double lat1, double lon1) const {
    // distanceF with lat2, lon2 fixed, term for term.
    const double p1 = lat1 * kDegToRad;
    const double dp = (lat_ - lat1) * kDegToRad, dl = (lon_ - lon1) * kDegToRad;
    const double s1 = std::sin(dp / 2.0), s2 = std::sin(dl / 2.0);
    const double a = s1 * s1 + std::cos(p1) * cosP2_ * s2 * s2;
    return static_cast<float>(2.0 * std::asin(std::min(1.0, std::sqrt(a))) * kEarthRadius);
}

// atan2 settles the quadrant and accepts x = 0: from (0, 0) to (0, 1) the result is 90. Two equal
// points give 0.
double Bearing(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
    const double dl = (lon2 - lon1) * kDegToRad;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    return std::atan2(y, x) * kRadToDeg;
}

// The arrow angle is not folded into one turn. Heading 90 and bearing 45 give -90, then 450, then
// 45 - 450 = -405, which points the same way as -45.
CompassAngles UpdateCompass3(double lat1, double lon1, double lat2, double lon2, double heading) {
    CompassAngles a;
    const double b = Bearing(lat1, lon1, lat2, lon2);
    a.heading_in_degree = -heading;
    a.bearing = b;
    a.north_in_zero_cirlce = 360.0 - a.heading_in_degree;
    a.where_arrow_should_point_in_degree = b - a.north_in_zero_cirlce;
    return a;
}

namespace {

// Works on the absolute value and leaves the sign to the letter. 25.19 splits into 25 degrees,
// 0.19 * 60 = 11.4, so 11 minutes, and 0.4 * 60 = 24 seconds.
std::string Dms(double value, const char* positive, const char* other) {
    const double v = std::fabs(value);
    const double degrees = std::floor(v);
    const double m = (v - degrees) * 60.0;
    const double minutes = std::floor(m);
    const double seconds = (m - minutes) * 60.0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.0f\u00b0 %.0f' %.2f\" %s", degrees, minutes, seconds,
                  value > 0.0 ? positive : other);
    return buf;
}

// Text without a point is returned untouched, or "100" would shrink to "1". "0.500" becomes "0.5"
// and "2.000" becomes "2".
std::string TrimFixed(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

} // namespace

std::string convertdmsLat(double lat) { return Dms(lat, "N", "S"); }
std::string convertdmsLon(double lon) { return Dms(lon, "E", "W"); }

std::string FloatText7(float value) {
    if (!std::isfinite(value)) return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    std::string s(buf, end);
    if (s.find('e') == std::string::npos) return s;
    // Tiny magnitudes: plain digits, still at most 7 significant ones.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // For 0.00001234 the exponent is -5, so 11 decimals keep seven significant digits. The cap of
    // 60 leaves room in the buffer for a sign, the zero and the point.
    const int decimals = std::min(60, 6 - exponent);
    auto [end2, ec2] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return TrimFixed(std::string(buf, end2));
}

} // namespace skv::geo
