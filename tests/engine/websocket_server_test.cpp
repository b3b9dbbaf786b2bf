// The WebSocket server's limits on real loopback sockets: a crowd of
// connections that never prove themselves cannot keep a player out, a
// connection that never settles is closed, a settled one that sends nothing
// is closed, a client that does not read is dropped, and accepting survives
// running out of file descriptors. Attackers come from 127.0.0.2.
// GCC cannot instrument Asio's atomic_thread_fence under TSan and says so.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "engine/net/websocket_server.h"

#include "engine/base/log.h"
#include "engine/net/websocket_client.h"
#include "support/loopback.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace skv::net {
namespace {

using namespace std::chrono_literals;
using testing::ClosedByServer;
using testing::ConnectTo;
using testing::ConnectWithNoDescriptorsLeft;
using testing::SocketFrom;
using testing::WaitUntil;
constexpr const char* kAttacker = "127.0.0.2";

// A game-like server: "login" settles the connection and is answered "in".
class Server {
public:
    explicit Server(WebSocketServerOptions options) {
        options.SettleOnUpgrade = false;
        WebSocketServerHandlers h;
        h.OnText = [this](ConnectionId id, std::string_view text) {
            if (text == "login") {
                server_->Settle(id);
                server_->SendText(id, "in");
            }
        };
        h.OnOpen = [this](ConnectionId id, const std::string&) {
            std::lock_guard lock(mutex_);
            opened_.insert(id);
        };
        h.OnClose = [this](ConnectionId id) {
            std::lock_guard lock(mutex_);
            closed_.insert(id);
        };
        auto started = WebSocketServer::Start(options, std::move(h));
        EXPECT_FALSE(started.IsError()) << started.GetError().Message;
        server_ = std::move(started.Value());
    }
    ~Server() { server_->Stop(); }
    uint16_t Port() const { return server_->Port(); }
    WebSocketServer& Raw() { return *server_; }
    size_t Closed() {
        std::lock_guard lock(mutex_);
        return closed_.size();
    }

private:
    std::mutex mutex_;
    std::set<ConnectionId> opened_, closed_;
    std::unique_ptr<WebSocketServer> server_;
};

// A client from 127.0.0.1 that records what it gets.
struct Player {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::atomic<bool> open{false}, closed{false};
    WebSocketClient client{{
        .OnOpen = [this] { open = true; },
        .OnText =
            [this](std::string_view t) {
                std::lock_guard lock(mutex);
                texts.emplace_back(t);
            },
        .OnClose = [this](const std::string&) { closed = true; },
    }};
    explicit Player(uint16_t port) {
        client.Connect("ws://127.0.0.1:" + std::to_string(port) + "/");
    }
    bool Got(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST(WebSocketServerLimits, ACrowdThatNeverLogsInCannotKeepAPlayerOut) {
    Server server({.Limits = {.MaxConnections = 64,
                              .MaxPerAddress = 16,
                              .MaxPending = 8,
                              .MaxPendingPerAddress = 4,
                              .StalePending = 60s}});
    std::vector<int> crowd;
    for (int i = 0; i < 16; ++i) {
        crowd.push_back(SocketFrom(kAttacker));
        ConnectTo(crowd.back(), server.Port());
    }
    int refused = 0;
    for (int fd : crowd)
        if (ClosedByServer(fd, 500ms)) ++refused;
    EXPECT_EQ(refused, 12) << "four wait, the rest were refused";
    Player player(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return player.open.load(); }));
    player.client.SendText("login");
    EXPECT_TRUE(WaitUntil([&] { return player.Got("in"); }));
    for (int fd : crowd) ::close(fd);
}

TEST(WebSocketServerLimits, AConnectionThatNeverLogsInIsClosed) {
    Server server({.SettleTimeout = 200ms});
    Player player(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return player.open.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return player.closed.load(); }));
    EXPECT_TRUE(log::CapturedContains("did not log in in time"));
}

TEST(WebSocketServerLimits, ALoggedInConnectionThatSendsNothingIsClosed) {
    Server server({.SettleTimeout = 10s, .IdleTimeout = 300ms});
    Player player(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return player.open.load(); }));
    player.client.SendText("login");
    ASSERT_TRUE(WaitUntil([&] { return player.Got("in"); }));
    EXPECT_TRUE(WaitUntil([&] { return player.closed.load(); }));
    EXPECT_TRUE(log::CapturedContains("sent nothing for"));
}

TEST(WebSocketServerLimits, AClientThatDoesNotReadIsDropped) {
    Server server({.SettleTimeout = 10s, .MaxQueuedBytes = 1u << 20});
    namespace beast = boost::beast;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.Port()});
    // A small receive buffer, so the server's writes back up quickly.
    const int small = 4096;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
    ws.handshake("127.0.0.1", "/");
    ws.text(true);
    const std::string login = "login";
    ws.write(boost::asio::buffer(login));
    // Nothing is read from here on, while the server has a lot to say.
    std::thread talker([&] {
        const std::string chunk(64 * 1024, 'x');
        // Until it is dropped, not a fixed count: on a loaded machine the
        // server may not have taken the connection in when the first sends go.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (server.Closed() == 0 && std::chrono::steady_clock::now() < until) {
            // Connection ids start at 1 and this is the only one.
            server.Raw().SendText(1, chunk);
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return server.Closed() == 1; })) << "never dropped";
    talker.join();
    EXPECT_TRUE(log::CapturedContains("does not read what it is sent"));
}

TEST(WebSocketServerLimits, AcceptingWaitsOutRunningOutOfFilesAndRecovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime opens descriptors of its own (its memory checks
    // use a pipe), so with none left it reports faults that are not there.
    GTEST_SKIP() << "not under a sanitizer: it takes every file descriptor away";
#endif
    Server server({.SettleTimeout = 10s});
    log::ClearCaptured();
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) held.push_back(SocketFrom(kAttacker));
    bool noticed = false;
    ConnectWithNoDescriptorsLeft(held, server.Port(), &noticed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(noticed);
    Player player(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return player.open.load(); })) << "the server did not recover";
    player.client.SendText("login");
    EXPECT_TRUE(WaitUntil([&] { return player.Got("in"); }));
}

} // namespace
} // namespace skv::net
