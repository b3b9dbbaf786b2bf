// The world's game server on its real ports: login against the accounts,
// duplicate logins, acks, resent answers, the UDP endpoint probe, the feed,
// the seeded ghost world, notices, and bad input that leaves others served.
#include "world/game/game_server.h"

#include "engine/base/log.h"
#include "engine/net/udp_socket.h"
#include "engine/net/websocket_client.h"
#include "hunt/ghost_json.h"
#include "model/backend_records.h"
#include "model/settings.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "net/peer_list.h"
#include "net/protocol_fields.h"
#include "net/server_messages.h"
#include "net/tracked_messages.h"
#include "world/backend_test_support.h"
#include "world/game/ghost_characters.h"
#include "world/game/ghost_world.h"
#include "world/world_secrets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace skv::testing {
namespace {

using world::GhostWorld;

// A bare protocol client: records every text it gets.
class RawClient {
public:
    // The handlers are in place before Connect, so even the server's first text, "connected", is
    // recorded. Each one takes the lock, changes the records and wakes the waiters; a test blocks
    // in a Wait method while the handlers run on another thread, so nothing here may be touched
    // without the lock.
    explicit RawClient(uint16_t port) {
        net::WebSocketHandlers h;
        h.OnText = [this](std::string_view t) {
            std::lock_guard lock(m_);
            // The view is copied into a string of its own, because the tests look back over the
            // whole history long after the handler has returned.
            texts_.emplace_back(t);
            cv_.notify_all();
        };
        h.OnClose = [this](const std::string&) {
            std::lock_guard lock(m_);
            // The flag is never cleared: one RawClient stands for one connection, and a new login
            // needs a new object.
            closed_ = true;
            cv_.notify_all();
        };
        h.OnBinary = [this](std::span<const uint8_t> bytes) {
            std::lock_guard lock(m_);
            binaries_.emplace_back(bytes.begin(), bytes.end());
            cv_.notify_all();
        };
        client_ = std::make_unique<net::WebSocketClient>(std::move(h));
        client_->Connect("ws://127.0.0.1:" + std::to_string(port) + "/");
    }
    // The binary frames so far, once there are at least `count`.
    std::vector<std::vector<uint8_t>>
    WaitForBinaries(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // On timeout this returns what has come so far, which may be fewer than `count` or
        // nothing. Tests that expect silence rely on it: they ask for one frame with a short
        // timeout and check that the result is empty.
        std::unique_lock lock(m_);
        cv_.wait_for(lock, timeout, [&] { return binaries_.size() >= count; });
        return binaries_;
    }
    void Send(std::string text) { client_->SendText(std::move(text)); }
    void SendBinary(std::vector<uint8_t> bytes) { client_->SendBinary(std::move(bytes)); }
    std::optional<std::string>
    WaitFor(const std::string& prefix,
            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // The search covers every text since the connection opened, and nothing is consumed. A
        // text that came before the call therefore satisfies it at once, and a second call with
        // the same prefix does not wait for a newer one. To wait for a new arrival, use WaitCount
        // or a prefix with a fresh order id. After the timeout the result is empty.
        std::unique_lock lock(m_);
        std::optional<std::string> found;
        cv_.wait_for(lock, timeout, [&] {
            // There is no early exit, so with several matches the latest one wins.
            for (const auto& t : texts_)
                if (t.starts_with(prefix)) found = t;
            return found.has_value();
        });
        return found;
    }
    // A snapshot that does not wait. A check that something did not arrive needs a sleep or an
    // acknowledged message before it, or it may simply look too early.
    size_t Count(const std::string& prefix) {
        std::lock_guard lock(m_);
        return std::count_if(texts_.begin(), texts_.end(),
                             [&](const auto& t) { return t.starts_with(prefix); });
    }
    // The texts are in order of arrival, so back() is the newest match.
    std::vector<std::string> All(const std::string& prefix) {
        std::lock_guard lock(m_);
        std::vector<std::string> found;
        for (const auto& t : texts_)
            if (t.starts_with(prefix)) found.push_back(t);
        return found;
    }
    // Waits until at least `n` texts begin with `prefix`.
    bool WaitCount(const std::string& prefix, size_t n,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // The count runs from the start of the connection. To wait for one more, take Count first
        // and ask for that number plus one, as FeedStatus does.
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(
                       std::count_if(texts_.begin(), texts_.end(),
                                     [&](const auto& t) { return t.starts_with(prefix); })) >= n;
        });
    }
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // Returns true at once if the connection has already closed, and false if it is still open
        // at the timeout.
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return closed_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> texts_;
    std::vector<std::vector<uint8_t>> binaries_;
    bool closed_ = false;
    // Declared last, so it is destroyed first: the lock, the condition variable and the records
    // still exist while the client shuts down and its handlers might yet run. Moving it above them
    // would break that.
    std::unique_ptr<net::WebSocketClient> client_;
};

// Gives each test a world of its own with one registered player, ann, and the means to log in as
// any registered player. Tests use Credentials and LoggedIn for the usual path and a RawClient
// directly when the login itself is under test.
class GameServerTest : public BackendTest {
protected:
    // Tests for repeats and for silence measure their waits in this period, so it can be changed
    // in one place. Three periods, 900 ms here, is the usual wait before a count is compared.
    static constexpr std::chrono::milliseconds kResend{300};
    // Kept short so that the bait test sees its ghost trapped well within WaitFor's five seconds.
    static constexpr std::chrono::milliseconds kLure{200};
    void SetUp() override {
        // A short resend period, so "asked again" and "no more once answered"
        // take a fraction of a second.
        world_ = WorldHarness::Start([](world::WorldOptions& o) {
            o.GameResendPeriod = kResend;
            o.BaitLureDelay = kLure;
        });
        // The world must be running first, since it names the settings file. Taking the key from
        // there means the tests encrypt with the key this world gives its clients.
        auto settings = LoadSettings(world_->World().ClientSettingsFile(), {});
        ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
        cipher_.emplace(std::move(Crypto::Create(settings->CryptoKey)).Value());
        ann_ = Register("ann", "pw-ann-1");
    }
    // Builds the encrypted login line. The profile must have GamerName and NSPassword set, as both
    // are dereferenced unchecked. The default position decides the player's city, so players
    // logged in without one share a city and its ghosts.
    std::string Credentials(const SkelvoraGamerProfile& p, const std::string& password,
                            float lat = 51.5f, float lon = -0.12f) {
        return outbound::GamerE(
            cipher_->Encrypt(outbound::CredentialsLine({.Name = *p.GamerName,
                                                        .Password = password,
                                                        .NSPassword = *p.NSPassword,
                                                        .DeviceModel = "Test",
                                                        .Language = "English",
                                                        .Latitude = lat,
                                                        .Longitude = lon})));
    }
    // Returns a client whose login has been answered. The checks are EXPECT because gtest's ASSERT
    // macros only work in functions that return void; after a failure the client is still returned
    // and the caller's own waits fail too.
    std::unique_ptr<RawClient> LoggedIn(const SkelvoraGamerProfile& p,
                                        const std::string& password) {
        auto c = std::make_unique<RawClient>(world_->World().SessionPort());
        EXPECT_TRUE(c->WaitFor("connected"));
        c->Send(Credentials(p, password));
        EXPECT_TRUE(c->WaitFor("YouAreLogged:"));
        return c;
    }

    // Optional because the key is known only once SetUp has read the world's settings.
    std::optional<Crypto> cipher_;
    SkelvoraGamerProfile ann_;
};

