// Push-to-talk on the headless engine with the shipped scene: the button's
// chunks as a peer receives them over real UDP (against a scripted game
// server), the 0.25 s start and the 15 s limit; the receive path's copy filter
// and its bad datagrams; the playback that pauses until more comes, plays out
// what came before a message ends, and starts the next message on a fresh clip.
#include "core/connection.h"
#include "core/game_context.h"
#include "core/support/scripted_server.h"
#include "engine/app/engine.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/wav_file.h"
#include "engine/audio/wav_microphone.h"
#include "engine/base/log.h"
#include "engine/nrbf/reader.h"
#include "engine/nrbf/writer.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "game/setup.h"
#include "model/settings.h"
#include "net/server_messages.h"
#include "squad/capture_mic_audio.h"
#include "squad/voice_play_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>
#include <thread>

namespace skv {
namespace {

// Drives both halves of voice chat through one fixture that owns an engine stepped at 60 frames a
// second, a scripted server and, for the talking tests, a UDP peer on loopback. A talking test
// calls Talker, then PressAndGetTheChannel, steps frames and releases the button; what the peer
// decoded is compared with the samples read back from the microphone file. A listening test opens
// no session: GateOpen raises the session flag, Queue posts the server's actions, and chunks enter
// as datagrams or straight into VoiceRecQ. Game time moves with the frames while sockets take real
// time, so whatever crosses a socket is waited for with a deadline.
constexpr std::string_view kKey = "k3y-for-tests!!!";
constexpr const char* kMic = "/Canvas/MainScreen/SquadChatArea/Mic";
constexpr const char* kChatList =
    "/Canvas/MainScreen/SquadChatArea/ChatPanel/Body/PlayersChatsScroll/PlayersChatsList";
constexpr const char* kMicSign =
    "/Canvas/MainScreen/SquadChatArea/ChatPanel/btnChat/MicNotficationSign";
// Tests turn seconds into frame counts by dividing by this and truncating: 0.2 s is about 12
// frames, 14.9 s about 894. Limits are therefore checked a little to either side, not on the exact
// frame.
constexpr float kDt = 1.0f / 60;

// Makes up a path and creates nothing. The random number keeps runs that share the temp directory
// from using the same file; the caller adds the path to `files` so that TearDown removes it.
std::filesystem::path TempFile(const std::string& name) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           ("skv-voice-" + std::to_string(random()) + "-" + name);
}

// A recognisable signal: every sample tells where it lies.
std::vector<float> Ramp(size_t n) {
    std::vector<float> s(n);
    // Climbs from -0.5 at sample 0 through 0 at sample 1000 to 0.4995 at 1999, then starts again.
    // A chunk shifted by anything but a multiple of 2000 samples therefore differs from the
    // original.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i % 2000) / 2000.0f - 0.5f;
    return s;
}

// Each test gets its own engine, server and peer, as gtest builds a new fixture per test. The
// player and the squad are filled in by hand, so no login is needed before a test can talk or
// listen.
class Voice : public testing::Test {
protected:
    void SetUp() override {
        // The queue is static and outlives the fixture: actions left by an earlier test would
        // otherwise run in this one's frames.
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine.Registry());
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
        Frames(1);
        Connection& c = C();
        auto gamer = std::make_shared<SkelvoraGamerProfile>();
        // This name and the squad's name below come back in the texts the server is expected to
        // get, such as "ITalk:ann:owls"; change them together.
        gamer->GamerName = "ann";
        gamer->Password = "pw-Secret-42";
        gamer->NSPassword = "ns-token";
        c.Player.Gamer = gamer;
        auto squad = std::make_shared<SkelvoraGroup>();
        squad->GroupName = "owls";
        squad->GroupAdmin = "ann";
        c.Player.GamerGroup = squad;
        log::ClearCaptured();
    }
    // Members are destroyed in reverse order of declaration, so `received` and its lock would go
    // before `peer`. Resetting the socket here ends it while both still exist. The error code
    // keeps a file that is already gone from throwing.
    void TearDown() override {
        peer.reset(); // its receive thread writes into `received`
        std::error_code ignored;
        for (const auto& f : files) std::filesystem::remove(f, ignored);
    }

