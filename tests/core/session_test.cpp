// The controller's game session against a scripted server on loopback:
// login, clock, endpoint probe and feed; reconnect and loss; duplicate login;
// notices; redelivery over the right channel; the shot purge; the peer list.
#include "core/connection.h"
#include "core/game_context.h"
#include "core/support/scripted_server.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/nrbf/writer.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "map/map_nav.h"
#include "model/settings.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "net/peer_list.h"
#include "net/server_messages.h"

#include <gtest/gtest.h>

#include <thread>

namespace skv {
namespace {

// The tests run a real engine in virtual time against a scripted server on loopback and check what
// the Connection component sends, stores and shows. Game time moves only by the dt given to a
// frame, while network traffic arrives in real time on other threads, so a test alternates frames
// with waits bounded by the real clock. A wait at dt 0 lets traffic arrive without moving a game
// timer. Most tests log in first, then script the server's side and look at the component's state,
// the server's recorded texts or the scene's panels. State that the session thread may be changing
// is read under the matching lock or from an atomic.
constexpr std::string_view kKey = "k3y-for-tests!!!";

// The fixture owns the engine, the server and the reachability value that the client is shown. A
// test gets a loaded scene with its link settings and player in place, but no session until it
// calls LogIn.
class Session : public testing::Test {
protected:
    void SetUp() override {
        // The queue is reached through the class, not an object, so work left in it by an earlier
        // test in the same process would otherwise run in this one.
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine.Registry());
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
        ClientSettings settings;
        settings.SessionPort = server.SessionPort();
        settings.FeedPort = server.FeedPort();
        settings.UdpPort = server.UdpPort();
        settings.CryptoKey = std::string(kKey);
        // One frame runs before the link, player and probe are set, so whatever the components do
        // in their first frame cannot overwrite these values.
        Frames(1);
        Connection& c = C();
        c.GameLink = std::make_shared<const GameLinkConfig>(GameLinkConfig::FromSettings(settings));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on settings
        // that the config rejected.
        ASSERT_FALSE(c.GameLink->Problem.has_value());
        auto gamer = std::make_shared<SkelvoraGamerProfile>();
        gamer->GamerName = "ann";
        gamer->Password = "pw-Secret-42";
        gamer->NSPassword = "ns-token";
        c.Player.Gamer = gamer;
        c.Link.ServerIP = "127.0.0.1";
        // The probe reads the atomic at each call, so a test can take the network away in the
        // middle of a session.
        c.Link.ReachabilityProbe = [this] { return reachability.load(); };
        // Clearing comes last, so that checks on captured lines see only what the test itself
        // causes.
        log::ClearCaptured();
    }

    // Looks the component up afresh at each call. The scene must be loaded and hold /MePlayer,
    // because the results are dereferenced at once.
    Connection& C() {
        return *engine.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    }
    // The path must name an object in the current scene; the pointer is dereferenced without a
    // check.
    GameObject& Find(const std::string& path) {
        return *engine.Scenes().Current()->FindOrNull(path);
    }
    std::string TextOf(const std::string& path) { return Find(path).GetComponent<Text>()->Value; }

