// The whole client (scene, map service, location, backend, game session) in
// real time against a world that is stopped and started again on the same
// ports: a returning player who starts while the world is down, a world that
// stops in the middle of a hunt, and the first ghosts after a login. The
// times they take are printed ("figure: ...") for the record; the assertions
// are about what the player sees.
#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "game/setup.h"
#include "integration/world_harness.h"
#include "map/map_components.h"
#include "map/map_nav.h"
#include "model/backend_records.h"
#include "model/json.h"
#include "model/settings.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace skv::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// A free port below the system's range for ephemeral ports: the world is
// down for a while in these tests, and a port the system hands out (port 0)
// could meanwhile go to another test's server, which the client would reach.
uint16_t FreeFixedPort(int type) {
    static uint16_t next = static_cast<uint16_t>(20000 + (::getpid() % 400) * 25);
    for (int tries = 0; tries < 2000; ++tries) {
        const uint16_t port = next++;
        if (next >= 32000) next = 20000;
        const int fd = ::socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

void Figure(const std::string& what, double seconds) {
    std::printf("figure: %s: %.2f s\n", what.c_str(), seconds);
    ::testing::Test::RecordProperty(what, std::to_string(seconds));
}

class RecoveringGame : public ::testing::Test {
protected:
    void SetUp() override {
        options_.DataDir = dir_.Path() / "world";
        options_.HttpsPort = FreeFixedPort(SOCK_STREAM);
        options_.SessionPort = FreeFixedPort(SOCK_STREAM);
        options_.FeedPort = FreeFixedPort(SOCK_STREAM);
        options_.UdpPort = FreeFixedPort(SOCK_DGRAM);
        options_.PasswordHashIterations = 1000;
    }
    void TearDown() override {
        client_.reset();
        if (world_) world_->Stop();
    }

    // Every start on the same ports.
    void StartWorld() {
        auto started = world::World::Start(options_);
        ASSERT_FALSE(started.IsError()) << started.GetError().Message;
        world_ = std::move(started).Value();
    }
    void StopWorld() {
        world_->Stop();
        world_.reset();
    }

    // A registered player whose profile is stored on the device: the next
    // start logs in by itself.
    void RegisterReturningPlayer() {
        SkelvoraRegister request;
        request.UserName = "ann";
        request.Password = "Pw-of-Ann-77";
        auto answer =
            HttpsRequest("POST", world_->BackendBaseUrl() + "/api/Skelvora/RegisterSkelvoraGamer",
                         ToJson(request), world_->CaFile());
        ASSERT_EQ(answer.Status, 200) << answer.Body << answer.Error;
        auto profile = FromJson<SkelvoraGamerProfile>(answer.Body);
        ASSERT_FALSE(profile.IsError());
        profile_ = std::move(profile).Value();
    }

    struct Client {
        std::unique_ptr<GameContext> Game;
        std::unique_ptr<skv::Engine> Runner;
        std::unique_ptr<MapRuntime> Map;
        ~Client() {
            // As the program does: the map's services go first, they
            // unhook themselves from the engine's.
            Map.reset();
            Runner.reset();
            Game.reset();
        }
    };

    // The client as the program makes it, on the world's client settings.
    void StartClient() {
        auto settings =
            LoadSettings(options_.DataDir / "client.toml",
                         {"paths.data_dir=\"" + (dir_.Path() / "player").string() + "\"",
                          "paths.cache_dir=\"" + (dir_.Path() / "cache").string() + "\""});
        ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
        Connection::FunctionsQueueOnMainThread.Clear();
        client_ = std::make_unique<Client>();
        client_->Game = std::make_unique<GameContext>(settings.Value());
        ASSERT_TRUE(client_->Game->Files.SaveRegisteredUser(profile_));
        client_->Runner = std::make_unique<Engine>(EngineOptions{.AssetsDir = SKV_ASSETS_DIR});
        Engine& engine = *client_->Runner;
        RegisterGameComponents(engine.Registry(), client_->Game.get());
        client_->Game->InstallInto(engine.GetServices());
        auto map = InstallMapServices(engine, settings.Value());
        ASSERT_FALSE(map.IsError()) << map.GetError().Message;
        client_->Map = std::move(map).Value();
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
        last_ = SteadyClock::now();
    }

    // Frames in real time (about 60 a second) until `done` or `seconds` pass.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (SteadyClock::now() > until) return false;
            Frame();
        }
        return true;
    }
    void RunFor(double seconds) {
        RunUntil([] { return false; }, seconds);
    }
    void Frame() {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const auto now = SteadyClock::now();
        const float dt = std::min(std::chrono::duration<float>(now - last_).count(), 0.1f);
        last_ = now;
        ASSERT_FALSE(client_->Runner->Frame(dt).IsError());
    }

    Scene& Current() { return *client_->Runner->Scenes().Current(); }
    GameObject* At(const std::string& path) { return Current().FindOrNull(path); }
    bool Visible(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy();
    }
    std::string TextAt(const std::string& path) {
        GameObject* o = At(path);
        auto* t = o ? o->GetComponent<Text>() : nullptr;
        return t ? t->Value : "<no text at " + path + ">";
    }
    Connection& C() { return *At("/MePlayer")->GetComponent<Connection>(); }
    MapNav& Map() { return *At("/map")->GetComponent<MapNav>(); }
    // What the line over the map says ("" while it is hidden).
    std::string StatusLine() {
        return Visible("/Canvas/MapStatus/Line") ? TextAt("/Canvas/MapStatus/Line/Label") : "";
    }
    // Ghost markers the player sees on the map.
    int GhostsOnMap() {
        int n = 0;
        for (GameObject* g : Current().FindAllWithTag("Momo")) n += g->ActiveInHierarchy();
        return n;
    }
    std::string LocalText(const std::string& service, const std::string& address) {
        return "No answer from the " + service + " at " + address +
               " on this machine. Is skelvora-world running? Trying again...";
    }

    TempDir dir_;
    world::WorldOptions options_;
    std::unique_ptr<world::World> world_;
    SkelvoraGamerProfile profile_;
    std::unique_ptr<Client> client_;
    SteadyClock::time_point last_;
};

