// The squad peer link in the shipped scene on the headless engine, with real
// UDP sockets on the loopback for the mates: the peer list and its
// ice-breaking packets, the receive path's checks, chat, position packets,
// the share switch and the last mate leaving.
#include "core/action_queue.h"
#include "engine/audio/audio_source.h"
#include "engine/nrbf/writer.h"
#include "engine/ui/widgets.h"
#include "net/crypto.h"
#include "net/inbound.h"
#include "squad/chat_panel.h"
#include "squad/peer_link.h"
#include "ui/ui_test_support.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace skv::testing_ui {
namespace {

constexpr const char* kArea = "/Canvas/MainScreen/SquadChatArea";
constexpr const char* kChat = "/Canvas/MainScreen/SquadChatArea/ChatPanel";
// The children of this object are the chat lines, oldest first. Lines and NameColour read them
// from here.
constexpr const char* kList =
    "/Canvas/MainScreen/SquadChatArea/ChatPanel/Body/PlayersChatsScroll/PlayersChatsList";
constexpr const char* kKey = "0123456789abcdef";

// A squad mate's socket on the loopback: what it hears.
class MateSocket {
public:
    // Port 0 lets the system pick a free port, so two mates, or two test runs side by side, do not
    // clash. Port() tells which one it was.
    MateSocket() : socket_(std::move(net::UdpSocket::CreateBound("127.0.0.1", 0)).Value()) {
        (void)socket_->StartReceive([this](std::span<const uint8_t> d, const net::Endpoint&) {
            // A datagram can arrive while the test is reading, so got_ is touched under m_ here
            // and in both readers.
            std::lock_guard lock(m_);
            got_.emplace_back(d.begin(), d.end());
            cv_.notify_all();
        });
    }
    uint16_t Port() const { return socket_->LocalPort(); }
    // What came, once at least `count` datagrams did (or 5 s passed).
    std::vector<std::string> WaitFor(size_t count) {
        std::unique_lock lock(m_);
        // On a timeout this does not fail but returns what has come so far, possibly more or less
        // than `count`. The caller has to check the size itself.
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return got_.size() >= count; });
        return got_;
    }
    // A snapshot without waiting, for showing that something did not arrive. It proves little
    // unless another wait has first given the packet time to come.
    std::vector<std::string> Now() {
        std::lock_guard lock(m_);
        return got_;
    }

private:
    std::unique_ptr<net::UdpSocket> socket_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> got_;
};

Peer MateAt(const std::string& name, uint16_t port,
            const std::string& publicAddress = "127.0.0.1") {
    // The public endpoint is where the mate listens unless it shares the
    // router: then only its private one reaches it.
    if (publicAddress == "127.0.0.1") return {"owls", name, "127.0.0.1", port, "10.9.9.9", 9};
    return {"owls", name, publicAddress, 9, "127.0.0.1", port};
}