    // A failed ASSERT here returns from this helper only; the calling test goes on with its next
    // statement. Game time moves by n times dt, so Frames(6, 1.0f) is six seconds.
    void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(dt).IsError());
    }
    // Runs frames (game time `dt` each, a little real time between) until
    // `done` holds; false after five real seconds.
    bool FramesUntil(const std::function<bool()>& done, float dt = 1.0f / 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            // The condition is tested before the frame, so one that already holds costs no frame
            // and no game time.
            if (done()) return true;
            if (engine.Frame(dt).IsError()) return false;
            // This real pause gives the network threads a chance to deliver; without it the loop
            // would spin through thousands of frames of game time while a message is on its way.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One last look after the deadline, for a condition that came true during the final frame
        // or sleep.
        return done();
    }
    // Logs in: greeting, credentials, YouAreLogged. Returns the probe's order id.
    std::string LogIn() {
        C().ConnectWithMainGhostServer();
        EXPECT_TRUE(server.WaitFor("GamerE:"));
        // The login answer is held back until the client has marked its session as initiated, so
        // the two steps happen in a fixed order.
        EXPECT_TRUE(FramesUntil([&] { return C().Link.SessionToSvrInitiated.load(); }));
        server.Send(server::YouAreLogged(DateTime::Make(2026, 1, 2, 10, 1, 30, 200),
                                         DateTime::Make(2026, 1, 2, 10, 1, 42, 700), "LDN"));
        auto probe = server.WaitFor("GetMyUDPIPAndPort:");
        EXPECT_TRUE(probe);
        // ASSERT macros cannot be used in a function that returns a value, so a missing probe is
        // reported above and ends the helper here, before the optional is dereferenced.
        if (!probe) return {};
        // Takes what lies between the 18-character prefix and the last colon. For
        // "GetMyUDPIPAndPort:ann7:" the last colon is at 22, so 22 - 18 = 4 characters give
        // "ann7".
        return probe->substr(std::string("GetMyUDPIPAndPort:").size(),
                             probe->rfind(':') - std::string("GetMyUDPIPAndPort:").size());
    }
    size_t Count(const std::vector<std::string>& texts, const std::string& prefix) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.starts_with(prefix); });
    }

    // Members are destroyed in reverse order, so the server goes before the engine and the scene
    // that holds the client.
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    test::ScriptedServer server;
    std::atomic<net::NetworkReachability> reachability{net::NetworkReachability::LocalArea};
};

TEST_F(Session, LogsInMeasuresTheClockProbesTheEndpointAndOpensTheFeed) {
    // The clock sample is taken at 10:00:00.000 and the login arrives 400 ms
    // later; the server's clock is 90 s ahead.
    std::atomic<int> calls{0};
    // The first call gives the sample time and each later call the time 400 ms on, however often
    // the client asks. The counter is atomic because calls may come from more than one thread. It
    // has to be installed before LogIn, where the sample is taken.
    C().Link.NetworkNow = [&calls] {
        return calls++ == 0 ? DateTime::Make(2026, 1, 2, 10, 0, 0, 0)
                            : DateTime::Make(2026, 1, 2, 10, 0, 0, 400);
    };
    const std::string probeId = LogIn();
    EXPECT_TRUE(probeId.starts_with("ann"));

    // The server keeps every text, so this returns the message that LogIn already waited for.
    // Session texts are searched before feed texts, which makes this the session's credentials.
    auto credentials = server.WaitFor("GamerE:");
    auto cipher = Crypto::Create(kKey);
    // Skips the seven characters of "GamerE:"; the rest is the encrypted part.
    auto plain = cipher->Decrypt(credentials->substr(7));
    ASSERT_FALSE(plain.IsError());
    EXPECT_TRUE(plain->starts_with("ann:pw-Secret-42:ns-token:NoGroup:NoMember:"))
        << "credentials without a squad";
    EXPECT_TRUE(plain->find(":2.0:") != std::string::npos);

    ASSERT_TRUE(FramesUntil([&] {
        std::lock_guard lock(C().Locks.LockCity);
        return C().Ghosts.currentCity == "LDN";
    }));
    // The midpoint of the two local readings is 10:00:00.200, and the first time in the login
    // message is 10:01:30.200: exactly 90 s apart. Half the round trip is thus allowed for.
    EXPECT_NEAR(C().ServerClock.SecondsDiffWithServer.load(), 90.0, 1e-9);
    ASSERT_TRUE(FramesUntil([&] { return C().Ghosts.NxtGhostMove == 1.0f; }));

    // The map's own record of its first download is what the server is told.
    Find("/map").GetComponent<MapNav>()->_totalMilForDownlaodingGoogleMap = 1234;
    // The reply carries the probe's own id, and the acknowledgement awaited next must name the
    // same one. The address and port must come back at the end of the client's report.
    server.Send(server::UdpIPAndPort(probeId, "x", "203.0.113.5", 5555));
    ASSERT_TRUE(server.WaitFor(outbound::ReceivedUdpIPAndPort(probeId)));
    auto report = server.WaitFor("MyUDPPrivateIPAndPort:");
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->find(":ann:") != std::string::npos);
    EXPECT_TRUE(report->ends_with(":203.0.113.5:5555:")) << *report;
    {
        std::lock_guard lock(C().Locks.LockPeers);
        EXPECT_EQ(C().Link.MyNetInfo.MyUDPConnection.PublicPort, 5555);
    }

    // The feed: credentials, then "Proceed" arms ghost processing.
    auto feedCredentials = server.WaitFor("GamerE:", std::chrono::seconds(5));
    ASSERT_TRUE(FramesUntil([&] { return server.FeedTexts().size() == 1; }));
    // The feed gets three fields and nothing more, hence the exact comparison, where the session's
    // longer record was checked by its beginning.
    EXPECT_EQ(*cipher->Decrypt(server.FeedTexts()[0].substr(7)), "ann:pw-Secret-42:ns-token");
    // Forced to false first, so the wait below can pass only if something sets it after this
    // point.
    C().Ghosts.ProcessGhostsMove = false;
    server.SendFeed(server::Proceed());
    ASSERT_TRUE(FramesUntil([&] { return C().Ghosts.ProcessGhostsMove; }));
    // Whatever the method's name suggests, the server must receive the text exactly as it was
    // passed in.
    C().SendGLocationEncrypet("GLocationE:-0.2:-0.1:51.4:51.6:LDN");
    ASSERT_TRUE(server.WaitFor("GLocationE:-0.2:-0.1:51.4:51.6:LDN"));

    // GetGoogleMapTimeDownload went back to the server as a diagnostic.
    ASSERT_TRUE(FramesUntil([&] {
        return Count(server.SessionTexts(), "XRORR:TotalMilForDownlaodingGoogleMap:") == 1;
    }));
    // The wait above uses the bare prefix, so a wrong figure fails here by its value and not as a
    // timeout.
    EXPECT_EQ(Count(server.SessionTexts(), "XRORR:TotalMilForDownlaodingGoogleMap:1234"), 1);

    // Neither secret of the login may turn up in any line logged since SetUp cleared the capture.
    for (const auto& line : log::Captured()) {
        EXPECT_EQ(line.find("pw-Secret-42"), std::string::npos) << line;
        EXPECT_EQ(line.find("ns-token"), std::string::npos) << line;
    }
}

