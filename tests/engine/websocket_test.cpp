// The WebSocket client against a loopback echo server: text, binary, close
// from either side, refused and silent servers, and teardown in odd places.
#include "engine/net/websocket_client.h"

#include "engine/support/ws_echo_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace skv::net {
namespace {

using namespace std::chrono_literals;

// Records a client's events in order, with the thread each came on.
struct Recorder {
    // Guards events and threads, which the client's thread fills while the test thread reads them.
    // The hook in also is read without it, so a test sets also before it calls Connect.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::function<void(const std::string&)> also; // runs on the client thread after recording

    // The four callbacks capture this, so the recorder has to outlive the client that holds them.
    // Declaring the recorder before the client gives that order, since locals are destroyed in
    // reverse.
    WebSocketHandlers Handlers() {
        return {
            .OnOpen = [this] { Add("open"); },
            .OnText = [this](std::string_view text) { Add("text:" + std::string(text)); },
            .OnBinary =
                [this](std::span<const uint8_t> b) {
                    // Built from the iterator range, so zero bytes stay in the string and the
                    // event can be compared with the exact payload.
                    Add("binary:" + std::string(b.begin(), b.end()));
                },
            .OnClose = [this](const std::string& reason) { Add("close:" + reason); },
        };
    }
    // Stores the event and its thread under the lock, then notifies and runs also with the lock
    // released. The hook can therefore close or destroy the client, or read Events(), without
    // blocking on this mutex.
    void Add(std::string event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
        if (also) also(event);
    }
    // Counts events since the recorder was made, not since the last wait, so callers pass running
    // totals: 2 for the open and the first echo, then 5 after three more sends. Returns false if
    // the total is not reached within 10 seconds.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
    }
    // Returns a copy, so the caller can index it without the lock while the client's thread may
    // still be adding.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// With position 0, rfind tries a match at the start of the string and nowhere else.
bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

TEST(WebSocket, TextAndBinaryEchoOnTheClientThread) {
    test::WsEchoServer server;
    Recorder recorder;
    WebSocketClient client(recorder.Handlers());
    // There is no connection yet, so the client has to hold this text and send it once open. That
    // is why two events are awaited after Connect: the open and this echo.
    client.SendText("queued before open");
    client.Connect(server.Url());
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_TRUE(client.IsOpen());
    client.SendText("connected");
    client.SendBinary({0, 1, 2, 'z'});
    std::vector<uint8_t> voice(60000);
    // The pattern i * 7 is cut to a byte, so index 37 gives 259 - 256 = 3. It repeats after 256
    // bytes, so a lost or shifted stretch of the 60000 shows up in the comparison.
    for (size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<uint8_t>(i * 7);
    client.SendBinary(voice);
    ASSERT_TRUE(recorder.WaitFor(5));
    auto events = recorder.Events();
    EXPECT_EQ(events[0], "open");
    EXPECT_EQ(events[1], "text:queued before open");
    EXPECT_EQ(events[2], "text:connected");
    // The length is given because the literal holds a zero byte, where a plain C string would end:
    // 7 characters of "binary:" and 4 payload bytes make 11.
    EXPECT_EQ(events[3], std::string("binary:\0\1\2z", 11));
    EXPECT_EQ(events[4], "binary:" + std::string(voice.begin(), voice.end()));
    std::lock_guard lock(recorder.mutex);
    for (auto id : recorder.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, recorder.threads.front());
    }
}

TEST(WebSocket, HandshakeHasNoSubprotocolAndNoExtraHeaders) {
    test::WsEchoServer server;
    Recorder recorder;
    WebSocketClient client(recorder.Handlers());
    client.Connect("ws://127.0.0.1:" + std::to_string(server.Port()) + "/");
    ASSERT_TRUE(recorder.WaitFor(1));
    // Read after the open event, when the server must already have received the whole upgrade
    // request.
    std::string request = server.LastRequest();
    EXPECT_TRUE(StartsWith(request, "GET / HTTP/1.1\r\n")) << request;
    for (const char* absent :
         {"Sec-WebSocket-Protocol", "User-Agent", "Sec-WebSocket-Extensions", "Origin"}) {
        EXPECT_EQ(request.find(absent), std::string::npos) << absent << " in\n" << request;
    }
    EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
        << request;
}

TEST(WebSocket, ClosedByEitherSide) {
    struct Case {
        const char* name;
        std::function<void(WebSocketClient&)> close;
        std::string reasonPrefix;
    };
    // The texts "close" and "drop" act as commands to the echo server: the second event has to be
    // the close itself, so neither text may be echoed first. Reasons are compared by prefix, which
    // leaves room for detail after "connection lost".
    const std::vector<Case> cases = {
        {"client close", [](WebSocketClient& c) { c.Close(); }, "closed by the client"},
        {"server close frame", [](WebSocketClient& c) { c.SendText("close"); },
         "closed by the server (1000 bye)"},
        {"server drops TCP", [](WebSocketClient& c) { c.SendText("drop"); }, "connection lost"},
    };
    test::WsEchoServer server;
    for (const auto& c : cases) {
        Recorder recorder;
        WebSocketClient client(recorder.Handlers());
        client.Connect(server.Url());
        ASSERT_TRUE(recorder.WaitFor(1)) << c.name;
        c.close(client);
        ASSERT_TRUE(recorder.WaitFor(2)) << c.name;
        auto events = recorder.Events();
        EXPECT_EQ(events[0], "open") << c.name;
        EXPECT_TRUE(StartsWith(events[1], "close:" + c.reasonPrefix))
            << c.name << ": " << events[1];
        EXPECT_FALSE(client.IsOpen());
        client.SendText("after close"); // dropped, no crash, no event
        client.Close();
    }
}

TEST(WebSocket, RefusedSilentAndBadTargetsEndInClose) {
    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes the kernel choose a free one at bind.
    // getsockname then reads back the choice, and closing the socket leaves a port that refuses
    // connections.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
    uint16_t closedPort = ntohs(addr.sin_port);
    ::close(probe);

    // A server that completes TCP but never answers the upgrade.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in silentAddr{};
    silentAddr.sin_family = AF_INET;
    silentAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&silentAddr), sizeof silentAddr), 0);
    // Listening is enough for the kernel to complete TCP handshakes, so a client connects and then
    // waits for an HTTP answer that does not come. Nothing is accepted, so connections stay
    // queued; the test opens at most three, within the backlog of 4.
    ASSERT_EQ(::listen(silent, 4), 0);
    // getsockname reads this as the buffer size and overwrites it with the size it used, so it is
    // set again before the second call.
    length = sizeof silentAddr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&silentAddr), &length);

    struct Case {
        std::string url;
        std::string reasonPart;
    };
    // The last two URLs fail before any connection: one has the wss scheme, the other a port above
    // 65535. They are reported through the same close event as network failures, so a caller has
    // one path to handle.
    const std::vector<Case> cases = {
        {"ws://127.0.0.1:" + std::to_string(closedPort) + "/", "refused"},
        {"ws://127.0.0.1:" + std::to_string(ntohs(silentAddr.sin_port)) + "/", "timed out"},
        {"wss://127.0.0.1:95/", "bad WebSocket URL"},
        {"ws://127.0.0.1:99999/", "bad WebSocket URL"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        WebSocketClient client(recorder.Handlers());
        client.Connect(c.url, 300ms);
        ASSERT_TRUE(recorder.WaitFor(1)) << c.url;
        auto events = recorder.Events();
        // One event in total means that a failed attempt reports its close without an open before
        // it.
        ASSERT_EQ(events.size(), 1u) << c.url;
        EXPECT_TRUE(StartsWith(events[0], "close:")) << events[0];
        EXPECT_NE(events[0].find(c.reasonPart), std::string::npos) << c.url << ": " << events[0];
    }

    // Close() and destruction while the upgrade hangs end at once, not at the time limit.
    std::string silentUrl = "ws://127.0.0.1:" + std::to_string(ntohs(silentAddr.sin_port)) + "/";
    {
        Recorder recorder;
        WebSocketClient client(recorder.Handlers());
        // The limit of 60 seconds is longer than the 10 seconds WaitFor allows, so a Close() that
        // sat out the limit would fail the wait.
        client.Connect(silentUrl, 60s);
        client.Close();
        ASSERT_TRUE(recorder.WaitFor(1));
        EXPECT_EQ(recorder.Events()[0], "close:closed by the client");
    }
    {
        Recorder recorder;
        // Held by pointer so that the client can be destroyed at a chosen moment while the
        // recorder is still there to show that no event came.
        auto client = std::make_unique<WebSocketClient>(recorder.Handlers());
        client->Connect(silentUrl, 60s);
        client.reset(); // returns without waiting a minute, and reports nothing
        EXPECT_TRUE(recorder.Events().empty());
    }
    ::close(silent);
}

