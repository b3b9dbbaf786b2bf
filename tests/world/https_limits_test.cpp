// The HTTPS front door under load and abuse, on real loopback sockets: slow
// work runs on its pool while other requests are answered, is told when its
// client hangs up, and a full pool answers 503; a body written whole before
// reading still gets its 413; connections are limited per address and in
// total without locking out the newcomer; accepting survives running out of
// file descriptors. Attackers come from 127.0.0.2, the player from 127.0.0.1.
#include "world/https_server.h"

#include "engine/base/log.h"
#include "integration/world_harness.h"
#include "support/loopback.h"
#include "world/work_pool.h"
#include "world/world_secrets.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace skv::world {
namespace {

using namespace std::chrono_literals;
using testing::ClosedByServer;
using testing::Connect;
using testing::ConnectTo;
using testing::ConnectWithNoDescriptorsLeft;
using testing::SocketFrom;
using testing::WaitUntil;
constexpr const char* kAttacker = "127.0.0.2";

// Runs a real server per test with freshly made certificates and the limits that test needs. Start
// must come before Url, Get or TlsExchange, since they ask the running server for its port. Slow
// requests go from the handler to pool_, and their reply comes from the work done there. Raw
// sockets kept open on purpose are put in held_, so that TearDown closes them.
class HttpsLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto secrets = LoadOrCreateSecrets(dir_.Path());
        ASSERT_FALSE(secrets.IsError()) << secrets.GetError().Message;
        secrets_ = secrets.Value();
    }
    void TearDown() override {
        // The server stops first so that no handler can give the pool new work while it shuts
        // down. The pointer is null if a test never got its server started.
        if (server_) server_->Stop();
        pool_.Stop();
        for (int fd : held_) ::close(fd);
    }
    void Start(HttpsServerOptions options, HttpHandler handler) {
        // Port 0 lets the system pick a free port, so tests do not collide. The port and both
        // certificate paths are overwritten here, whatever the caller set.
        options.Port = 0;
        options.CertFile = secrets_.ServerCertFile;
        options.KeyFile = secrets_.ServerKeyFile;
        auto started = HttpsServer::Start(options, std::move(handler));
        ASSERT_FALSE(started.IsError()) << started.GetError().Message;
        server_ = std::move(started.Value());
    }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server_->Port()) + path;
    }
    testing::HttpResult Get(const std::string& path, const char* source = "") {
        return testing::HttpsRequest("GET", Url(path), "", secrets_.CaCertFile, "",
                                     testing::RequestFrom{.Address = source});
    }
    // A handler that hands "/slow" to the pool and answers the rest at once.
    HttpHandler SlowAndFast(std::function<HttpReplyOut(const CancelCheck&)> work) {
        // The work is copied into the handler, and each "/slow" request gets its own HttpDeferred
        // with another copy, so the same work can be run many times.
        return [this, work](const HttpRequestIn& in) {
            if (in.Path != "/slow") return HttpReplyOut{.Status = 200, .Body = "fast"};
            auto later = std::make_shared<HttpDeferred>();
            later->Pool = &pool_;
            later->Work = work;
            return HttpReplyOut{.LogName = "slow", .Later = later};
        };
    }
    // Sends `bytes` over TLS, then reads the whole answer.
    std::string TlsExchange(const std::string& bytes) {
        return testing::TlsExchange(server_->Port(), secrets_.CaCertFile.string(), bytes);
    }

    testing::TempDir dir_;
    WorldSecrets secrets_;
    // One worker and one waiting place: a first job runs, a second waits and a third is refused.
    // The full pool test depends on these sizes. The pool is declared before the server, so it is
    // destroyed after it.
    WorkPool pool_{"slow", 1, 1};
    std::unique_ptr<HttpsServer> server_;
    std::vector<int> held_;
};

TEST_F(HttpsLimitsTest, SlowWorkRunsOnItsPoolWhileOthersAreAnswered) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    HttpsServerOptions options;
    options.Threads = 1; // one I/O thread: slow work there would hold up everyone
    Start(options, SlowAndFast([&](const CancelCheck&) {
              started = true;
              released.wait();
              return HttpReplyOut{.Status = 200, .Body = "slow"};
          }));
    auto slow = std::async(std::launch::async, [&] { return Get("/slow"); });
    // Without this wait the fast request could be answered before the slow work began, and the
    // test would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    const auto fast = Get("/fast");
    EXPECT_EQ(fast.Status, 200) << fast.Error;
    EXPECT_EQ(fast.Body, "fast");
    // Released only after the fast answer is in, so the slow work was surely still blocked while
    // the only I/O thread served another request.
    release.set_value();
    const auto answered = slow.get();
    EXPECT_EQ(answered.Status, 200);
    EXPECT_EQ(answered.Body, "slow");
}