// Two frames of one second make one tick of the redelivery. The probe goes out at login, stays
// quiet for three ticks, then repeats at the fourth and the fifth until the server's report
// settles it.
TEST_F(Session, TheProbeIsRedeliveredOverUdpUntilTheEndpointReport) {
    const std::string probeId = LogIn();
    ASSERT_EQ(Count(server.Datagrams(), "GetMyUDPIPAndPort:"), 1u);
    Frames(6, 1.0f); // three ticks: waiting
    // Gives a datagram sent too early real time to arrive; counting at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(server.Datagrams(), "GetMyUDPIPAndPort:"), 1u);
    Frames(2, 1.0f); // the fourth tick sends again
    // Frames of zero length let the datagram arrive without bringing the next tick closer, so the
    // count cannot run past 2.
    ASSERT_TRUE(
        FramesUntil([&] { return Count(server.Datagrams(), "GetMyUDPIPAndPort:") == 2; }, 0.0f));
    Frames(2, 1.0f);
    ASSERT_TRUE(
        FramesUntil([&] { return Count(server.Datagrams(), "GetMyUDPIPAndPort:") == 3; }, 0.0f));
    EXPECT_EQ(Count(server.SessionTexts(), "GetMyUDPIPAndPort:"), 0u) << "never over the session";

    server.Send(server::UdpIPAndPort(probeId, "x", "203.0.113.5", 5555));
    ASSERT_TRUE(server.WaitFor(outbound::ReceivedUdpIPAndPort(probeId)));
    // A frame of zero length comes first, so anything the report left for a frame to do is done
    // before the ticks go on.
    Frames(1, 0.0f);
    // Eight seconds are four ticks, and at the pace seen above each of them would have sent the
    // probe again.
    Frames(8, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(server.Datagrams(), "GetMyUDPIPAndPort:"), 3u);
}

