// The live map as the window draws it: the game scene's map plane, laid by
// MapNav from a picture the world's map service drew, must show the world's
// streets where the projection puts them (ghosts walk those streets), and the
// city overview must show its picture the same way round.
#include "map/city_map.h"
#include "map/geo.h"
#include "map/map_tables.h"
#include "map/support/map_fixture.h"
#include "window/screenshot.h"
#include "window/support/suite_window.h"
#include "window/window.h"
#include "world/map/static_map_service.h"
#include "world/map/town.h"

#include "engine/physics/physics.h"
#include "engine/resources/resources.h"
#include "engine/ui/raw_image.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace skv::test {
namespace {

// The street colour of the map's dark style (road geometry).
constexpr int kRoad[3] = {0x30, 0x4a, 0x7d};

class LiveMapPicture : public MapScene {
protected:
    static void SetUpTestSuite() { testing::OpenSuiteWindow(assets_, window_); }
    static void TearDownTestSuite() { testing::CloseSuiteWindow(assets_, window_); }

    // What the client asks for at its simulated start, drawn by the world.
    static std::string WorldPicture(float lat, float lon, int zoom) {
        map::StaticMapQuery q{.BaseUrl = "https://world",
                              .Key = "k",
                              .CenterLat = lat,
                              .CenterLon = lon,
                              .Zoom = zoom,
                              .Format = "png",
                              .Size = 640};
        const std::string url = map::BuildStaticMapUrl(q);
        auto request = world::ParseStaticMapQuery(url.substr(url.find('?') + 1));
        EXPECT_FALSE(request.IsError()) << request.GetError().Message;
        auto png = world::RenderStaticMap(request.Value(), town_);
        EXPECT_FALSE(png.IsError());
        return png.Value();
    }

    // Draws the scene's world without its screens (the welcome screen and
    // the main screen would cover the map).
    void DrawWorldOnly() {
        if (GameObject* canvas = Current().FindOrNull("/Canvas")) canvas->SetActive(false);
        window_->Draw(&Current(), 0.0);
        size_ = window_->DrawableSize();
        pixels_ = ReadFramebuffer(size_);
    }

    bool IsRoad(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * size_.x + x) * 4;
        for (int c = 0; c < 3; ++c)
            if (std::abs(pixels_[i + c] - kRoad[c]) > 6) return false;
        return true;
    }
    // Share of the rows [y0, y1) whose pixel in column x is street.
    double RoadShare(int x, int y0, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) n += IsRoad(x, y);
        return static_cast<double>(n) / (y1 - y0);
    }

    static Window* window_;
    static Resources* assets_;
    static const world::Town town_;
    glm::ivec2 size_{0};
    std::vector<uint8_t> pixels_;
};

Window* LiveMapPicture::window_ = nullptr;
Resources* LiveMapPicture::assets_ = nullptr;
const world::Town LiveMapPicture::town_{1};

