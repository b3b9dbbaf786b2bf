// UDP over POSIX sockets; the receive loop polls the socket and an eventfd so
// that Close() wakes it at once.
#include "engine/net/udp_socket.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace skv::net {

namespace {

// Sends datagrams from the caller's thread and receives them on a thread of its own. Create opens
// the socket and an eventfd, StartReceive binds if needed and starts ReceiveLoop, and Close sets
// the flags, wakes the loop through the eventfd and joins it before closing the socket. mutex_
// guards closed_ and the descriptor against a Close during a send. Failures of system calls become
// errors with the errno text, so they must be built before another call can change errno.
Error SystemError(const char* what) {
    return Error::From(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

ErrorOr<std::unique_ptr<UdpSocket>> UdpSocket::Create() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return SystemError("cannot create a UDP socket");
    int size = kBufferSize;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        // Built before close, which may overwrite errno.
        auto error = SystemError("cannot size the UDP socket buffers");
        ::close(fd);
        return error;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        auto error = SystemError("cannot create an eventfd");
        ::close(fd);
        return error;
    }
    return std::unique_ptr<UdpSocket>(new UdpSocket(fd, wake));
}

ErrorOr<std::unique_ptr<UdpSocket>> UdpSocket::CreateBound(std::string_view address,
                                                           uint16_t port) {
    SKV_TRY_ASSIGN(auto socket, Create());
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    const std::string text(address);
    if (::inet_pton(AF_INET, text.c_str(), &local.sin_addr) != 1)
        return Error::From("not an IPv4 address: " + text);
    // On failure the unique_ptr destroys the socket, which closes both descriptors.
    if (::bind(socket->fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return SystemError(
            ("cannot bind the UDP socket to " + text + ":" + std::to_string(port)).c_str());
    return socket;
}

UdpSocket::~UdpSocket() {
    // A thread cannot join itself, so the callback may call Close but must not destroy the object.
    SKV_ASSERT(!thread_.joinable() || thread_.get_id() != std::this_thread::get_id(),
               "UdpSocket destroyed from its own receive callback");
    Close();
    // Still needed after a Close from the callback, which could not join. The eventfd is closed
    // last because the loop polls it.
    if (thread_.joinable()) thread_.join();
    ::close(wakeFd_);
}

ErrorOr<void> UdpSocket::SendTo(std::string_view address, uint16_t port, std::string_view text) {
    return SendTo(
        address, port,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ErrorOr<void> UdpSocket::SendTo(std::string_view address, uint16_t port,
                                std::span<const uint8_t> bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    std::string text(address);
    if (::inet_pton(AF_INET, text.c_str(), &to.sin_addr) != 1) {
        return Error::From("not an IPv4 address: \"" + text + "\"");
    }
    // Held across the send, so that Close cannot close the descriptor halfway through.
    std::lock_guard lock(mutex_);
    if (closed_) return Error::From("the UDP socket is closed");
    ssize_t sent =
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0) return SystemError("UDP send failed");
    return {};
}

uint16_t UdpSocket::LocalPort() const {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

ErrorOr<void> UdpSocket::StartReceive(ReceiveCallback callback) {
    SKV_ASSERT(!thread_.joinable(), "UdpSocket::StartReceive called twice");
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Error::From("the UDP socket is closed");
    }
    // Port 0 means not bound yet. A socket from CreateBound, or one that has already sent, has a
    // port and keeps it; otherwise the bind to port 0 below lets the system pick one.
    if (LocalPort() == 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        std::lock_guard lock(mutex_);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            return SystemError("cannot bind the UDP socket");
        }
    }
    // Set before the thread starts, since the loop reads it without a lock.
    callback_ = std::move(callback);
    thread_ = std::thread([this] { ReceiveLoop(); });
    return {};
}

void UdpSocket::ReceiveLoop() {
    std::vector<uint8_t> buffer(kReceiveSize);
    while (!stopping_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            SKV_LOG_WARN("UDP receive loop ends: poll failed: {}", std::strerror(errno));
            return;
        }
        // Looked at before the data, so datagrams still queued at Close are not delivered.
        if (fds[1].revents || stopping_) return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLNVAL)) {
                // A pending ICMP error (port unreachable) is reported here; clear it.
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
                if (fds[0].revents & POLLNVAL) return;
            }
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC returns the datagram's full length even when it did not fit, which is how the
        // check below notices an overlong one. MSG_DONTWAIT keeps the thread from blocking here,
        // out of the eventfd's reach, if the datagram is gone after poll reported it.
        ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) continue;
            SKV_LOG_WARN("UDP receive loop ends: {}", std::strerror(errno));
            return;
        }
        if (static_cast<size_t>(n) > buffer.size()) {
            SKV_LOG_WARN("UDP datagram of {} bytes dropped: longer than the receive buffer", n);
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        Endpoint sender{text, ntohs(from.sin_port)};
        // The bytes lie in the buffer reused for the next datagram, so they are valid only during
        // the call. An empty datagram arrives as an empty span. mutex_ is not held, so the
        // callback may call SendTo or Close.
        callback_(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), sender);
    }
}

void UdpSocket::Close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        stopping_ = true;
        // The loop never reads the eventfd, so it stays readable and the wake-up is not lost if
        // the loop is busy in a callback.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
    }
    // Joined without the lock, because a callback in progress may be waiting for it in SendTo.
    // From the callback itself the join is left to the destructor.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    std::lock_guard lock(mutex_);
    // The loop has ended (or is this thread, and returns right after the
    // callback without touching the descriptor again).
    ::close(fd_);
}

} // namespace skv::net