TEST_F(Session, AFarSideCloseReconnectsWithinTheWindowAndRedeliversThere) {
    LogIn();
    // The server never acknowledges this id, so the message stays pending across the loss of the
    // session.
    C().SendTracked("ann1", "TrackGhost:ann1:Momo_1::ann");
    ASSERT_TRUE(server.WaitFor("TrackGhost:ann1"));
    server.DropSession();
    ASSERT_TRUE(FramesUntil([&] { return server.SessionsOpened() == 2; }));
    ASSERT_TRUE(FramesUntil([&] { return !C().Link.SessionToSvrDisconnected.load(); }));
    // Ten seconds is more than the six after which the next test sees the connection given up, so
    // a recovery that left the countdown running would show here.
    Frames(10, 1.0f);
    EXPECT_FALSE(C().Link.internet_off.load());
    EXPECT_FALSE(Find("/Canvas/PanelSvrClosedSession").ActiveSelf());
    // The server's list spans both sessions, so the first delivery counts as one and the second
    // must come after the reconnect.
    EXPECT_TRUE(
        FramesUntil([&] { return Count(server.SessionTexts(), "TrackGhost:ann1") >= 2; }, 1.0f))
        << "the unacknowledged message goes out again over the new session";
}

TEST_F(Session, TheConnectionIsLostWhenTheServerStaysDown) {
    LogIn();
    server.StopSession();
    // Zero-length frames are used until the break is noticed, so the countdown to the loss begins
    // with no game time spent.
    ASSERT_TRUE(FramesUntil([&] { return C().Link.SessionToSvrDisconnected.load(); }, 0.0f));
    ASSERT_TRUE(FramesUntil([&] { return C().Link.internet_off.load(); }, 0.5f));
    EXPECT_GE(C().Link.critical_time_check.load(), 6.0f);
    EXPECT_TRUE(Find("/Canvas/PanelSvrClosedSession").ActiveSelf());
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "Connection lost!");
    // A server on this machine: the address that did not answer, not the
    // internet (a remote server keeps the Part's text: connection_texts_test).
    EXPECT_EQ(
        TextOf("/Canvas/PanelSvrClosedSession/txtSvrMsg"),
        "No answer from the game server at 127.0.0.1:" + std::to_string(server.SessionPort()) +
            " on this machine. Is skelvora-world running? Trying again...");
    EXPECT_TRUE(Find("/Canvas/MainScreen/SquadChatArea/InactiveChatPanelNoPeers").ActiveSelf());
    // FramesRun belongs to the controller, so it can stand still while the engine runs five more
    // frames.
    const uint64_t frames = C().FramesRun();
    Frames(5);
    EXPECT_EQ(C().FramesRun(), frames) << "the loop does nothing once lost";
}

// Behind the panel the session is tried again, spaced out: 0.5 s after the
// first failure, doubling to 3 s, never once a frame.
TEST_F(Session, AttemptsWhileTheServerStaysDownAreSpacedOut) {
    LogIn();
    server.StopSession();
    ASSERT_TRUE(FramesUntil([&] { return C().Link.SessionToSvrDisconnected.load(); }, 0.0f));
    // Attempts only grows over the session, so the test compares against a baseline taken once the
    // break is known.
    const int before = C().Link.Reconnect.Attempts;
    // 30 s of game time at 60 frames a second. Game time stands still while an
    // attempt waits for its refusal (real time, slower on a loaded machine),
    // so only the pauses decide the count.
    for (int i = 0; i < 30 * 60; ++i) {
        ASSERT_TRUE(FramesUntil([&] { return !C().AttemptUnderWay(); }, 0.0f));
        Frames(1);
    }
    ASSERT_TRUE(FramesUntil([&] { return !C().AttemptUnderWay(); }, 0.0f));
    const int attempts = C().Link.Reconnect.Attempts - before;
    // At once, then after 1, 2, 3, 3, ... s (the first pause was taken while
    // the immediate attempt ran): about twelve in 30 s.
    EXPECT_GE(attempts, 8);
    // Attempts at 0, 1, 3 and 6 s and then every 3 s up to 30 s make twelve. The range leaves room
    // for timing at either end, yet one attempt per frame would give up to 1800.
    EXPECT_LE(attempts, 14);
    EXPECT_TRUE(C().Link.internet_off.load());
    EXPECT_TRUE(Find("/Canvas/PanelSvrClosedSession").ActiveSelf());
}

