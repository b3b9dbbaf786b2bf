// A scripted game server for controller tests: a game-session and a feed
// WebSocket server plus a UDP port on loopback, recording what the client
// sends and letting the test answer.
#pragma once

#include "engine/net/udp_socket.h"
#include "engine/net/websocket_server.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace skv::test {

class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();

    uint16_t SessionPort() const { return session_->Port(); }
    uint16_t FeedPort() const { return feed_->Port(); }
    uint16_t UdpPort() const { return udpPort_; }

    // To the latest game-session / feed connection.
    void Send(const std::string& text);
    void SendBinary(std::vector<uint8_t> bytes);
    void SendFeed(const std::string& text);
    void CloseSession();
    void DropSession();
    // Stops accepting and drops everyone (the server stays down).
    void StopSession();

    // What arrived so far, in order.
    std::vector<std::string> SessionTexts() const;
    std::vector<std::string> FeedTexts() const;
    std::vector<std::string> Datagrams() const;
    int SessionsOpened() const;
    int FeedsOpened() const;
    // The first text beginning with `prefix`, waiting up to `timeout` (real time).
    std::optional<std::string> WaitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Sent to each new game session right after it opens (default "connected").
    void SetGreeting(std::string greeting);

private:
    std::string greeting_ = "connected";
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> session_texts_, feed_texts_, datagrams_;
    int sessionsOpened_ = 0, feedsOpened_ = 0;
    std::optional<net::ConnectionId> session_id_, feed_id_;
    std::unique_ptr<net::WebSocketServer> session_, feed_;
    std::unique_ptr<net::UdpSocket> udp_;
    uint16_t udpPort_ = 0;
};

} // namespace skv::test
