// The world's squad voice channel on the real game-session port: one talker a
// squad, only members, "PeerStopTalk" relayed, and a talker who goes away or
// holds too long giving the channel back.
#include "world/game/game_server.h"

#include "engine/net/udp_socket.h"
#include "engine/net/websocket_client.h"
#include "model/settings.h"
#include "net/crypto.h"
#include "net/outbound.h"
#include "net/server_messages.h"
#include "world/backend_test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace skv::testing {
namespace {

// A bare session client: records every text it gets.
class VoiceClient {
public:
    // The handler shares texts_ with the waiting test, so it takes the lock before adding and then
    // wakes WaitFor.
    explicit VoiceClient(uint16_t port) {
        net::WebSocketHandlers h;
        h.OnText = [this](std::string_view t) {
            std::lock_guard lock(m_);
            texts_.emplace_back(t);
            cv_.notify_all();
        };
        client_ = std::make_unique<net::WebSocketClient>(std::move(h));
        client_->Connect("ws://127.0.0.1:" + std::to_string(port) + "/");
    }
    void Send(std::string text) { client_->SendText(std::move(text)); }
    // Drops the connection without a stop message. The texts recorded so far stay readable.
    void Close() { client_.reset(); }
    // The first text since the last call that begins with `prefix`, in order.
    std::optional<std::string>
    WaitFor(const std::string& prefix,
            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_);
        std::optional<std::string> found;
        cv_.wait_for(lock, timeout, [&] {
            for (size_t i = seen_; i < texts_.size(); ++i)
                if (texts_[i].starts_with(prefix)) {
                    found = texts_[i];
                    // Moves past the match, so the texts skipped on the way are used up too: after
                    // "A1", "B", "A2", waiting for "B" sets seen_ to 2 and a later wait for "A"
                    // finds "A2". A wait that times out leaves seen_ alone, and what arrived
                    // meanwhile can still be found.
                    seen_ = i + 1;
                    return true;
                }
            return false;
        });
        return found;
    }
    // Looks at every text from the start, including those WaitFor has passed, and does not wait. A
    // count of zero means something only once a later message is known to have arrived.
    size_t Count(const std::string& prefix) {
        std::lock_guard lock(m_);
        return std::count_if(texts_.begin(), texts_.end(),
                             [&](const auto& t) { return t.starts_with(prefix); });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> texts_;
    size_t seen_ = 0;
    // Last member, so destroyed first: the handler's mutex and list outlive the connection that
    // uses them.
    std::unique_ptr<net::WebSocketClient> client_;
};

// Must stay well above kQuiet: the tests wait out quiet spells while someone talks and expect the
// channel still held.
constexpr std::chrono::milliseconds kHold{1500};
constexpr std::chrono::milliseconds kQuiet{400}; // long enough for an answer that should not come

// Sets up the squad "owls" with ann as admin and bob and cat as members; dan is registered but
// belongs to no squad. Tests log these players in as separate clients and compare what each one
// hears.
class VoiceChannelTest : public BackendTest {
protected:
    void Adjust(world::WorldOptions& o) override { o.VoiceLongestHold = kHold; }
    void SetUp() override {
        // Must come first: the lines below already use the running world.
        BackendTest::SetUp();
        // The key comes from the settings file the world writes for its clients, so credentials
        // encrypted here can be read by the server.
        auto settings = LoadSettings(world_->World().ClientSettingsFile(), {});
        ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
        cipher_.emplace(std::move(Crypto::Create(settings->CryptoKey)).Value());
        // LoggedIn rebuilds the same password from the name, "pw-ann-1" for ann, so the two
        // patterns must change together.
        for (const char* name : {"ann", "bob", "cat", "dan"})
            profiles_[name] = Register(name, std::string("pw-") + name + "-1");
        SkelvoraCreateGroup create;
        create.GroupName = "owls";
        create.Gamer = "ann";
        create.GroupMotto = "we see in the dark";
        create.GamerLevelX = "Level1";
        ASSERT_EQ(PostAs(profiles_["ann"], "CreateGroup", create).Status, 200);
        for (const char* member : {"bob", "cat"}) {
            NewGroupMember add;
            add.GroupAdmin = "ann";
            add.GroupName = "owls";
            add.Gamer = member;
            add.LevelX = "Level1";
            add.GamerProfileId = profiles_["ann"].GamerProfileId;
            ASSERT_EQ(PostAs(profiles_["ann"], "AddNewSkelvoraGroupMember", add).Status, 200);
        }
    }
    std::unique_ptr<VoiceClient> LoggedIn(const std::string& name) {
        // The name must be one registered in SetUp: the map would make an empty profile for
        // another, and its fields are dereferenced below.
        const SkelvoraGamerProfile& p = profiles_[name];
        auto c = std::make_unique<VoiceClient>(world_->World().SessionPort());
        // EXPECT rather than ASSERT, here and in Peered, because a fatal assertion cannot be used
        // in a function that returns a value. A failed login still hands back a client.
        EXPECT_TRUE(c->WaitFor("connected"));
        c->Send(outbound::GamerE(
            cipher_->Encrypt(outbound::CredentialsLine({.Name = *p.GamerName,
                                                        .Password = "pw-" + name + "-1",
                                                        .NSPassword = *p.NSPassword,
                                                        .DeviceModel = "Test",
                                                        .Language = "English",
                                                        .Latitude = 51.5f,
                                                        .Longitude = -0.12f}))));
        EXPECT_TRUE(c->WaitFor("YouAreLogged:"));
        return c;
    }