// "Try again" hides the panel and tries at once; when that fails too the
// panel comes back.
TEST_F(Session, TryAgainAttemptsAtOnceAndThePanelReturnsOnFailure) {
    LogIn();
    server.StopSession();
    ASSERT_TRUE(FramesUntil([&] { return C().Link.internet_off.load(); }, 0.5f));
    // An attempt already running in the background must finish first, or the count and the panel
    // below could be its doing and not TryAgain's.
    ASSERT_TRUE(FramesUntil([&] { return !C().AttemptUnderWay(); }, 0.0f));
    bool mapAsked = false;
    C().Link.OnTryAgain = [&] { mapAsked = true; };
    const int before = C().Link.Reconnect.Attempts;
    // The hook, the count and the hidden panel are checked with no frame in between, so TryAgain
    // must do all three before it returns.
    C().TryAgain();
    EXPECT_TRUE(mapAsked) << "the map is asked again too";
    EXPECT_EQ(C().Link.Reconnect.Attempts, before + 1);
    EXPECT_FALSE(Find("/Canvas/PanelSvrClosedSession").ActiveSelf());
    // Game time stands still here, so the panel comes back because the attempt failed and not
    // because a pause ran out.
    ASSERT_TRUE(
        FramesUntil([&] { return Find("/Canvas/PanelSvrClosedSession").ActiveSelf(); }, 0.0f));
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "Connection lost!");
}

// A resume within the window reopens the session through the recovery: at
// once, and when the server does not answer, spaced out behind the panel.
TEST_F(Session, AResumeReopensTheSessionThroughTheRecovery) {
    LogIn();
    C().Player.loginLog = std::make_shared<LoginLog>();
    engine.SetApplicationPaused(true);
    EXPECT_FALSE(C().AttemptUnderWay()) << "the client's own close ends its attempt";
    EXPECT_EQ(C().LinkStatus(), GameLinkStatus::NotWanted);
    Frames(60);
    // Taken after a second of paused frames, so the one extra attempt can only come from the
    // resume itself.
    const int before = C().Link.Reconnect.Attempts;
    engine.SetApplicationPaused(false);
    EXPECT_EQ(C().Link.Reconnect.Attempts, before + 1) << "at once";
    ASSERT_TRUE(FramesUntil([&] { return server.SessionsOpened() == 2; }));
    ASSERT_TRUE(FramesUntil([&] { return C().LinkStatus() == GameLinkStatus::Open; }));
    EXPECT_TRUE(C().Link.SessionToSvrInitiated.load());

    // The client closes its own session before the server stops. The failure is therefore met by
    // the attempt the resume makes, not by a session breaking while in use.
    engine.SetApplicationPaused(true);
    server.StopSession();
    engine.SetApplicationPaused(false);
    ASSERT_TRUE(FramesUntil([&] { return C().Link.internet_off.load(); }, 0.5f));
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "Connection lost!");
    const int lost = C().Link.Reconnect.Attempts;
    // 10 s of game time, each refusal awaited before the next frame: the
    // pauses alone decide the count (3 s apart by now).
    for (int i = 0; i < 10 * 60; ++i) {
        Frames(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Polls without running frames, so game time waits for the refusal. The two-second limit
        // keeps a stuck attempt from hanging the test.
        while (C().AttemptUnderWay() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With 3 s between attempts, 10 s holds three or four, depending on how far the current pause
    // had run when the count began.
    EXPECT_GE(C().Link.Reconnect.Attempts - lost, 3) << "still trying";
    EXPECT_LE(C().Link.Reconnect.Attempts - lost, 5) << "with pauses, never once a frame";
}

// A player another device displaced stays displaced after a resume.
TEST_F(Session, AResumeAfterADuplicateLoginOpensNoSession) {
    LogIn();
    C().Player.loginLog = std::make_shared<LoginLog>();
    server.Send(server::DuplicateLogin("dl1"));
    ASSERT_TRUE(server.WaitFor(outbound::ReceivedDuplicateLogin("dl1")));
    // The flag must be set before the pause, since it is what the resume has to respect.
    ASSERT_TRUE(FramesUntil([&] { return C().Link.duplicate_login.load(); }));
    engine.SetApplicationPaused(true);
    engine.SetApplicationPaused(false);
    // Twenty seconds covers several of the pauses between attempts, which are 3 s at the longest;
    // the real sleep after it lets a stray connection reach the server's count.
    Frames(20, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.SessionsOpened(), 1);
    EXPECT_EQ(C().LinkStatus(), GameLinkStatus::Stopped);
}

TEST_F(Session, NoReachabilityLosesTheConnectionAtTheNextTick) {
    LogIn();
    // Lets pending login work run without using up any of the tick.
    Frames(1, 0.0f);
    reachability = net::NetworkReachability::None;
    Frames(1, 1.0f);
    EXPECT_FALSE(C().Link.internet_off.load());
    // Completes the two-second tick. Missing reachability ends the connection at that tick, with
    // no six-second countdown as for a server that stops answering.
    Frames(1, 1.0f);
    EXPECT_TRUE(C().Link.internet_off.load());
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "Connection lost!");
}

TEST_F(Session, ADuplicateLoginThenACloseNeverReconnects) {
    LogIn();
    server.Send(server::DuplicateLogin("dl1"));
    ASSERT_TRUE(server.WaitFor(outbound::ReceivedDuplicateLogin("dl1")));
    // The close follows the client's acknowledgement, so the client knows of the other device
    // before its session ends and must not treat the end as a break to recover from.
    server.CloseSession();
    ASSERT_TRUE(FramesUntil([&] { return C().Link.duplicate_login.load(); }));
    Frames(20, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.SessionsOpened(), 1);
    // The title must still name the duplicate login; a later "Connection lost!" would mean the
    // close had been handled as a failure.
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "dual logging");
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/txtSvrMsg"),
              "You are already logged on to another device");
    EXPECT_TRUE(log::CapturedContains("Dual logging"));
}