TEST_F(GameServerTest, ALoginGetsTheClockTheNextMoveAndTheCity) {
    auto c = LoggedIn(ann_, "pw-ann-1");
    const std::string logged = *c->WaitFor("YouAreLogged:");
    const MessageFields f(logged);
    // Each time takes two fields, so the six are the message name at 0, the server's clock at 1
    // and 2, the next move at 3 and 4, and the city at 5.
    ASSERT_EQ(f.Count(), 6u) << logged;
    const DateTime server = f.WireDateTime(1);
    const DateTime next = f.WireDateTime(3);
    // Five seconds either way allows for a slow run between the server's stamp and this line.
    EXPECT_NEAR(server.SecondsSince(GetDateTime()), 0.0, 5.0);
    EXPECT_GT(next.SecondsSince(server), 0.0);
    // The next move lies ahead of the server's clock by at most ten seconds; the extra millisecond
    // leaves room for rounding.
    EXPECT_LE(next.SecondsSince(server), 10.001);
    EXPECT_EQ(f.Text(5), GhostWorld::CityAt(51.5f, -0.12f));

    c->Send(outbound::WhichCity(0.01f, 0.02f));
    EXPECT_TRUE(c->WaitFor(server::YourCityIs("DB")));
    c->Send(outbound::WhichCity(25.19f, 55.21f));
    EXPECT_TRUE(c->WaitFor(server::YourCityIs(GhostWorld::CityAt(25.19f, 55.21f))));
    c->Send(outbound::TrackGhost("ann77", "Momo_1_50_N1_1_120", "", "ann"));
    EXPECT_TRUE(c->WaitFor(server::Received("TrackGhost", "ann77")));
    c->Send(
        outbound::MyUDPPrivateIPAndPort("9", "ann", "10.0.0.2", 40000, "203.0.113.5", 5555, ""));
    EXPECT_TRUE(c->WaitFor(server::Received("MyUDPPrivateIPAndPort", "9")));
}

TEST_F(GameServerTest, EveryTrackedMessageIsAcknowledgedWithItsOrderId) {
    auto c = LoggedIn(ann_, "pw-ann-1");
    // The fields after the order id are mere letters, so this also shows that the acknowledgement
    // does not depend on the content making sense. The order id contains the message name, so each
    // wait can only be met by its own answer.
    for (std::string_view name : kTrackedMessages) {
        const std::string orderId = "ann-" + std::string(name);
        c->Send(std::string(name) + ":" + orderId + ":a:b:c:d:e:f");
        EXPECT_TRUE(c->WaitFor(server::Received(name, orderId))) << name;
    }
    c->Send("ITalk:ann-ITalk:Owls"); // not tracked: no answer
    // A tracked message sent after the untracked one acts as a marker: once its acknowledgement is
    // here, an answer to ITalk would have come before it, so the count below is not taken too
    // early.
    c->Send(outbound::TrackGhost("ann-last", "g", "", "ann"));
    ASSERT_TRUE(c->WaitFor(server::Received("TrackGhost", "ann-last")));
    EXPECT_EQ(c->Count("ReceivedITalk"), 0u);
}