class PeerLink : public GameScene {
protected:
    void SetUp() override {
        GameScene::SetUp();
        // The queue is static on Connection and outlives a single test, so actions left by an
        // earlier one would otherwise run in this scene.
        Connection::FunctionsQueueOnMainThread.Clear();
        Start();
        Frames(1);
        Connection& c = Controller();
        c.SetGamer(std::make_shared<SkelvoraGamerProfile>(SampleProfile("spectre")));
        c.Link.SessionToSvrInitiated = true;
        auto squad = std::make_shared<SkelvoraGroup>();
        squad->GroupName = "owls";
        squad->GroupAdmin = "spectre";
        // The own name belongs to the squad as well; banshee and wraith are the two mates the
        // tests give sockets to.
        for (const char* name : {"spectre", "banshee", "wraith"}) {
            GroupMember m;
            m.Gamer = name;
            m.LevelX = "Level1";
            squad->GroupMembers.push_back(m);
        }
        c.SetGamerGroup(squad);
        At("/Canvas/MainScreen")->SetActive(true); // as after the login
        auto config = std::make_shared<GameLinkConfig>();
        // The fixture keeps the same cipher it hands to the controller, so ChatPacket can write
        // lines the controller decrypts, and tests can read what it sent.
        cipher = std::make_shared<const Crypto>(std::move(Crypto::Create(kKey)).Value());
        config->Cipher = cipher;
        c.GameLink = config;
        {
            // The lock sits in a block of its own so that it is released before the frame below
            // runs; the same goes for the peer lock.
            std::lock_guard lock(c.Link.MyNetInfo.SocketLock);
            c.Link.MyNetInfo.Socket = std::move(net::UdpSocket::Create()).Value();
        }
        {
            std::lock_guard lock(c.Locks.LockPeers);
            c.Link.MyNetInfo.MyUDPConnection.PublicIPAddress = "198.51.100.7";
        }
        Frames(1);
    }
    void TearDown() override {
        // Emptied before the scene goes, so that no action queued by this test is left for the
        // next.
        Connection::FunctionsQueueOnMainThread.Clear();
        GameScene::TearDown();
    }
    // Both mates known, as a peer-list frame leaves them; their first
    // packets (the ice-breaking ones) taken off their sockets.
    void MeetBoth() {
        RegisterPeers(Controller(), {MateAt("banshee", banshee.Port()),
                                     MateAt("wraith", wraith.Port(), "198.51.100.7")});
        // Waiting here fixes the numbering for later checks: datagram 0 of each socket is the
        // ice-breaking packet, and whatever a test causes starts at index 1.
        banshee.WaitFor(1);
        wraith.WaitFor(1);
        Frames(4); // the online lines and actions
    }
    // Reads one text child of each line, the message by default or "PlayerName" for the sender. A
    // missing list gives an empty result rather than a crash.
    std::vector<std::string> Lines(const char* child = "PlayerText") {
        std::vector<std::string> out;
        GameObject* list = At(kList);
        // Lines already marked for destruction are still children until they are removed, so they
        // are skipped here.
        for (size_t i = 0; list && i < list->ChildCount(); ++i)
            if (GameObject& line = list->Child(i); !line.IsPendingDestroy())
                out.push_back(line.FindChildOrNull(child)->GetComponent<Text>()->Value);
        return out;
    }
    // `line` counts children directly, including those about to be destroyed, so it matches an
    // index into Lines() only while none are pending.
    Color NameColour(size_t line) {
        return At(kList)
            ->Child(line)
            .FindChildOrNull("PlayerName")
            ->GetComponent<Text>()
            ->TextColor;
    }
    // Hands the bytes straight to the receive path with a made-up source, so a test can play
    // senders from addresses and ports that no socket here has. It runs on the calling thread, and
    // the queues can be checked as soon as it returns.
    void Receive(const std::string& text, uint16_t fromPort,
                 const std::string& from = "127.0.0.1") {
        ReceivePeerDatagram(Controller(),
                            {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                            {from, fromPort});
    }
    // Just the "Txt:" prefix is in clear; sender, message id and text are encrypted together.
    // ChatPacket("banshee", "banshee1", "boo") encrypts "banshee:banshee1:boo".
    std::string ChatPacket(const std::string& sender, const std::string& id,
                           const std::string& text) {
        return "Txt:" + cipher->Encrypt(sender + ":" + id + ":" + text);
    }

    std::shared_ptr<const Crypto> cipher;
    MateSocket banshee, wraith;
};

// Follows one peer list through its effects: colours, queued chat lines, first packets, their
// repetition until confirmed, and the replacement of a known mate.
TEST_F(PeerLink, TheListGivesEachMateTheNextColourAnOnlineLineAndAnIceBreakingPacket) {
    Connection& c = Controller();
    RegisterPeers(
        c, {MateAt("banshee", banshee.Port()), MateAt("wraith", wraith.Port(), "198.51.100.7")});
    {
        std::lock_guard lock(c.Locks.LockPeers);
        ASSERT_EQ(c.Link.MyNetInfo.MyPeers.size(), 2u);
        // Colours are dealt in list order, Green first and then Yellow, and the next one free is
        // Blue.
        EXPECT_EQ(c.Link.MyNetInfo.MyPeers[0].TextColor, colors::Green);
        EXPECT_EQ(c.Link.MyNetInfo.MyPeers[1].TextColor, colors::Yellow);
    }
    // No frame has run since the list came, so the lines are still waiting in the queue and not
    // yet in the panel.
    EXPECT_EQ(c.Queues.PlayersMsgsQ,
              (std::deque<std::string>{"online:banshee is online", "online:wraith is online"}));
    // One to the public endpoint, one to the private (the same router).
    const auto toBanshee = banshee.WaitFor(1), toWraith = wraith.WaitFor(1);
    ASSERT_EQ(toBanshee.size(), 1u);
    ASSERT_EQ(toWraith.size(), 1u);
    const auto pending = c.Delivery.Lists.gamerTogamerCommunicationOutgoing.Snapshot();
    ASSERT_EQ(pending.size(), 2u);
    // The packet carries the pending entry's order id, which is what a receipt must name later.
    // Ids end in the sender's own name, here "spectre".
    EXPECT_EQ(toBanshee[0], "BreakIce:" + pending[0].OrderId + ":spectre");
    EXPECT_TRUE(pending[0].OrderId.ends_with("spectre"));
    EXPECT_EQ(pending[0].ToGamer, "banshee");
    EXPECT_EQ(pending[1].IPEndPoint, (net::Endpoint{"127.0.0.1", wraith.Port()}));
    EXPECT_EQ(std::string(pending[1].UDPMessage.begin(), pending[1].UDPMessage.end()), toWraith[0]);

    // Every 2 s the unconfirmed ones go again; the receipt the server
    // relays confirms one.
    c.Link.ReachabilityProbe = [] { return net::NetworkReachability::LocalArea; };
    // The receipt names wraith's order id and takes that entry off the pending list. Banshee's
    // entry stays, so the two sockets must differ after the next round.
    EXPECT_EQ(CheckDelivery(c.Delivery.Lists,
                            "ReceivedXGamerBreakIce:" + pending[1].OrderId + ":wraith",
                            [](const std::string&) {}),
              DeliveryCheck::Acknowledged);
    // Long enough to pass the 2 s interval once, too short for a second round at 4 s.
    Seconds(2.2f);
    EXPECT_EQ(banshee.WaitFor(2).size(), 2u);
    // Banshee's second packet has been waited for just above, so the round of repeats has happened
    // by the time wraith's count is read.
    EXPECT_EQ(wraith.Now().size(), 1u) << "confirmed: not sent again";

    // A second list naming a known mate replaces it, with the next free
    // colour; its old one goes to the back of the queue.
    RegisterPeers(c, {MateAt("banshee", banshee.Port())});
    std::lock_guard lock(c.Locks.LockPeers);
    ASSERT_EQ(c.Link.MyNetInfo.MyPeers.size(), 2u);
    // The replaced mate is taken out and added at the end: wraith moves up to index 0 and banshee
    // is now at 1.
    EXPECT_EQ(c.Link.MyNetInfo.MyPeers[1].Peer.PeerName, "banshee");
    EXPECT_EQ(c.Link.MyNetInfo.MyPeers[1].TextColor, colors::Blue);
    // Green is given back to the end of the queue, so it is dealt again after the colours ahead of
    // it, which keeps a mate's old colour from being reused at once.
    EXPECT_EQ(c.Voice.ColorsQ.back(), colors::Green);
}

TEST_F(PeerLink, EntriesThatCannotBeUsedAndTheOwnNameAreSkipped) {
    Connection& c = Controller();
    // Each entry has one reason to be dropped: it is the player, its address cannot be read, its
    // port is 0, or its name contains the colon that separates fields.
    RegisterPeers(c, {{"owls", "spectre", "127.0.0.1", banshee.Port(), "10.0.0.1", 1},
                      {"owls", "banshee", "not-an-address", 1, "10.0.0.1", 1},
                      {"owls", "wraith", "127.0.0.1", 0, "10.0.0.1", 1},
                      {"owls", "a:b", "127.0.0.1", 1, "10.0.0.1", 1}});
    std::lock_guard lock(c.Locks.LockPeers);
    EXPECT_TRUE(c.Link.MyNetInfo.MyPeers.empty());
    // Dropped entries must not leave a packet waiting either, or it would be repeated every 2 s.
    EXPECT_TRUE(c.Delivery.Lists.gamerTogamerCommunicationOutgoing.Empty());
}

// A packet has to pass several checks: a known source address and port, a well-formed text, and a
// sender name that belongs to that very endpoint.
TEST_F(PeerLink, OnlyKnownEndpointsAreHeardAndAPacketMustNameThePeerItCameFrom) {
    MeetBoth();
    Connection& c = Controller();
    c.Queues.PlayersMsgsQ.clear();
    Connection::FunctionsQueueOnMainThread.Clear();
    const uint16_t b = banshee.Port(), w = wraith.Port();
    const std::string line = ChatPacket("banshee", "banshee1", "boo");
    // Location and Chat say which of the two queues must gain exactly one entry; both false means
    // the packet is dropped.
    struct Case {
        std::string Text;
        uint16_t Port;
        std::string From;
        bool Location, Chat;
    };
    // Blanks and line ends around a packet are tolerated. The dropped ones include a latitude of
    // 91, beyond the pole at 90, a position without longitude, a cipher text that decrypts but has
    // no fields, and the byte 0xff, which is not valid UTF-8. The string with a zero byte needs
    // its length of 15 spelled out, because it would otherwise end at "GL:banshee" and test
    // something else.
    const Case cases[] = {
        {"GL:banshee:51.5:-0.12", b, "127.0.0.1", true, false},
        {"  GLStop:banshee \r\n", b, "127.0.0.1", true, false},
        // wraith shares the router: heard on its private endpoint.
        {"GL:wraith:51.5:-0.12", w, "127.0.0.1", true, false},
        {line, b, "127.0.0.1", false, true},
        // An unknown address, a known address on another port, a packet
        // naming another mate (spoofed), nonsense.
        {"GL:banshee:51.5:-0.12", b, "127.0.0.2", false, false},
        {"GL:banshee:51.5:-0.12", static_cast<uint16_t>(b + 1), "127.0.0.1", false, false},
        {"GL:wraith:51.5:-0.12", b, "127.0.0.1", false, false},
        {ChatPacket("wraith", "wraith1", "boo"), b, "127.0.0.1", false, false},
        {"GL:banshee:north:-0.12", b, "127.0.0.1", false, false},
        {"GL:banshee:91:-0.12", b, "127.0.0.1", false, false},
        {"GL:banshee:51.5", b, "127.0.0.1", false, false},
        {"Txt:not a cipher text", b, "127.0.0.1", false, false},
        {"Txt:" + cipher->Encrypt("no fields"), b, "127.0.0.1", false, false},
        {"GLX:banshee", b, "127.0.0.1", false, false},
        {std::string("GL:banshee:51.5:-0.1\xff"), b, "127.0.0.1", false, false},
        {std::string("GL:banshee\0:1:2", 15), b, "127.0.0.1", false, false},
        {"", b, "127.0.0.1", false, false},
    };
    for (const Case& k : cases) {
        // Both queues are emptied for each row, so a size of 1 can come from this row alone.
        c.Queues.PlayersLocationUpdate.clear();
        c.Queues.PlayersMsgsQ.clear();
        Receive(k.Text, k.Port, k.From);
        EXPECT_EQ(c.Queues.PlayersLocationUpdate.size(), k.Location ? 1u : 0u) << k.Text;
        EXPECT_EQ(c.Queues.PlayersMsgsQ.size(), k.Chat ? 1u : 0u) << k.Text;
    }
    // Positions and chat lines go through their own queues; not one of these packets may put an
    // action on the main thread's queue.
    EXPECT_EQ(Connection::FunctionsQueueOnMainThread.Count(), 0u);
}

TEST_F(PeerLink, GroupHitsQueueOnceAndAnIceBreakingPacketHidesTheNoPeersPanel) {
    MeetBoth();
    Connection& c = Controller();
    Connection::FunctionsQueueOnMainThread.Clear();
    // The same mate and number count once, as UDP may deliver copies: 3, 3 and 4 leave two hits
    // and two queued actions.
    Receive("GhostHitFromGroup:banshee:3", banshee.Port());
    Receive("GhostHitFromGroup:banshee:3", banshee.Port());
    Receive("GhostHitFromGroup:banshee:4", banshee.Port());
    EXPECT_EQ(c.Battle.AllGroupBulletHit.size(), 2u);
    EXPECT_EQ(Connection::FunctionsQueueOnMainThread.Count(), 2u);
    Connection::FunctionsQueueOnMainThread.Clear();

    // A packet naming another sender is not answered.
    Receive("BreakIce:77wraith:wraith", banshee.Port());
    EXPECT_EQ(Connection::FunctionsQueueOnMainThread.Count(), 0u);
    At(std::string(kArea) + "/InactiveChatPanelNoPeers")->SetActive(true);
    // Sender name and endpoint agree this time. Receive does not touch the panel itself; it queues
    // an action, and the frame that follows hides it.
    Receive("BreakIce:77banshee:banshee", banshee.Port());
    Frames(1);
    EXPECT_FALSE(At(std::string(kArea) + "/InactiveChatPanelNoPeers")->ActiveSelf());
}

TEST_F(PeerLink, VoiceChunksAreCheckedAndOnlyTheFirstOfTheCopiesIsKept) {
    MeetBoth();
    Connection& c = Controller();
    // Makes a chunk the way a mate would send one: `samples` equal values, written as an NRBF
    // float array.
    auto chunk = [](size_t samples) {
        std::vector<float> s(samples, 0.25f);
        return nrbf::WriteFloatArray(s);
    };
    auto receive = [&](const std::vector<uint8_t>& bytes, const std::string& from = "127.0.0.1") {
        ReceivePeerDatagram(c, bytes, {from, banshee.Port()});
    };
    // Chunks within 100 ms of the last one kept count as copies. Waiting 120 ms before each bad
    // chunk makes sure it is refused for its own fault and not as a copy.
    auto waitPast100ms = [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); };
    waitPast100ms();
    receive(chunk(7700));
    receive(chunk(7700)); // a copy within 100 ms
    EXPECT_EQ(c.Queues.VoiceRecQ.size(), 1u);
    struct Bad {
        std::vector<uint8_t> Bytes;
        const char* Why;
    };
    auto truncated = chunk(7700);
    // Nine bytes off the end leave a header that still promises 7700 samples, so a reader trusting
    // the stated length would run past the data.
    truncated.resize(truncated.size() - 9);
    std::vector<uint8_t> notNrbf(4000, 'A');
    // One byte more than the largest datagram the socket takes.
    std::vector<uint8_t> oversized(net::UdpSocket::kReceiveSize + 1, 0);
    const Bad bad[] = {{chunk(1000), "too few samples"},
                       {truncated, "truncated"},
                       {notNrbf, "not NRBF"},
                       {oversized, "oversized"}};
    for (const Bad& k : bad) {
        waitPast100ms();
        receive(k.Bytes);
        // The 1 is the good chunk from the start; a bad one that got through would make it 2.
        EXPECT_EQ(c.Queues.VoiceRecQ.size(), 1u) << k.Why;
    }
    waitPast100ms();
    // The chunk and the port are good here, and only the address is unknown, so nothing but the
    // source check can refuse it.
    receive(chunk(7700), "127.0.0.9");
    EXPECT_EQ(c.Queues.VoiceRecQ.size(), 1u) << "not from a peer";
}

