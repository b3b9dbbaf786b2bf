// The static-map request address, the zoom table, the slide limits, the plane
// scale and the signal bar.
#include "map/map_tables.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// Checks the map's lookup tables and formulas against literal values, with no scene and no
// network. The request address is compared as one whole text, the zoom rows field by field, and
// the plane scale against the formula written out again. Inputs outside a table come back as empty
// optionals or zero limits, and the tests pin those as well. No state is shared between the tests,
// so they can run in any order.
TEST(StaticMapUrl, PinnedAsText) {
    map::StaticMapQuery q;
    q.BaseUrl = "https://maps.example.test";
    q.Key = "K123";
    q.CenterLat = 42.363f;
    q.CenterLon = -71.05686f;
    q.Zoom = 16;
    q.Format = "jpg90";
    q.Size = 640;
    // The order of the parameters and of the style rules counts, because the address is compared
    // as one text. %7C is the encoded bar between the parts of a rule. The centre appears in its
    // short form: 42.363f widened to double would print as 42.36299..., so the float must be
    // formatted as a float.
    const std::string expected =
        "https://maps.example.test/maps/api/"
        "staticmap?key=K123&center=42.363,-71.05686&zoom=16&format=jpg90"
        "&maptype=roadmap&scale=2"
        "&style=element:geometry%7Ccolor:0x1d2c4d"
        "&style=element:labels.text.fill%7Ccolor:0x8ec3b9"
        "&style=element:labels.text.stroke%7Ccolor:0x1a3646"
        "&style=feature:administrative.country%7Celement:geometry.stroke%7Ccolor:0x4b6878"
        "&style=feature:administrative.land_parcel%7Cvisibility:off"
        "&style=feature:administrative.land_parcel%7Celement:labels.text.fill%7Ccolor:0x64779e"
        "&style=feature:administrative.neighborhood%7Cvisibility:off"
        "&style=feature:administrative.province%7Celement:geometry.stroke%7Ccolor:0x4b6878"
        "&style=feature:landscape.man_made%7Celement:geometry.stroke%7Ccolor:0x334e87"
        "&style=feature:landscape.natural%7Celement:geometry%7Ccolor:0x023e58"
        "&style=feature:poi%7Celement:geometry%7Ccolor:0x283d6a"
        "&style=feature:poi%7Celement:labels.text%7Cvisibility:off"
        "&style=feature:poi%7Celement:labels.text.fill%7Ccolor:0x6f9ba5"
        "&style=feature:poi%7Celement:labels.text.stroke%7Ccolor:0x1d2c4d"
        "&style=feature:poi.business%7Cvisibility:off"
        "&style=feature:poi.park%7Celement:geometry.fill%7Ccolor:0x023e58"
        "&style=feature:poi.park%7Celement:labels.text.fill%7Ccolor:0x3C7680"
        "&style=feature:road%7Celement:geometry%7Ccolor:0x304a7d"
        "&style=feature:road%7Celement:labels%7Cvisibility:off"
        "&style=feature:road%7Celement:labels.icon%7Cvisibility:off"
        "&style=feature:road%7Celement:labels.text.fill%7Ccolor:0x98a5be"
        "&style=feature:road%7Celement:labels.text.stroke%7Ccolor:0x1d2c4d"
        "&style=feature:road.highway%7Celement:geometry%7Ccolor:0x2c6675"
        "&style=feature:road.highway%7Celement:geometry.stroke%7Ccolor:0x255763"
        "&style=feature:road.highway%7Celement:labels.text.fill%7Ccolor:0xb0d5ce"
        "&style=feature:road.highway%7Celement:labels.text.stroke%7Ccolor:0x023e58"
        "&style=feature:transit%7Cvisibility:off"
        "&style=feature:transit%7Celement:labels.text.fill%7Ccolor:0x98a5be"
        "&style=feature:transit%7Celement:labels.text.stroke%7Ccolor:0x1d2c4d"
        "&style=feature:transit.line%7Celement:geometry.fill%7Ccolor:0x283d6a"
        "&style=feature:transit.station%7Celement:geometry%7Ccolor:0x3a4762"
        "&style=feature:water%7Celement:geometry%7Ccolor:0x0e1626"
        "&style=feature:water%7Celement:labels.text%7Cvisibility:off"
        "&style=feature:water%7Celement:labels.text.fill%7Ccolor:0x4e6d70"
        "&size=640x640";
    EXPECT_EQ(map::BuildStaticMapUrl(q), expected);
    // Equals the number of style parameters in the text above, so adding a rule means changing
    // both.
    EXPECT_EQ(map::StyleRules().size(), 34u);
}

TEST(StaticMapUrl, KeyCannotAddParametersAndTheBaseLosesItsTrailingSlash) {
    map::StaticMapQuery q;
    q.BaseUrl = "https://127.0.0.1:8443/";
    // The ampersand, equals sign and space must come out as %26, %3D and %20. Left raw, the key
    // would end at "a" and a second zoom parameter would appear ahead of the real zoom=16. Centre,
    // zoom and size are not set here, so the address also shows their defaults.
    q.Key = "a&zoom=1 b";
    const std::string url = map::BuildStaticMapUrl(q);
    EXPECT_TRUE(url.starts_with(
        "https://127.0.0.1:8443/maps/api/staticmap?key=a%26zoom%3D1%20b&center=0,0&zoom=16&"))
        << url;
    EXPECT_TRUE(url.ends_with("&size=640x640"));
}