TEST_F(Session, NoticesShowTheirPanels) {
    LogIn();
    server.Send(server::NotificationOptional("Full moon tonight"));
    ASSERT_TRUE(FramesUntil([&] { return Find("/Canvas/PanelNotficationOptional").ActiveSelf(); }));
    EXPECT_EQ(TextOf("/Canvas/PanelNotficationOptional/txtNotficationOptional"),
              "Full moon tonight");
    server.Send(server::NotificationMust());
    // The mandatory notice raises the same flag as a duplicate login, the one that keeps a session
    // from being opened again.
    ASSERT_TRUE(FramesUntil([&] { return C().Link.duplicate_login.load(); }));
    EXPECT_TRUE(Find("/Canvas/PanelNotficationMust").ActiveSelf());
}

TEST_F(Session, TheClosedSessionPanelKeepsItsFirstTextAndHidesOnOpen) {
    LogIn();
    Frames(3);
    C().InternetConnectionLost();
    // The second problem arrives while the panel shows the first, and the first text has to stay.
    C().ErrorSettingBooster("booster refused");
    Frames(3);
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "Connection lost!");
    C().ErrorSetBoosterFixed();
    Frames(2);
    EXPECT_FALSE(Find("/Canvas/PanelSvrClosedSession").ActiveSelf());
    // The same message as before is now accepted, because the panel was hidden in between.
    C().ErrorSettingBooster("booster refused");
    Frames(2);
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/Title"), "Error Setting Booster!");
    EXPECT_EQ(TextOf("/Canvas/PanelSvrClosedSession/txtSvrMsg"), "booster refused");
}

TEST_F(Session, ShotMessagesArePurgedAfterABattle) {
    LogIn();
    C().SendTracked("annH", "GhostHit:annH:Momo_1::ann");
    C().SendTracked("annT", "TrackGhost:annT:Momo_1::ann");
    // Setting the flag by hand stands for the end of a battle; two one-second frames then give the
    // tick that acts on it.
    C().Delivery.CleanGhostHitFromComm = true;
    Frames(2, 1.0f);
    const auto records = C().Delivery.Lists.gamerServerCommunicationOutgoings.Snapshot();
    // Without this an empty list would pass the loop below unseen. The purge must take the hits
    // and leave other pending messages.
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) EXPECT_FALSE(r.Message.starts_with("GhostHit")) << r.Message;
    // The request is used up by the purge, so hits queued for a later battle are not removed as
    // well.
    EXPECT_FALSE(C().Delivery.CleanGhostHitFromComm.load());
}

