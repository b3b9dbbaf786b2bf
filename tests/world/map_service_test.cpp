// The world's static-map service: the key, the query rules, pictures in the
// style's colours, neighbouring pictures that line up, streets the ghosts
// walk, and the client's map plane fetching from the running world.
#include "world/map/static_map_service.h"
#include "world/work_pool.h"

#include "engine/app/engine.h"
#include "engine/http/http_client.h"
#include "engine/render/texture.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "game/setup.h"
#include "integration/world_harness.h"
#include "map/map_components.h"
#include "map/map_nav.h"
#include "model/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace skv::world {
namespace {

// %7C is the URL-escaped '|' between the parts of a rule. The first rule names no feature, and its
// colour is the one expected as land; the later rules name road, highway, water and park. The
// tests below compare against these same hex values, so a colour changed here has to change there
// too.
const char* kDarkStyles = "&style=element:geometry%7Ccolor:0x1d2c4d"
                          "&style=feature:road%7Celement:geometry%7Ccolor:0x304a7d"
                          "&style=feature:road.highway%7Celement:geometry%7Ccolor:0x2c6675"
                          "&style=feature:water%7Celement:geometry%7Ccolor:0x0e1626"
                          "&style=feature:poi.park%7Celement:geometry.fill%7Ccolor:0x023e58";

// Web Mercator draws the whole world, 2 * 20037508.34 m wide, across 256 * 2^zoom pixels, and
// scale multiplies the pixels. Zoom 16 at scale 1 gives 40075016.68 / 16777216, about 2.39 m.
// These are metres of the projection, which match metres on the ground only at the equator.
double MetresPerPixel(int zoom, int scale) {
    return 2.0 * 20037508.34 / (256.0 * std::pow(2.0, zoom) * scale);
}

// Uses EXPECT because ASSERT needs a function that returns void. A picture that fails to decode is
// reported, and the caller goes on with whatever the texture holds.
Texture Decode(const std::string& bytes) {
    Texture t;
    EXPECT_FALSE(t.LoadImage(bytes).IsError());
    return t;
}

// Packs red, green and blue as 0xRRGGBB and drops alpha, so the result compares directly with a
// style's hex colour. Rows follow one another at four bytes a pixel: in a picture 10 wide, (2, 1)
// starts at byte (10 + 2) * 4 = 48. The caller must keep x and y inside the picture.
uint32_t Pixel(const Texture& t, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * t.Width + x) * 4;
    return (uint32_t(t.Rgba[i]) << 16) | (uint32_t(t.Rgba[i + 1]) << 8) | t.Rgba[i + 2];
}