    // Looked up in the current scene on each call instead of being kept, so it follows whatever
    // scene is loaded.
    Connection& C() {
        return *engine.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    }
    CaptureMicAudio& Mic() {
        return *engine.Scenes().Current()->FindOrNull(kMic)->GetComponent<CaptureMicAudio>();
    }
    Color MicColour() {
        return engine.Scenes().Current()->FindOrNull(kMic)->GetComponent<Image>()->Tint;
    }
    void Frames(int n) {
        // A failing frame ends this helper and marks the test as failed, but the test body that
        // called it goes on, as ASSERT_ leaves just the function it stands in.
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(kDt).IsError());
    }
    // Steps frames until `done` holds, for at most 5 s of real time. The condition is tested
    // before each frame, so one that already holds costs no game time. Each turn adds 1/60 s of
    // game time for roughly 1 ms of sleep, which gives the socket threads time to run. A frame
    // that fails gives false at once.
    bool FramesUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (engine.Frame(kDt).IsError()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // The session to the scripted server, a peer listening on loopback, and
    // the microphone speaking `speech`.
    void Talker(const std::vector<float>& speech) {
        const auto wav = TempFile("speech.wav");
        files.push_back(wav);
        // At 11,025 samples a second, Ramp(11025 * 3) is three seconds of speech. The sample
        // counts in the tests below rest on this rate.
        ASSERT_FALSE(WriteWavFile(wav, speech, 11025).IsError());
        auto mic = WavFileMicrophone::Open(wav);
        ASSERT_FALSE(mic.IsError());
        engine.Audio().UseMicrophone(std::move(mic).Value());
        // The button shows while the player has a squad.
        for (const char* shown : {"/Canvas/MainScreen", "/Canvas/MainScreen/SquadChatArea"})
            engine.Scenes().Current()->FindOrNull(shown)->SetActive(true);
        Mic().Awake(); // takes the new device's name, as waking does
        // Sent chunks are compared with what the file gives back, not with `speech`, so rounding
        // in the WAV format does not count as a difference.
        heard = ReadWavFile(wav).Value().Samples;

        ClientSettings settings;
        settings.SessionPort = server.SessionPort();
        settings.FeedPort = server.FeedPort();
        settings.UdpPort = server.UdpPort();
        settings.CryptoKey = std::string(kKey);
        Connection& c = C();
        c.GameLink = std::make_shared<const GameLinkConfig>(GameLinkConfig::FromSettings(settings));
        c.Link.ServerIP = "127.0.0.1";
        c.ConnectWithMainGhostServer();
        // Both ends are waited for: first the server has the GamerE: text, then the client's own
        // flag is up. Frames are stepped for the second, so the client's side can move on.
        ASSERT_TRUE(server.WaitFor("GamerE:"));
        ASSERT_TRUE(FramesUntil([&] { return c.Link.SessionToSvrInitiated.load(); }));

        auto listener = net::UdpSocket::CreateBound("127.0.0.1", 0);
        ASSERT_FALSE(listener.IsError());
        peer = std::move(listener).Value();
        // Runs on the socket's receive thread, hence the lock. The bytes are stored undecoded;
        // Received decodes them on the test's thread.
        ASSERT_FALSE(peer->StartReceive([this](std::span<const uint8_t> d, const net::Endpoint&) {
                             std::lock_guard lock(received_lock);
                             received.emplace_back(d.begin(), d.end());
                         })
                         .IsError());
        // Bob's public endpoint is the listener above, while his private one is an address
        // reserved for documentation. A chunk thus reaches `received` just when it is sent to the
        // public endpoint. The assignment replaces the whole peer list, so bob is the one peer.
        std::lock_guard lock(c.Locks.LockPeers);
        c.Link.MyNetInfo.MyUDPConnection.PublicIPAddress = "203.0.113.9";
        Peer bob;
        bob.PeerName = "bob";
        bob.PublicIPAddress = "127.0.0.1";
        bob.PublicPort = peer->LocalPort();
        bob.PrivateIPAddress = "192.0.2.1";
        bob.PrivatePort = 9;
        c.Link.MyNetInfo.MyPeers = {PeerInfo{bob, colors::Green}};
    }
    // Presses the button (its scene binding) and lets the server grant it.
    void PressAndGetTheChannel() {
        engine.Scenes().Current()->FindOrNull(kMic)->GetComponent<Button>()->PointerDown();
        // The request must be at the server before the grant is sent. Recording starts when a
        // later frame handles the grant, and FramesUntil returns as soon as IVoiceRec is up, so
        // the frames a test counts afterwards start from the beginning of the recording.
        ASSERT_EQ(server.WaitFor("ITalk:"), "ITalk:ann:owls");
        server.Send(server::Allowed("ann"));
        ASSERT_TRUE(FramesUntil([&] { return Mic().IVoiceRec; }));
    }
    void Release() {
        engine.Scenes().Current()->FindOrNull(kMic)->GetComponent<Button>()->PointerUp();
    }
    // The chunks the peer got (each datagram decoded), waiting for at least
    // `least` datagrams, then a moment for the rest.
    std::vector<std::vector<float>> Received(size_t least) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::optional<std::chrono::steady_clock::time_point> settled;
        for (;;) {
            {
                std::lock_guard lock(received_lock);
                const auto now = std::chrono::steady_clock::now();
                if (!settled && received.size() >= least)
                    settled = now + std::chrono::milliseconds(200);
                if ((settled && now >= *settled) || now > until) {
                    std::vector<std::vector<float>> out;
                    for (const auto& d : received) out.push_back(nrbf::ReadFloatArray(d).Value());
                    return out;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    size_t Datagrams() {
        std::lock_guard lock(received_lock);
        return received.size();
    }
    // The frame loop runs its steps while a session is up; none is opened.
    void GateOpen() { C().Link.SessionToSvrInitiated = true; }
    // Takes effect in a later frame, not in this call, so tests step frames before they look at
    // the result.
    void Queue(ActionName name, std::optional<std::string> parameter = std::nullopt) {
        Connection::FunctionsQueueOnMainThread.Append(MakeAction(name, std::move(parameter)));
    }
    std::vector<float> Chunk(size_t n, float level) { return std::vector<float>(n, level); }
    // Bypasses ReceiveVoiceDatagram, and with it the decoding checks and the 100 ms copy filter.
    // That lets a test feed a chunk in every frame.
    void Push(std::vector<float> samples) {
        std::lock_guard lock(C().Locks.VoiceRecQLock);
        C().Queues.VoiceRecQ.push_back(std::move(samples));
    }
    // The chat panel's lines, oldest first.
    std::vector<std::string> ChatLines() {
        std::vector<std::string> out;
        GameObject* list = engine.Scenes().Current()->FindOrNull(kChatList);
        for (size_t i = 0; list && i < list->ChildCount(); ++i) {
            GameObject& line = list->Child(i);
            if (line.IsPendingDestroy()) continue;
            if (GameObject* t = line.FindChildOrNull("PlayerText"))
                out.push_back(t->GetComponent<Text>()->Value);
        }
        return out;
    }
    bool MicSignShown() { return engine.Scenes().Current()->FindOrNull(kMicSign)->ActiveSelf(); }
    size_t Queued() {
        std::lock_guard lock(C().Locks.VoiceRecQLock);
        return C().Queues.VoiceRecQ.size();
    }

    // Declared first and so destroyed last, after the server and the peer.
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    test::ScriptedServer server;
    std::unique_ptr<net::UdpSocket> peer;
    std::mutex received_lock;
    std::vector<std::vector<uint8_t>> received;
    std::vector<float> heard; // what the microphone file holds, as read back
    std::vector<std::filesystem::path> files;
};

TEST_F(Voice, ChunksOfMoreThan7648SamplesGoFourTimesToThePeerInOrderFromTheStart) {
    Talker(Ramp(11025 * 3));
    PressAndGetTheChannel();
    EXPECT_EQ(MicColour(), colors::White) << "white until 0.25 s have passed";
    Frames(static_cast<int>(0.2f / kDt));
    EXPECT_EQ(C().Voice.ChunksSent, 0);
    // Game time runs far ahead of real time here: after each chunk the peer
    // gets a moment to read it, as 0.7 s of real time would give it.
    for (int i = 0; i < static_cast<int>(2.0f / kDt); ++i) {
        // A change in ChunksSent marks a frame that sent a chunk. The test then waits up to 2 s
        // for the first new datagram and 20 ms more for its copies, so that one chunk is read
        // before the next is sent.
        const int sent = C().Voice.ChunksSent;
        const size_t before = Datagrams();
        Frames(1);
        if (C().Voice.ChunksSent == sent) continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Datagrams() == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(MicColour(), colors::Red) << "red while recording";
    Release();
    Frames(2);
    EXPECT_FALSE(Mic().IVoiceRec);
    EXPECT_EQ(MicColour(), colors::White);
    EXPECT_EQ(server.WaitFor("PeerStopTalk:"), "PeerStopTalk:ann:owls");

    const int chunks = C().Voice.ChunksSent;
    // About 2.2 s were recorded, some 24,000 samples: room for three chunks of just over 7,648
    // samples. Two are enough to show that one continues the other.
    ASSERT_GE(chunks, 2);
    // Four copies of each go out back to back; the peer's 50,000-byte socket
    // buffer may lose some of them, never all (which is why there are four).
    const auto got = Received(static_cast<size_t>(chunks));
    std::vector<std::vector<float>> distinct;
    std::vector<int> copies;
    for (const auto& d : got) {
        // A run of equal datagrams is one chunk: A A A B B gives distinct {A, B} and copies {3,
        // 2}. A copy out of turn, as in A B A, opens a third group, and a chunk lost in all its
        // copies leaves one too few; either fails the size check below.
        if (distinct.empty() || d != distinct.back()) {
            distinct.push_back(d);
            copies.push_back(0);
        }
        ++copies.back();
    }
    ASSERT_EQ(distinct.size(), static_cast<size_t>(chunks));
    size_t at = 0;
    for (int k = 0; k < chunks; ++k) {
        const auto& chunk = distinct[static_cast<size_t>(k)];
        EXPECT_LE(copies[static_cast<size_t>(k)], 4);
        EXPECT_GT(chunk.size(), 7648u);
        EXPECT_LE(chunk.size(), static_cast<size_t>(CaptureMicAudio::kMaxChunk));
        // Has to stop the test before std::equal, which would otherwise read past the end of
        // `heard`.
        ASSERT_LE(at + chunk.size(), heard.size());
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), heard.begin() + at))
            << "chunk " << k << " continues where the last ended";
        at += chunk.size();
    }
    // By now `at` is the sum of the distinct chunks' lengths. It must equal itr, the position up
    // to which samples were sent; current_itr lies beyond it because recording went on after the
    // last chunk.
    EXPECT_EQ(static_cast<int>(at), Mic().itr) << "what came after the last chunk is not sent";
    EXPECT_GT(Mic().current_itr, Mic().itr);
}

TEST_F(Voice, ARecordingEndsAt15SecondsAndAnEarlyReleaseSendsOnlyTheStop) {
    // Twenty seconds of speech outlast the limit, so the recording cannot end because the file ran
    // out.
    Talker(Ramp(11025 * 20));
    PressAndGetTheChannel();
    Frames(static_cast<int>(14.9f / kDt));
    EXPECT_TRUE(Mic().IVoiceRec);
    Frames(static_cast<int>(0.2f / kDt));
    EXPECT_FALSE(Mic().IVoiceRec) << "held for 20 s, it stops at 15";
    EXPECT_NEAR(Mic().VoiceRecTime, 15.0f, 2 * kDt);
    EXPECT_EQ(server.WaitFor("PeerStopTalk:"), "PeerStopTalk:ann:owls");
    // Fifteen seconds hold 165,375 samples, so no more than that can have been sent.
    EXPECT_LE(Mic().itr, 11025 * 15);
    Release();

    // The count is not back at zero for a new recording, so the second press is judged against its
    // value from before.
    const int before = C().Voice.ChunksSent;
    PressAndGetTheChannel();
    Release();
    // Runs past the 0.25 s start, which shows that the release cancelled the chunks and did not
    // merely come too early to see one.
    Frames(static_cast<int>(0.3f / kDt));
    EXPECT_FALSE(Mic().IVoiceRec);
    EXPECT_EQ(C().Voice.ChunksSent, before) << "no chunk before 0.25 s";
    EXPECT_EQ(server.WaitFor("PeerStopTalk:"), "PeerStopTalk:ann:owls");
}

TEST_F(Voice, ClosingTheSessionsEndsARecordingFirst) {
    Talker(Ramp(11025 * 3));
    PressAndGetTheChannel();
    Frames(static_cast<int>(1.0f / kDt));
    // The button is still held and no frame is stepped before the next check, so ExitApp itself
    // has to end the recording.
    C().ExitApp();
    EXPECT_FALSE(Mic().IVoiceRec);
    EXPECT_EQ(server.WaitFor("PeerStopTalk:"), "PeerStopTalk:ann:owls")
        << "the channel is given back while the session can still say so";
}

TEST_F(Voice, NoChannelIsAskedWhileBusyOrAloneAndAGrantAfterTheReleaseIsGivenBack) {
    Talker(Ramp(11025));
    Queue(actions::ChannelBusy);
    ASSERT_TRUE(FramesUntil([&] { return Mic().ChannelBusy; }));
    EXPECT_EQ(MicColour(), colors::Red);
    engine.Scenes().Current()->FindOrNull(kMic)->GetComponent<Button>()->PointerDown();
    Release();
    // That nothing was sent can be shown only by waiting: 300 ms pass without a request.
    EXPECT_FALSE(server.WaitFor("ITalk:", std::chrono::milliseconds(300))) << "busy: nothing sent";
    // Clears the busy state, so that the empty peer list is the one reason left to refuse the next
    // press.
    Mic().RecButtonNormal();

    {
        std::lock_guard lock(C().Locks.LockPeers);
        C().Link.MyNetInfo.MyPeers.clear();
    }
    engine.Scenes().Current()->FindOrNull(kMic)->GetComponent<Button>()->PointerDown();
    Release();
    EXPECT_FALSE(server.WaitFor("ITalk:", std::chrono::milliseconds(300))) << "alone: nothing sent";

    // Let go before the grant came: the channel goes straight back.
    server.Send(server::Allowed("ann"));
    // The grant needs frames to be handled, so frames are stepped while the server's texts are
    // searched; a plain WaitFor would step none.
    EXPECT_TRUE(FramesUntil([&] {
        const auto texts = server.SessionTexts();
        return std::find(texts.begin(), texts.end(), "PeerStopTalk:ann:owls") != texts.end();
    }));
    EXPECT_FALSE(Mic().IVoiceRec) << "nothing is recorded";
}

TEST_F(Voice, OneOfTheFourCopiesIsKeptAndLaterChunksAreNot) {
    GateOpen();
    const auto datagram = nrbf::WriteFloatArray(Chunk(7700, 0.25f));
    for (int copy = 0; copy < 4; ++copy) EXPECT_FALSE(C().ReceiveVoiceDatagram(datagram).IsError());
    EXPECT_EQ(Queued(), 1u) << "the copies within 100 ms are dropped";
    {
        std::lock_guard lock(C().Locks.VoiceRecQLock);
        // Ages the last accepted chunk by 150 ms instead of sleeping. The filter then sees a gap
        // above its 100 ms and takes the same bytes as a new chunk. The time is changed under the
        // queue's lock.
        C().Voice.time_voice_msg_received -= std::chrono::milliseconds(150);
    }
    EXPECT_FALSE(C().ReceiveVoiceDatagram(datagram).IsError());
    EXPECT_EQ(Queued(), 2u) << "the next chunk, 150 ms on";
    // Filtered copies are neither errors nor drops; this counter is for chunks that were refused.
    EXPECT_EQ(C().Voice.ChunksDropped, 0);
}

TEST_F(Voice, BadFloatArraysAreDroppedWithTheirReasonAndNoSampleIsWrittenOutOfPlace) {
    GateOpen();
    auto good = nrbf::WriteFloatArray(Chunk(7700, 0.5f));
    auto wrongLength = good;
    // NRBF opens with a 17-byte header. The array record behind it has one byte of record type,
    // four of object id, four of length and then the element type, hence offsets 5 and 9. The
    // length 7,700 is 0x1E14 with its low byte first, so this makes it 0x1E10, or 7,696: still
    // long enough, but four short of the samples that follow.
    wrongLength[17 + 5] = 0x10; // the length field no longer matches the samples
    // The 7,700 floats take 30,800 bytes, so the cut leaves the header and the length whole and
    // most samples missing.
    auto truncated = std::vector<uint8_t>(good.begin(), good.begin() + 5000);
    auto doubles = good;
    doubles[17 + 9] = 6; // an array of Double
    std::vector<uint8_t> noise(3000);
    // The fixed seed gives the same noise in every run.
    std::mt19937 random(7);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    const auto oversized = nrbf::WriteFloatArray(Chunk(CaptureMicAudio::kMaxChunk + 1, 0.5f));
    const auto empty = nrbf::WriteFloatArray({});
    // Exactly on the lower bound: a chunk needs more than 7,648 samples, so this one is refused
    // while 7,700 pass. The oversized case sits one sample above the upper bound in the same way.
    const auto short7648 = nrbf::WriteFloatArray(Chunk(7648, 0.5f));
    auto nan = Chunk(7700, 0.5f);
    // One bad sample among 7,700 is enough to refuse the whole chunk.
    nan[10] = std::numeric_limits<float>::quiet_NaN();
    const auto notANumber = nrbf::WriteFloatArray(nan);
    struct Case {
        const char* Why;
        const std::vector<uint8_t>* Bytes;
    };
    int dropped = 0;
    for (const Case& c :
         {Case{"wrong length", &wrongLength}, Case{"truncated", &truncated},
          Case{"doubles", &doubles}, Case{"not NRBF", &noise}, Case{"oversized", &oversized},
          Case{"empty", &empty}, Case{"7,648 samples", &short7648}, Case{"NaN", &notANumber}}) {
        const auto verdict = C().ReceiveVoiceDatagram(*c.Bytes);
        EXPECT_TRUE(verdict.IsError()) << c.Why;
        EXPECT_EQ(Queued(), 0u) << c.Why;
        EXPECT_EQ(C().Voice.ChunksDropped, ++dropped) << c.Why;
    }
    EXPECT_FALSE(C().ReceiveVoiceDatagram(good).IsError());
    EXPECT_EQ(Queued(), 1u) << "a bad datagram does not hold the next good one back";

    // A message longer than the clip: what does not fit is dropped whole.
    Queue(actions::RecButtonBusy, "bob");
    ASSERT_TRUE(FramesUntil([&] { return C().Voice.VoiceBoradcastig; }));
    Frames(1);
    const int clip = C().Voice.peer_clip->LengthSamples();
    EXPECT_EQ(clip, 0x34000);
    // The clip holds 212,992 samples. From position 0, 27 chunks fill 207,900 of them and leave
    // 5,092, too few for another 7,700.
    while (C().Voice.ItrPeerAudio + 7700 <= clip) {
        Push(Chunk(7700, 0.5f));
        Frames(1);
    }
    const int at = C().Voice.ItrPeerAudio;
    const int before = C().Voice.ChunksDropped;
    Push(Chunk(7700, 0.75f));
    Frames(1);
    EXPECT_EQ(C().Voice.ItrPeerAudio, at);
    EXPECT_EQ(C().Voice.ChunksDropped, before + 1);
    // Reads everything from the write position to the clip's end; a chunk cut to fit would show up
    // here as 0.75.
    std::vector<float> tail(static_cast<size_t>(clip - at));
    C().Voice.peer_clip->GetData(tail, at);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](float s) { return s == 0.0f; }))
        << "nothing of the dropped chunk was written";
}