TEST_F(Session, ThePeerListIsDecodedAndHandedOver) {
    std::mutex m;
    std::vector<Peer> got;
    // Installed before LogIn, so no list can arrive unheard. It may run on another thread, hence
    // the lock around the vector here and in the wait.
    C().Link.OnPeerList = [&](std::vector<Peer> peers) {
        std::lock_guard lock(m);
        got = std::move(peers);
    };
    LogIn();
    const std::vector<Peer> peers = {{"Owls", "bob", "203.0.113.7", 4001, "10.0.0.7", 4002}};
    server.SendBinary({0xde, 0xad}); // undecodable: ignored
    server.SendBinary(nrbf::WritePeerList(peers));
    // The bad bytes went first on the same connection, so a list that arrives also shows that they
    // did not end the session.
    ASSERT_TRUE(FramesUntil([&] {
        std::lock_guard lock(m);
        return !got.empty();
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(got, peers);
}

TEST_F(Session, RowsReachTheBaitsTheBattleAndThePeersThroughTheirLinks) {
    Bait bait;
    bait.BaitName = "Bait7";
    bait.BaitStatus = "Operational";
    // The bait and peers are written without locks, which is possible only because no session is
    // open yet.
    C().Player.Gamer->Baits.push_back(bait);
    C().Link.MyNetInfo.MyPeers.push_back({Peer{"Owls", "bob", "", 0, "", 0}, colors::Green});
    C().Link.MyNetInfo.MyPeers.push_back({Peer{"Owls", "cy", "", 0, "", 0}, colors::Blue});
    LogIn();

    server.Send(server::SelectiveTaken("Bait7"));
    ASSERT_TRUE(FramesUntil([&] {
        std::lock_guard lock(C().Locks.LockBait);
        return C().Player.Gamer->Baits[0].BaitStatus == "Picked";
    }));

    server.Send(server::JoinAttack("j1", "bob"));
    // Sent after the join on the same session. Its acknowledgement is awaited in place of one for
    // the join, whose effect is checked below through Attackers.
    server.Send(server::StartFirstScene("s1", "First", DateTime::Make(2026, 1, 2, 10, 5, 0), 0.5f));
    ASSERT_TRUE(server.WaitFor(outbound::ReceivedStartFirstScene("s1")));
    ASSERT_TRUE(FramesUntil([&] { return C().Battle.FirstGamerHasVisual; }));
    {
        std::lock_guard lock(C().Locks.LockPeers);
        ASSERT_EQ(C().Battle.Attackers.size(), 1u);
        EXPECT_EQ(C().Battle.Attackers[0].Peer.PeerName, "bob");
    }

    // The session thread handles it; no frame runs meanwhile, because the
    // frame's chat step would take the status line off the queue.
    server.Send(server::PeerClosing("cy"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool left = false;
    while (!left && std::chrono::steady_clock::now() < until) {
        {
            // Held for one read at a time and released before the sleep; the session thread needs
            // this lock to remove the peer.
            std::lock_guard lock(C().Locks.LockPeers);
            left = C().Link.MyNetInfo.MyPeers.size() == 1;
        }
        if (!left) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(left);
    std::lock_guard lock(C().Locks.LockMsg);
    ASSERT_FALSE(C().Queues.PlayersMsgsQ.empty());
    EXPECT_EQ(C().Queues.PlayersMsgsQ.back(), "online:cy is offline");
}

TEST_F(Session, IsGamerOnlineNeedsASquadAndKnowsItsLeader) {
    bool leader = true;
    // The out parameter starts as true and must be overwritten even when the answer is no.
    EXPECT_FALSE(C().IsGamerOnline("ann", leader));
    EXPECT_FALSE(leader);
    auto group = std::make_shared<SkelvoraGroup>();
    group->GroupName = "Owls";
    group->GroupAdmin = "ann";
    C().Player.GamerGroup = group;
    // With a squad set the player counts as online without an entry in MyPeers, while another name
    // needs one, as the bob checks show.
    EXPECT_TRUE(C().IsGamerOnline("ann", leader));
    EXPECT_TRUE(leader);
    EXPECT_FALSE(C().IsGamerOnline("bob", leader));
    C().Link.MyNetInfo.MyPeers.push_back({Peer{"Owls", "bob", "", 0, "", 0}, colors::Green});
    EXPECT_TRUE(C().IsGamerOnline("bob", leader));
    EXPECT_FALSE(leader);
}

} // namespace
} // namespace skv