TEST(StaticMapQuery, RejectsBadParametersByName) {
    // The second field is text the error message must contain, so a query that is refused for some
    // other reason still fails the test. The 1920x1920 case is a size that becomes too large
    // through its scale: 3840 pixels a side against a limit of 2560.
    struct Case {
        const char* query;
        const char* mentions;
    } cases[] = {
        {"zoom=16&size=640x640", "center"},
        {"center=25.19,55.21&zoom=16", "size"},
        {"center=25.19&size=640x640", "center"},
        {"center=95,0&size=640x640", "center"},
        {"center=1,2&zoom=22&size=640x640", "zoom"},
        // Only the zooms the game asks for are drawn: a whole-world picture
        // once took minutes of a server thread.
        {"center=1,2&zoom=0&size=640x640", "zoom must be 13 to 16"},
        {"center=1,2&zoom=8&size=640x640", "zoom must be 13 to 16"},
        {"center=1,2&zoom=12&size=640x640", "zoom must be 13 to 16"},
        {"center=1,2&zoom=17&size=640x640", "zoom must be 13 to 16"},
        // Not a number is no centre (it used to draw a blank picture).
        {"center=nan,0&size=640x640", "center"},
        {"center=0,nan&size=640x640", "center"},
        {"center=inf,0&size=640x640", "center"},
        {"center=-nan,-inf&size=640x640", "center"},
        {"center=1,2&zoom=x&size=640x640", "zoom"},
        {"center=1,2&size=0x640", "size"},
        {"center=1,2&size=5000x5000", "size"},
        {"center=1,2&size=1920x1920&scale=2", "2560"},
        {"center=1,2&size=64x64&scale=3", "scale"},
        {"center=1,2&size=64x64&format=gif", "format"},
    };
    for (const Case& c : cases) {
        auto r = ParseStaticMapQuery(c.query);
        // Has to be an ASSERT, since the next line reads the error and there is none when parsing
        // succeeds.
        ASSERT_TRUE(r.IsError()) << c.query;
        EXPECT_NE(r.GetError().Message.find(c.mentions), std::string::npos)
            << c.query << ": " << r.GetError().Message;
    }
    auto ok = ParseStaticMapQuery(
        std::string("center=25.19,55.21&zoom=16&format=jpg90&size=640x640&scale=2") + kDarkStyles);
    ASSERT_FALSE(ok.IsError()) << ok.GetError().Message;
    // The number after "jpg" in the format is the quality.
    EXPECT_EQ(ok->Quality, 90);
    EXPECT_EQ(ok->Land, 0x1d2c4du);
    EXPECT_EQ(ok->Road, 0x304a7du);
    EXPECT_EQ(ok->Water, 0x0e1626u);
    // The park rule says geometry.fill where the others say geometry, so this also shows that the
    // narrower element is accepted.
    EXPECT_EQ(ok->Park, 0x023e58u);
}

TEST(StaticMapService, TheKeyIsCheckedAndOnlyGetAnswers) {
    // No pool is passed, so Handle draws within the call and its reply is already complete.
    StaticMapService service("secretkey", 1);
    HttpRequestIn in{
        .Method = "GET", .Path = "/maps/api/staticmap", .Query = "center=1,2&size=32x32"};
    EXPECT_EQ(service.Handle(in).Status, 403);
    in.Query = "key=wrong&center=1,2&size=32x32";
    EXPECT_EQ(service.Handle(in).Status, 403);
    // With the right key the missing size is reported as 400. The request before it fails on the
    // key alone, as its query is otherwise good.
    in.Query = "key=secretkey&center=1,2";
    EXPECT_EQ(service.Handle(in).Status, 400);
    in.Query = "key=secretkey&center=1,2&size=32x32";
    const HttpReplyOut ok = service.Handle(in);
    EXPECT_EQ(ok.Status, 200);
    EXPECT_EQ(ok.ContentType, "image/png");
    EXPECT_EQ(ok.Body.find("secretkey"), std::string::npos);
    // Key and query are still the ones that just gave 200, so the method alone causes the 405.
    in.Method = "POST";
    EXPECT_EQ(service.Handle(in).Status, 405);
}

TEST(StaticMapService, ARepeatedPictureComesFromTheCache) {
    StaticMapService service("k", 1);
    HttpRequestIn in{.Method = "GET",
                     .Path = "/maps/api/staticmap",
                     .Query = "key=k&center=25.19,55.21&zoom=16&size=320x320&scale=2"};
    const HttpReplyOut first = service.Handle(in);
    ASSERT_EQ(first.Status, 200);
    // Drawn() counts pictures really rendered. It tells a cache hit from a second drawing that
    // happens to give the same bytes.
    EXPECT_EQ(service.Drawn(), 1u);
    const HttpReplyOut again = service.Handle(in);
    EXPECT_EQ(again.Status, 200);
    EXPECT_EQ(again.Body, first.Body);
    EXPECT_EQ(again.LogName, "staticmap (cached)");
    EXPECT_EQ(service.Drawn(), 1u) << "drawn again";
    // A step of 0.01 degrees in longitude is enough to ask for a separate picture.
    in.Query = "key=k&center=25.19,55.22&zoom=16&size=320x320&scale=2";
    EXPECT_EQ(service.Handle(in).Status, 200);
    EXPECT_EQ(service.Drawn(), 2u) << "another centre is another picture";
}