TEST(WebSocket, CloseAndDestroyFromInsideHandlers) {
    test::WsEchoServer server;
    {
        Recorder recorder;
        WebSocketClient client(recorder.Handlers());
        // Runs inside the client's own open callback, so Close() is called on the thread that
        // would otherwise have to finish the closing.
        recorder.also = [&](const std::string& event) {
            if (event == "open") client.Close(); // must not deadlock
        };
        client.Connect(server.Url());
        ASSERT_TRUE(recorder.WaitFor(2));
        EXPECT_TRUE(StartsWith(recorder.Events()[1], "close:closed by the client"));
    }
    {
        Recorder recorder;
        std::mutex m;
        std::condition_variable destroyed;
        std::unique_ptr<WebSocketClient> owned;
        bool gone = false;
        recorder.also = [&](const std::string& event) {
            if (event.rfind("text:", 0) != 0) return;
            // The test thread also takes m, both to fill owned and to wait. Its wait releases m,
            // so this handler can get in, destroy the client and set the flag.
            std::lock_guard lock(m);
            owned.reset(); // destroyed on its own thread, from its handler
            gone = true;
            destroyed.notify_all();
        };
        WebSocketClient* raw = nullptr;
        {
            std::lock_guard lock(m);
            owned = std::make_unique<WebSocketClient>(recorder.Handlers());
            // Lets the test thread use the client without holding m. After "bye" is sent the
            // pointer must not be used again, since the echo destroys the client.
            raw = owned.get();
        }
        raw->Connect(server.Url());
        ASSERT_TRUE(recorder.WaitFor(1));
        raw->SendText("bye");
        std::unique_lock lock(m);
        // The flag covers the case where the handler has finished and notified before this wait
        // begins.
        ASSERT_TRUE(destroyed.wait_for(lock, 10s, [&] { return gone; }));
        // No close event came out of the destruction.
        EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"open", "text:bye"}));
    }
}

