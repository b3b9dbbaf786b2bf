// What the servers' abuse tests do on real loopback sockets: plain TCP
// connections from a chosen source address, seeing the server close one,
// running the server out of file descriptors, raw bytes over TLS, and waiting
// for a condition (never an assertion about time).
#pragma once

#include "engine/base/log.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace skv::testing {

// Waits for `done`, giving up after `limit`.
template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A TCP socket bound to `source`, not yet connected.
inline int SocketFrom(const char* source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

inline bool ConnectTo(int fd, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

// A plain TCP connection from `source` that says nothing (-1 when refused).
inline int Connect(uint16_t port, const char* source) {
    const int fd = SocketFrom(source);
    if (fd >= 0 && !ConnectTo(fd, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed this connection (waiting up to `limit`).
inline bool ClosedByServer(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Connects `held` (sockets made beforehand) to `port` while this process has
// no descriptor left for the server to accept them with, then closes them and
// restores the limit. `noticed`: whether the server logged "accept failed".
inline void ConnectWithNoDescriptorsLeft(const std::vector<int>& held, uint16_t port,
                                         bool* noticed) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A new descriptor takes the lowest free number: allow none from there on.
    int lowestFree = 0;
    while (::fcntl(lowestFree, F_GETFD) != -1) ++lowestFree;
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd : held) ConnectTo(fd, port);
    *noticed = WaitUntil([] { return log::CapturedContains("accept failed"); });
    for (int fd : held) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// Sends `bytes` over TLS to 127.0.0.1:`port` (trusting `caFile`), then reads
// the whole answer.
inline std::string TlsExchange(uint16_t port, const std::string& caFile, const std::string& bytes) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    BIO* bio = BIO_new_ssl_connect(ctx);
    BIO_set_conn_hostname(bio, host.c_str());
    std::string reply;
    if (BIO_do_connect(bio) == 1 && BIO_do_handshake(bio) == 1) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n =
                BIO_write(bio, bytes.data() + sent,
                          static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 16)));
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        char buffer[4096];
        int n = 0;
        while ((n = BIO_read(bio, buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<size_t>(n));
    }
    BIO_free_all(bio);
    SSL_CTX_free(ctx);
    return reply;
}

} // namespace skv::testing