TEST(StaticMapService, TheCacheKeepsToItsSize) {
    HttpRequestIn in{.Method = "GET", .Path = "/maps/api/staticmap"};
    // Each i moves the centre 0.01 degrees east, so no two indexes ask for the same picture.
    auto query = [](int i) {
        return "key=k&center=25.19," + std::to_string(55.0 + i * 0.01) +
               "&zoom=16&size=320x320&scale=2";
    };
    // Room for about four pictures of this size.
    in.Query = query(0);
    // A throwaway service measures one encoded picture, and the cache is then given four times
    // that many bytes. Encoded sizes vary with what is drawn, which is why the test does not count
    // on exactly four fitting.
    const size_t one = StaticMapService("k", 1).Handle(in).Body.size();
    StaticMapService service("k", 1, nullptr, {.CacheBytes = one * 4});
    for (int i = 0; i < 12; ++i) {
        in.Query = query(i);
        ASSERT_EQ(service.Handle(in).Status, 200);
    }
    // The newest is asked for before the oldest. Asking for picture 0 draws it again and stores
    // it, which could push out others and spoil a later check.
    in.Query = query(11);
    EXPECT_EQ(service.Handle(in).LogName, "staticmap (cached)") << "the newest stays";
    in.Query = query(0);
    EXPECT_EQ(service.Handle(in).LogName, "staticmap") << "the oldest made room";
}

TEST(StaticMapService, AGivenUpDrawingStopsAndSaysSo) {
    StaticMapRequest request;
    // 1280 at scale 2 is 2560 pixels a side, a drawing large enough for the give-up question to be
    // asked several times before it is done.
    request.Width = request.Height = 1280;
    request.Scale = 2;
    request.Zoom = 13;
    int asked = 0;
    // Says no twice and yes the third time. A count of exactly 3 then shows that the renderer did
    // not ask, or draw on, after being told to stop.
    const auto image = RenderStaticMap(request, Town(1), [&] { return ++asked >= 3; });
    ASSERT_TRUE(image.IsError());
    EXPECT_NE(image.GetError().Message.find("given up"), std::string::npos);
    EXPECT_EQ(asked, 3) << "it stopped when told, not later";
}

TEST(StaticMapService, ThePictureIsDrawnOnThePoolAndPastItsDeadlineIsRefused) {
    WorkPool pool("maps", 1, 4);
    // A deadline of zero has already passed by the time the work runs, so the refusal does not
    // depend on how fast the machine is.
    StaticMapService service("k", 1, &pool, {.Deadline = std::chrono::milliseconds(0)});
    HttpRequestIn in{.Method = "GET",
                     .Path = "/maps/api/staticmap",
                     .Query = "key=k&center=25.19,55.21&zoom=13&size=640x640&scale=2"};
    const HttpReplyOut reply = service.Handle(in);
    // With a pool, Handle returns before drawing and puts the pool and the work to run there into
    // Later.
    ASSERT_TRUE(reply.Later) << "drawn inside the request";
    EXPECT_EQ(reply.Later->Pool, &pool);
    // The test runs the work itself on this thread. The callback says nobody has given up, which
    // leaves the deadline as the cause of the 503.
    const HttpReplyOut late = reply.Later->Work([] { return false; });
    EXPECT_EQ(late.Status, 503);
    EXPECT_NE(late.Body.find("too long"), std::string::npos) << late.Body;
    const HttpReplyOut quiet = service.Handle(in);
    // A stored picture would be answered at once, so a second Later means it has to be drawn
    // afresh.
    ASSERT_TRUE(quiet.Later) << "a refused picture is not cached";
}