// Ghosts come with the first list the feed sends after the login, not at the
// world's next step: with the ghosts stepping once an hour they are on the map
// within seconds of the session opening.
TEST_F(RecoveringGame, TheFirstGhostsComeRightAfterTheLogin) {
    options_.GameGhostMovePeriod = std::chrono::hours(1);
    StartWorld();
    RegisterReturningPlayer();
    StartClient();
    bool scanningShown = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            scanningShown = scanningShown || StatusLine() == "Scanning for Skelvoras...";
            return C().Link.SessionOpen.load();
        },
        20))
        << "no login";
    const auto opened = SteadyClock::now();
    ASSERT_TRUE(RunUntil(
        [&] {
            scanningShown = scanningShown || StatusLine() == "Scanning for Skelvoras...";
            return GhostsOnMap() > 0;
        },
        30))
        << "no ghosts while the world's next step is an hour away";
    Figure("first ghosts after the login", SecondsSince(opened));
    EXPECT_TRUE(scanningShown) << "the map said it was scanning until the first list";
    RunFor(0.1);
    EXPECT_EQ(StatusLine(), "") << "and says nothing once ghosts are there";
}

// A returning player starts while the world is down: the splash waits with
// the boxes naming what did not answer, the map and the session are tried
// again now and then, and when the world is back the player gets in by
// themselves.
TEST_F(RecoveringGame, AReturningPlayerStartingWhileTheWorldIsDownGetsInWhenItIsBack) {
    StartWorld();
    RegisterReturningPlayer();
    StopWorld();
    StartClient();
    RunFor(12);
    EXPECT_TRUE(Visible("/Canvas/WelcomeScreen")) << "the splash waits for the map";
    EXPECT_TRUE(Visible("/Canvas/NoInternetDBox"));
    EXPECT_EQ(TextAt("/Canvas/NoInternetDBox/txtSvrMsg"),
              LocalText("map service", "https://127.0.0.1:" + std::to_string(options_.HttpsPort)));
    EXPECT_TRUE(Visible("/Canvas/PanelSvrClosedSession"));
    EXPECT_EQ(TextAt("/Canvas/PanelSvrClosedSession/Title"), "Connection lost!");
    EXPECT_EQ(TextAt("/Canvas/PanelSvrClosedSession/txtSvrMsg"),
              LocalText("game server", "127.0.0.1:" + std::to_string(options_.SessionPort)));
    // Spaced out: a handful of attempts in the ~8 s since the splash ended.
    EXPECT_GE(Map().RequestAttempts, 3);
    EXPECT_LE(Map().RequestAttempts, 10);
    EXPECT_GE(C().Link.Reconnect.Attempts, 3);
    EXPECT_LE(C().Link.Reconnect.Attempts, 10);

    StartWorld();
    const auto back = SteadyClock::now();
    // The map's next try lays the image and the splash gives way to the
    // main screen; the session's brings the ghosts.
    ASSERT_TRUE(RunUntil([&] { return Visible("/Canvas/MainScreen") && GhostsOnMap() > 0; }, 30))
        << "not on the map with ghosts after the return";
    Figure("world back to ghosts on the map (start-up)", SecondsSince(back));
    EXPECT_FALSE(Visible("/Canvas/WelcomeScreen"));
    EXPECT_FALSE(Visible("/Canvas/NoInternetDBox"));
    EXPECT_FALSE(Visible("/Canvas/PanelSvrClosedSession"));
    EXPECT_FALSE(C().Link.internet_off.load());
}