    // Logged in and on the peer link: probed from a UDP socket, the private
    // endpoint reported.
    std::unique_ptr<VoiceClient> Peered(const std::string& name, net::UdpSocket& udp) {
        auto c = LoggedIn(name);
        // The probe goes out over UDP but its answer comes on the session, marked with the same
        // key, such as "annp". The report below uses "annr", so the two answers cannot be
        // confused.
        EXPECT_FALSE(udp.SendTo("127.0.0.1", world_->World().UdpPort(),
                                outbound::GetMyUDPIPAndPort(name + "p", name))
                         .IsError());
        EXPECT_TRUE(c->WaitFor("UdpIPAndPort:" + name + "p"));
        c->Send(outbound::MyUDPPrivateIPAndPort(name + "r", name, "10.0.0.7", 4000, "6.6.6.6", 1,
                                                "owls"));
        EXPECT_TRUE(c->WaitFor("ReceivedMyUDPPrivateIPAndPort:" + name + "r"));
        return c;
    }

    // Empty until SetUp has read the key.
    std::optional<Crypto> cipher_;
    std::map<std::string, SkelvoraGamerProfile> profiles_;
};

TEST_F(VoiceChannelTest, OneTalkerAtATimeAndTheStopReachesTheOthers) {
    auto ann = LoggedIn("ann"), bob = LoggedIn("bob"), cat = LoggedIn("cat");
    bob->Send(outbound::ITalk("bob", "owls"));
    EXPECT_EQ(bob->WaitFor("Allowed"), server::Allowed("bob"));
    EXPECT_EQ(ann->WaitFor("VoiceChannelBusy"), server::VoiceChannelBusy("bob"));
    EXPECT_EQ(cat->WaitFor("VoiceChannelBusy"), server::VoiceChannelBusy("bob"));
    // A negative check costs the whole 400 ms. The three before bob's stop add up to 1200 ms,
    // which must stay below the 1500 ms hold, or the time limit would end his turn instead.
    EXPECT_FALSE(bob->WaitFor("VoiceChannelBusy", kQuiet)) << "the talker is not told it is busy";

    // A second talker is refused while the first talks.
    cat->Send(outbound::ITalk("cat", "owls"));
    // Matches from the start of the text, so the earlier "VoiceChannelBusy" does not count as this
    // refusal.
    EXPECT_EQ(cat->WaitFor("ChannelBusy"), server::ChannelBusy());
    EXPECT_FALSE(cat->WaitFor("Allowed", kQuiet));
    // Only the talker's own stop frees the channel.
    cat->Send(outbound::PeerStopTalk("cat", "owls"));
    EXPECT_FALSE(ann->WaitFor("PeerStopTalk", kQuiet));

    bob->Send(outbound::PeerStopTalk("bob", "owls"));
    EXPECT_EQ(ann->WaitFor("PeerStopTalk"), server::PeerStopTalk("bob", "owls"));
    EXPECT_EQ(cat->WaitFor("PeerStopTalk"), server::PeerStopTalk("bob", "owls"));
    EXPECT_EQ(bob->Count("PeerStopTalk"), 0u);

    // Free again: now the other may talk.
    cat->Send(outbound::ITalk("cat", "owls"));
    EXPECT_EQ(cat->WaitFor("Allowed"), server::Allowed("cat"));
    EXPECT_EQ(bob->WaitFor("VoiceChannelBusy"), server::VoiceChannelBusy("cat"));
}

TEST_F(VoiceChannelTest, OnlyASquadMemberSpeakingAsItselfMayTalkToItsSquad) {
    auto ann = LoggedIn("ann"), dan = LoggedIn("dan"), bob = LoggedIn("bob");
    // Own is the name the request claims, which need not be the name From logged in with. From
    // only borrows the client.
    struct Case {
        VoiceClient* From;
        std::string Own, Squad, Why;
    };
    for (const Case& c : {Case{dan.get(), "dan", "owls", "not a member"},
                          Case{bob.get(), "ann", "owls", "speaking as another"},
                          Case{bob.get(), "bob", "bats", "not the member's squad"}}) {
        c.From->Send(outbound::ITalk(c.Own, c.Squad));
        EXPECT_EQ(c.From->WaitFor("ChannelBusy"), server::ChannelBusy()) << c.Why;
        // ann is in the squad and would hear of a talker, so her silence shows that the refused
        // request took no channel.
        EXPECT_FALSE(ann->WaitFor("VoiceChannelBusy", kQuiet)) << c.Why;
    }
    // Malformed requests are dropped; the session goes on.
    bob->Send("ITalk:");
    bob->Send("ITalk:bob");
    // A proper request on the same session, answered with "Allowed", shows that the malformed ones
    // neither closed it nor took the channel.
    bob->Send(outbound::ITalk("bob", "owls"));
    EXPECT_TRUE(bob->WaitFor("Allowed"));
    EXPECT_FALSE(dan->WaitFor("VoiceChannelBusy", kQuiet))
        << "no news for a player outside the squad";
}

TEST_F(VoiceChannelTest, ATalkerWhoLeavesOrHoldsTooLongGivesTheChannelBack) {
    auto ann = LoggedIn("ann"), bob = LoggedIn("bob");
    {
        auto cat = LoggedIn("cat");
        cat->Send(outbound::ITalk("cat", "owls"));
        ASSERT_TRUE(cat->WaitFor("Allowed"));
        ASSERT_TRUE(ann->WaitFor("VoiceChannelBusy"));
        // No PeerStopTalk is sent first, so the stop the others get must come from the server
        // noticing the lost session.
        cat->Close();
    }
    EXPECT_EQ(ann->WaitFor("PeerStopTalk"), server::PeerStopTalk("cat", "owls"));
    EXPECT_EQ(bob->WaitFor("PeerStopTalk"), server::PeerStopTalk("cat", "owls"));

    bob->Send(outbound::ITalk("bob", "owls"));
    ASSERT_TRUE(bob->WaitFor("Allowed"));
    // Looks 400 ms into a hold of 1500 ms, then allows up to 6000 ms for the release. bob sends no
    // stop, so only the time limit can free the channel.
    EXPECT_FALSE(ann->WaitFor("PeerStopTalk", kQuiet)) << "held, not yet too long";
    EXPECT_EQ(ann->WaitFor("PeerStopTalk", kHold * 4), server::PeerStopTalk("bob", "owls"))
        << "freed after the longest hold";
    ann->Send(outbound::ITalk("ann", "owls"));
    EXPECT_TRUE(ann->WaitFor("Allowed"));
}

TEST_F(VoiceChannelTest, MatesOnThePeerLinkHearOfATalkerLeavingAndTheEndInOneMessage) {
    auto annUdp = std::move(net::UdpSocket::Create()).Value();
    auto bobUdp = std::move(net::UdpSocket::Create()).Value();
    auto ann = Peered("ann", *annUdp);
    auto cat = LoggedIn("cat"); // logged in, not on the peer link
    {
        auto bob = Peered("bob", *bobUdp);
        bob->Send(outbound::ITalk("bob", "owls"));
        ASSERT_TRUE(bob->WaitFor("Allowed"));
        ASSERT_TRUE(ann->WaitFor("VoiceChannelBusy"));
        bob->Close();
    }
    EXPECT_EQ(ann->WaitFor("PeerStopTalkAndClosing"), server::PeerStopTalkAndClosing("bob"));
    // This prefix would also match "PeerStopTalkAndClosing"; the comparison with the full text is
    // what shows that cat got the plain stop.
    EXPECT_EQ(cat->WaitFor("PeerStopTalk"), server::PeerStopTalk("bob", "owls"));
    ann->Send(outbound::ITalk("ann", "owls"));
    EXPECT_TRUE(ann->WaitFor("Allowed")) << "the channel is free";
    // Whatever the leaving sent ann came before the answer to ann's request.
    EXPECT_EQ(ann->Count("PeerClosing"), 0u);
    // The colon keeps the combined message out of this count.
    EXPECT_EQ(ann->Count("PeerStopTalk:"), 0u) << "the end came with the leaving";
}

} // namespace
} // namespace skv::testing