TEST(WebSocket, ManyAbandonedClientsEndTheirThreads) {
    test::WsEchoServer server;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::unique_ptr<WebSocketClient>> clients;
    for (int i = 0; i < 8; ++i) {
        recorders.push_back(std::make_unique<Recorder>());
        clients.push_back(std::make_unique<WebSocketClient>(recorders.back()->Handlers()));
        clients.back()->Connect(server.Url());
        // The odd clients send right after Connect, without waiting for the open, so some of the
        // clients are destroyed with an echo possibly on its way.
        if (i % 2) clients.back()->SendText("x");
    }
    for (auto& r : recorders) ASSERT_TRUE(r->WaitFor(1));
    // Destroying open, never-closed clients must return (their threads end).
    clients.clear();
    WebSocketClient neverConnected(Recorder{}.Handlers());
    neverConnected.SendText("nowhere");
    neverConnected.Close();
    // The eight clients of the loop account for all the connections; the client that was given no
    // Connect adds none, even after a send and a close.
    EXPECT_EQ(server.Accepted(), 8);
}

TEST(WebSocket, SendsFromSeveralThreadsArriveWhole) {
    test::WsEchoServer server;
    Recorder recorder;
    WebSocketClient client(recorder.Handlers());
    client.Connect(server.Url());
    ASSERT_TRUE(recorder.WaitFor(1));
    std::vector<std::thread> threads;
    // Four threads send 25 messages each, so 100 echoes and the open make the 101 events awaited.
    // Each message is one letter repeated 100 to 124 times, so a second letter in a body betrays
    // two mixed sends. The order between threads is not checked.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                client.SendText(std::string(100 + i, static_cast<char>('a' + t)));
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(recorder.WaitFor(101));
    auto events = recorder.Events();
    for (size_t i = 1; i < events.size(); ++i) {
        const std::string& e = events[i];
        ASSERT_TRUE(StartsWith(e, "text:"));
        std::string body = e.substr(5);
        EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos) << "interleaved message";
    }
}

} // namespace
} // namespace skv::net