TEST_F(Voice, PlaybackPausesUntilMorePlaysOutBeforeTheEndAndTheNextMessageStartsFresh) {
    GateOpen();
    const auto record = TempFile("played.wav");
    files.push_back(record);
    // Set before the message starts, so that the record holds its first sample too.
    C().Voice.PlayRecord = std::make_shared<VoicePlayRecord>(record);
    Queue(actions::RecButtonBusy, "bob");
    ASSERT_TRUE(FramesUntil([&] { return C().Voice.VoiceBoradcastig; }));
    EXPECT_TRUE(Mic().ChannelBusy) << "the button is busy while a mate talks";
    AudioSource& source = *C().Voice.MyAudioSource;
    const auto first = Ramp(8000), second = Chunk(9000, -0.25f);
    Push(first);
    Frames(1);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(ChatLines(), std::vector<std::string>{"bob is talking now"});
    EXPECT_TRUE(MicSignShown()) << "the chat panel is closed: its microphone sign shows";
    // The 8,000 samples last about 0.73 s, so 0.8 s of frames runs past them and playback has to
    // stop at sample 8,000.
    Frames(static_cast<int>(0.8f / kDt));
    EXPECT_FALSE(source.IsPlaying()) << "paused at the end of what came";
    EXPECT_EQ(source.TimeSamples(), 8000) << "and not past it";
    Push(second);
    Frames(1);
    EXPECT_TRUE(source.IsPlaying()) << "more came: it goes on";
    EXPECT_EQ(C().Voice.ItrPeerAudio, 17000);
    // Counts chunks, not samples: two came, of 8,000 and 9,000 samples.
    EXPECT_EQ(C().Voice.NoOfSamplesReceived, 2);
    EXPECT_EQ(ChatLines().size(), 1u) << "the notice comes once a message";

    const auto oldClip = C().Voice.peer_clip;
    // The second chunk lasts about 0.8 s and has barely begun, so two frames after the stop it
    // must still be playing.
    Queue(actions::StopAudioSource);
    Frames(2);
    EXPECT_TRUE(C().Voice.VoiceBoradcastig) << "what came still plays";
    EXPECT_TRUE(FramesUntil([&] { return !C().Voice.VoiceBoradcastig; }));
    EXPECT_EQ(ChatLines().back(), "End of voice message");
    EXPECT_FALSE(MicSignShown());
    EXPECT_NE(C().Voice.peer_clip, oldClip) << "a fresh clip";
    EXPECT_EQ(C().Voice.ItrPeerAudio, 0);
    EXPECT_FALSE(Mic().ChannelBusy);

    std::vector<float> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    // The pause between the chunks must leave no silence in the record and repeat nothing, so it
    // equals the two joined end to end.
    EXPECT_EQ(C().Voice.PlayRecord->Played(), expected) << "every sample heard once, in order";
    auto written = ReadWavFile(record);
    ASSERT_FALSE(written.IsError());
    EXPECT_EQ(written->Samples.size(), expected.size());
    EXPECT_EQ(written->Frequency, 11025);

    // The next message writes from sample 0 of the new clip.
    Queue(actions::RecButtonBusy, "cat");
    ASSERT_TRUE(FramesUntil([&] { return C().Voice.VoiceBoradcastig; }));
    Push(Chunk(7700, 0.5f));
    Frames(1);
    float sample = 0;
    C().Voice.peer_clip->GetData(std::span<float>(&sample, 1), 0);
    EXPECT_EQ(sample, 0.5f);
    // Shows that the write position went back to 0; carried over from the last message it would be
    // 24,700.
    EXPECT_EQ(C().Voice.ItrPeerAudio, 7700);
    EXPECT_EQ(ChatLines().back(), "cat is talking now");
}

TEST_F(Voice, ChunksThatComeWhileNobodyTalksOrDuringABattleAreNotPlayed) {
    GateOpen();
    Push(Chunk(7700, 0.5f));
    Frames(1);
    // The chunk leaves the queue although it is not played, so it cannot turn up in the next
    // talker's message.
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(C().Voice.ChunksDropped, 1);
    Queue(actions::RecButtonBusy, "bob");
    ASSERT_TRUE(FramesUntil([&] { return C().Voice.VoiceBoradcastig; }));
    C().Battle.BattleSceneRunning = true;
    // This time bob's message is running, so the battle alone is what keeps the chunk from the
    // clip.
    Push(Chunk(7700, 0.5f));
    Frames(1);
    EXPECT_EQ(C().Voice.ItrPeerAudio, 0);
    EXPECT_EQ(C().Voice.ChunksDropped, 2);
}

} // namespace
} // namespace skv