TEST_F(HttpsLimitsTest, SlowWorkIsToldWhenItsClientHangsUp) {
    std::atomic<bool> started{false}, told{false};
    Start({}, SlowAndFast([&](const CancelCheck& cancelled) {
              started = true;
              // The work polls for the hang-up for up to 20 seconds. If it is never told, the
              // second look below leaves told false and the test fails instead of hanging.
              WaitUntil([&] { return cancelled(); }, 20s);
              told = cancelled();
              return HttpReplyOut{.Status = 503};
          }));
    // A client that asks and leaves.
    std::thread client([&] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx, secrets_.CaCertFile.c_str(), nullptr);
        const std::string host = "127.0.0.1:" + std::to_string(server_->Port());
        BIO* bio = BIO_new_ssl_connect(ctx);
        BIO_set_conn_hostname(bio, host.c_str());
        if (BIO_do_connect(bio) == 1 && BIO_do_handshake(bio) == 1) {
            const std::string request = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
            BIO_write(bio, request.data(), static_cast<int>(request.size()));
            // The client stays until the work is running. If it left earlier, the request might
            // never reach the pool.
            WaitUntil([&] { return started.load(); });
        }
        BIO_free_all(bio); // closes the connection
        SSL_CTX_free(ctx);
    });
    client.join();
    ASSERT_TRUE(started.load());
    // The pool thread sets told some time after the connection closes, so it is polled here.
    // Waiting also keeps the local flags alive while the work uses them.
    EXPECT_TRUE(WaitUntil([&] { return told.load(); })) << "the work never heard";
}

TEST_F(HttpsLimitsTest, AFullPoolIsAnsweredBusyAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    Start({}, SlowAndFast([&](const CancelCheck&) {
              ++started;
              released.wait();
              return HttpReplyOut{.Status = 200};
          }));
    auto first = std::async(std::launch::async, [&] { return Get("/slow"); });
    // The single worker must have taken the first job before more are sent, or that job could
    // still fill the waiting place.
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 1; }));
    // One more fits in the queue; of the next two, one is refused at once.
    auto second = std::async(std::launch::async, [&] { return Get("/slow"); });
    auto third = std::async(std::launch::async, [&] { return Get("/slow"); });
    // A wait of zero only asks whether the answer is there. It may be used only before get(),
    // which empties the future.
    auto ready = [](std::future<testing::HttpResult>& f) {
        return f.wait_for(0ms) == std::future_status::ready;
    };
    // Second and third race for the one waiting place and either may lose. Nothing has been
    // released yet, so the one that is ready first must be the refused one.
    ASSERT_TRUE(WaitUntil([&] { return ready(second) || ready(third); }));
    auto& refusedOne = ready(second) ? second : third;
    auto& queuedOne = ready(second) ? third : second;
    const auto refused = refusedOne.get();
    EXPECT_EQ(refused.Status, 503);
    EXPECT_NE(refused.Headers.find("Retry-After: 1"), std::string::npos) << refused.Headers;
    EXPECT_NE(refused.Body.find("busy"), std::string::npos);
    // One release is enough for both jobs: the queued one finds the shared future already set and
    // returns at once.
    release.set_value();
    EXPECT_EQ(first.get().Status, 200);
    EXPECT_EQ(queuedOne.get().Status, 200);
}

TEST_F(HttpsLimitsTest, ABodyWrittenWholeBeforeReadingStillGetsIts413) {
    HttpsServerOptions options;
    options.BodyLimit = 1024;
    Start(options, [](const HttpRequestIn&) { return HttpReplyOut{}; });
    // 8u << 20 is 8,388,608 bytes, 8192 times the limit of 1024.
    const size_t size = 8u << 20; // past what used to be read after the answer
    const std::string request =
        "POST /big HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
    // If a server closes a socket with unread data in it, TCP may send a reset that destroys the
    // answer before the client reads it. This client writes everything first, so it would lose its
    // 413 that way.
    const std::string reply = TlsExchange(request);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << reply.substr(0, 200);
}

