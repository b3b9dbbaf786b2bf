// The client's game session against the real world: log in, both sessions,
// feed frames, a world restart inside the reconnect window, the loss panel
// when it stays down, and no credentials in the debug log.
#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "hunt/ghost_feed.h"
#include "integration/world_harness.h"
#include "model/backend_records.h"
#include "model/json.h"
#include "model/settings.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "net/server_messages.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace skv::testing {
namespace {

// Runs the client's connection in this process against a world on loopback, with the player's
// profile placed straight into the Connection instead of going through the start-up screens. SetUp
// registers the player, loads the scene and wraps the ghost action so that feed payloads are also
// kept in frames_, guarded by m_. Tests log in through LogInAndAskForGhosts and then pump engine
// frames until a flag or a count changes. Engine time is virtual and moves by the dt of each
// frame, while the waits are limited in real seconds.
class SessionWithWorld : public ::testing::Test {
protected:
    void SetUp() override {
        options_.DataDir = dir_.Path() / "world";
        // Port 0 lets the system pick a free port, so tests running side by side don't collide.
        options_.HttpsPort = 0;
        options_.SessionPort = 0;
        options_.FeedPort = 0;
        options_.UdpPort = 0;
        options_.PasswordHashIterations = 1000;
        StartWorld();
        // The next starts reuse the ports the first one chose.
        options_.HttpsPort = world_->HttpsPort();
        options_.SessionPort = world_->SessionPort();
        options_.FeedPort = world_->FeedPort();
        options_.UdpPort = world_->UdpPort();

        // The link is built from the settings file the world wrote, so its ports and key are those
        // of the running world.
        std::ifstream in(world_->ClientSettingsFile());
        std::stringstream text;
        text << in.rdbuf();
        auto settings = ParseSettings(text.str());
        ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
        ASSERT_EQ(settings->SessionPort, world_->SessionPort());
        const auto link =
            std::make_shared<const GameLinkConfig>(GameLinkConfig::FromSettings(*settings));
        ASSERT_FALSE(link->Problem.has_value());

        SkelvoraRegister request;
        request.UserName = "ann";
        request.Password = password_;
        // Registration goes over HTTPS, checked against the world's own CA file. The answer is the
        // profile that the session login below takes its server address and NSPassword from.
        auto answer =
            HttpsRequest("POST", world_->BackendBaseUrl() + "/api/Skelvora/RegisterSkelvoraGamer",
                         ToJson(request), world_->CaFile());
        ASSERT_EQ(answer.Status, 200) << answer.Body << answer.Error;
        auto profile = FromJson<SkelvoraGamerProfile>(answer.Body);
        ASSERT_FALSE(profile.IsError());

        // The queue is static, so work left by an earlier test in this process would otherwise run
        // in this test's frames.
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine_.Registry());
        ASSERT_FALSE(engine_.Scenes().LoadNow("Skelvora").IsError());
        Frames(1);
        Connection& c = C();
        c.GameLink = link;
        c.Player.Gamer = std::make_shared<SkelvoraGamerProfile>(std::move(profile).Value());
        c.Link.ServerIP = c.Player.Gamer->GameServerIP;
        // Fixed answers keep the test independent of the machine's network and location. The
        // position is the one the feed requests below use.
        c.Link.ReachabilityProbe = [] { return net::NetworkReachability::LocalArea; };
        c.Link.CurrentPosition = [] { return std::pair{51.5, -0.12}; };
        // The wrapper needs the handler it replaces, but Replace returns that one only after the
        // wrapper has been passed in. Both therefore share an empty handler, which the assignment
        // fills.
        auto real = std::make_shared<ActionHandler>();
        *real = c.Actions.Replace(actions::ProcessGhostsMoves,
                                  [this, real](Connection& self, const ActionToTake& a) {
                                      {
                                          // The lock ends before the real handler is called, so
                                          // that handler never runs with m_ held.
                                          std::lock_guard lock(m_);
                                          frames_.push_back(a.Parameter4.value_or(""));
                                      }
                                      (*real)(self, a);
                                  });
        // Drops what setup logged; the search for credentials in the log covers the login and what
        // follows.
        log::ClearCaptured();
    }
    void TearDown() override {
        // Null when a test took the world down and left it down.
        if (world_) world_->Stop();
    }

