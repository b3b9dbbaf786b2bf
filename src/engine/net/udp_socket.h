// An IPv4 datagram socket with a receive loop on its own thread.
#pragma once

#include "engine/base/error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace skv::net {

struct Endpoint {
    std::string Address; // dotted IPv4
    uint16_t Port = 0;

    bool operator==(const Endpoint&) const = default;
};

class UdpSocket {
public:
    static constexpr int kBufferSize = 50000;     // kernel send and receive buffers
    static constexpr size_t kReceiveSize = 40000; // one datagram, at most

    // Called on the receive thread for every datagram.
    using ReceiveCallback =
        std::function<void(std::span<const uint8_t> datagram, const Endpoint& from)>;

    // A new socket, not bound: the first send binds it to a free port.
    static ErrorOr<std::unique_ptr<UdpSocket>> Create();
    // A new socket bound to `address`:`port` (port 0: a free one), for servers.
    static ErrorOr<std::unique_ptr<UdpSocket>> CreateBound(std::string_view address, uint16_t port);

    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    // Closes the socket and ends the receive thread. Must not run on the
    // receive thread (from inside the callback); Close() may.
    ~UdpSocket();

    // Sends one datagram. Safe from any thread. Fails on a bad address, a
    // closed socket, or an error from the system.
    ErrorOr<void> SendTo(std::string_view address, uint16_t port, std::span<const uint8_t> bytes);
    ErrorOr<void> SendTo(std::string_view address, uint16_t port, std::string_view text);

    // The local port; 0 while the socket is still unbound.
    uint16_t LocalPort() const;

    // Starts the receive loop on a new thread. A socket that has sent nothing
    // yet is bound to a free port first, so the loop has something to hear.
    // Datagrams longer than the receive buffer are dropped. One loop per socket.
    ErrorOr<void> StartReceive(ReceiveCallback callback);

    // Stops the receive loop and closes the socket; later sends fail. Safe
    // from any thread, including the receive callback, and more than once.
    void Close();

    bool IsClosed() const { return closed_.load(); }

private:
    UdpSocket(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
    void ReceiveLoop();

    int fd_;
    int wakeFd_;               // eventfd that wakes the receive loop on close
    mutable std::mutex mutex_; // guards fd_ against closing mid-send
    std::atomic<bool> closed_{false};
    std::atomic<bool> stopping_{false};
    ReceiveCallback callback_;
    std::thread thread_;
};

} // namespace skv::net