TEST_F(GameServerTest, WrongCredentialsCloseTheSession) {
    struct Case {
        std::string Name, Text;
    };
    // The first two cases each spoil one part of ann's credentials and keep the rest right, which
    // shows that the password and the token are both checked. The last two never yield a full
    // credentials line, one because it is not cipher text and one because only the name is inside.
    const Case cases[] = {
        {"wrong password", Credentials(ann_, "not-it")},
        {"wrong token",
         "GamerE:" + cipher_->Encrypt("ann:pw-ann-1:forged:NoGroup:NoMember:x:2.0:English:0:0:")},
        {"unknown player",
         "GamerE:" + cipher_->Encrypt("zed:pw:tok:NoGroup:NoMember:x:2.0:English:0:0:")},
        {"not cipher text", "GamerE:%%%not base64"},
        {"too few fields", "GamerE:" + cipher_->Encrypt("ann")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // Each case needs a fresh connection, since the one before it was closed by the server.
        RawClient c(world_->World().SessionPort());
        ASSERT_TRUE(c.WaitFor("connected"));
        c.Send(k.Text);
        EXPECT_TRUE(c.WaitClosed());
        // Closing alone would not prove a refusal; the login answer must not have been sent first
        // either.
        EXPECT_EQ(c.Count("YouAreLogged"), 0u);
    }
}

// The newer login wins. The older session is told with an order id in field 1, returns that id in
// its receipt and is then closed, while the newer one goes on being served.
TEST_F(GameServerTest, ASecondLoginTellsTheFirstSessionAndClosesIt) {
    auto first = LoggedIn(ann_, "pw-ann-1");
    auto second = LoggedIn(ann_, "pw-ann-1");
    auto duplicate = first->WaitFor("DuplicateLogin:");
    ASSERT_TRUE(duplicate);
    first->Send(outbound::ReceivedDuplicateLogin(MessageFields(*duplicate).At(1)));
    EXPECT_TRUE(first->WaitClosed());
    second->Send("TrackGhost:ann1:g::ann");
    EXPECT_TRUE(second->WaitFor("ReceivedTrackGhost:ann1")) << "the second session is served";
}

// The probe goes out by UDP but its answer comes over the player's WebSocket session, matched by
// the name in the datagram. It carries the address and port the datagram came from, and is
// repeated each resend period until the receipt with its order id arrives.
TEST_F(GameServerTest, TheUdpProbeIsAnsweredOverTheSessionUntilAcknowledged) {
    auto c = LoggedIn(ann_, "pw-ann-1");
    auto udp = std::move(net::UdpSocket::Create()).Value();
    ASSERT_FALSE(udp->SendTo("127.0.0.1", world_->World().UdpPort(),
                             std::string_view("GetMyUDPIPAndPort:ann5:ann"))
                     .IsError());
    auto report = c->WaitFor("UdpIPAndPort:ann5:");
    ASSERT_TRUE(report);
    // On loopback no address translation takes place, so the port the server saw is the socket's
    // own local port.
    EXPECT_EQ(*report, server::UdpIPAndPort("ann5", "ann", "127.0.0.1", udp->LocalPort()));
    // Not acknowledged: asked again after the resend period.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    // Polls up to a deadline rather than sleeping a fixed time: a second copy is due after about
    // 300 ms, and the seven seconds only matter on a very slow machine.
    while (c->Count("UdpIPAndPort:") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(c->Count("UdpIPAndPort:"), 2u);
    c->Send(outbound::ReceivedUdpIPAndPort("ann5"));
    // One period of grace lets a copy that was already on its way arrive before the count is
    // taken. The three periods after it would hold several more if the receipt had not stopped
    // them.
    std::this_thread::sleep_for(kResend);
    const size_t answered = c->Count("UdpIPAndPort:");
    std::this_thread::sleep_for(3 * kResend);
    EXPECT_EQ(c->Count("UdpIPAndPort:"), answered);

    // A probe for a player who is not logged in, and garbage, are dropped.
    (void)udp->SendTo("127.0.0.1", world_->World().UdpPort(),
                      std::string_view("GetMyUDPIPAndPort:x1:nobody"));
    (void)udp->SendTo("127.0.0.1", world_->World().UdpPort(),
                      std::string_view("GetMyUDPIPAndPort"));
    (void)udp->SendTo("127.0.0.1", world_->World().UdpPort(), std::string_view("\xff\xfe"));
    // The session must still answer after the three datagrams that lead nowhere.
    c->Send("TrackGhost:ann2:g::ann");
    EXPECT_TRUE(c->WaitFor("ReceivedTrackGhost:ann2"));
}

TEST_F(GameServerTest, TheFeedChecksCredentialsAndAnswersGhostRequests) {
    RawClient feed(world_->World().FeedPort());
    ASSERT_TRUE(feed.WaitFor("connected"));
    // Sent before the credentials on purpose. The count after "Proceed" shows that this request
    // was dropped, not kept and answered later.
    feed.Send("GLocationE:-1:1:50:52:X");
    feed.Send(outbound::GamerE(
        cipher_->Encrypt(outbound::FeedCredentialsLine("ann", "pw-ann-1", *ann_.NSPassword))));
    ASSERT_TRUE(feed.WaitFor("Proceed"));
    EXPECT_EQ(feed.Count("GSS"), 0u) << "no ghosts before the credentials";

    auto c = LoggedIn(ann_, "pw-ann-1"); // places ghosts around 51.5, -0.12
    const std::string city = GhostWorld::CityAt(51.5, -0.12);
    // The box in fractional degrees, as clients send it.
    feed.Send(outbound::GLocationE(-0.13, -0.11, 0.49, 0.51, city));
    auto frame = feed.WaitFor("GSS#");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->ends_with("#"));
    // The list sits between "GSS#" and a closing "#", so four characters go at the front and one
    // at the end. For "GSS#[]#", seven long, this takes two characters from index 4, which is
    // "[]".
    const std::string list = frame->substr(4, frame->size() - 5);
    auto ghosts = nlohmann::json::parse(list);
    ASSERT_TRUE(ghosts.is_array());
    EXPECT_EQ(ghosts.size(), static_cast<size_t>(GhostWorld::kGhostsPerCity));
    for (const auto& g : ghosts) {
        const std::string id = g["ID"];
        std::vector<std::string> parts;
        std::stringstream s(id);
        // The id is split at its underscores. In an id such as "Momo_1_50_N1_1_120" that gives six
        // parts, with "50" at index 2 and "1" at index 4. A name with an underscore in it would
        // shift the parts and fail the count.
        for (std::string part; std::getline(s, part, '_');) parts.push_back(part);
        ASSERT_EQ(parts.size(), 6u) << id;
        const int level = std::stoi(parts[4]);
        EXPECT_GE(level, 1);
        EXPECT_LE(level, 8);
        EXPECT_GT(std::stoi(parts[2]), 0);
        EXPECT_TRUE(g["ST"].is_null());
    }
    // This box misses every ghost of the city. The request is still answered, with an empty list,
    // so a client is not left waiting.
    feed.Send("GLocationE:0.3:0.31:0.3:0.31:" + city);
    EXPECT_TRUE(feed.WaitFor(server::Gss("[]")));

    RawClient refused(world_->World().FeedPort());
    ASSERT_TRUE(refused.WaitFor("connected"));
    refused.Send(outbound::GamerE(
        cipher_->Encrypt(outbound::FeedCredentialsLine("ann", "wrong", *ann_.NSPassword))));
    EXPECT_TRUE(refused.WaitClosed());
}

TEST_F(GameServerTest, BadInputEndsOnlyTheSenderAndOthersAreServed) {
    auto good = LoggedIn(ann_, "pw-ann-1");
    RawClient bad(world_->World().SessionPort());
    // Waiting for "connected" makes sure the junk that follows reaches an open session rather than
    // a connection still being set up.
    ASSERT_TRUE(bad.WaitFor("connected"));
    bad.Send("TrackGhost:before-login");
    bad.Send(":::");
    bad.Send("");
    bad.SendBinary({1, 2, 3});
    bad.Send(std::string(100 * 1024, 'x')); // over the message limit
    EXPECT_TRUE(bad.WaitClosed());

    auto flooder = LoggedIn(Register("bob", "pw-bob-1"), "pw-bob-1");
    // Each message is valid in itself; it is the burst of a thousand that ends this session.
    for (int i = 0; i < 1000; ++i) flooder->Send("WhichCity:1:1");
    EXPECT_TRUE(flooder->WaitClosed());

    good->Send("WhichCity:abc:def"); // malformed numbers: dropped
    good->Send("TrackGhost");        // short: dropped
    // The acknowledgement proves two things at once: the good session outlived both the other
    // clients' closing and its own two malformed messages.
    good->Send("GhostHit:ann3:g::ann");
    EXPECT_TRUE(good->WaitFor("ReceivedGhostHit:ann3"));
}

TEST_F(GameServerTest, NoticesGoToEveryLoggedInPlayer) {
    auto a = LoggedIn(ann_, "pw-ann-1");
    auto b = LoggedIn(Register("cat", "pw-cat-1"), "pw-cat-1");
    world_->World().NotifyAll(false, "Full moon: double coins");
    // The colon separates fields on the wire, so the notice's own colon arrives as a space. With
    // the space that followed it, that makes two between "moon" and "double".
    EXPECT_TRUE(a->WaitFor("NotificationOptional:Full moon  double coins"));
    EXPECT_TRUE(b->WaitFor("NotificationOptional:Full moon  double coins"));
    // The flag selects the message name, NotificationMust instead of NotificationOptional, and an
    // empty text is still delivered.
    world_->World().NotifyAll(true, "");
    EXPECT_TRUE(a->WaitFor("NotificationMust"));
}

// --- Squad events relayed between the players' sessions ---

class SquadRelayTest : public GameServerTest {
protected:
    // The base SetUp comes first because it starts the world and registers ann, whom the squad
    // needs as its chief. Bob is registered but stays outside the squad until a test calls
    // AddToSquad.
    void SetUp() override {
        GameServerTest::SetUp();
        bob_ = Register("bob", "pw-bob-1");
        SkelvoraCreateGroup create;
        create.GroupName = "owls";
        create.Gamer = "ann";
        create.GroupMotto = "we see in the dark";
        create.GamerLevelX = "Level1";
        ASSERT_EQ(PostAs(ann_, "CreateGroup", create).Status, 200);
    }
    // What the chief's client does on accepting: the backend first.
    void AddToSquad(const std::string& gamer) {
        NewGroupMember add;
        add.GroupAdmin = "ann";
        add.GroupName = "owls";
        add.Gamer = gamer;
        add.LevelX = "Level1";
        // The profile id is that of the chief who makes the call, not of the player being added,
        // who is named only in Gamer. The call changes the backend alone; the game server tells
        // the players only when it gets the chief's accept message.
        add.GamerProfileId = ann_.GamerProfileId;
        ASSERT_EQ(PostAs(ann_, "AddNewSkelvoraGroupMember", add).Status, 200);
    }
    // Waits for `prefix`, then answers with `answer(fields)`.
    std::string Answer(RawClient& c, const std::string& prefix,
                       const std::function<std::string(const MessageFields&)>& answer) {
        // Since WaitFor sees old texts too, the prefix must be one this client has not answered
        // before, or the old message is answered again. On a timeout the test is marked as failed
        // and an empty string returned, ADD_FAILURE being allowed in a function with a result; the
        // callers' ends_with checks then fail as well.
        auto got = c.WaitFor(prefix);
        if (!got) {
            ADD_FAILURE() << "no " << prefix;
            return "";
        }
        c.Send(answer(MessageFields(*got)));
        return *got;
    }
    SkelvoraGamerProfile bob_;
};

// The game server does not take the chief's word for an accept: it announces the new member only
// when the backend already lists them. The test sends the same accept before and after the backend
// is changed and compares what the players hear.
TEST_F(SquadRelayTest, AJoinAcceptedReachesTheNewMemberAndTheChiefAsTheBackendHasIt) {
    auto ann = LoggedIn(ann_, "pw-ann-1");
    auto bob = LoggedIn(bob_, "pw-bob-1");
    bob->Send(outbound::JoinGroupReq("j1", "bob", "owls", "ann", "Level1"));
    EXPECT_TRUE(bob->WaitFor("ReceivedJoinGroupReq:j1"));
    auto asked = ann->WaitFor("GamerWantsToJoinGroup:");
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, server::GamerWantsToJoinGroup("j1", "bob", "owls", "ann", "Level1"));
    // Asked again until answered.
    std::this_thread::sleep_for(kResend * 3);
    // The first copy plus at least one repeat; 900 ms covers three periods of 300 ms, so one late
    // repeat does not matter.
    EXPECT_GE(ann->Count("GamerWantsToJoinGroup:j1"), 2u);
    ann->Send(outbound::GroupAdminReceivedJoinRequest("j1"));

    // An accept the backend does not agree with (no such member yet) tells nobody.
    ann->Send(outbound::GroupAdminAcceptRequest("j1", "bob", "owls", "ann"));
    // The acknowledgement only says that the accept arrived, not that it was carried out; the
    // missing welcome below shows the difference.
    EXPECT_TRUE(ann->WaitFor("ReceivedGroupAdminAcceptRequest:j1"));
    EXPECT_FALSE(bob->WaitFor("WelcomeToGroup:", kResend * 2));
    // Sent again once the backend has the member: now both hear of it.
    AddToSquad("bob");
    // The order id is again j1. An accept that was turned down must not use up the request, or the
    // chief's client could not simply send it once more.
    ann->Send(outbound::GroupAdminAcceptRequest("j1", "bob", "owls", "ann"));
    auto welcome = bob->WaitFor("WelcomeToGroup:");
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->ends_with(":owls:ann:Action")) << *welcome;
    EXPECT_TRUE(ann->WaitFor("NewMember:"));
}

