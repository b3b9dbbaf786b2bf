// The game ports of a world opened to friends: a session that never logs in
// and one that goes quiet are closed, password guesses on the session port
// are throttled without holding the owner back, what a player sends right
// after the credentials waits for the check instead of being lost, and a
// city nobody is in any more is let go of, once no bait laid there lasts.
// Clients are plain WebSocket connections from a chosen loopback address.
// GCC cannot instrument Asio's atomic_thread_fence under TSan and says so.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "model/date_time.h"
#include "model/settings.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "world/backend_test_support.h"
#include "world/game/ghost_world.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

namespace skv::testing {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// One session from `source`, read synchronously.
class Session {
public:
    Session(uint16_t port, const char* source) : socket_(io_) {
        socket_.open(tcp::v4());
        socket_.bind(tcp::endpoint(asio::ip::make_address(source), 0));
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        timeval tv{10, 0}; // a read never hangs a test
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ws_.emplace(std::move(socket_));
        ws_->handshake("127.0.0.1", "/");
        ws_->text(true);
    }
    void Send(const std::string& text) { ws_->write(asio::buffer(text)); }
    // The next text starting with `prefix`; nothing when the server closed first.
    std::optional<std::string> Next(const std::string& prefix) {
        try {
            for (;;) {
                beast::flat_buffer buffer;
                ws_->read(buffer);
                std::string text = beast::buffers_to_string(buffer.data());
                if (text.starts_with(prefix)) return text;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // True when the server closes the session (before any text with `prefix`).
    bool ClosedBefore(const std::string& prefix) { return !Next(prefix).has_value(); }

private:
    asio::io_context io_;
    tcp::socket socket_;
    std::optional<beast::websocket::stream<tcp::socket>> ws_;
};

class GameAbuseTest : public BackendTest {
protected:
    void Adjust(world::WorldOptions& o) override {
        o.GameLoginDeadline = 300ms;
        o.GameIdleTimeout = 1000ms;
        o.GameGhostMovePeriod = 200ms;
    }
    void SetUp() override {
        BackendTest::SetUp();
        auto settings = LoadSettings(world_->World().ClientSettingsFile(), {});
        ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
        cipher_.emplace(std::move(Crypto::Create(settings->CryptoKey)).Value());
        ann_ = Register("ann", "pw-ann-1");
    }
    std::string Credentials(const std::string& password, const std::string& token,
                            double lat = 51.5, double lon = -0.12) {
        return "GamerE:" + cipher_->Encrypt("ann:" + password + ":" + token +
                                            ":NoGroup:NoMember:Test:2.0:English:" +
                                            std::to_string(lat) + ":" + std::to_string(lon) + ":");
    }
    std::unique_ptr<Session> Open(const char* source, uint16_t port = 0) {
        auto s = std::make_unique<Session>(port ? port : world_->World().SessionPort(), source);
        EXPECT_TRUE(s->Next("connected"));
        return s;
    }
    std::optional<Crypto> cipher_;
    SkelvoraGamerProfile ann_;
};

TEST_F(GameAbuseTest, ASessionThatNeverLogsInIsClosed) {
    auto idle = Open("127.0.0.2");
    EXPECT_TRUE(idle->ClosedBefore("anything"));
}

TEST_F(GameAbuseTest, ALoggedInSessionThatSendsNothingIsClosed) {
    auto player = Open("127.0.0.1");
    player->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    ASSERT_TRUE(player->Next("YouAreLogged:"));
    EXPECT_TRUE(player->ClosedBefore("anything"));
}

TEST_F(GameAbuseTest, APlayerWhoseFeedAsksIsNotIdleHoweverQuietTheSession) {
    auto player = Open("127.0.0.1");
    player->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    ASSERT_TRUE(player->Next("YouAreLogged:"));
    auto feed = std::make_unique<Session>(world_->World().FeedPort(), "127.0.0.1");
    ASSERT_TRUE(feed->Next("connected"));
    feed->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    ASSERT_TRUE(feed->Next("Proceed"));
    // Twice the idle timeout of feed requests and not a word on the session.
    const auto until = std::chrono::steady_clock::now() + 2000ms;
    while (std::chrono::steady_clock::now() < until) {
        feed->Send("GLocationE:-1:1:-1:1:" + world::GhostWorld::CityAt(51.5, -0.12));
        ASSERT_TRUE(feed->Next("GSS#"));
        std::this_thread::sleep_for(100ms);
    }
    player->Send("WhichCity:51.5:-0.12");
    EXPECT_TRUE(player->Next("YourCityIs:")) << "the session was closed as idle";
}

TEST_F(GameAbuseTest, GuessesOnTheSessionPortAreThrottledButNotTheOwner) {
    // Even with the token (say it was stolen), guessing stops after five.
    for (int i = 0; i < 5; ++i) {
        auto guess = Open("127.0.0.2");
        guess->Send(Credentials("guess" + std::to_string(i), *ann_.NSPassword));
        EXPECT_TRUE(guess->ClosedBefore("YouAreLogged:")) << i;
    }
    auto right = Open("127.0.0.2");
    right->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    EXPECT_TRUE(right->ClosedBefore("YouAreLogged:")) << "the guesser is held back";
    auto owner = Open("127.0.0.1");
    owner->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    EXPECT_TRUE(owner->Next("YouAreLogged:")) << "the owner is not";
    // Without the token no password is even looked at.
    auto noToken = Open("127.0.0.3");
    noToken->Send(Credentials("pw-ann-1", "not-the-token"));
    EXPECT_TRUE(noToken->ClosedBefore("YouAreLogged:"));
}

TEST_F(GameAbuseTest, WhatComesRightAfterTheCredentialsWaitsForTheCheck) {
    auto player = Open("127.0.0.1");
    player->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    player->Send("WhichCity:48.85:2.35");
    ASSERT_TRUE(player->Next("YouAreLogged:"));
    const auto city = player->Next("YourCityIs:");
    ASSERT_TRUE(city) << "the message was dropped while the login was checked";
    EXPECT_EQ(*city, "YourCityIs:" + world::GhostWorld::CityAt(48.85, 2.35));
}

TEST_F(GameAbuseTest, ACityNobodyIsInIsLetGoOf) {
    auto player = Open("127.0.0.1");
    player->Send(Credentials("pw-ann-1", *ann_.NSPassword, 51.5, -0.12));
    ASSERT_TRUE(player->Next("YouAreLogged:"));
    const std::string london = world::GhostWorld::CityAt(51.5, -0.12);
    auto feed = std::make_unique<Session>(world_->World().FeedPort(), "127.0.0.1");
    ASSERT_TRUE(feed->Next("connected"));
    feed->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    ASSERT_TRUE(feed->Next("Proceed"));
    auto ghostsOf = [&](const std::string& city) {
        feed->Send("GLocationE:-1:1:-1:1:" + city);
        return feed->Next("GSS#").value_or("");
    };
    ASSERT_NE(ghostsOf(london), "GSS#[]#") << "the player's city has its ghosts";

    player->Send("WhichCity:48.85:2.35"); // the player goes to Paris
    ASSERT_TRUE(player->Next("YourCityIs:"));
    bool letGo = false;
    for (int i = 0; i < 200 && !letGo; ++i) {
        letGo = ghostsOf(london) == "GSS#[]#";
        if (!letGo) std::this_thread::sleep_for(50ms);
        player->Send("WhichCity:48.85:2.35"); // stays busy, never idle
        player->Next("YourCityIs:");
    }
    EXPECT_TRUE(letGo) << "London is still kept with nobody in it";
    EXPECT_NE(ghostsOf(world::GhostWorld::CityAt(48.85, 2.35)), "GSS#[]#");
}

TEST_F(GameAbuseTest, ABaitKeepsItsCityUntilItsBatteryIsUp) {
    Bait bought;
    bought.BaitId = 5;
    bought.BaitName = "bait_ann_5";
    bought.Range = 750;
    bought.Capacity = 1;
    bought.ChargerCapacity = bought.BatteryCharger = 3;
    bought.BaitStatus = "Picked";
    bought.BaitType = "Normal";
    auto add = For<AddBaits>(ann_);
    add.BaitUnitShoppings.push_back({bought, 0});
    ASSERT_EQ(Post("AddBaits", add).Status, 200);

    auto player = Open("127.0.0.1");
    player->Send(Credentials("pw-ann-1", *ann_.NSPassword, 51.5, -0.12));
    ASSERT_TRUE(player->Next("YouAreLogged:"));
    const std::string london = world::GhostWorld::CityAt(51.5, -0.12);
    auto feed = std::make_unique<Session>(world_->World().FeedPort(), "127.0.0.1");
    ASSERT_TRUE(feed->Next("connected"));
    feed->Send(Credentials("pw-ann-1", *ann_.NSPassword));
    ASSERT_TRUE(feed->Next("Proceed"));
    auto ghostsOf = [&](const std::string& city) {
        feed->Send("GLocationE:-1:1:-1:1:" + city);
        return feed->Next("GSS#").value_or("");
    };
    player->Send(outbound::SetBaitE("ann40", {.BaitName = "bait_ann_5",
                                              .Owner = "ann",
                                              .Latitude = 51.5f,
                                              .Longitude = -0.12f,
                                              .Range = 750,
                                              .Capacity = 1,
                                              .BatteryCharge = 3,
                                              .LaidAt = GetDateTime(),
                                              .City = london}));
    ASSERT_TRUE(player->Next("ReceivedSetBaitE:ann40"));
    const auto laid = std::chrono::steady_clock::now();

    player->Send("WhichCity:48.85:2.35"); // the player goes to Paris; the bait stays
    ASSERT_TRUE(player->Next("YourCityIs:"));
    // Several ghost steps (200 ms apart) while the bait's 3 s last: London stays.
    while (std::chrono::steady_clock::now() < laid + 1500ms) {
        ASSERT_NE(ghostsOf(london), "GSS#[]#") << "London was let go of under a laid bait";
        std::this_thread::sleep_for(100ms);
        player->Send("WhichCity:48.85:2.35"); // stays busy, never idle
        player->Next("YourCityIs:");
    }
    bool letGo = false;
    for (int i = 0; i < 200 && !letGo; ++i) {
        letGo = ghostsOf(london) == "GSS#[]#";
        if (!letGo) std::this_thread::sleep_for(50ms);
        player->Send("WhichCity:48.85:2.35");
        player->Next("YourCityIs:");
    }
    EXPECT_TRUE(letGo) << "London is still kept once the bait is spent";
}

} // namespace
} // namespace skv::testing
