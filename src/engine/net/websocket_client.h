// A plain ws:// WebSocket client running on its own thread. Events arrive on
// that thread; sending and closing are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace skv::net {

struct WebSocketHandlers {
    std::function<void()> OnOpen;
    std::function<void(std::string_view text)> OnText;
    std::function<void(std::span<const uint8_t> bytes)> OnBinary;
    // Exactly once per connection attempt: the reason it ended (refused,
    // timed out, closed by the server with its code, lost, closed by us).
    std::function<void(const std::string& reason)> OnClose;
};

class WebSocketClient {
public:
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{10000};

    explicit WebSocketClient(WebSocketHandlers handlers);
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;
    // Drops the connection without further events and ends the thread (at
    // once when called from inside a handler; otherwise it waits for a
    // handler that is running to return).
    ~WebSocketClient();

    // Starts opening "ws://host:port/path" with no subprotocol and no extra
    // headers. Returns at once; the outcome is OnOpen or OnClose. A bad URL
    // also ends in OnClose. Call once per client.
    void Connect(const std::string& url,
                 std::chrono::milliseconds timeout = kDefaultConnectTimeout);

    // Queue a message. Messages sent before the open go out right after it,
    // in order; after the close they are dropped.
    void SendText(std::string text);
    void SendBinary(std::vector<uint8_t> bytes);

    // Sends what is queued, then closes with a normal close frame (giving up
    // on the far side after a few seconds). Never blocks; safe from handlers.
    void Close();

    bool IsOpen() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    std::thread thread_;
};

} // namespace skv::net