// Follows one membership from request through welcome, thanks and leaving to the squad's end. At
// each step the backend is changed first and the game server told afterwards, and each event is
// answered so that its repeats do not disturb the next step.
TEST_F(SquadRelayTest, TheStoryFromRequestToDismissal) {
    auto ann = LoggedIn(ann_, "pw-ann-1");
    auto bob = LoggedIn(bob_, "pw-bob-1");
    bob->Send(outbound::JoinGroupReq("j2", "bob", "owls", "ann", "Level1"));
    Answer(*ann, "GamerWantsToJoinGroup:j2",
           [](const MessageFields& f) { return outbound::GroupAdminReceivedJoinRequest(f.At(1)); });
    AddToSquad("bob");
    ann->Send(outbound::GroupAdminAcceptRequest("j2", "bob", "owls", "ann"));
    // Field 1 is the event's order id, which the answer must return, and field 2 is the squad's
    // name.
    const std::string welcome = Answer(*bob, "WelcomeToGroup:", [](const MessageFields& f) {
        return outbound::AcceptReqGMRSayThankYou(f.At(1), "bob", f.At(2));
    });
    EXPECT_TRUE(welcome.ends_with(":owls:ann:Action")) << welcome;
    const std::string joined = Answer(*ann, "NewMember:", [](const MessageFields& f) {
        return outbound::AcceptReqMemberSayThankYou(f.At(1), "ann", f.At(2));
    });
    // The last field tells the receiver what to do with the event: bob's welcome ends in "Action",
    // while the chief, whose own client already made the change, gets "Notice".
    EXPECT_TRUE(joined.ends_with(":bob:Notice")) << "the chief added the member already";

    LeaveMyGroup leave;
    leave.GroupName = "owls";
    leave.Gamer = "bob";
    ASSERT_EQ(PostAs(bob_, "LeaveMyGroupInfo", leave).Status, 200);
    bob->Send(outbound::GamerLeftGroup("bobl1", "bob", "owls", "ann"));
    const std::string left = Answer(*ann, "GamerLeftGroup:", [](const MessageFields& f) {
        return outbound::GamerLeftReceived(f.At(1));
    });
    EXPECT_TRUE(left.ends_with(":bob:Action")) << left;
    bob->Send(outbound::GamerLeftGroup("bobl1", "bob", "owls", "ann")); // a resend
    std::this_thread::sleep_for(kResend * 3);
    // The first count is of the exact text already answered, the second of every such event. If
    // the resend had produced another event under a new order id, only the second count would have
    // grown.
    EXPECT_EQ(ann->Count(left), ann->Count("GamerLeftGroup:")) << "one event, however often sent";

    AdminDisolveGroup dismiss;
    dismiss.GroupName = "owls";
    dismiss.AdminGamer = "ann";
    dismiss.AdminProfileId = ann_.GamerProfileId;
    ASSERT_EQ(PostAs(ann_, "AdminDisolveGroup", dismiss).Status, 200);
    ann->Send(outbound::DisolveGroup("annd1", "owls", "ann"));
    EXPECT_TRUE(ann->WaitFor("ReceivedDisolveGroup:annd1"));
    // Bob's session is still open, so silence for two periods shows that the squad's end is sent
    // to its present members, not to former ones.
    EXPECT_FALSE(bob->WaitFor("DisolveGroup:", kResend * 2)) << "bob had left";
}

TEST_F(SquadRelayTest, AFullSquadRefusesTheRequestAtOnce) {
    // Six members besides ann make seven, which fills the squad, so bob's request would be for an
    // eighth place.
    for (const char* name : {"cat", "dan", "eve", "fox", "gus", "hal"}) {
        Register(name, "pw-x-1");
        AddToSquad(name);
    }
    auto ann = LoggedIn(ann_, "pw-ann-1");
    auto bob = LoggedIn(bob_, "pw-bob-1");
    bob->Send(outbound::JoinGroupReq("j3", "bob", "owls", "ann", "Level1"));
    EXPECT_TRUE(bob->WaitFor("AdminRejectedJoinReq:"));
    EXPECT_FALSE(ann->WaitFor("GamerWantsToJoinGroup:", kResend * 2)) << "the chief never hears";
}

// Covers the accept and the cancel crossing each other. The cancel for j4 reaches the server
// first, so the later accept, though the backend already lists bob, sends him no welcome; instead
// the chief is told to take him out again.
TEST_F(SquadRelayTest, AnAcceptAfterTheRequesterWithdrewIsUndoneByTheChief) {
    auto ann = LoggedIn(ann_, "pw-ann-1");
    auto bob = LoggedIn(bob_, "pw-bob-1");
    bob->Send(outbound::JoinGroupReq("j4", "bob", "owls", "ann", "Level1"));
    Answer(*ann, "GamerWantsToJoinGroup:j4",
           [](const MessageFields& f) { return outbound::GroupAdminReceivedJoinRequest(f.At(1)); });
    bob->Send(outbound::CancelJoinRequest("j4", "bob"));
    Answer(*ann, "GamerCancelJoinReq:j4:bob", [](const MessageFields& f) {
        return outbound::GroupAdminReceivedCancelJoin(f.At(1), f.At(2), "ann");
    });
    // The chief had pressed accept before the cancel arrived.
    AddToSquad("bob");
    ann->Send(outbound::GroupAdminAcceptRequest("j4", "bob", "owls", "ann"));
    const std::string abort = Answer(*ann, "GamerAbortJoin:", [](const MessageFields& f) {
        return outbound::ReceivedGamerAbortJoin(f.At(1));
    });
    EXPECT_TRUE(abort.ends_with(":bob")) << abort;
    EXPECT_FALSE(bob->WaitFor("WelcomeToGroup:", kResend * 2));
}