// The world stops in the middle of a hunt: the session is tried again behind
// the panel (never every frame), the player's walk stays where it was, and
// the game goes on by itself when the world is back; a restart after that
// keeps the position too.
TEST_F(RecoveringGame, AWorldStoppedMidSessionIsRejoinedByItself) {
    StartWorld();
    RegisterReturningPlayer();
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return GhostsOnMap() > 0; }, 30)) << "no ghosts at first";
    // A few steps north.
    Input& input = client_->Runner->GetInput();
    input.SetKey(Key::W, true);
    RunFor(0.5);
    input.SetKey(Key::W, false);
    RunFor(0.6); // one position sample
    const float walkedLat = Map().userLat, walkedLon = Map().userLon;
    EXPECT_GT(walkedLat, 25.19f) << "walked north of the start";

    StopWorld();
    ASSERT_TRUE(
        RunUntil([&] { return StatusLine() == "Lost the game server. Reconnecting..."; }, 2))
        << "a hint over the frozen ghosts, at once";
    RunFor(9);
    EXPECT_EQ(StatusLine(), "Offline: trying again every few seconds...");
    EXPECT_TRUE(C().Link.internet_off.load());
    EXPECT_TRUE(Visible("/Canvas/PanelSvrClosedSession"));
    EXPECT_LE(C().Link.Reconnect.Attempts, 12) << "never once a frame";
    const uint64_t listsBefore = C().Link.FeedListsReceived;

    StartWorld();
    const auto back = SteadyClock::now();
    ASSERT_TRUE(
        RunUntil([&] { return C().Link.FeedListsReceived > listsBefore && GhostsOnMap() > 0; }, 30))
        << "no fresh ghosts after the return";
    Figure("world back to ghosts on the map (mid-session)", SecondsSince(back));
    EXPECT_FALSE(C().Link.internet_off.load());
    EXPECT_FALSE(Visible("/Canvas/PanelSvrClosedSession"));
    EXPECT_NEAR(Map().userLat, walkedLat, 1e-6);
    EXPECT_NEAR(Map().userLon, walkedLon, 1e-6);

    // Restart (the panel's other button) reloads the game where the player stood.
    At("/MePlayer")->GetComponent<Connection>()->Invoke("ReloadSkelvora", "");
    RunFor(0.2);
    ASSERT_TRUE(RunUntil([&] { return Map().gpsFix; }, 10));
    EXPECT_NEAR(Map().userLat, walkedLat, 1e-5);
    EXPECT_NEAR(Map().userLon, walkedLon, 1e-5);
}

} // namespace
} // namespace skv::testing
