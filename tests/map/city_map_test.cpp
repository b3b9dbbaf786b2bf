// The city overview: its placement against the fixed centre, the pinch and
// the clamps, the rank badges, the good-ghost labels; then in the game scene
// on the headless engine, opening with the player and the running baits,
// pinch, drag and wheel kept inside the picture, and closing back to the
// live map as it was.
#include "hunt/support/bait_fixture.h"

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "map/city_map.h"
#include "map/geo.h"

namespace skv::test {
namespace {

TEST(CityOverview, TheFixedCentreLiesAtTheOffsetsFromThePlane) {
    for (int mapScale : {100, 600, 1000}) {
        // The fixed constants of initX, initZ are the centre's projection.
        const glm::vec2 init = city::FixedCentreProjection(mapScale);
        const glm::vec3 exact = geo::WGS84toWebMercator(city::kFixLon, city::kFixLat, 0, mapScale);
        EXPECT_NEAR(init.x, exact.x, 1e-3 * init.x) << mapScale;
        EXPECT_NEAR(init.y, exact.z, 1e-3 * init.y) << mapScale;
        const glm::vec3 at =
            city::PlaceOnOverview(city::kFixLon, city::kFixLat, 0.3f, mapScale, {0.04f, 0.28f});
        EXPECT_NEAR(at.x, 0.04f - 1.1f, 0.01f) << mapScale;
        EXPECT_NEAR(at.z, 0.28f + 0.2f, 0.01f) << mapScale;
        EXPECT_EQ(at.y, 0.3f);
    }
    // East is +x, north +z; one unit is mapScale metres of Web Mercator.
    const glm::vec3 east = city::PlaceOnOverview(city::kFixLon + 0.01f, city::kFixLat, 0, 600, {});
    const glm::vec3 north = city::PlaceOnOverview(city::kFixLon, city::kFixLat + 0.01f, 0, 600, {});
    EXPECT_NEAR(east.x - (-1.1f), 0.01 * geo::kHalfCircumference / 180 / 600, 1e-3);
    EXPECT_GT(north.z, 0.2f);
    const glm::vec2 back = city::LatLonOnOverview({east.x, east.z}, 600, {});
    EXPECT_NEAR(back.y, city::kFixLon + 0.01f, 1e-4);
    EXPECT_NEAR(back.x, city::kFixLat, 1e-4);
}

TEST(CityOverview, APinchChangesTheSizeWithinItsLimits) {
    const struct {
        float Size, Before, After, Want;
    } cases[] = {
        {4.0f, 100, 100, 4.0f},  // no movement
        {2.0f, 150, 100, 3.0f},  // fingers together: out
        {2.0f, 100, 150, 1.0f},  // apart: in
        {4.0f, 150, 100, 4.0f},  // would be 5: stays at 4
        {1.0f, 100, 125, 0.7f},  // would be 0.5: stays at 0.7
        {0.7f, 100, 5000, 0.7f}, // far past the limit
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(city::PinchedSize(c.Size, c.Before, c.After, 0.02f), c.Want)
            << c.Size << " " << c.Before << "->" << c.After;
    // From touches: the previous positions are position minus movement.
    const Touch a{0, {200, 480}, {-25, 0}}, b{1, {340, 480}, {25, 0}};
    EXPECT_FLOAT_EQ(city::PinchedSize(2.0f, a, b, 0.02f), 2.0f - 50 * 0.02f);
}

TEST(CityOverview, TheCameraStaysOverThePicture) {
    const struct {
        float Value, Centre, Half, View, Want;
    } cases[] = {
        {0, 0, 10, 4.5f, 0},           // inside
        {9, 0, 10, 4.5f, 7.75f},       // past the east edge
        {-30, 0, 10, 4.5f, -7.75f},    // past the west edge
        {3, 0.04f, 10, 8.0f, 3.0f},    // a taller view, still inside
        {9, 0.04f, 10, 8.0f, 6.04f},   // clamped by the view's height
        {5, 1.0f, 2, 6.0f, 1.0f},      // a view wider than the plane: centred
        {100, 0.28f, 10, 1.4f, 9.58f}, // at the smallest size
    };
    for (const auto& c : cases)
        EXPECT_NEAR(city::ClampAxis(c.Value, c.Centre, c.Half, c.View), c.Want, 1e-5)
            << c.Value << " in " << c.Centre << "±" << c.Half << " view " << c.View;
    const glm::vec2 view = city::ViewExtent(4.0f, {540, 960});
    EXPECT_FLOAT_EQ(view.y, 8.0f);
    EXPECT_FLOAT_EQ(view.x, 4.5f);
}

TEST(CityOverview, RankBadgesForLevelOneToEightOnly) {
    std::vector<std::string> images;
    for (int i = 1; i <= 8; ++i) images.push_back("Ranks/Level" + std::to_string(i));
    const struct {
        const char* Rank;
        std::optional<std::string> Want;
    } cases[] = {{"Level1", "Ranks/Level1"}, {"Level8", "Ranks/Level8"}, {"Level9", std::nullopt},
                 {"Level10", std::nullopt},  {"Level0", std::nullopt},   {"", std::nullopt},
                 {"level3", std::nullopt},   {"Level3 ", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(city::GetRank(images, c.Rank), c.Want) << c.Rank;
    EXPECT_EQ(city::GetRank({"only"}, "Level2"), std::nullopt) << "a missing picture";
}

TEST(CityOverview, GoodGhostDistanceTexts) {
    const struct {
        long long Metres;
        std::optional<std::string> Want;
    } cases[] = {{0, "distance:0 m"},     {999, "distance:999 m"}, {1000, std::nullopt},
                 {1001, "distance:1 km"}, {1499, "distance:1 km"}, {1500, "distance:2 km"},
                 {2500, "distance:2 km"}, {3500, "distance:4 km"}, {12345, "distance:12 km"}};
    for (const auto& c : cases) EXPECT_EQ(city::DistanceText(c.Metres), c.Want) << c.Metres;
    // One degree of latitude on the 6371 km sphere, truncated.
    EXPECT_EQ(city::HaversineMetres(25.0, 55.0, 26.0, 55.0), 111194);
    EXPECT_EQ(city::LatLngText(25.1948f, 55.1999f), "Lat:25.1948,Lng:55.1999");
}

// The game scene with a player who has laid baits.
class CityMapScene : public BaitScene {
protected:
    void SetUp() override {
        BaitScene::SetUp();
        Gamer().LevelX = "Level3";
        Bait& laid = GiveBait(1, 250, "Normal", "Operational");
        laid.Active = true;
        laid.Lat = 25.195f;
        laid.Lng = 55.205f;
        GiveBait(2, 250, "Normal", "Picked").Active = true; // in the bag
        Bait& spent = GiveBait(3, 250, "Normal", "Operational");
        spent.Active = false;
        Find("/Canvas/MainScreen")->SetActive(true);
        Find("/Canvas/WelcomeFromHQ")->SetActive(false);
    }
    CityMap& Overview() { return *Find("/CityMap")->GetComponent<CityMap>(); }
    Camera& Cam() { return *Find("/MainCamera")->GetComponent<Camera>(); }
    glm::vec3 CamAt() { return Find("/MainCamera")->GetTransform().LocalPosition; }
    void Open() {
        Find("/Canvas/MainScreen/btnCityMap")->GetComponent<Button>()->Click();
        Frames(1);
    }
    std::vector<GameObject*> Tagged(const char* tag) {
        std::vector<GameObject*> out;
        for (GameObject* o : Current().FindAllWithTag(tag))
            if (!o->IsPendingDestroy()) out.push_back(o);
        return out;
    }
    Input& In() { return engine.GetInput(); }
};

TEST_F(CityMapScene, OpensWithThePlayerBadgeAndTheRunningBaitsOnly) {
    const float liveSize = Cam().OrthographicSize;
    const glm::vec3 liveAt = CamAt();
    Find("/Canvas/MainScreen/SquadChatArea")->SetActive(false);
    Open();
    EXPECT_TRUE(Overview().cityMap);
    EXPECT_TRUE(Shown("/CityMap"));
    EXPECT_TRUE(Shown("/Canvas/BacktoMainButton"));
    EXPECT_TRUE(Shown("/Canvas/CityMapReadout"));
    for (const char* gone : {"/Canvas/MainScreen/btnStore", "/Canvas/MainScreen/btnBaits",
                             "/Canvas/MainScreen/btnBoosters", "/Canvas/MainScreen/btnCityMap",
                             "/Canvas/MainScreen/btnLeaderboard", "/Canvas/MainScreen/btnBottles",
                             "/map", "/MePlayer/Marker"})
        EXPECT_FALSE(Shown(gone)) << gone;
    EXPECT_TRUE(Shown("/Canvas/MainScreen/Header")) << "rank and coins stay";
    EXPECT_FLOAT_EQ(Cam().OrthographicSize, 4.0f);

    const auto players = Tagged("PlayerOnCityMap");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]->Parent(), Find("/CityMap"));
    EXPECT_EQ(players[0]->GetComponent<Image>()->Sprite, "Ranks/Level3");
    const auto baits = Tagged("BaitCityMap");
    ASSERT_EQ(baits.size(), 1u);
    EXPECT_EQ(baits[0]->Name(), "bait_me_1");
    // Placed on the overview by their coordinates.
    const glm::vec3 plane = Find("/CityMap")->WorldPosition();
    const glm::vec3 want = city::PlaceOnOverview(55.205f, 25.195f, -0.35f, 600, {plane.x, plane.z});
    EXPECT_NEAR(baits[0]->WorldPosition().x, want.x, 1e-4);
    EXPECT_NEAR(baits[0]->WorldPosition().z, want.z, 1e-4);
    const UserGPSPosition me = Map().GetUserGPS();
    const glm::vec3 mine = city::PlaceOnOverview(me.Lng, me.Lat, -0.3f, 600, {plane.x, plane.z});
    EXPECT_NEAR(players[0]->WorldPosition().x, mine.x, 1e-4);
    EXPECT_NEAR(players[0]->WorldPosition().z, mine.z, 1e-4);

    Find("/Canvas/BacktoMainButton")->GetComponent<Button>()->Click();
    Frames(1);
    EXPECT_FALSE(Overview().cityMap);
    EXPECT_FALSE(Shown("/CityMap"));
    EXPECT_FALSE(Shown("/Canvas/BacktoMainButton"));
    EXPECT_TRUE(Tagged("PlayerOnCityMap").empty());
    EXPECT_TRUE(Tagged("BaitCityMap").empty());
    for (const char* back : {"/Canvas/MainScreen/btnStore", "/Canvas/MainScreen/btnCityMap",
                             "/Canvas/MainScreen/btnBottles", "/map", "/MePlayer/Marker"})
        EXPECT_TRUE(Shown(back)) << back;
    EXPECT_FALSE(Shown("/Canvas/MainScreen/SquadChatArea")) << "hidden before, hidden after";
    EXPECT_FLOAT_EQ(Cam().OrthographicSize, liveSize);
    EXPECT_EQ(CamAt(), liveAt);
    // Opened again: the markers afresh, once each.
    Open();
    EXPECT_EQ(Tagged("PlayerOnCityMap").size(), 1u);
    EXPECT_EQ(Tagged("BaitCityMap").size(), 1u);
}

TEST_F(CityMapScene, ARankAboveEightShowsNoBadgeAndNoBaitsOnlyThePlayer) {
    Gamer().LevelX = "Level9";
    Gamer().Baits.clear();
    Open();
    const auto players = Tagged("PlayerOnCityMap");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]->GetComponent<Image>()->Sprite, "");
    EXPECT_TRUE(Tagged("BaitCityMap").empty());
}

TEST_F(CityMapScene, TheUntrackButtonComesBackOnlyWhenItWasShown) {
    Find("/Canvas/UntrackButton")->SetActive(true);
    Open();
    EXPECT_FALSE(Shown("/Canvas/UntrackButton"));
    Overview().DeActivateCityMap();
    EXPECT_TRUE(Shown("/Canvas/UntrackButton"));
    Find("/Canvas/UntrackButton")->SetActive(false);
    Open();
    Overview().DeActivateCityMap();
    EXPECT_FALSE(Shown("/Canvas/UntrackButton")) << "no ghost is tracked";
    // A binding naming anything else counts as none.
    Find("/Canvas/UntrackButton")->SetActive(true);
    Overview().ActivateCityMap("Nonsense");
    EXPECT_TRUE(Overview().cityMap);
    EXPECT_TRUE(Shown("/Canvas/UntrackButton"));
    Overview().DeActivateCityMap();
    EXPECT_TRUE(Shown("/Canvas/UntrackButton"));
}

TEST_F(CityMapScene, PinchDragAndWheelStayInsideThePicture) {
    Open();
    const glm::vec2 c{270, 480};
    // Fingers together by 200 px: would be 8, stays at 4.
    In().SetTouches({{0, c - glm::vec2(50, 0), {100, 0}}, {1, c + glm::vec2(50, 0), {-100, 0}}});
    Frames(1);
    In().SetTouches({});
    EXPECT_FLOAT_EQ(Cam().OrthographicSize, 4.0f);
    // Apart by 100 px: 4 - 2 = 2.
    In().SetTouches({{0, c - glm::vec2(100, 0), {-50, 0}}, {1, c + glm::vec2(100, 0), {50, 0}}});
    Frames(1);
    In().SetTouches({});
    EXPECT_NEAR(Cam().OrthographicSize, 2.0f, 1e-4);
    // The wheel: three notches in, past the limit.
    In().Scroll(3.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(Cam().OrthographicSize, 0.7f);
    In().Scroll(-1.0f);
    Frames(1);
    EXPECT_NEAR(Cam().OrthographicSize, 0.7f + 40 * 0.02f, 1e-4);

    // A drag to the left moves the view east, as far as the picture's edge.
    const float before = CamAt().x;
    In().SetTouches({{0, c, {0, 0}}});
    Frames(1);
    In().SetTouches({{0, c + glm::vec2(-300, 0), {-300, 0}}});
    Frames(1);
    EXPECT_NEAR(CamAt().x, before + 0.2f * 300 / 60, 1e-4);
    for (int i = 0; i < 200; ++i) {
        In().SetTouches({{0, c, {-600, -600}}});
        Frames(1);
    }
    In().SetTouches({});
    const glm::vec3 plane = Find("/CityMap")->WorldPosition();
    const glm::vec2 view = city::ViewExtent(Cam().OrthographicSize, {540, 960});
    EXPECT_NEAR(CamAt().x, plane.x + 10 - view.x / 2, 1e-4);
    EXPECT_NEAR(CamAt().z, plane.z - 10 + view.y / 2, 1e-4) << "up the screen is south";
    // A still finger moves nothing.
    const glm::vec3 still = CamAt();
    In().SetTouches({{0, c, {0, 0}}});
    Frames(3);
    EXPECT_EQ(CamAt(), still);
    // Zooming out at the edge pulls the view back inside.
    In().SetTouches({});
    In().Scroll(-10.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(Cam().OrthographicSize, 4.0f);
    EXPECT_NEAR(CamAt().x, plane.x + 10 - 2.25f, 1e-4);
    EXPECT_NEAR(CamAt().z, plane.z - 10 + 4.0f, 1e-4);
}

TEST_F(CityMapScene, MarkersKeepTheirSizeOnScreenWhileThePlayerPinches) {
    Open();
    Frames(1); // they start, taking their scale at the opening size
    GameObject* player = Tagged("PlayerOnCityMap").at(0);
    GameObject* bait = Tagged("BaitCityMap").at(0);
    EXPECT_NEAR(player->GetTransform().LocalScale.x, 0.12f, 1e-6);
    EXPECT_NEAR(bait->GetTransform().LocalScale.x, 0.1f, 1e-6);
    In().Scroll(1.0f); // in: 4 - 40 x 0.02
    Frames(2);
    const float size = Cam().OrthographicSize;
    ASSERT_NEAR(size, 3.2f, 1e-4);
    EXPECT_NEAR(player->GetTransform().LocalScale.x, 0.12f * size / 4.0f, 1e-6);
    EXPECT_NEAR(bait->GetTransform().LocalScale.z, 0.1f * size / 4.0f, 1e-6);
    // Still lying flat on the overview.
    const glm::vec3 up = player->GetTransform().LocalRotation * glm::vec3(0, 0, 1);
    EXPECT_NEAR(up.y, -1.0f, 1e-5);
}

TEST_F(CityMapScene, GoodGhostLabelsFollowTheDistanceFromTwoSecondsOn) {
    Open();
    GameObject* templ = Current().FindTemplateOrNull("GoodGhostCityMapPref");
    ASSERT_NE(templ, nullptr);
    GameObject& ghost = Current().Instantiate(*templ, *Find("/CityMap"));
    ghost.SetActive(true);
    auto* labels = ghost.GetComponent<SetLocGoodGhostOnMap>();
    labels->lat = 25.2f;
    labels->lon = 55.2f;
    labels->PlayerPosition = std::pair{25.2f, 55.205f}; // about 504 m east
    Frames(2);
    auto text = [&](const char* child) {
        return ghost.FindChildOrNull(child)->GetComponent<Text>()->Value;
    };
    EXPECT_EQ(text("txtMesh_Distance"), "") << "not before 2 s";
    Frames(130);
    EXPECT_EQ(text("txtMesh_LatLong"), "Lat:25.2,Lng:55.2");
    const long long d = city::HaversineMetres(25.2f, 55.2f, 25.2f, 55.205f);
    EXPECT_EQ(text("txtMesh_Distance"), "distance:" + std::to_string(d) + " m");
    EXPECT_EQ(labels->in_m, d);
    labels->PlayerPosition = std::pair{25.2f, 55.25f};
    Frames(1);
    EXPECT_EQ(text("txtMesh_Distance"), "distance:5 km");
    EXPECT_EQ(labels->in_km, 5);
    // Closing takes good ghosts away by their tag too.
    Overview().DeActivateCityMap();
    Frames(1);
    EXPECT_TRUE(Tagged("GoodGhostCityMap").empty());
}

} // namespace
} // namespace skv::test