TEST_F(HttpsLimitsTest, OneAddressGetsNoMoreThanItsShare) {
    HttpsServerOptions options;
    // The totals of 64 and 32 leave room for all eight sockets, so only the limit of 3 per address
    // can refuse any: 8 - 3 = 5. The 60 seconds keep the three from going stale during the test.
    options.Limits = {.MaxConnections = 64,
                      .MaxPerAddress = 3,
                      .MaxPending = 32,
                      .MaxPendingPerAddress = 3,
                      .StalePending = 60s};
    Start(options, [](const HttpRequestIn&) { return HttpReplyOut{.Status = 200}; });
    for (int i = 0; i < 8; ++i) held_.push_back(Connect(server_->Port(), kAttacker));
    int closed = 0;
    for (int fd : held_)
        if (ClosedByServer(fd, 1s)) ++closed;
    EXPECT_EQ(closed, 5) << "three held, the rest refused";
    const auto player = Get("/ok", "127.0.0.1");
    EXPECT_EQ(player.Status, 200) << player.Error;
}

TEST_F(HttpsLimitsTest, AStaleHandshakeMakesRoomForANewcomer) {
    HttpsServerOptions options;
    // Only the 4 pending places can run out here. A handshake is stale after 200 ms and the test
    // sleeps for 300 ms, so all four may be dropped when the player arrives as the fifth.
    options.Limits = {.MaxConnections = 64,
                      .MaxPerAddress = 64,
                      .MaxPending = 4,
                      .MaxPendingPerAddress = 4,
                      .StalePending = 200ms};
    Start(options, [](const HttpRequestIn&) { return HttpReplyOut{.Status = 200}; });
    for (int i = 0; i < 4; ++i) held_.push_back(Connect(server_->Port(), kAttacker));
    std::this_thread::sleep_for(300ms); // they go stale; the budget is full
    const auto player = Get("/ok", "127.0.0.1");
    EXPECT_EQ(player.Status, 200) << player.Error;
    int closed = 0;
    for (int fd : held_)
        if (ClosedByServer(fd, 1s)) ++closed;
    // At least one, because room for one player is all that is needed; how many are dropped is
    // left open.
    EXPECT_GE(closed, 1) << "no stale handshake gave way";
}

TEST_F(HttpsLimitsTest, IdleKeptAliveConnectionsMakeRoomWhenAllAreTaken) {
    HttpsServerOptions options;
    // These three connections have finished their handshakes and requests, so the player, as the
    // fourth, gets in only if an idle one is closed.
    options.Limits = {
        .MaxConnections = 3, .MaxPerAddress = 3, .MaxPending = 3, .MaxPendingPerAddress = 3};
    Start(options, [](const HttpRequestIn&) { return HttpReplyOut{.Status = 200}; });
    // Three clients that asked once and keep their connections open.
    std::vector<CURL*> idle;
    for (int i = 0; i < 3; ++i) {
        CURL* curl = curl_easy_init();
        // libcurl copies string options, so the temporary string may go away after this call.
        curl_easy_setopt(curl, CURLOPT_URL, Url("/once").c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, secrets_.CaCertFile.c_str());
        // The "host!" prefix makes curl read the rest as an address and not as the name of a
        // network interface.
        curl_easy_setopt(curl, CURLOPT_INTERFACE, "host!127.0.0.2");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // The body is dropped, but the callback must return the full size or curl reports a write
        // error. The plus turns the lambda into a plain function pointer, which a variadic call
        // needs.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
        // The easy handle keeps its connection open after the request, so cleanup has to wait
        // until the player has been served.
        idle.push_back(curl);
    }
    const auto player = Get("/ok", "127.0.0.1");
    EXPECT_EQ(player.Status, 200) << player.Error;
    for (CURL* curl : idle) curl_easy_cleanup(curl);
}

TEST_F(HttpsLimitsTest, AcceptingWaitsOutRunningOutOfFilesAndRecovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime opens descriptors of its own (its memory checks
    // use a pipe), so with none left it reports faults that are not there.
    GTEST_SKIP() << "not under a sanitizer: it takes every file descriptor away";
#endif
    Start({}, [](const HttpRequestIn&) { return HttpReplyOut{.Status = 200}; });
    // Clears lines from earlier tests, so the message looked for below must come from this run.
    log::ClearCaptured();
    // Sockets first; then no descriptor is left, and connecting them leaves
    // the server nothing to accept them with.
    for (int i = 0; i < 8; ++i) held_.push_back(SocketFrom(kAttacker));
    bool noticed = false;
    ConnectWithNoDescriptorsLeft(held_, server_->Port(), &noticed);
    // Emptied without closing, so TearDown will not close these descriptor numbers.
    held_.clear();
    // A fatal assertion inside a helper only leaves that helper, so the test has to check for it
    // and stop by itself.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(noticed) << "the accept loop never ran out of descriptors";
    EXPECT_TRUE(log::CapturedContains("accepting again in"));
    const auto player = Get("/ok", "127.0.0.1");
    EXPECT_EQ(player.Status, 200) << "the server did not recover: " << player.Error;
}

} // namespace
} // namespace skv::world
