// The HTTP client against a loopback server: completions only in the main
// thread's dispatch, failures as non-success, time limits, TLS verification.
#include "engine/http/http_client.h"

#include "engine/support/http_test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

namespace skv::http {
namespace {

using namespace std::chrono_literals;

// Dispatches frames until the response arrives (or 20 s pass).
std::optional<Response> Await(HttpClient& client, std::optional<Response>& slot) {
    // The callback that fills the slot runs inside DispatchCompletions, on this same thread, so
    // the slot needs no lock. 2000 rounds of 10 ms make the 20 s.
    for (int frame = 0; frame < 2000 && !slot; ++frame) {
        client.DispatchCompletions();
        if (!slot) std::this_thread::sleep_for(10ms);
    }
    // An empty result means the time ran out, so callers assert on it before they read the
    // response.
    return slot;
}

// Finds a port on which nothing listens, so that a connection to it is refused: the kernel picks a
// free port for the probe, and closing the probe gives it up again.
uint16_t ClosedPort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves sin_port at 0, which asks bind for any free port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // getsockname reads the buffer size from length and overwrites addr with the port that was
    // really assigned.
    socklen_t length = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(probe);
    return ntohs(addr.sin_port);
}

TEST(HttpClient, PostJsonSucceedsOnTheMainThread) {
    test::HttpTestServer server;
    HttpClient client;
    std::optional<Response> got;
    // The callback records its thread, which is compared below with the thread that dispatches.
    std::thread::id ranOn;
    const std::string body = R"({"GamerProfileId":7,"GamerName":"ada","NewScore":250})";
    client.Post(server.Url("/ok"), body, [&](const Response& r) {
        got = r;
        ranOn = std::this_thread::get_id();
    });
    // The request counts as pending until its callback has run, so the count is 1 here even if the
    // answer is already in, and 0 after Await.
    EXPECT_EQ(client.Pending(), 1u);
    ASSERT_TRUE(Await(client, got));
    EXPECT_TRUE(got->Success);
    EXPECT_EQ(got->Status, 200);
    EXPECT_EQ(got->Reason, "OK");
    EXPECT_EQ(got->Body, body);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(client.Pending(), 0u);
    std::string head = server.LastRequestHead();
    // rfind with position 0 matches at the very start of the text, so the request line has to come
    // first in the head.
    EXPECT_EQ(head.rfind("POST /ok HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
}

TEST(HttpClient, CompletionWaitsForTheDispatch) {
    test::HttpTestServer server;
    HttpClient client;
    bool called = false;
    client.Get(server.Url("/bytes/10"), [&](const Response&) { called = true; });
    // The response arrives on the worker, but nothing runs until dispatch.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(called);
    // A finished transfer that has not been dispatched still counts as pending.
    EXPECT_EQ(client.Pending(), 1u);
    for (int i = 0; i < 500 && !called; ++i) {
        client.DispatchCompletions();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(called);
}

// Runs each outcome through one client. Status 0 stands for a request that got no usable HTTP
// answer, while a 404 keeps its status, reason and body and still is no success.
TEST(HttpClient, Outcomes) {
    test::HttpTestServer server;
    struct Case {
        const char* name;
        std::string url;
        bool success;
        long status;
        std::string reasonPart;
        std::string body;
    };
    // The reason parts leave out the first letter, so "onnect" matches both "Connect" and
    // "connect". ClosedPort runs while this table is built, shortly before the request to that
    // port.
    const std::vector<Case> cases = {
        {"404 is a non-success", server.Url("/missing"), false, 404, "Not Found", "nope"},
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ok", false, 0, "onnect",
         ""},
        {"bad scheme", "ftp://127.0.0.1/x", false, 0, "rotocol", ""},
    };
    HttpClient client;
    for (const auto& c : cases) {
        std::optional<Response> got;
        client.Get(c.url, [&](const Response& r) { got = r; });
        ASSERT_TRUE(Await(client, got)) << c.name;
        EXPECT_EQ(got->Success, c.success) << c.name;
        EXPECT_EQ(got->Status, c.status) << c.name;
        EXPECT_NE(got->Reason.find(c.reasonPart), std::string::npos)
            << c.name << ": " << got->Reason;
        EXPECT_EQ(got->Body, c.body) << c.name;
    }
}

// Both limits are 300 ms here, so the reason text is what tells them apart: /slow runs into the
// response limit and /stall into the stall limit.
TEST(HttpClient, TimeLimits) {
    test::HttpTestServer server;
    HttpSettings settings;
    settings.ResponseTimeout = 300ms;
    settings.StallTimeout = 300ms;
    struct Case {
        const char* path;
        std::string reasonPart;
    };
    const std::vector<Case> cases = {{"/slow", "no response within 300 ms"},
                                     {"/stall", "stalled for 300 ms"}};
    // One client serves both cases, so a request that timed out must leave it able to start the
    // next.
    HttpClient client(settings);
    for (const auto& c : cases) {
        std::optional<Response> got;
        client.Get(server.Url(c.path), [&](const Response& r) { got = r; });
        ASSERT_TRUE(Await(client, got)) << c.path;
        EXPECT_FALSE(got->Success) << c.path;
        // A stalled transfer reports status 0 too, like one that got no answer at all.
        EXPECT_EQ(got->Status, 0) << c.path;
        EXPECT_NE(got->Reason.find(c.reasonPart), std::string::npos)
            << c.path << ": " << got->Reason;
    }
}

// Pins the defaults at 100 s for a response and 300 s for a stall; changing either has to be a
// deliberate step that also changes this test.
TEST(HttpClient, DefaultLimitsAreTheGameServerOnes) {
    HttpSettings settings;
    EXPECT_EQ(settings.ResponseTimeout, 100000ms);
    EXPECT_EQ(settings.StallTimeout, 300000ms);
}

TEST(HttpClient, SelfSignedServerNeedsItsCa) {
    // The certificate is declared before the server, which receives its address, and so outlives
    // it.
    test::SelfSignedCert cert;
    ASSERT_TRUE(cert.Valid());
    test::HttpTestServer server(&cert);
    {
        HttpClient client; // system store: the self-signed certificate is refused
        std::optional<Response> got;
        client.Get(server.Url("/bytes/3"), [&](const Response& r) { got = r; });
        ASSERT_TRUE(Await(client, got));
        EXPECT_FALSE(got->Success);
        EXPECT_EQ(got->Status, 0);
        EXPECT_NE(got->Reason.find("certificate"), std::string::npos) << got->Reason;
    }
    {
        // Naming the server's own certificate as the CA makes the same server acceptable. The
        // settings not named here keep their defaults.
        HttpClient client({.CaFile = cert.CertFile().string()});
        std::optional<Response> got;
        client.Post(server.Url("/ok"), "{}", [&](const Response& r) { got = r; });
        ASSERT_TRUE(Await(client, got));
        EXPECT_TRUE(got->Success) << got->Reason;
        EXPECT_EQ(got->Body, "{}");
    }
}

TEST(HttpClient, DownloadReportsProgressAndBytes) {
    test::HttpTestServer server;
    HttpClient client;
    std::optional<Response> got;
    std::vector<Progress> reports;
    // 3 << 20 is 3145728 bytes, large enough to arrive in many pieces.
    constexpr size_t kSize = 3 << 20;
    client.Get(
        server.Url("/bytes/" + std::to_string(kSize)), [&](const Response& r) { got = r; },
        [&](const Progress& p) { reports.push_back(p); });
    ASSERT_TRUE(Await(client, got));
    ASSERT_TRUE(got->Success);
    ASSERT_EQ(got->Body.size(), kSize);
    // The byte at offset 300 has to be 300 & 0xff, which is 44, so a body with lost or shifted
    // pieces is noticed and not just one of the wrong length.
    EXPECT_EQ(static_cast<uint8_t>(got->Body[300]), 300 & 0xff);
    ASSERT_FALSE(reports.empty());
    // Received is a running total, so it may repeat but not fall. The last report may come before
    // the end of the body, hence the upper bound below instead of equality.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].Received, reports[i - 1].Received);
    EXPECT_LE(reports.back().Received, kSize);
}

TEST(HttpClient, BodyLimitAndConcurrentRequests) {
    test::HttpTestServer server;
    // The limit of 1000 bytes refuses the 5000 byte body, while the six short answers on the same
    // client must still get through.
    HttpClient client({.MaxBodyBytes = 1000});
    std::optional<Response> tooBig;
    client.Get(server.Url("/bytes/5000"), [&](const Response& r) { tooBig = r; });
    // The vector gets its full size before any request starts, because the callbacks hold
    // references to its elements and growth would move them.
    std::vector<std::optional<Response>> many(6);
    std::vector<std::thread> starters;
    for (size_t i = 0; i < many.size(); ++i) {
        // i is captured by value, since the loop variable has moved on by the time the thread or
        // the callback uses it.
        starters.emplace_back([&, i] {
            client.Post(server.Url("/ok"), std::to_string(i),
                        [&, i](const Response& r) { many[i] = r; });
        });
    }
    // Joining waits until the requests are started, not until they are answered; the callbacks run
    // later, in Await on this thread.
    for (auto& t : starters) t.join();
    ASSERT_TRUE(Await(client, tooBig));
    EXPECT_FALSE(tooBig->Success);
    EXPECT_NE(tooBig->Reason.find("larger than 1000"), std::string::npos) << tooBig->Reason;
    for (size_t i = 0; i < many.size(); ++i) {
        // Each Await dispatches for the whole client, so later slots may be filled already and
        // then return at once. The echoed number shows that no answer went to another request's
        // callback.
        ASSERT_TRUE(Await(client, many[i]));
        EXPECT_EQ(many[i]->Body, std::to_string(i));
    }
}

TEST(HttpClient, DestroyedWithRequestsInFlight) {
    test::HttpTestServer server;
    // The flag lives outside the block because the callback refers to it and the client is
    // destroyed first.
    bool called = false;
    {
        HttpClient client;
        client.Get(server.Url("/slow"), [&](const Response&) { called = true; });
        // The pause gives the request time to get under way, so the destructor meets a transfer in
        // progress and has to drop its callback without calling it.
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(called);
}

} // namespace
} // namespace skv::http
