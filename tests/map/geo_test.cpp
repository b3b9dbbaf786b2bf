// Projection and its inverse, distance, bearing, the compass angle, the
// degrees-minutes-seconds text, number texts and the position record.
#include "map/geo.h"
#include "net/protocol_fields.h"
#include "net/user_gps_position.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace skv {
namespace {

// Checks the map's coordinate arithmetic against worked values: points go to distanceF, Bearing
// and UpdateCompass3, through the projection to scene units and back, and into text. The later
// tests build UserGPSPosition and read its latitude and longitude window. Where two routes must
// agree exactly the checks compare bits or use plain equality; elsewhere a tolerance covers
// rounding. The tests share no state, so their order does not matter.
TEST(Geo, ThousandMetresNorthOnOneMeridian) {
    const double lat = 25.19, lon = 55.21;
    const float d = geo::distanceF(lat, lon, lat + 0.0089932, lon);
    EXPECT_NEAR(d, 1000.0f, 1.0f);
    EXPECT_NEAR(geo::Bearing(lat, lon, lat + 0.0089932, lon), 0.0, 1e-9);
}

// DistanceFrom keeps one end fixed and must still match distanceF, called with the moving point
// first. Comparing bit patterns leaves no tolerance and would even tell 0.0 from -0.0.
TEST(Geo, DistanceFromOnePointIsDistanceFToTheBit) {
    const double points[][2] = {
        {25.19, 55.21}, {25.19000001, 55.2100003}, {-33.9, 18.4}, {0.0, 0.0},
        {89.9, -179.9}, {-89.5, 179.99},           {51.5, -0.12}, {25.1912345678, 55.2087654321}};
    for (const auto& from : points) {
        const geo::DistanceFrom d(from[0], from[1]);
        for (const auto& to : points)
            EXPECT_EQ(std::bit_cast<uint32_t>(d.To(to[0], to[1])),
                      std::bit_cast<uint32_t>(geo::distanceF(to[0], to[1], from[0], from[1])))
                << from[0] << "," << from[1] << " to " << to[0] << "," << to[1];
    }
}

TEST(Geo, BearingsPointClockwiseFromNorth) {
    struct Case {
        double lat2, lon2, bearing;
    } cases[] = {{0.0, 1.0, 90.0},
                 {0.0, -1.0, -90.0},
                 {1.0, 0.0, 0.0},
                 {-1.0, 0.0, 180.0},
                 {1.0, 1.0, 45.0}};
    // The 0.01 tolerance is needed by the last case: on a sphere the bearing to (1, 1) is atan(cos
    // 1°), about 44.996, not 45.
    for (const Case& c : cases) {
        const double b = geo::Bearing(0.0, 0.0, c.lat2, c.lon2);
        EXPECT_NEAR(std::fabs(b), std::fabs(c.bearing), 0.01) << c.lat2 << "," << c.lon2;
        // Due south may come out as 180 or -180, the same direction, so its sign is left
        // unchecked.
        if (c.bearing != 180.0) {
            EXPECT_NEAR(b, c.bearing, 0.01) << c.lat2 << "," << c.lon2;
        }
    }
    EXPECT_EQ(geo::distanceF(10, 10, 10, 10), 0.0f);
    // Antipodes: the clamp keeps asin defined.
    EXPECT_NEAR(geo::distanceF(0, 0, 0, 180), std::numbers::pi * 6371000.0, 1.0);
}

TEST(Geo, CompassArrowAngleWithHeadingZeroIsBearingMinus360) {
    const auto a = geo::UpdateCompass3(0, 0, 0, 1, 0);
    EXPECT_NEAR(a.bearing, 90.0, 1e-6);
    EXPECT_EQ(a.heading_in_degree, -0.0);
    EXPECT_EQ(a.north_in_zero_cirlce, 360.0);
    EXPECT_NEAR(a.where_arrow_should_point_in_degree, -270.0, 1e-6);
    // Heading 30 is stored negated as -30, north becomes 360 + 30 = 390, and the arrow is the
    // bearing minus that: 90 - 390 = -300. The result is not wrapped into 0 to 360.
    const auto b = geo::UpdateCompass3(0, 0, 0, 1, 30);
    EXPECT_EQ(b.heading_in_degree, -30.0);
    EXPECT_EQ(b.north_in_zero_cirlce, 390.0);
    EXPECT_NEAR(b.where_arrow_should_point_in_degree, 90.0 - 390.0, 1e-6);
}

TEST(Geo, ProjectionFollowsTheFormulaWithASinglePrecisionSum) {
    struct Case {
        float lon, lat;
        int scale;
    } cases[] = {
        {55.21f, 25.19f, 100}, {-71.05686f, 42.363f, 70}, {0.0f, 0.0f, 100}, {179.9f, -60.5f, 100}};
    for (const Case& c : cases) {
        const glm::vec3 p = geo::WGS84toWebMercator(c.lon, c.lat, 2.5f, c.scale);
        // The addition must stay in float and be widened only afterwards. A double sum would round
        // differently and could break the exact comparison of z below.
        const float sum = c.lat + 90.0f;
        const double z = std::log(std::tan(static_cast<double>(sum) * std::numbers::pi / 360.0)) /
                         0.017453292519943295 * 20037508.34 / 180.0 / c.scale;
        EXPECT_EQ(p.x, static_cast<float>(c.lon * 20037508.34 / 180.0 / c.scale));
        EXPECT_EQ(p.z, static_cast<float>(z));
        EXPECT_EQ(p.y, 2.5f);
        // At longitude 179.9 and scale 100, x is about 200264, where neighbouring floats lie 1/64
        // apart, or 1.4e-5 degrees. That is why the way back is held only to 2e-5.
        const geo::LonLat back = geo::WebMercatortoWGS84(p.x, p.z, c.scale);
        EXPECT_NEAR(back.Lon, c.lon, 2e-5) << c.lon;
        EXPECT_NEAR(back.Lat, c.lat, 2e-5) << c.lat;
    }
    EXPECT_EQ(geo::WGS84toWebMercator(180.0f, 0.0f, 0, 100).x, static_cast<float>(200375.0834));
    // The tangent of 45 degrees is not exactly 1 in double precision, so the equator lands very
    // near zero rather than on it.
    EXPECT_NEAR(geo::WGS84toWebMercator(0.0f, 0.0f, 0, 100).z, 0.0f, 1e-9f);
}

TEST(Geo, PlacementProjectionAgreesWithTheMapWithinCentimetres) {
    const glm::vec3 a = geo::WGS84toWebMercator(55.21f, 25.19f, 0, 100);
    const glm::vec2 b = geo::PlacementProjection(55.21f, 25.19f, 100);
    // 20037508 against 20037508.34 and single precision: well under a metre.
    EXPECT_NEAR(a.x, b.x, 0.01);
    // The two-component result carries in y what the map projection puts in z. At scale 100 a
    // difference of 0.01 is one metre.
    EXPECT_NEAR(a.z, b.y, 0.01);
}

TEST(Geo, DegreesMinutesSeconds) {
    // The sign only picks the letter, and zero counts as S or W. For 25.19, 0.19 * 60 = 11.4 gives
    // 11 minutes, and 0.4 * 60 gives 24.00 seconds.
    struct Case {
        double value;
        bool lat;
        const char* text;
    } cases[] = {
        {0.0, true, "0\u00b0 0' 0.00\" S"},       {0.0, false, "0\u00b0 0' 0.00\" W"},
        {25.19, true, "25\u00b0 11' 24.00\" N"},  {-33.5, true, "33\u00b0 30' 0.00\" S"},
        {55.21, false, "55\u00b0 12' 36.00\" E"}, {-71.05686, false, "71\u00b0 3' 24.70\" W"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lat ? geo::convertdmsLat(c.value) : geo::convertdmsLon(c.value), c.text)
            << c.value;
}

TEST(Geo, NumberTexts) {
    EXPECT_EQ(geo::FloatText7(42.363f), "42.363");
    EXPECT_EQ(geo::FloatText7(-71.05686f), "-71.05686");
    EXPECT_EQ(geo::FloatText7(25.19f), "25.19");
    EXPECT_EQ(geo::FloatText7(55.21f), "55.21");
    EXPECT_EQ(geo::FloatText7(0.0f), "0");
    // Small values are written out in full, without an exponent.
    EXPECT_EQ(geo::FloatText7(1e-5f), "0.00001");
    // Seven significant digits are kept, counted from the first nonzero one, so three before the
    // point leave four after it.
    EXPECT_EQ(geo::FloatText7(-123.456789f), "-123.4568");
    EXPECT_EQ(NumberTextG15(0.199999084472656), "0.199999084472656");
    EXPECT_EQ(NumberTextG15(0.25), "0.25");
    EXPECT_EQ(NumberTextG15(-0.0099990844726562), "-0.0099990844726562");
    EXPECT_EQ(NumberTextG15(1.0 / 3.0), "0.333333333333333");
}

TEST(UserGpsPosition, WindowAroundDubai) {
    const UserGPSPosition p(25.19f, 55.21f);
    EXPECT_EQ(p.IntegralLat, 25.0);
    EXPECT_EQ(p.IntegralLng, 55.0);
    // The window is relative to the whole degrees: 25.19 leaves 0.19, widened by 0.01 to each
    // side.
    EXPECT_NEAR(p.LatMin, 0.18, 1e-6);
    EXPECT_NEAR(p.LatMax, 0.20, 1e-6);
    EXPECT_NEAR(p.LongMin, 0.20, 1e-6);
    EXPECT_NEAR(p.LongMax, 0.22, 1e-6);
    EXPECT_EQ(p.LatMin, static_cast<double>(25.19f) - 0.01 - 25.0)
        << "the float is widened, not rounded";
}

TEST(UserGpsPosition, TruncatesTowardZeroAndReappliesTheWindow) {
    UserGPSPosition p(-33.9f, -18.4f);
    // Truncation gives -33 where rounding down would give -34, so the remainder is -0.9 and the
    // window is negative.
    EXPECT_EQ(p.IntegralLat, -33.0);
    EXPECT_EQ(p.IntegralLng, -18.0);
    EXPECT_NEAR(p.LatMin, -0.91, 1e-5);
    EXPECT_NEAR(p.LatMax, -0.89, 1e-5);
    // The new margin is applied to the position, not to the old window: -0.9 - 0.05 = -0.95, where
    // widening the old edge would give -0.96.
    p.ApplyCheck(0.05);
    EXPECT_NEAR(p.LatMin, -0.95, 1e-5);
    EXPECT_NEAR(p.LongMax, -0.35, 1e-5);
}

} // namespace
} // namespace skv