TEST_F(PeerLink, AChatLineIsSentThreeTimesAndShownOnceWithTheMatesColour) {
    MeetBoth();
    Connection& c = Controller();
    // These two came from the queue during the frames at the end of MeetBoth. Later indexes build
    // on them: the typed line is 2 and banshee's is 3.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"banshee is online", "wraith is online"}));
    EXPECT_TRUE(At(std::string(kChat) + "/btnChat/MsgNotificationSign")->ActiveSelf())
        << "lines came while the panel was closed";
    auto* panel = At(kChat)->GetComponent<ChatPanelButton>();
    EXPECT_TRUE(At(std::string(kChat) + "/Body")->GetComponent<AudioSource>()->Mute())
        << "closed: muted";
    panel->ActivateMicNotificationSign();
    EXPECT_TRUE(At(std::string(kChat) + "/btnChat/MicNotficationSign")->ActiveSelf());
    EXPECT_TRUE(At(std::string(kChat) + "/btnChat")->GetComponent<AudioSource>()->IsPlaying());
    // Opening does several things at once: it shows the body, unmutes its sound, stops the ringing
    // of the button and clears both signs.
    panel->OpenOrCloseChatPanel();
    EXPECT_FALSE(At(std::string(kChat) + "/Body")->GetComponent<AudioSource>()->Mute());
    EXPECT_FALSE(At(std::string(kChat) + "/btnChat")->GetComponent<AudioSource>()->IsPlaying());
    EXPECT_FALSE(At(std::string(kChat) + "/btnChat/MicNotficationSign")->ActiveSelf());
    EXPECT_FALSE(At(std::string(kChat) + "/btnChat/MsgNotificationSign")->ActiveSelf());
    EXPECT_TRUE(At(std::string(kChat) + "/Body")->ActiveSelf());

    // Typed: shown at once in red, a colon a blank, sent three times to each.
    auto* input = At(std::string(kChat) + "/Body/InputRow")->GetComponent<PlayerChatInput>();
    auto* field = At(std::string(kChat) + "/Body/InputRow/inputChat")->GetComponent<InputField>();
    field->SetText("");
    input->InputText();
    // TxtCounter is the number of the next line and starts at 1. It moves on only when something
    // is sent, so an empty line uses up no id.
    EXPECT_EQ(input->TxtCounter, 1) << "an empty line sends nothing";
    // The colon separates the fields inside the packet, so "5:30" is turned into "5 30", both on
    // the own screen and on the wire.
    field->SetText("meet at 5:30");
    input->InputText();
    EXPECT_EQ(input->TxtCounter, 2);
    EXPECT_EQ(field->Value, "");
    EXPECT_EQ(Lines().back(), "meet at 5 30");
    EXPECT_EQ(Lines("PlayerName").back(), "spectre");
    EXPECT_EQ(NameColour(2), colors::Red);
    // Four datagrams are the ice-breaking packet at index 0 and the three copies of the line at 1
    // to 3.
    const auto sent = banshee.WaitFor(4);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(sent[2], sent[3]);
    // substr(4) cuts off the clear "Txt:" before decrypting. The id "spectre1" is the sender's
    // name followed by the counter's value when the line was sent.
    EXPECT_EQ(*cipher->Decrypt(std::string_view(sent[1]).substr(4)),
              "spectre:spectre1:meet at 5 30");
    EXPECT_EQ(wraith.WaitFor(4).size(), 4u);

    // Received three times: shown once, in the mate's colour.
    const std::string line = ChatPacket("banshee", "banshee1", "boo");
    for (int i = 0; i < 3; ++i) Receive(line, banshee.Port());
    Frames(5);
    // Two online lines, the typed one and a single "boo" make four; a copy shown twice would make
    // five or six.
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_EQ(Lines().back(), "boo");
    EXPECT_EQ(NameColour(3), colors::Green);
    // A line of a mate who went away is not shown; back, its counter may
    // start again.
    c.Subsystems.Peers->RemovePeer("banshee");
    {
        // Placed in the queue by hand, because ReceivePeerDatagram would already refuse a sender
        // who is no longer a peer. This stands for a line that was queued just before the mate
        // left.
        std::lock_guard lock(c.Locks.LockMsg);
        c.Queues.PlayersMsgsQ.push_back(ChatPacket("banshee", "banshee2", "late"));
    }
    Frames(3);
    EXPECT_EQ(Lines().back(), "banshee is offline");
    EXPECT_TRUE(c.Voice.AllChat.empty());
}