TEST_F(LiveMapPicture, AStreetEastOfTheCentreIsDrawnEastOfTheCentre) {
    // The simulated walk starts at 25.19, 55.21 (zoom 16, 100 m a unit).
    const float lat = 25.19f, lon = 55.21f;
    server.SetImage(WorldPicture(lat, lon, 16));
    UntilFirstImage();
    ASSERT_TRUE(server.Targets().at(0).find("center=25.19,55.21&zoom=16") != std::string::npos)
        << server.Targets()[0];
    ASSERT_EQ(Map().Temp2DT.Width, 1280) << "the world's picture was laid";

    // A north-south street between 40 and 170 m east of the image centre
    // (the view shows 180 m either side), whose mirror image across the
    // centre is no street: drawn mirrored, it would be missed.
    const double cx = world::MercatorX(lon), cy = world::MercatorY(lat);
    std::optional<double> streetX;
    for (int64_t i = town_.IndexX(cx); i < town_.IndexX(cx) + 3 && !streetX; ++i) {
        const double x = town_.StreetX(i);
        const double mirror = 2 * cx - x;
        const int64_t m = town_.IndexX(mirror);
        const double toMirrorStreet =
            std::min(mirror - town_.StreetX(m), town_.StreetX(m + 1) - mirror);
        if (x - cx > 40 && x - cx < 170 && !world::Town::IsHighway(i) && toMirrorStreet > 12)
            streetX = x;
    }
    ASSERT_TRUE(streetX) << "the town has such a street near the start";

    // Where the projection (ghosts, baits, the player) puts that street:
    // its longitude, relative to the image centre as ghosts are placed.
    const float streetLon = static_cast<float>(world::LonFromMercator(*streetX));
    const glm::vec3 at = geo::WGS84toWebMercator(streetLon, lat, 0.0f, Map().mapScale) -
                         geo::WGS84toWebMercator(lon, lat, 0.0f, Map().mapScale);
    Camera* cam = MainCamera(Current());
    ASSERT_NE(cam, nullptr);
    const glm::vec2 screen = WorldToScreenPoint(*cam, {at.x, 0.0f, at.z}, {540, 960});
    const glm::vec2 centre = WorldToScreenPoint(*cam, {0.0f, 0.0f, 0.0f}, {540, 960});
    ASSERT_GT(screen.x, centre.x + 20) << "the projection puts east on the right";

    DrawWorldOnly();
    ASSERT_EQ(size_, glm::ivec2(540, 960));
    // Rows in the northern part of the view, clear of the player's marker.
    const int column = static_cast<int>(std::lround(screen.x));
    const int mirrored = static_cast<int>(std::lround(2 * centre.x - screen.x));
    EXPECT_GT(RoadShare(column, 80, 380), 0.85) << "the street is drawn where it lies";
    EXPECT_LT(RoadShare(mirrored, 80, 380), 0.5) << "and not mirrored across the centre";
    // And the east-west street nearest the centre's north lies north.
    const int64_t j = town_.IndexY(cy + 60);
    const double streetY = town_.StreetY(j + 1);
    if (streetY - cy < 300 && !world::Town::IsHighway(j + 1)) {
        const float streetLat = static_cast<float>(world::LatFromMercator(streetY));
        const glm::vec3 n = geo::WGS84toWebMercator(lon, streetLat, 0.0f, Map().mapScale) -
                            geo::WGS84toWebMercator(lon, lat, 0.0f, Map().mapScale);
        const glm::vec2 row = WorldToScreenPoint(*cam, {n.x, 0.0f, n.z}, {540, 960});
        ASSERT_LT(row.y, centre.y);
        int onStreet = 0;
        for (int x = 20; x < 520; ++x) onStreet += IsRoad(x, static_cast<int>(std::lround(row.y)));
        EXPECT_GT(onStreet, 400) << "the street north of the centre is drawn north";
    }
}

TEST_F(LiveMapPicture, TheCityOverviewShowsItsPictureNorthUpEastRight) {
    // The overview's picture as the scene lays it, under the camera as the
    // live map left it: its top-left quarter must be drawn top left.
    UntilFirstImage();
    GameObject* overview = Current().FindOrNull("/CityMap");
    ASSERT_NE(overview, nullptr);
    auto* picture = overview->GetComponent<RawImage>();
    ASSERT_NE(picture, nullptr);
    // Four quarters, one colour each: north-west red, north-east green,
    // south-west blue, south-east white.
    std::vector<uint8_t> rgba;
    const uint8_t quarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    constexpr int kSide = 64; // sharp quarters under the linear filter
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint8_t* q = quarters[(y * 2 / kSide) * 2 + x * 2 / kSide];
            rgba.insert(rgba.end(), {q[0], q[1], q[2], 255});
        }
    Plane().SetActive(false);  // the live map lies above the overview
    overview->SetActive(true); // wakes with its own picture, replaced here
    ASSERT_FALSE(picture->SetPixels(kSide, kSide, rgba).IsError());
    GameObject* camObject = Current().FindOrNull("/MainCamera");
    ASSERT_NE(camObject, nullptr);
    const glm::vec3 o = overview->WorldPosition();
    camObject->GetTransform().LocalPosition.x = o.x;
    camObject->GetTransform().LocalPosition.z = o.z;
    DrawWorldOnly();
    const auto near = [&](int x, int y, const uint8_t* want) {
        const size_t i = (static_cast<size_t>(y) * size_.x + x) * 4;
        for (int c = 0; c < 3; ++c)
            if (std::abs(pixels_[i + c] - want[c]) > 8) return false;
        return true;
    };
    EXPECT_TRUE(near(100, 200, quarters[0])) << "north-west";
    EXPECT_TRUE(near(440, 200, quarters[1])) << "north-east";
    EXPECT_TRUE(near(100, 760, quarters[2])) << "south-west";
    EXPECT_TRUE(near(440, 760, quarters[3])) << "south-east";
}

} // namespace
} // namespace skv::test