    void StartWorld() {
        auto started = world::World::Start(options_);
        ASSERT_FALSE(started.IsError()) << started.GetError().Message;
        world_ = std::move(started).Value();
    }
    Connection& C() {
        return *engine_.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    }
    void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine_.Frame(dt).IsError());
    }
    // The two clocks are separate: dt drives the client's timers, seconds limits the real wait.
    // With dt 0.25 and a 5 ms sleep, up to about 50 virtual seconds pass in a real one; with dt 0
    // the timers stand still while the network goes on. The condition is tested once more after
    // the deadline, and a failed frame ends the wait as false.
    bool FramesUntil(const std::function<bool()>& done, float dt = 1.0f / 60, int seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (engine_.Frame(dt).IsError()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    size_t FeedFrames() {
        std::lock_guard lock(m_);
        return frames_.size();
    }
    bool FeedOpen() {
        // Held over both the null check and IsOpen, so the socket can't be swapped between them by
        // code that takes the same lock.
        std::lock_guard lock(C().Link.SessionLock);
        return C().Link._websocket_GLocation && C().Link._websocket_GLocation->IsOpen();
    }
    // Logs in and asks the feed for the ghosts around the player.
    void LogInAndAskForGhosts() {
        C().ConnectWithMainGhostServer();
        ASSERT_TRUE(FramesUntil([&] { return C().Link.SessionToSvrInitiated.load(); }));
        ASSERT_TRUE(FramesUntil([&] { return FeedOpen() && C().Ghosts.ProcessGhostsMove; }));
        // Counted before the request is sent, so the wait below ends only on a frame recorded
        // after this point.
        const size_t before = FeedFrames();
        C().SendGLocationEncrypet(BuildGLocationRequest(UserGPSPosition(51.5f, -0.12f), City()));
        ASSERT_TRUE(FramesUntil([&] { return FeedFrames() > before; }));
    }
    std::string City() {
        // Returns a copy, so the caller uses the name without holding the lock.
        std::lock_guard lock(C().Locks.LockCity);
        return C().Ghosts.currentCity;
    }

    TempDir dir_;
    world::WorldOptions options_;
    std::unique_ptr<world::World> world_;
    Engine engine_{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    const std::string password_ = "Pw-of-Ann-77";
    std::mutex m_;
    std::vector<std::string> frames_;
};

TEST_F(SessionWithWorld, LogsInOpensBothSessionsAndReceivesGhosts) {
    LogInAndAskForGhosts();
    EXPECT_NE(City(), "DB") << "the world placed the player by the credentials' position";
    // Held to the end of the test. m_ is not recursive, so neither FeedFrames nor an engine frame
    // that records a payload may run below. The login helper has already waited for a frame, so
    // back() is valid.
    std::lock_guard lock(m_);
    auto ghosts = nlohmann::json::parse(frames_.back());
    ASSERT_TRUE(ghosts.is_array());
    EXPECT_FALSE(ghosts.empty()) << "ghosts roam around the player";
    // Without this an empty list would let the loop below pass with nothing checked.
    EXPECT_FALSE(C().Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot().empty());
    for (const auto& r : C().Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot())
        EXPECT_TRUE(r.ServerReceived) << r.Message << " was acknowledged by the world";
    for (const auto& line : log::Captured()) {
        EXPECT_EQ(line.find(password_), std::string::npos) << line;
        EXPECT_EQ(line.find(*C().Player.Gamer->NSPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(":NoGroup:NoMember:"), std::string::npos) << line;
    }
}

TEST_F(SessionWithWorld, SurvivesARestartWithinTheWindow) {
    LogInAndAskForGhosts();
    world_->Stop();
    world_.reset();
    // With dt 0 no virtual time passes while the client notices the loss, so the reconnect window
    // is still whole afterwards.
    ASSERT_TRUE(FramesUntil([&] { return C().Link.SessionToSvrDisconnected.load(); }, 0.0f));
    Frames(2, 1.0f); // one tick of the window used
    StartWorld();
    // Small steps leave the restarted world real time to answer: at 0.05 a frame, at most about 10
    // virtual seconds pass in a real one.
    ASSERT_TRUE(FramesUntil([&] { return !C().Link.SessionToSvrDisconnected.load(); }, 0.05f));
    EXPECT_FALSE(C().Link.internet_off.load());
    // Logged in again: a new feed delivers ghosts.
    ASSERT_TRUE(FramesUntil([&] { return FeedOpen(); }));
    // frames_ still holds payloads from before the restart, so only growth from here proves that
    // the new feed works.
    const size_t before = FeedFrames();
    C().SendGLocationEncrypet(BuildGLocationRequest(UserGPSPosition(51.5f, -0.12f), City()));
    EXPECT_TRUE(FramesUntil([&] { return FeedFrames() > before; }));
    // Ten more virtual seconds, in which a countdown still running from the loss would show
    // itself.
    Frames(10, 1.0f);
    EXPECT_FALSE(C().Link.internet_off.load());
    auto* panel = engine_.Scenes().Current()->FindOrNull("/Canvas/PanelSvrClosedSession");
    EXPECT_FALSE(panel->ActiveSelf());
}

TEST_F(SessionWithWorld, ShowsConnectionLostWhenTheWorldStaysDown) {
    LogInAndAskForGhosts();
    world_->Stop();
    world_.reset();
    // Larger steps run the reconnect window out well within the ten real seconds of the wait.
    ASSERT_TRUE(FramesUntil([&] { return C().Link.internet_off.load(); }, 0.25f));
    auto* scene = engine_.Scenes().Current();
    EXPECT_TRUE(scene->FindOrNull("/Canvas/PanelSvrClosedSession")->ActiveSelf());
    EXPECT_EQ(scene->FindOrNull("/Canvas/PanelSvrClosedSession/Title")->GetComponent<Text>()->Value,
              "Connection lost!");
    EXPECT_EQ(
        scene->FindOrNull("/Canvas/PanelSvrClosedSession/txtSvrMsg")->GetComponent<Text>()->Value,
        "Please check your internet connection");
}

TEST_F(SessionWithWorld, ASecondDeviceLoggingInStopsTheFirst) {
    LogInAndAskForGhosts();
    // The same account from a raw second session.
    net::WebSocketHandlers h;
    std::atomic<bool> logged{false};
    std::string line;
    {
        auto& g = *C().Player.Gamer;
        // Built before connecting, so the socket's handler only has to encrypt and send it.
        line = outbound::CredentialsLine({.Name = "ann",
                                          .Password = password_,
                                          .NSPassword = *g.NSPassword,
                                          .DeviceModel = "x",
                                          .Language = "English",
                                          .Latitude = 51.5f,
                                          .Longitude = -0.12f});
    }
    // The second device encrypts with the key from the world's settings file, as the first one
    // does.
    auto cipher = std::move(Crypto::Create([&] {
                      std::ifstream in(world_->ClientSettingsFile());
                      std::stringstream t;
                      t << in.rdbuf();
                      return ParseSettings(t.str())->CryptoKey;
                  }()))
                      .Value();
    // The handlers are moved into the client when it is made, so they reach it through this
    // pointer, which must be set before Connect. They also capture logged, line and cipher by
    // reference; these are declared before the client and so outlive it.
    net::WebSocketClient* self = nullptr;
    h.OnText = [&](std::string_view t) {
        // The world speaks first: the credentials go out only in answer to its greeting.
        if (t == server::Connected()) self->SendText(outbound::GamerE(cipher.Encrypt(line)));
        if (t.starts_with("YouAreLogged")) logged = true;
    };
    net::WebSocketClient second(std::move(h));
    self = &second;
    second.Connect("ws://127.0.0.1:" + std::to_string(world_->SessionPort()) + "/");
    ASSERT_TRUE(FramesUntil([&] { return C().Link.duplicate_login.load(); }));
    EXPECT_TRUE(logged.load());
    auto* scene = engine_.Scenes().Current();
    EXPECT_EQ(scene->FindOrNull("/Canvas/PanelSvrClosedSession/Title")->GetComponent<Text>()->Value,
              "dual logging");
    // The real pause lets late network events arrive; the frames then give the client's timers ten
    // virtual seconds to act on them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Frames(10, 1.0f);
    EXPECT_EQ(world_->SessionPort(), options_.SessionPort);
}

} // namespace
} // namespace skv::testing