TEST_F(PeerLink, PositionsMoveAndShowTheMarkerAndGLStopHidesIt) {
    MeetBoth();
    Connection& c = Controller();
    // Registering the mate has already made the marker, but it stays hidden until a first position
    // arrives.
    GameObject* marker = At("/map/banshee");
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->ActiveSelf()) << "no position yet";
    EXPECT_EQ(At("/map/banshee/txtName")->GetComponent<Text>()->Value, "banshee");
    Receive("GL:banshee:51.5012:-0.1201", banshee.Port());
    Frames(1);
    EXPECT_TRUE(marker->ActiveSelf());
    // Copied before the second position, so the comparison below is against where the marker was
    // and not where it is.
    const glm::vec3 first = marker->WorldPosition();
    Receive("GL:banshee:51.5032:-0.1201", banshee.Port());
    Frames(1);
    EXPECT_NE(marker->WorldPosition(), first) << "moved north";
    Receive("GLStop:banshee", banshee.Port());
    Frames(1);
    EXPECT_FALSE(marker->ActiveSelf());
    // A name that is no peer changes nothing, even queued by hand.
    {
        // Goes around the receive path, which would drop an unknown name, to show that the code
        // applying positions checks the peer again.
        std::lock_guard lock(c.Locks.PlayersLocationUpdateLock);
        c.Queues.PlayersLocationUpdate.push_back("GL:ghoul:51.5:-0.12");
    }
    Frames(1);
    EXPECT_EQ(At("/map/ghoul"), nullptr);
    Receive("GL:banshee:51.5032:-0.1201", banshee.Port());
    Frames(1);
    EXPECT_TRUE(marker->ActiveSelf()) << "shown again";
    // The map screen's controls hide and show every mate's marker.
    auto tap = [&](const char* button) {
        // Clicks the real button of the scene, so the wiring from button to handler is tested
        // along with the handler.
        At(std::string(kArea) + "/" + button)->GetComponent<Button>()->Click();
    };
    // Hiding is undone without a new packet: the marker comes back on the next tap.
    tap("btnHidePeers");
    EXPECT_FALSE(marker->ActiveSelf());
    tap("btnShowPeers");
    EXPECT_TRUE(marker->ActiveSelf());
}