TEST(ZoomTable, RowsAndTheLatitudeRule) {
    struct Case {
        int zoom;
        bool zoomLat;
        float camera;
        float markerX;
        float markerScale;
        bool shadow;
        float booster;
        int radar;
    } cases[] = {
        {13, true, 24.0f, 2.14f, 8.6f, false, 15, 1000},
        {14, false, 12.8f, 1.06f, 4.46f, false, 8, 1000},
        {14, true, 12.8f, 1.06f, 4.46f, false, 8, 540},
        {15, false, 6.4f, 0.52f, 2.32f, true, 4, 540},
        {15, true, 6.4f, 0.52f, 2.32f, true, 4, 270},
        {16, false, 3.2f, 0.25f, 1.16f, true, 2, 265},
        {16, true, 3.2f, 0.25f, 1.16f, true, 2, 265},
    };
    for (const Case& c : cases) {
        const auto row = map::ZoomTable(c.zoom, c.zoomLat);
        // Stops the test before the row is dereferenced, which would be undefined for an empty
        // optional.
        ASSERT_TRUE(row) << c.zoom;
        EXPECT_EQ(row->CameraSize, c.camera);
        // The marker sits on a diagonal: z is the negated x and y stays 1, so zoom 16 gives (0.25,
        // 1, -0.25).
        EXPECT_EQ(row->MarkerPosition, glm::vec3(c.markerX, 1, -c.markerX));
        EXPECT_EQ(row->MarkerScale, glm::vec3(c.markerScale, c.markerScale, 0));
        EXPECT_EQ(row->ShadowScale.has_value(), c.shadow);
        EXPECT_EQ(row->BoosterHolderScale, glm::vec3(c.booster, c.booster, 0));
        // The latitude flag shows in the radar range: it lowers 1000 to 540 at zoom 14 and 540 to
        // 270 at zoom 15, while at 16 both rows give 265.
        EXPECT_EQ(row->RadarRange, c.radar) << c.zoom << " " << c.zoomLat;
    }
    EXPECT_EQ(*map::ZoomTable(15, false)->ShadowScale, glm::vec3(3, 1, 3));
    EXPECT_EQ(*map::ZoomTable(16, false)->ShadowScale, glm::vec3(2, 1, 2));
    // One step beyond either end of the table, 13 to 16, there is no row, so callers must test the
    // result before using it.
    EXPECT_FALSE(map::ZoomTable(12, false));
    EXPECT_FALSE(map::ZoomTable(17, true));
}

TEST(MapTables, SlideLimitsAndPlaneScale) {
    EXPECT_EQ(map::StartSlideLimits(14).MaxX, 1.05f);
    EXPECT_EQ(map::StartSlideLimits(14).MaxY, 10.0f);
    EXPECT_EQ(map::StartSlideLimits(15).MaxX, 0.85f);
    EXPECT_EQ(map::StartSlideLimits(16).MaxY, 4.5f);
    // Zoom 13 has a row in the zoom table, yet its horizontal slide limit is 0.
    EXPECT_EQ(map::StartSlideLimits(13).MaxX, 0.0f);
    EXPECT_NEAR(map::PlaneScale(100, 1.0, 16), 1.534, 0.001);
    // The scale is the constant divided by the first argument, times the second, divided by two to
    // the power of the zoom. Here 100532.244 / 65536 is about 1.534; the next case gives about
    // 6.574.
    EXPECT_DOUBLE_EQ(map::PlaneScale(100, 1.0, 16), 10053224.4 / 100 / 65536);
    EXPECT_DOUBLE_EQ(map::PlaneScale(70, 1.5, 15), 10053224.4 / 70 * 1.5 / 32768);
}

TEST(SignalBar, RangesAndGaps) {
    struct Case {
        float accuracy;
        // Whole-number ranges leave gaps: 14 belongs to 0 and 15 to 1, but 14.5 belongs to
        // neither. Above 65 there is no gap, so 65.5 is already 5. A negative accuracy gives no
        // index either.
        int index; // -1: unchanged
    } cases[] = {{0, 0},  {14, 0}, {14.5f, -1}, {15, 1}, {30, 1}, {30.5f, -1}, {31, 2},  {40, 2},
                 {41, 3}, {50, 3}, {50.5f, -1}, {51, 4}, {65, 4}, {65.5f, 5},  {500, 5}, {-1, -1}};
    for (const Case& c : cases) {
        // An empty result becomes -1, which cannot be mistaken for an index because those expected
        // here run from 0 to 5.
        const auto got = map::SignalBarIndex(c.accuracy);
        EXPECT_EQ(got.value_or(-1), c.index) << c.accuracy;
    }
}

} // namespace
} // namespace skv