// An event for a player without a session is kept until that player logs in. The chief, who is
// online, gets her copy at once as a "Notice"; bob gets his as an "Action" after his login.
TEST_F(SquadRelayTest, AMemberRemovedWhileOfflineHearsItAtTheNextLogin) {
    AddToSquad("bob");
    auto ann = LoggedIn(ann_, "pw-ann-1");
    AdminRemoveGroupMember remove;
    remove.GroupName = "owls";
    remove.Gamer = "bob";
    remove.AdminGamer = "ann";
    remove.AdminProfileId = ann_.GamerProfileId;
    ASSERT_EQ(PostAs(ann_, "AdminRemoveMember", remove).Status, 200);
    ann->Send(outbound::AdminRemoveGroupMember("r1", "owls", "ann", "bob"));
    // The message name is spelled this way on the wire, so the prefix has to match it letter for
    // letter.
    const std::string notice = Answer(*ann, "AdminRemoveMemebr:", [](const MessageFields& f) {
        return outbound::GamerRemovedReceived(f.At(1));
    });
    EXPECT_TRUE(notice.ends_with(":bob:Notice")) << notice;
    auto bob = LoggedIn(bob_, "pw-bob-1");
    auto removed = bob->WaitFor("AdminRemoveMemebr:");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->ends_with(":bob:Action")) << *removed;
}

// The peer link's side of the squad: a player's UDP probe and reported
// private endpoint make a peer of it; each online mate gets a peer list.
class PeerDirectoryTest : public SquadRelayTest {
protected:
    // Both parts have to stay alive during a test: the session receives the peer lists, and the
    // socket holds the port that those lists are compared with. Resetting Session ends only the
    // player's connection.
    struct Player {
        std::unique_ptr<RawClient> Session;
        std::unique_ptr<net::UdpSocket> Udp;
    };
    // Logged in, probed from its own UDP socket, and the private endpoint reported.
    Player Online(const SkelvoraGamerProfile& p, const std::string& password,
                  const std::string& privateAddress = "10.1.2.3", int privatePort = 4000) {
        // The probe comes first and its report is awaited before the private endpoint is sent, so
        // the server knows the public endpoint by then. Order ids are the name plus "p" or "r",
        // for instance "annp" and "annr", which keeps the players' messages apart.
        Player player{LoggedIn(p, password), std::move(net::UdpSocket::Create()).Value()};
        const std::string name = *p.GamerName;
        EXPECT_FALSE(player.Udp
                         ->SendTo("127.0.0.1", world_->World().UdpPort(),
                                  outbound::GetMyUDPIPAndPort(name + "p", name))
                         .IsError());
        EXPECT_TRUE(player.Session->WaitFor("UdpIPAndPort:" + name + "p"));
        player.Session->Send(outbound::MyUDPPrivateIPAndPort(name + "r", name, privateAddress,
                                                             privatePort, "6.6.6.6", 1, "owls"));
        EXPECT_TRUE(player.Session->WaitFor("ReceivedMyUDPPrivateIPAndPort:" + name + "r"));
        return player;
    }
};

TEST_F(PeerDirectoryTest, MatesOnlineGetEachOthersEndpointsAndTheReceiptsAndLeaving) {
    AddToSquad("bob");
    auto ann = Online(ann_, "pw-ann-1", "10.0.0.5", 4005);
    // Nobody else is online, so no list is sent at all; an empty list would count as a frame and
    // fail here.
    EXPECT_TRUE(ann.Session->WaitForBinaries(1, kResend * 2).empty()) << "no mate online yet";
    auto bob = Online(bob_, "pw-bob-1", "10.0.0.6", 4006);

    // Each learns the other; the public endpoint is the one the probe came
    // from, not the one claimed.
    const auto toAnn = ann.Session->WaitForBinaries(1);
    ASSERT_EQ(toAnn.size(), 1u);
    const auto bobs = nrbf::ReadPeerList(toAnn[0]);
    ASSERT_FALSE(bobs.IsError()) << bobs.GetError().Message;
    // The whole vector is compared, so it also shows that ann's list holds bob alone and not ann
    // herself.
    EXPECT_EQ(*bobs, (std::vector<Peer>{
                         {"owls", "bob", "127.0.0.1", bob.Udp->LocalPort(), "10.0.0.6", 4006}}));
    const auto toBob = bob.Session->WaitForBinaries(1);
    ASSERT_EQ(toBob.size(), 1u);
    EXPECT_EQ(
        *nrbf::ReadPeerList(toBob[0]),
        (std::vector<Peer>{{"owls", "ann", "127.0.0.1", ann.Udp->LocalPort(), "10.0.0.5", 4005}}));

    // Bob got ann's ice-breaking packet: ann hears of it.
    bob.Session->Send(outbound::ReceivedXGamerBreakIce("o1ann", "ann"));
    auto receipt = ann.Session->WaitFor("ReceivedXGamerBreakIce:");
    ASSERT_TRUE(receipt);
    // The name changes on the way: bob's receipt names ann as the one to be told, and what ann
    // gets names bob as the one who received her packet. The order id passes through unchanged.
    EXPECT_EQ(*receipt, "ReceivedXGamerBreakIce:o1ann:bob");

    // A receipt naming someone who is no mate relays nothing.
    auto carol = Register("carol", "pw-carol-1");
    auto carolOnline = Online(carol, "pw-carol-1");
    carolOnline.Session->Send(outbound::ReceivedXGamerBreakIce("o2ann", "ann"));
    bob.Session->Send("TrackGhost:bob9:g::bob");
    EXPECT_TRUE(bob.Session->WaitFor("ReceivedTrackGhost:bob9"));
    // Carol's receipt has no acknowledgement to wait for, so bob's answered message and a further
    // period give a wrongly relayed one time to show up.
    std::this_thread::sleep_for(kResend);
    EXPECT_EQ(ann.Session->Count("ReceivedXGamerBreakIce:o2ann"), 0u);
    EXPECT_TRUE(carolOnline.Session->WaitForBinaries(1, kResend).empty()) << "carol is in no squad";

    // Bob's session ends: ann is told.
    bob.Session.reset();
    auto closing = ann.Session->WaitFor("PeerClosing:");
    ASSERT_TRUE(closing);
    EXPECT_EQ(*closing, "PeerClosing:bob");
}

TEST_F(PeerDirectoryTest, AMemberAcceptedWhileOnlineMeetsTheMates) {
    auto ann = Online(ann_, "pw-ann-1");
    auto bob = Online(bob_, "pw-bob-1");
    EXPECT_TRUE(ann.Session->WaitForBinaries(1, kResend * 2).empty()) << "not mates yet";
    AddToSquad("bob");
    // Both players were online before they became mates, so no login or probe is left to trigger
    // the lists. The accept itself has to send them, one to each side.
    ann.Session->Send(outbound::GroupAdminAcceptRequest("j7", "bob", "owls", "ann"));
    ASSERT_EQ(bob.Session->WaitForBinaries(1).size(), 1u);
    const auto toAnn = ann.Session->WaitForBinaries(1);
    ASSERT_EQ(toAnn.size(), 1u);
    EXPECT_EQ(nrbf::ReadPeerList(toAnn[0])->at(0).PeerName, "bob");
}

TEST(GhostWorld, TheBoxIsInFractionalDegreesEvenAcrossAWholeDegree) {
    GhostWorld world(7);
    world.EnsureCity("C50x110", 25.0, 55.21); // ghosts on both sides of 25 degrees north
    // Takes longitudes before latitudes, while EnsureCity takes latitude first; swapping them
    // would compile without complaint.
    const auto count = [&](double lonMin, double lonMax, double latMin, double latMax) {
        return nlohmann::json::parse(world.GhostsInBox("C50x110", lonMin, lonMax, latMin, latMax))
            .size();
    };
    const size_t all = GhostWorld::kGhostsPerCity;
    // The first two rows are one strip written two ways. From 25 degrees, -0.0095 to 0.0105 means
    // 24.9905 to 25.0105; from 24 degrees, 0.9905 to 1.0105 means the same. Both must find every
    // ghost, or a player crossing the whole degree would see some vanish.
    struct Case {
        double LonMin, LonMax, LatMin, LatMax;
        size_t Expected;
    } cases[] = {
        {0.2, 0.22, -0.0095, 0.0105, all}, // a player at 25.0005, 55.21
        {0.2, 0.22, 0.9905, 1.0105, all},  // the same window seen from 24.9995
        {0.2, 0.22, 0.3, 0.32, 0},         // far to the north
        {55.2, 55.22, 24.99, 25.01, 0},    // whole degrees are not what clients send
    };
    for (const Case& c : cases)
        EXPECT_EQ(count(c.LonMin, c.LonMax, c.LatMin, c.LatMax), c.Expected)
            << c.LatMin << " " << c.LatMax;
}