TEST_F(PeerLink, TheShareSwitchSendsAPositionAtOnceAndFourStopsWhenSwitchedOff) {
    MeetBoth();
    Connection& c = Controller();
    // The ice-breaking packets go on every 2 s too: only positions count here.
    auto positions = [&] {
        // "GL" is the prefix of both "GL:" and "GLStop:", so positions and stops are collected
        // together in the order they came.
        std::vector<std::string> gl;
        for (const auto& d : banshee.Now())
            if (d.starts_with("GL")) gl.push_back(d);
        return gl;
    };
    auto waitPositions = [&](size_t n) {
        // Polls for at most 100 times 20 ms, about 2 s, and then returns whatever is there; the
        // assertions after each call judge the number.
        for (int i = 0; i < 100 && positions().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return positions();
    };
    c.AllowOrNotAllowMyLocation();
    EXPECT_TRUE(At(std::string(kArea) + "/btnShareLocation/imgLocationOn")->ActiveSelf());
    EXPECT_FALSE(At(std::string(kArea) + "/btnShareLocation/imgLocationOff")->ActiveSelf());
    EXPECT_TRUE(At(std::string(kArea) + "/LocationNotification")->ActiveSelf());
    Frames(1);
    auto got = waitPositions(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("GL:spectre:")) << got[0];
    // The four fields are "GL", the sender's name, latitude and longitude.
    EXPECT_EQ(MessageFields(got[0]).Count(), 4u);
    // Just past one 3 s interval, so exactly one more position is due.
    Seconds(3.1f);
    EXPECT_EQ(waitPositions(2).size(), 2u) << "every 3 s";
    c.AllowOrNotAllowMyLocation();
    EXPECT_FALSE(c.Voice.ShareMyLocation);
    EXPECT_FALSE(At(std::string(kArea) + "/LocationNotification")->ActiveSelf());
    got = waitPositions(6);
    // Two positions and four stops. The stop is repeated because a lost datagram would leave the
    // marker on the mates' maps.
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(got[i], "GLStop:spectre");
    Seconds(3.1f);
    // Gives a stray packet time to cross the loopback before the count is taken, so that "nothing
    // came" means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(positions().size(), 6u) << "nothing while not shared";
}

TEST_F(PeerLink, TheLastMateLeavingShowsTheNoPeersPanelAndStopsSharing) {
    MeetBoth();
    Connection& c = Controller();
    // Sharing is switched on first, so that the end of the test can show it being switched off by
    // the last mate's leaving.
    c.AllowOrNotAllowMyLocation();
    Receive("GL:banshee:51.5012:-0.1201", banshee.Port());
    Frames(2);
    ASSERT_TRUE(At("/map/banshee")->ActiveSelf());
    At(std::string(kArea) + "/InactiveChatPanelNoPeers")->SetActive(false);
    // The least a server text needs to reach the peer session: Queue passes actions on and Peers
    // returns the real link. Sends go nowhere, and asking for baits or a battle throws, so a
    // message that strayed into those would not pass unnoticed.
    struct Quiet final : InboundContext {
        PeerSessionLink* P;
        void SendText(const std::string&) override {}
        bool SendUdpToServer(const std::string&) override { return false; }
        void Queue(InboundAction a) override {
            // The action is copied into the controller's own type and put on the main thread's
            // queue, where the frames below carry it out.
            ActionToTake t;
            t.ActionName = a.ActionName;
            t.Parameter = a.Parameter;
            Connection::FunctionsQueueOnMainThread.Append(std::move(t));
        }
        DateTime Now() override { return {}; }
        std::string NewRandomId() override { return "1"; }
        std::string OwnName() override { return "spectre"; }
        CredentialsSource Credentials() override { return {}; }
        std::string Encrypt(const std::string& t) override { return t; }
        void StartClockSample(const std::string&, DateTime) override {}
        std::optional<DateTime> ClockSampleSent() override { return std::nullopt; }
        void SetClockOffset(double) override {}
        void SetGhostSchedule(float, float) override {}
        void SetCity(const std::string&, bool) override {}
        void OpenFeedSession() override {}
        BaitSessionLink& Baits() override { throw ProtocolError("none"); }
        BattleSessionLink& Battle() override { throw ProtocolError("none"); }
        PeerSessionLink& Peers() override { return *P; }
    } session;
    // A borrowed pointer, which the controller keeps ownership of; it must be set before the first
    // server text is handled.
    session.P = c.Subsystems.Peers.get();
    // The first of two departures. The panel was switched off by hand above, so it may come on
    // only after the second.
    HandleServerText(session, c.Delivery.Lists, "PeerClosing:wraith");
    Frames(2);
    EXPECT_FALSE(At(std::string(kArea) + "/InactiveChatPanelNoPeers")->ActiveSelf()) << "one left";
    HandleServerText(session, c.Delivery.Lists, "PeerClosing:banshee");
    Frames(3);
    EXPECT_TRUE(At(std::string(kArea) + "/InactiveChatPanelNoPeers")->ActiveSelf());
    EXPECT_FALSE(c.Voice.ShareMyLocation);
    EXPECT_FALSE(At("/map/banshee")->ActiveSelf());
    // No receipt was given in this test, so both ice-breaking packets were still pending; leaving
    // must remove them, or they would go on to mates who are gone.
    EXPECT_TRUE(c.Delivery.Lists.gamerTogamerCommunicationOutgoing.Empty());
    EXPECT_EQ(Lines().back(), "banshee is offline");
}

} // namespace
} // namespace skv::testing_ui