TEST(StaticMapService, DrawsTheTownInTheStylesColours) {
    StaticMapService service("k", 1);
    HttpRequestIn in{
        .Method = "GET",
        .Path = "/maps/api/staticmap",
        .Query =
            std::string("key=k&center=25.19,55.21&zoom=16&format=png&maptype=roadmap&scale=2") +
            kDarkStyles + "&size=640x640"};
    const HttpReplyOut reply = service.Handle(in);
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const Texture t = Decode(reply.Body);
    ASSERT_EQ(t.Width, 1280);
    ASSERT_EQ(t.Height, 1280);
    // Every fourth pixel each way gives 320 * 320 = 102400 samples. PNG is lossless, so colours
    // are matched exactly; highways count as road, and water, parks and the rest go to other. Land
    // must be over a tenth of the samples (10240) and road over a fiftieth (2048).
    size_t land = 0, road = 0, other = 0;
    for (int y = 0; y < t.Height; y += 4)
        for (int x = 0; x < t.Width; x += 4) {
            const uint32_t p = Pixel(t, x, y);
            if (p == 0x1d2c4d)
                ++land;
            else if (p == 0x304a7d || p == 0x2c6675)
                ++road;
            else
                ++other;
        }
    const size_t total = land + road + other;
    EXPECT_GT(land * 10, total) << "dark navy land";
    EXPECT_GT(road * 50, total) << "a street network";
    // JPEG answers decode to the same size.
    in.Query = std::string("key=k&center=25.19,55.21&zoom=15&format=jpg80&scale=2") + kDarkStyles +
               "&size=320x320";
    const HttpReplyOut jpg = service.Handle(in);
    ASSERT_EQ(jpg.Status, 200);
    EXPECT_EQ(jpg.ContentType, "image/jpeg");
    EXPECT_EQ(Decode(jpg.Body).Width, 640);
}

TEST(StaticMapService, NeighbouringPicturesLineUp) {
    const Town town(3);
    StaticMapRequest a;
    a.CenterLat = 25.19;
    a.CenterLon = 55.21;
    a.Zoom = 16;
    a.Width = a.Height = 400;
    a.Scale = 1;
    StaticMapRequest b = a;
    const int shift = 150; // pixels east
    // Turns pixels into degrees of longitude: 150 pixels * 2.39 m is about 358 m, and a degree is
    // 20037508.34 / 180, about 111319 m, giving roughly 0.0032 degrees. Longitude is linear in
    // this projection, so the shift holds at any latitude.
    b.CenterLon = a.CenterLon + shift * MetresPerPixel(16, 1) / (20037508.34 / 180.0);
    const Texture ta = Decode(*RenderStaticMap(a, town));
    const Texture tb = Decode(*RenderStaticMap(b, town));
    size_t same = 0, compared = 0;
    // Column x of the eastern picture shows what column x + 150 shows in the other, so 250 columns
    // overlap. At every second pixel that makes 125 * 200 = 25000 comparisons, of which fewer than
    // 125 may differ.
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x + shift < 400; x += 2) {
            ++compared;
            const uint32_t pa = Pixel(ta, x + shift, y), pb = Pixel(tb, x, y);
            // The largest difference among blue, green and red. Up to 8 of 255 passes, which
            // leaves room for small rounding differences at edges.
            int diff = 0;
            for (int s = 0; s < 24; s += 8)
                diff = std::max(diff, std::abs(int((pa >> s) & 255) - int((pb >> s) & 255)));
            if (diff <= 8) ++same;
        }
    EXPECT_GT(static_cast<double>(same) / compared, 0.995);
    // And a different place is a different picture.
    StaticMapRequest far = a;
    // 0.05 degrees is over 5 km north, while the picture spans under 1 km, so the two have no
    // ground in common.
    far.CenterLat += 0.05;
    const Texture tf = Decode(*RenderStaticMap(far, town));
    size_t differ = 0;
    // Steps of 7 through the pixels in reading order give about 22900 samples spread over all the
    // columns. More than 1000 must differ, since plain land looks the same anywhere.
    for (int i = 0; i < 400 * 400; i += 7)
        differ += Pixel(ta, i % 400, i / 400) != Pixel(tf, i % 400, i / 400);
    EXPECT_GT(differ, 1000u);
}

