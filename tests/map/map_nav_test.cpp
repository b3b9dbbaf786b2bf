// The map plane in the headless game scene: start-up and the latitude rule,
// the image request and its completion, the refresh queue, failures, the
// simulated walk with the slide limit, following a location source, and the
// location service's start-up rules.
#include "map/support/map_fixture.h"

#include "engine/base/log.h"
#include "engine/physics/physics.h"
#include "engine/ui/widgets.h"
#include "map/geo.h"
#include "map/set_geolocation.h"
#include "ui/welcome_screen.h"

#include <cmath>
#include <fstream>

namespace skv::test {
namespace {

using sensors::LocationServiceStatus;

std::string QueryValue(const std::string& target, const std::string& name) {
    const std::string needle = "&" + name + "=";
    size_t at = target.find(needle);
    if (at == std::string::npos) {
        const std::string first = "?" + name + "=";
        at = target.find(first);
        if (at == std::string::npos) return "";
    }
    at += needle.size();
    return target.substr(at, target.find('&', at) - at);
}

using MapNavScene = MapScene;

TEST_F(MapNavScene, SimulatedStartAnchorsTheMapAndLaysTheFirstImage) {
    UntilFirstImage();
    MapNav& m = Map();
    EXPECT_TRUE(m.gpsFix);
    EXPECT_FALSE(m.zoomLat) << "25.19 is below 38";
    EXPECT_EQ(m.mapScale, 100);
    EXPECT_EQ(m.zoom, 16);
    EXPECT_TRUE(m.MapReady);
    EXPECT_FALSE(m.FirstMapLoad);
    EXPECT_TRUE(m.ready);
    EXPECT_FALSE(m.mapping);
    EXPECT_FALSE(m.AreWeRefreshingNow);
    EXPECT_EQ(m.Temp2DT.Width, 64) << "the decoded image replaces the blank one";
    EXPECT_GT(m.Temp2DT.Version, 1u);
    EXPECT_EQ(m.Temp2DT.Rgba[0], 29);
    // The plane, the camera and the zoom table.
    EXPECT_NEAR(Plane().GetTransform().LocalScale.x, 1.534, 0.001);
    EXPECT_EQ(Plane().GetTransform().LocalScale.y, 1.0f);
    GameObject* cam = Current().FindOrNull("/MainCamera");
    EXPECT_EQ(cam->GetComponent<Camera>()->OrthographicSize, 3.2f);
    EXPECT_EQ(cam->GetTransform().LocalPosition.y, 10.0f) << "1000 / mapScale";
    EXPECT_EQ(cam->GetComponent<Camera>()->Far, 11.0f);
    EXPECT_EQ(Current().FindOrNull("/MePlayer")->GetTransform().LocalPosition,
              glm::vec3(0.25f, 1, -0.25f));
    EXPECT_EQ(Controller().Ghosts.RadarRange, 265);
    // The camera shows north at the top and east on the right.
    const auto view = cam->GetComponent<Camera>()->View();
    const glm::vec4 north = view * glm::vec4(0, 0, 1, 0), east = view * glm::vec4(1, 0, 0, 0);
    EXPECT_NEAR(north.y, 1.0f, 1e-5);
    EXPECT_NEAR(east.x, 1.0f, 1e-5);
    // The request.
    const auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(targets[0].starts_with(
        "/maps/api/staticmap?key=testkey&center=25.19,55.21&zoom=16&format=jpg90"))
        << targets[0];
    EXPECT_EQ(QueryValue(targets[0], "size"), "640x640");
    EXPECT_EQ(m.url, server.BaseUrl() + targets[0]);
    EXPECT_GE(m._totalMilForDownlaodingGoogleMap, 0);
    EXPECT_TRUE(Controller().Ghosts.DontCreateGhosts == false);
}

TEST_F(MapNavScene, HighLatitudeLowersTheZoomAndABoosterOf1000FetchesZoom13) {
    Map().fixLat = 42.363f;
    Map().fixLon = -71.05686f;
    UntilFirstImage();
    MapNav& m = Map();
    EXPECT_TRUE(m.zoomLat);
    EXPECT_EQ(m.mapScale, 70);
    EXPECT_EQ(m.zoom, 15);
    EXPECT_EQ(Current().FindOrNull("/MainCamera")->GetTransform().LocalPosition.y, 14.0f);
    EXPECT_EQ(QueryValue(server.Targets().back(), "zoom"), "15");
    EXPECT_EQ(Controller().Ghosts.RadarRange, 270);
    // The anchor and the walk share the scale: the image centre reads back the start.
    EXPECT_NEAR(m.fixLat, 42.363f, 1e-4);
    EXPECT_NEAR(m.fixLon, -71.05686f, 1e-4);

    m.ForceUpdate(14, false);
    ASSERT_TRUE(FramesUntil([&] { return m.ImagesLaid >= 2; }));
    EXPECT_EQ(QueryValue(server.Targets().back(), "zoom"), "13");
    EXPECT_EQ(Current().FindOrNull("/MainCamera")->GetComponent<Camera>()->OrthographicSize, 24.0f);
    EXPECT_EQ(Controller().Ghosts.RadarRange, 1000);
}

// A typed login that finds a running booster keeps the login page until the
// booster's image is laid. The login page lies inside the welcome screen, so
// the welcome screen's exit takes it away with it.
TEST_F(MapNavScene, ABoostersFirstImageAfterALoginLeavesTheLoginPage) {
    UntilFirstImage();
    Scene& scene = Current();
    const std::string login = "/Canvas/WelcomeScreen/LoginRegAnchor/LoginPanel";
    scene.FindOrNull("/Canvas/MainScreen")->SetActive(false);
    scene.FindOrNull("/Canvas/WelcomeScreen")->SetActive(true);
    scene.FindOrNull("/Canvas/WelcomeScreen/LoginRegAnchor")->SetActive(true);
    scene.FindOrNull(login)->SetActive(true);
    // What its Start finds in a game with device files (this one has none).
    scene.FindOrNull("/Canvas/WelcomeScreen")->GetComponent<WelcomeScreen>()->mapNav = &Map();
    Frames(2);
    ASSERT_TRUE(scene.FindOrNull(login + "/btnLogin")->ActiveInHierarchy());
    Map().ForceUpdate(15, true);
    ASSERT_TRUE(FramesUntil([&] { return Map().ImagesLaid >= 2; }));
    Frames(2);
    EXPECT_FALSE(scene.FindOrNull(login)->ActiveInHierarchy());
    EXPECT_TRUE(scene.FindOrNull("/Canvas/MainScreen")->ActiveInHierarchy());
    EXPECT_EQ(Map().zoom, 15);
}

TEST_F(MapNavScene, AZoomChangeDuringARefreshWaitsForTheImage) {
    UntilFirstImage();
    MapNav& m = Map();
    m.ForceUpdate(16, false);
    ASSERT_TRUE(FramesUntil([&] { return m.AreWeRefreshingNow; }));
    m.ForceUpdate(15, false); // while the first is outstanding
    EXPECT_EQ(m.QueueToRefresh.size(), 1u);
    ASSERT_TRUE(FramesUntil([&] { return m.ImagesLaid >= 3; }));
    const auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 3u) << "one refresh at a time, none lost";
    EXPECT_EQ(QueryValue(targets[1], "zoom"), "16");
    EXPECT_EQ(QueryValue(targets[2], "zoom"), "15");
    EXPECT_TRUE(m.QueueToRefresh.empty());
}

// A map service that does not answer is asked again after pauses that grow
// (0.5 s, 1 s, 2 s, then 3 s), never at once; the no-internet box shows from
// the third failure in a row and goes when the image comes.
TEST_F(MapNavScene, FailuresAreRetriedWithPausesAndTheImageComesBack) {
    server.SetMode(ImageServer::Mode::ServerError);
    MapNav& m = Map();
    ASSERT_TRUE(FramesUntil([&] { return m.OnLineErrorNo >= 1; }));
    Frames(20); // a third of a second
    EXPECT_EQ(server.Requests(), 1u) << "no immediate retry";
    ASSERT_TRUE(FramesUntil([&] { return m.OnLineErrorNo >= 3; }));
    GameObject* box = Current().FindOrNull("/Canvas/NoInternetDBox");
    EXPECT_TRUE(box->ActiveSelf());
    EXPECT_EQ(box->FindChildOrNull("Title")->GetComponent<Text>()->Value, "Connection lost!");
    // The image server runs on this machine: the box names it.
    EXPECT_EQ(box->FindChildOrNull("txtSvrMsg")->GetComponent<Text>()->Value,
              "No answer from the map service at " + server.BaseUrl() +
                  " on this machine. Is skelvora-world running? Trying again...");
    EXPECT_TRUE(m.AreWeRefreshingNow) << "the refresh stays in progress";
    EXPECT_FALSE(m.ready);
    // 20 s of game time: the pauses reach 3 s, so a handful of requests.
    const size_t before = server.Requests();
    for (int i = 0; i < 20 * 60; ++i) {
        Frames(1);
        if (i % 30 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const size_t during = server.Requests() - before;
    EXPECT_GE(during, 5u);
    EXPECT_LE(during, 9u);
    // The service is back: the next retry lays the image and the box goes.
    server.SetMode(ImageServer::Mode::Image);
    ASSERT_TRUE(FramesUntil([&] { return m.ImagesLaid >= 1; }, 1200));
    EXPECT_FALSE(box->ActiveSelf());
    EXPECT_TRUE(m.ready);
    EXPECT_EQ(m.FailuresInARow, 0);
}

// The box's button asks again at once: the image and the game session.
TEST_F(MapNavScene, TryAgainAsksForTheImageAtOnce) {
    server.SetMode(ImageServer::Mode::ServerError);
    MapNav& m = Map();
    ASSERT_TRUE(FramesUntil([&] { return m.OnLineErrorNo >= 3; }));
    GameObject* box = Current().FindOrNull("/Canvas/NoInternetDBox");
    ASSERT_TRUE(box->ActiveSelf());
    server.SetMode(ImageServer::Mode::Image);
    const size_t before = server.Requests();
    // The scene's own button, as a tap reaches it.
    box->FindChildOrNull("ButtonOK")->GetComponent<Button>()->Click();
    EXPECT_FALSE(box->ActiveSelf());
    EXPECT_EQ(m.FailuresInARow, 0);
    ASSERT_TRUE(FramesUntil([&] { return m.ImagesLaid >= 1; }, 60)) << "well before any pause";
    EXPECT_EQ(server.Requests(), before + 1);
}

TEST_F(MapNavScene, AnAnswerThatIsNoPictureCountsAsAFailure) {
    server.SetMode(ImageServer::Mode::NotAnImage);
    MapNav& m = Map();
    ASSERT_TRUE(FramesUntil([&] { return m.OnLineErrorNo >= 1; }));
    EXPECT_EQ(m.Temp2DT.Width, 640) << "the blank texture stays";
    EXPECT_FALSE(m.ready);
}

TEST_F(MapNavScene, ARequestThatCannotStartIsRetriedAfterAPause) {
    RegisterMapComponents(engine.Registry(), {.BaseUrl = "", .Key = "testkey"});
    ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
    MapNav& m = Map();
    ASSERT_TRUE(FramesUntil([&] { return m.RequestAttempts >= 1; }, 300));
    Frames(60); // one second
    EXPECT_EQ(m.RequestAttempts, 1) << "no tight retry loop";
    Frames(62);
    EXPECT_EQ(m.RequestAttempts, 2);
    EXPECT_EQ(m.RequestsStarted, 0);
    EXPECT_FALSE(m.are_we_loading_map);
}

TEST_F(MapNavScene, WalkingEastSlidesThePlaneWestAndRefetchesOnceAtTheLimit) {
    UntilFirstImage();
    MapNav& m = Map();
    Input& input = engine.GetInput();
    const float startLon = m.fixLon;
    input.SetKey(Key::D, true);
    Frames(30);
    EXPECT_GT(m.VirtualPos.x, 0.0f);
    EXPECT_LT(Plane().GetTransform().LocalPosition.x, 0.0f) << "the image slides under the marker";
    // 23 m/s over cos(lat) for half a second, in units of 100 m.
    const float expected = 23.0f / std::cos(m.userLat * 0.017453292f) * 0.5f / 100.0f;
    EXPECT_NEAR(m.VirtualPos.x, expected, 0.01f);
    ASSERT_TRUE(FramesUntil([&] { return m.StopCheckBoundary; }, 600));
    input.SetKey(Key::D, false);
    EXPECT_TRUE(Controller().Ghosts.DontCreateGhosts) << "ghost creation pauses";
    EXPECT_GT(std::fabs(Plane().GetTransform().LocalPosition.x), m.max_x);
    ASSERT_TRUE(FramesUntil([&] { return m.ImagesLaid >= 2; }));
    EXPECT_EQ(server.Requests(), 2u) << "the limit fires once per image";
    EXPECT_GT(m.fixLon, startLon) << "the new image is centred east of the old";
    EXPECT_NEAR(m.fixLon - startLon, geo::WebMercatortoWGS84(m.VirtualPos.x, 0, 100).Lon, 1e-4);
    EXPECT_EQ(Plane().GetTransform().LocalPosition.x, 0.0f);
    EXPECT_FALSE(m.StopCheckBoundary);
    EXPECT_FALSE(Controller().Ghosts.DontCreateGhosts);
    // The sampled position follows the walk.
    Frames(40);
    EXPECT_NEAR(m.userLon, m.fixLon, 1e-4);
}

TEST_F(MapNavScene, FollowsTheLocationServiceEveryIntervalFrames) {
    location.Reading = {.Latitude = 25.19, .Longitude = 55.21, .HorizontalAccuracy = 12.0f};
    Map().simGPS = false;
    UntilFirstImage();
    MapNav& m = Map();
    EXPECT_EQ(location.Starts, 1);
    EXPECT_TRUE(compass.On);
    // 100 m east: past the slide limit, so a new image is asked for; it is
    // held back while the slide is checked.
    holdCompletions = true;
    location.Reading.Longitude = 55.21 + 100.0 / (20037508.34 / 180.0);
    Frames(60);
    EXPECT_NEAR(m.newUserPos.x, 1.0f, 0.01f);
    EXPECT_NEAR(m.VirtualPos.x, 1.0f, 0.01f);
    EXPECT_NEAR(Plane().GetTransform().LocalPosition.x, -1.0f, 0.01f);
    EXPECT_NEAR(m.userLon, static_cast<float>(location.Reading.Longitude), 1e-5);
    // The game session's credentials carry the same position (read on its thread).
    ASSERT_TRUE(Controller().Link.CurrentPosition) << "the map fills the session's position hook";
    const auto [lat, lon] = Controller().Link.CurrentPosition();
    EXPECT_NEAR(lat, 25.19, 1e-5);
    EXPECT_NEAR(lon, location.Reading.Longitude, 1e-5);
    holdCompletions = false;
    Frames(300);
    EXPECT_EQ(m.accuracy, 12.0f) << "accuracy every five seconds";
    GameObject* bar = Current().FindOrNull("/Canvas/GPSBar");
    Frames(3);
    EXPECT_TRUE(bar->FindChildOrNull("Signal5")->ActiveSelf())
        << "the bar waits for ActivateGPSSignal";
    m.ActivateGPSSignal();
    Frames(3);
    EXPECT_TRUE(bar->FindChildOrNull("Signal0")->ActiveSelf()) << "12 m";
    EXPECT_FALSE(bar->FindChildOrNull("Signal5")->ActiveSelf());
    location.Reading.HorizontalAccuracy = 40.0f;
    Frames(301);
    EXPECT_TRUE(bar->FindChildOrNull("Signal2")->ActiveSelf());
    EXPECT_FALSE(bar->FindChildOrNull("Signal0")->ActiveSelf());
    location.Reading.HorizontalAccuracy = 50.5f;
    Frames(301);
    EXPECT_TRUE(bar->FindChildOrNull("Signal2")->ActiveSelf()) << "50.5 m leaves the bar as it was";
}

TEST_F(MapNavScene, AFailedLocationServiceQuitsAfterFourSeconds) {
    log::Init({.Capture = true});
    location.StartsAs = LocationServiceStatus::Failed;
    Map().simGPS = false;
    Frames(60 * 4 - 6);
    EXPECT_FALSE(engine.GetServices().QuitRequested);
    Frames(10);
    EXPECT_TRUE(engine.GetServices().QuitRequested);
    EXPECT_NE(engine.GetServices().ExitCode, 0);
    EXPECT_TRUE(log::CapturedContains("the location service failed to start"));
    EXPECT_FALSE(Map().gpsFix);
    EXPECT_EQ(server.Requests(), 0u);
}

TEST_F(MapNavScene, AServiceStillInitialisingAfterMaxWaitQuits) {
    location.StartsAs = LocationServiceStatus::Initializing;
    Map().simGPS = false;
    Map().maxWait = 2;
    Frames(60 * 6 - 6);
    EXPECT_FALSE(engine.GetServices().QuitRequested);
    Frames(12);
    EXPECT_TRUE(engine.GetServices().QuitRequested);
}

TEST_F(MapNavScene, ALateServiceIsWaitedForThenAnchorsTheMap) {
    location.StartsAs = LocationServiceStatus::Initializing;
    location.Reading = {.Latitude = 25.2, .Longitude = 55.3};
    Map().simGPS = false;
    Frames(90);
    location.SetStatus(LocationServiceStatus::Running);
    UntilFirstImage();
    EXPECT_FLOAT_EQ(Map().fixLat, 25.2f);
    EXPECT_FALSE(engine.GetServices().QuitRequested);
}

TEST_F(MapNavScene, APlacedObjectFollowsTheHeightRulesAndGhostsTheImageCentre) {
    UntilFirstImage();
    MapNav& m = Map();
    GameObject& o = Current().CreateObject("probe", &Plane());
    auto& geo = o.AddComponent<SetGeolocation>();
    geo.IsGamer = true;
    geo.IsBaitedGhost = true;
    geo.lat = m.userLat;
    geo.lon = m.userLon;
    geo.EditorGeoLocation();
    EXPECT_NEAR(o.WorldPosition().y, 1.29f, 1e-4);
    geo.IsGamer = false;
    geo.GeoLocation();
    EXPECT_NEAR(o.WorldPosition().y, 1.3f, 1e-4);
    geo.IsBaitedGhost = false;
    geo.GeoLocation();
    EXPECT_NEAR(o.WorldPosition().y, 1.15f, 1e-4);
    EXPECT_NEAR(o.WorldPosition().x, 0.0f, 1e-3) << "the player's position is the scene origin";
    // A ghost at the image centre sits where the plane's centre has slid.
    engine.GetInput().SetKey(Key::W, true);
    Frames(20);
    engine.GetInput().SetKey(Key::W, false);
    geo.IsGhost = true;
    geo.lat = m.fixLat;
    geo.lon = m.fixLon;
    geo.EditorGeoLocation();
    EXPECT_NEAR(o.WorldPosition().x, Plane().WorldPosition().x, 1e-3);
    EXPECT_NEAR(o.WorldPosition().z, Plane().WorldPosition().z, 1e-3);
    EXPECT_LT(Plane().WorldPosition().z, -0.01f) << "walking north slides the plane south";
}

TEST_F(MapNavScene, AReplayedTrackMovesThePlayer) {
    const auto file = std::filesystem::temp_directory_path() / "skv_map_replay_test.gpx";
    {
        std::ofstream out(file);
        out << R"(<?xml version="1.0"?><gpx version="1.1"><trk><trkseg>
<trkpt lat="25.1900" lon="55.2100"><ele>4</ele><time>2024-05-01T10:00:00Z</time></trkpt>
<trkpt lat="25.1910" lon="55.2100"><ele>5</ele><time>2024-05-01T10:00:10Z</time></trkpt>
<trkpt lat="25.1910" lon="55.2120"><time>2024-05-01T10:00:20Z</time></trkpt>
</trkseg></trk></gpx>)";
    }
    Clock* clock = &engine.GetClock();
    auto replay = sensors::ReplayLocation::FromFile(file, [clock] { return clock->Monotonic(); });
    ASSERT_FALSE(replay.IsError()) << replay.GetError().Message;
    sensorSet.Location = replay.Value().get();
    Map().simGPS = false;
    UntilFirstImage();
    MapNav& m = Map();
    EXPECT_NEAR(m.fixLat, 25.19f, 2e-4);
    Frames(60 * 12);
    EXPECT_GT(m.userLat, 25.1905f) << "the track has moved north";
    EXPECT_GT(m.VirtualPos.z, 0.5f);
    Frames(60 * 12);
    EXPECT_NEAR(m.userLat, 25.191f, 1e-5);
    EXPECT_NEAR(m.userLon, 55.212f, 1e-5) << "the last point holds";
    std::filesystem::remove(file);
}

} // namespace
} // namespace skv::test