TEST(GhostWorld, TheSameSeedGivesTheSameGhostsAndStepsMoveThem) {
    GhostWorld one(7), two(7), other(8);
    for (GhostWorld* w : {&one, &two, &other}) w->EnsureCity("C1", 51.5, -0.12);
    // Declared without a reference, so this is a copy that keeps the positions from before the
    // step, for the comparison with `b` below.
    const auto a = one.Ghosts("C1");
    ASSERT_EQ(a.size(), static_cast<size_t>(GhostWorld::kGhostsPerCity));
    EXPECT_EQ(one.GhostsInBox("C1", -1, 1, -1, 1), two.GhostsInBox("C1", -1, 1, -1, 1));
    EXPECT_NE(one.GhostsInBox("C1", -1, 1, -1, 1), other.GhostsInBox("C1", -1, 1, -1, 1));
    one.Step();
    two.Step();
    // Equal again after one step each, so the movement follows from the seed as well as the
    // starting places. The two worlds must take the same number of steps for this to hold.
    EXPECT_EQ(one.GhostsInBox("C1", -1, 1, -1, 1), two.GhostsInBox("C1", -1, 1, -1, 1));
    const auto b = one.Ghosts("C1");
    size_t moved = 0;
    // Each comparison adds 0 or 1. It relies on the list keeping its order across a step, so that
    // index i is the same ghost in both copies.
    for (size_t i = 0; i < a.size(); ++i) moved += a[i].Lt != b[i].Lt || a[i].Ln != b[i].Ln;
    EXPECT_EQ(moved, a.size()) << "every roaming ghost takes its step";
    for (int i = 0; i < 500; ++i) one.Step();
    for (const auto& g : one.Ghosts("C1")) {
        // One degree of latitude is about 111,320 metres, so 0.01 degrees north of the centre
        // gives 1,113 metres. Only the north-south distance is checked, with 100 metres allowed
        // beyond the limit.
        const double north = (g.Lt - 51.5) * 111'320.0;
        EXPECT_LT(std::abs(north), GhostWorld::kRoamMetres + 100.0)
            << g.ID << " stays near the players";
    }
}

// Runs the server's writer against the client's parser. The coordinates are compared with
// EXPECT_EQ rather than a tolerance, so the JSON text must carry enough digits to give back the
// very same numbers.
TEST(GhostWorld, TheClientReadsTheFeedsListExactly) {
    GhostWorld world(7);
    world.EnsureCity("C1", 51.5, -0.12);
    world.Step();
    const auto ghosts = world.Ghosts("C1");
    auto read = ParseGhostList(world.GhostsInBox("C1", -1, 1, -1, 1));
    ASSERT_FALSE(read.IsError()) << read.GetError().Message;
    ASSERT_EQ(read->size(), ghosts.size());
    // Entries are matched by index, so the feed's list must also keep the world's order.
    for (size_t i = 0; i < ghosts.size(); ++i) {
        const JsonLocations& r = (*read)[i];
        const world::WorldGhost& g = ghosts[i];
        EXPECT_EQ(r.ID, g.ID);
        EXPECT_EQ(r.Name, g.Name);
        EXPECT_EQ(r.Lt, g.Lt);
        EXPECT_EQ(r.Ln, g.Ln);
        EXPECT_EQ(r.DLn, g.DLn);
        EXPECT_EQ(r.DLt, g.DLt);
        EXPECT_FALSE(r.ST.has_value()) << "a roaming ghost's state is null";
        EXPECT_FALSE(r.GR.has_value());
    }
}

} // namespace
} // namespace skv::testing