TEST(Town, WalkersStayOnTheStreets) {
    const Town town(5);
    StreetWalker walker(town, MercatorX(55.21), MercatorY(25.19), 42);
    const double x0 = walker.X(), y0 = walker.Y();
    double moved = 0;
    for (int i = 0; i < 500; ++i) {
        const double px = walker.X(), py = walker.Y();
        walker.Advance(1.0);
        // Adds the east-west and north-south parts separately. A step that turns a corner then
        // counts its full length, where a straight line between its ends would come out short.
        moved += std::fabs(walker.X() - px) + std::fabs(walker.Y() - py); // along the streets
        EXPECT_LT(town.DistanceToStreet(walker.X(), walker.Y()), 1e-6) << "step " << i;
    }
    // 500 steps of one second at 1.4 metres a second, 700 in all.
    EXPECT_NEAR(moved, 500 * 1.4, 1e-3);
    EXPECT_GT(std::hypot(walker.X() - x0, walker.Y() - y0), 0.0);
    EXPECT_NEAR(LatFromMercator(MercatorY(25.19)), 25.19, 1e-9);
    EXPECT_NEAR(LonFromMercator(MercatorX(-71.05)), -71.05, 1e-9);
}

TEST(MapFromTheWorld, TheClientsMapPlaneLaysTheWorldsPicture) {
    auto harness = testing::WorldHarness::Start();
    // The harness's game ports are ephemeral (0); the map needs none of them.
    auto settings = LoadSettings(harness->World().ClientSettingsFile(),
                                 {"game.session_port=95", "game.feed_port=97", "game.udp_port=91"});
    ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
    ASSERT_FALSE(settings->MapKey.empty());

    // The client, location and sensor set are declared before the engine, which keeps pointers to
    // them. Locals are destroyed in reverse order, so they outlive it.
    http::HttpClient client({.CaFile = settings->BackendCaFile.string()});
    sensors::ScriptedLocation location;
    sensors::SensorSet set{.Location = &location};
    Engine engine({.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
    engine.GetServices().Http = &client;
    engine.GetServices().Sensors = &set;
    // Finished downloads are handed over during the engine's frames. Without this dispatcher
    // nothing here would deliver the picture to the map.
    engine.GetServices().FrameDispatchers.push_back([&client] { client.DispatchCompletions(); });
    RegisterGameComponents(engine.Registry());
    RegisterMapComponents(engine.Registry(),
                          {.BaseUrl = settings->MapBaseUrl, .Key = settings->MapKey});
    ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
    MapNav* map = engine.Scenes().Current()->FindOrNull("/map")->GetComponent<MapNav>();
    // Engine time is virtual, but the download takes real time on other threads, so each frame
    // sleeps half a millisecond. The loop ends at the first picture or error and gives up after
    // 4000 frames, at least two seconds.
    for (int i = 0; i < 4000 && map->ImagesLaid == 0 && map->OnLineErrorNo == 0; ++i) {
        ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Checked before the count, so a failed download shows its error number and not just a missing
    // picture.
    ASSERT_EQ(map->OnLineErrorNo, 0);
    ASSERT_EQ(map->ImagesLaid, 1);
    EXPECT_EQ(map->Temp2DT.Width, 1280) << "640 at scale 2";
    EXPECT_EQ(map->Temp2DT.Height, 1280);
    // The dark land colour is in the picture (JPEG: close, not exact).
    size_t dark = 0;
    // Looks at every 97th pixel, about 16890 of 1280 * 1280. Each channel may be off by up to 11
    // from land's 0x1d2c4d, and over a tenth of the samples must match.
    for (size_t i = 0; i < map->Temp2DT.Rgba.size(); i += 4 * 97) {
        const int r = map->Temp2DT.Rgba[i], g = map->Temp2DT.Rgba[i + 1],
                  b = map->Temp2DT.Rgba[i + 2];
        dark += std::abs(r - 0x1d) < 12 && std::abs(g - 0x2c) < 12 && std::abs(b - 0x4d) < 12;
    }
    EXPECT_GT(dark, map->Temp2DT.Rgba.size() / (4 * 97) / 10);
}

} // namespace
} // namespace skv::world
