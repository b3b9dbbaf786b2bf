// A plain ws:// WebSocket server on one thread: the world's game ports and
// the tests' scripted servers. Every handler runs on the server's thread;
// sending, closing and dropping are safe from any thread. Messages above the
// size limit end that connection; the others keep being served.
//
// Connections are admitted within ConnectionLimits. A connection is pending
// until its upgrade, or until the application settles it (the game: once it
// has logged in) when SettleOnUpgrade is off; one
// that is not settled within SettleTimeout is closed, and a settled one that
// sends no message for IdleTimeout is closed too (answering pings does not
// count). A client that does not read what it is sent is dropped once
// MaxQueuedBytes wait for it. Accept errors (out of descriptors) are retried
// after a growing pause instead of at once.
#pragma once

#include "engine/base/error.h"
#include "engine/net/connection_limiter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skv::net {

using ConnectionId = uint64_t;

struct WebSocketServerHandlers {
    // After the upgrade; `remote` is the peer's "address:port".
    std::function<void(ConnectionId, const std::string& remote)> OnOpen;
    std::function<void(ConnectionId, std::string_view text)> OnText;
    std::function<void(ConnectionId, std::span<const uint8_t> bytes)> OnBinary;
    // Once per opened connection, however it ended.
    std::function<void(ConnectionId)> OnClose;
};

struct WebSocketServerOptions {
    std::string BindAddress = "127.0.0.1";
    uint16_t Port = 0; // 0: a free port
    size_t MaxMessageBytes = 64 * 1024;
    ConnectionLimits Limits;
    // Whether the upgrade settles a connection; otherwise the application does (Settle).
    bool SettleOnUpgrade = true;
    // Zero: never. SettleTimeout counts from the accept.
    std::chrono::milliseconds SettleTimeout{0};
    std::chrono::milliseconds IdleTimeout{0};
    size_t MaxQueuedBytes = 4u << 20;
    // Greeting sent right after the upgrade (empty: none).
    std::string Greeting;
};

class WebSocketServer {
public:
    static ErrorOr<std::unique_ptr<WebSocketServer>> Start(const WebSocketServerOptions& options,
                                                           WebSocketServerHandlers handlers);
    ~WebSocketServer();
    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    uint16_t Port() const;
    void SendText(ConnectionId id, std::string text);
    void SendBinary(ConnectionId id, std::vector<uint8_t> bytes);
    // A normal close frame after what is queued.
    void Close(ConnectionId id);
    // Cuts the TCP connection at once.
    void Drop(ConnectionId id);
    // The connection proved itself (logged in): it leaves the pending budget
    // and its settle deadline.
    void Settle(ConnectionId id);
    // Counts as a message for the idle timeout (the application saw its
    // client active elsewhere).
    void Touch(ConnectionId id);
    // Stops listening, drops every connection and joins the thread. Idempotent.
    void Stop();

private:
    struct Impl;
    explicit WebSocketServer(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace skv::net