namespace skv::testing {
namespace {

// A ghost is held by the hunter who tracks it: others are refused a plan until it is let go. The
// plan itself is repeated until the client confirms it, like the server's other events.
TEST_F(GameServerTest, TrackingAGhostIsAnsweredWithAPlanAndAHeldGhostWithNone) {
    auto ann = LoggedIn(ann_, "pw-ann-1");
    ann->Send("WhichCity:51.5:-0.12");
    ASSERT_TRUE(ann->WaitFor("YourCityIs:"));
    // The same seed and place give the same ghosts, so this local world tells the test which ids
    // the server has without asking the feed. It knows only the starting set; what happens to the
    // ghosts on the server does not show here.
    GhostWorld seeded(world_->World().Options().Seed);
    const std::string city = GhostWorld::CityAt(51.5, -0.12);
    seeded.EnsureCity(city, 51.5, -0.12);
    const std::string ghost = seeded.Ghosts(city).at(3).ID;

    ann->Send("TrackGhost:ann7:" + ghost + "::ann");
    EXPECT_TRUE(ann->WaitFor("ReceivedTrackGhost:ann7"));
    auto plan = ann->WaitFor("AnimationPlan:");
    ASSERT_TRUE(plan);
    const MessageFields f(*plan);
    ASSERT_EQ(f.Count(), 3u) << *plan;
    // Asked again until the client says it got it; then no more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    while (ann->Count("AnimationPlan:") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(ann->Count("AnimationPlan:"), 2u);
    // The receipt carries the id from the plan's own field 1, not the hunter's order id "ann7".
    ann->Send("ReceivedAnimationPlan:" + f.Text(1));
    std::this_thread::sleep_for(kResend);
    const size_t answered = ann->Count("AnimationPlan:");
    std::this_thread::sleep_for(3 * kResend);
    EXPECT_EQ(ann->Count("AnimationPlan:"), answered);

    // Another hunter gets no plan for it until ann lets go.
    auto bobProfile = Register("bob", "pw-bob-1");
    auto bob = LoggedIn(bobProfile, "pw-bob-1");
    bob->Send("TrackGhost:bob1:" + ghost + "::bob");
    EXPECT_TRUE(bob->WaitFor("NoAnimationPlan"));
    // "NoAnimationPlan" does not begin with "AnimationPlan:", so the refusal is not counted as a
    // plan.
    EXPECT_EQ(bob->Count("AnimationPlan:"), 0u);
    ann->Send("UnTrackGhost:ann8:" + ghost + "::ann");
    EXPECT_TRUE(ann->WaitFor("ReceivedUnTrackGhost:ann8"));
    bob->Send("TrackGhost:bob2:" + ghost + "::bob");
    EXPECT_TRUE(bob->WaitFor("ReceivedTrackGhost:bob2"));
    // No plan had reached bob before, so this wait can only be met by the answer to his second
    // try.
    EXPECT_TRUE(bob->WaitFor("AnimationPlan:"));
}

TEST_F(GameServerTest, ALaidBaitTrapsAGhostAndSaysSoUntilAnswered) {
    // The backend holds one bait of ann's; a bait it does not hold is not laid.
    Bait bought;
    bought.BaitId = 5;
    bought.BaitName = "bait_ann_5";
    bought.Range = 750;
    bought.Capacity = 1;
    bought.ChargerCapacity = bought.BatteryCharger = 600;
    bought.BaitStatus = "Picked";
    bought.BaitType = "Normal";
    auto add = For<AddBaits>(ann_);
    // The bait is stored through the backend first, because the game server checks a bait's name
    // against what the player holds before laying it.
    add.BaitUnitShoppings.push_back({bought, 0});
    ASSERT_EQ(Post("AddBaits", add).Status, 200);

    auto ann = LoggedIn(ann_, "pw-ann-1");
    const std::string city = GhostWorld::CityAt(51.5f, -0.12f);
    // The order id and the bait's name are the only things that vary, so the two bait messages
    // below differ in nothing else that matters, and the name alone decides whether the bait is
    // laid.
    auto laying = [&](const std::string& order, const std::string& bait) {
        return outbound::SetBaitE(order, {.BaitName = bait,
                                          .Owner = "ann",
                                          .Latitude = 51.5f,
                                          .Longitude = -0.12f,
                                          .Range = 750,
                                          .Capacity = 1,
                                          .BatteryCharge = 600,
                                          .LaidAt = GetDateTime(),
                                          .City = city});
    };
    ann->Send(laying("ann40", "bait_ann_99"));
    // Even a bait that is not laid is acknowledged, since the acknowledgement only confirms
    // receipt. The last GhostTrapped count in this part shows that nothing came of it.
    EXPECT_TRUE(ann->WaitFor(server::Received("SetBaitE", "ann40")));
    ann->Send(laying("ann41", "bait_ann_5"));
    EXPECT_TRUE(ann->WaitFor(server::Received("SetBaitE", "ann41")));
    auto trapped = ann->WaitFor("GhostTrapped:");
    ASSERT_TRUE(trapped);
    const MessageFields f(*trapped);
    EXPECT_EQ(f.Text(1), "bait_ann_5") << *trapped;
    EXPECT_EQ(f.Text(5), "false");
    GhostWorld seeded(world_->World().Options().Seed);
    seeded.EnsureCity(city, 51.5, -0.12);
    // The trapped ghost is the server's choice, so the test only asks that its id belong to the
    // city, using a local world with the same seed.
    bool known = false;
    for (const auto& g : seeded.Ghosts(city)) known = known || g.ID == f.Text(2);
    EXPECT_TRUE(known) << f.Text(2) << " is one of the city's ghosts";

    // Said again until the client answers; then no more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    while (ann->Count("GhostTrapped:") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(ann->Count("GhostTrapped:"), 2u);
    // This receipt is matched by the bait's name; the message has no order id to return.
    ann->Send(outbound::GhostTrappedReceived("bait_ann_5"));
    std::this_thread::sleep_for(kResend);
    const size_t answered = ann->Count("GhostTrapped:");
    std::this_thread::sleep_for(3 * kResend);
    EXPECT_EQ(ann->Count("GhostTrapped:"), answered);
    // By now several lure delays of 200 ms have passed, so a trap for the unowned bait would have
    // been reported.
    EXPECT_EQ(ann->Count("GhostTrapped:bait_ann_99"), 0u);

    // The trapped ghost is ann's to track; a rival gets no plan for it.
    ann->Send("TrackGhost:ann42:" + f.Text(2) + "::ann");
    EXPECT_TRUE(ann->WaitFor("AnimationPlan:"));
    auto bobProfile = Register("bob", "pw-bob-1");
    auto bob = LoggedIn(bobProfile, "pw-bob-1");
    bob->Send("TrackGhost:bob1:" + f.Text(2) + "::bob");
    EXPECT_TRUE(bob->WaitFor("NoAnimationPlan"));
}

// --- The battle referee over the real ports ---

class BattleServerTest : public SquadRelayTest {
protected:
    // Sets up the three parts of a battle: ann and bob in one squad, and cid in none, who can only
    // watch.
    void SetUp() override {
        SquadRelayTest::SetUp();
        AddToSquad("bob"); // ann's squad "owls"
        cid_ = Register("cid", "pw-cid-1");
    }
    // The ghost's status and holder as the feed shows them now.
    std::pair<std::string, std::string> FeedStatus(RawClient& feed, const std::string& ghost) {
        // The count is taken before asking, so the wait is for the answer to this request and not
        // an earlier list. The feed must already have had "Proceed". Null fields become empty
        // strings, and the texts in brackets stand for a missing list or ghost, so a failed
        // comparison says which it was.
        const size_t before = feed.Count("GSS#");
        feed.Send(outbound::GLocationE(-0.13, -0.11, 0.49, 0.51, GhostWorld::CityAt(51.5, -0.12)));
        if (!feed.WaitCount("GSS#", before + 1)) return {"(no list)", ""};
        const std::string frame = feed.All("GSS#").back();
        for (const auto& g : nlohmann::json::parse(frame.substr(4, frame.size() - 5)))
            if (g["ID"] == ghost)
                return {g["ST"].is_null() ? "" : std::string(g["ST"]),
                        g["GR"].is_null() ? "" : std::string(g["GR"])};
        return {"(not listed)", ""};
    }
    // Sends a tracked message and waits for its ack: everything the server
    // did for the messages before it is sent by then.
    static void Settle(RawClient& c, const std::string& own, int n) {
        // The number must be new for each call on the same client: WaitFor also sees old texts, so
        // a second "bob-sync1" would return at once and settle nothing. The ghost "nobody" does
        // not exist, so the message has no effect on the battle.
        const std::string order = own + "-sync" + std::to_string(n);
        c.Send(outbound::UnTrackGhost(order, "nobody", "", own));
        ASSERT_TRUE(c.WaitFor(server::Received("UnTrackGhost", order)));
    }
    SkelvoraGamerProfile cid_;
};

TEST_F(BattleServerTest, TheFirstHunterASquadMateAndAWatcherThroughToTheCapture) {
    auto ann = LoggedIn(ann_, "pw-ann-1");
    auto bob = LoggedIn(bob_, "pw-bob-1");
    auto cid = LoggedIn(cid_, "pw-cid-1");
    RawClient feed(world_->World().FeedPort());
    ASSERT_TRUE(feed.WaitFor("connected"));
    feed.Send(outbound::GamerE(
        cipher_->Encrypt(outbound::FeedCredentialsLine("cid", "pw-cid-1", *cid_.NSPassword))));
    ASSERT_TRUE(feed.WaitFor("Proceed"));

    // The weakest bad ghost of the city, so the capture takes few shots.
    GhostWorld seeded(world_->World().Options().Seed);
    const std::string city = GhostWorld::CityAt(51.5f, -0.12f);
    seeded.EnsureCity(city, 51.5f, -0.12f);
    std::string ghost;
    // Starts above any power expected here, so the first suitable ghost replaces it. Ids that
    // begin with "Good" or cannot be read are passed over, and on equal power the earlier ghost is
    // kept.
    int power = 1 << 30;
    for (const auto& g : seeded.Ghosts(city)) {
        const auto fields = world::ReadGhostId(g.ID);
        if (g.ID.starts_with("Good") || !fields || fields->Power >= power) continue;
        ghost = g.ID;
        power = fields->Power;
    }
    ASSERT_FALSE(ghost.empty());
    EXPECT_EQ(FeedStatus(feed, ghost).first, "");

    ann->Send(outbound::TrackGhost("ann-t1", ghost, "owls", "ann"));
    ASSERT_TRUE(ann->WaitFor("AnimationPlan:"));
    bob->Send(outbound::TrackGhost("bob-t1", ghost, "owls", "bob"));
    ASSERT_TRUE(bob->WaitFor("AnimationPlan:")) << "a squad mate follows the hunt";
    cid->Send(outbound::TrackGhost("cid-t1", ghost, "", "cid"));
    ASSERT_TRUE(cid->WaitFor("NoAnimationPlan")) << "a stranger, before the battle";

    // The first hunter: role "First", the start ahead on the server's clock, the full power.
    ann->Send(outbound::GamerHasVisual("ann-v1", ghost, "owls", "ann"));
    EXPECT_TRUE(ann->WaitFor(server::Received("GamerHasVisual", "ann-v1")));
    const auto first = ann->WaitFor("StartFirstScene:");
    ASSERT_TRUE(first);
    const MessageFields start(*first);
    // The fields are the name at 0, the order id at 1, the role at 2, the start time at 3 and 4,
    // and the power at 5.
    ASSERT_EQ(start.Count(), 6u) << *first;
    EXPECT_EQ(start.At(2), "First");
    // The start is set a little in the future so that every participant can begin the scene at the
    // same moment. The bounds are loose because delivery takes some of that time.
    const double ahead = start.WireDateTime(3).SecondsSince(GetDateTime());
    EXPECT_GT(ahead, 0.5) << *first;
    EXPECT_LE(ahead, 3.0) << *first;
    EXPECT_EQ(start.Float(5), static_cast<float>(power));
    ann->Send(outbound::ReceivedStartFirstScene(start.Text(1)));
    EXPECT_EQ(FeedStatus(feed, ghost), std::make_pair(std::string("IV"), std::string("ann")));

    // A squad mate reports (twice, as a joiner does): one "Second" start and
    // "JoinAttack" both ways.
    bob->Send(outbound::GamerHasVisual("bob-v1", ghost, "owls", "bob"));
    const auto second = bob->WaitFor("StartFirstScene:");
    ASSERT_TRUE(second);
    EXPECT_EQ(MessageFields(*second).At(2), "Second");
    // A joiner gets the first hunter's start time, not a new one, so both clients run the same
    // scene.
    EXPECT_EQ(MessageFields(*second).WireDateTime(3), start.WireDateTime(3));
    bob->Send(outbound::ReceivedStartFirstScene(MessageFields(*second).Text(1)));
    const auto joinForAnn = ann->WaitFor("JoinAttack:");
    ASSERT_TRUE(joinForAnn);
    EXPECT_EQ(MessageFields(*joinForAnn).At(2), "bob");
    ann->Send(outbound::ReceivedJoinAttack(MessageFields(*joinForAnn).Text(1)));
    const auto joinForBob = bob->WaitFor("JoinAttack:");
    ASSERT_TRUE(joinForBob);
    EXPECT_EQ(MessageFields(*joinForBob).At(2), "ann");
    bob->Send(outbound::ReceivedJoinAttack(MessageFields(*joinForBob).Text(1)));
    // A new order id makes this a second report rather than a resend. Bob's start messages are
    // compared by id at the end to show that it brought no second start.
    bob->Send(outbound::GamerHasVisual("bob-v2", ghost, "owls", "bob"));
    Settle(*bob, "bob", 1);

    // A stranger may now follow it, and watches.
    cid->Send(outbound::TrackGhost("cid-t2", ghost, "", "cid"));
    ASSERT_TRUE(cid->WaitFor("AnimationPlan:")) << "anyone, once the ghost is in battle";
    cid->Send(outbound::GamerHasVisual("cid-v1", ghost, "", "cid"));
    const auto watch = cid->WaitFor("BattleViewer:");
    ASSERT_TRUE(watch);
    // A watcher's message has no role field, so the time sits one place earlier than in
    // StartFirstScene, at 2, and the power at 4. No shot has been fired yet, so the power is still
    // full.
    EXPECT_EQ(MessageFields(*watch).WireDateTime(2), start.WireDateTime(3));
    EXPECT_EQ(MessageFields(*watch).Float(4), static_cast<float>(power));
    cid->Send(outbound::ReceivedBattleViewer(MessageFields(*watch).Text(1)));
    EXPECT_EQ(cid->Count("StartFirstScene"), 0u);
    cid->Send(
        outbound::GhostHit("cid-h1", ghost, "", "cid")); // a watcher's shot counts for nothing

    // ann shoots half the power (one shot sent twice), then bob the rest.
    const int annShots = power / 2;
    for (int i = 0; i < annShots; ++i)
        ann->Send(outbound::GhostHit("ann-h" + std::to_string(i), ghost, "owls", "ann"));
    // The order id "ann-h0" was used by her first shot, so this is a resend: acknowledged but not
    // counted. Counting it would leave one less than the remainder checked below.
    ann->Send(outbound::GhostHit("ann-h0", ghost, "owls", "ann"));
    Settle(*ann, "ann", 1);
    // Bob hears of each of ann's hits, and the last one must report power - annShots. With a power
    // of 5 that is 3, which also shows that neither cid's shot nor the resend took anything away.
    ASSERT_TRUE(bob->WaitCount("GhostHitAttackers:", static_cast<size_t>(annShots)));
    EXPECT_EQ(bob->All("GhostHitAttackers:").back(),
              server::GhostHitAttackers(static_cast<float>(power - annShots)));
    // Exactly the remaining shots, so the last of them brings the power to zero and makes bob the
    // winner.
    for (int i = 0; i < power - annShots; ++i)
        bob->Send(outbound::GhostHit("bob-h" + std::to_string(i), ghost, "owls", "bob"));
    for (RawClient* c : {ann.get(), bob.get(), cid.get()}) {
        const auto captured = c->WaitFor("GhostCaptured:", std::chrono::seconds(10));
        ASSERT_TRUE(captured);
        const MessageFields f(*captured);
        EXPECT_EQ(f.At(2), ghost);
        EXPECT_EQ(f.At(3), "bob") << "the winner";
    }
    EXPECT_EQ(FeedStatus(feed, ghost), std::make_pair(std::string("C"), std::string("bob")));

    // After the capture a hit is acknowledged and nothing more.
    ann->Send(outbound::GhostHit("ann-late", ghost, "owls", "ann"));
    EXPECT_TRUE(ann->WaitFor(server::Received("GhostHit", "ann-late")));
    // All three sessions are settled before anything is counted, so that the exact counts below
    // cannot miss a text still on its way or pass because an extra one is late.
    Settle(*ann, "ann", 2);
    Settle(*bob, "bob", 2);
    Settle(*cid, "cid", 1);
    // Repeats of one start share its order id, so distinct ids are counted instead of texts.
    std::set<std::string> bobStarts;
    for (const auto& text : bob->All("StartFirstScene:"))
        bobStarts.insert(MessageFields(text).Text(1));
    EXPECT_EQ(bobStarts.size(), 1u) << "the second report got no second start";
    EXPECT_EQ(bob->Count("GhostHitAttackers:"), static_cast<size_t>(annShots));
    // Ann hears of bob's hits except the last, which is announced as the capture instead. With a
    // power of 5 bob fires 3, so she gets 2, and the later one shows 1 left.
    EXPECT_EQ(ann->Count("GhostHitAttackers:"), static_cast<size_t>(power - annShots - 1));
    EXPECT_EQ(ann->All("GhostHitAttackers:").back(), server::GhostHitAttackers(1.0f));
    // The watcher hears of both hunters' hits, again without the capturing one: 4 for a power of
    // 5.
    EXPECT_EQ(cid->Count("GhostHitViewers:"), static_cast<size_t>(power - 1));
    for (RawClient* c : {ann.get(), bob.get(), cid.get()})
        EXPECT_EQ(c->Count("GhostCaptured:"), 1u);
    // The counts show that these hits had no effect; the log shows that each was turned down for
    // the intended reason and not lost for another.
    EXPECT_TRUE(
        log::CapturedContains("cid's hit for " + ghost + " ignored (the hunter only watches)"));
    EXPECT_TRUE(
        log::CapturedContains("ann's hit for " + ghost + " ignored (the ghost is captured)"));
}

} // namespace
} // namespace skv::testing
