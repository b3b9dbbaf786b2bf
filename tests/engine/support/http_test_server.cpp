// Loopback HTTP(S) test server: blocking sockets, one thread per connection,
// OpenSSL for TLS.
#include "engine/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace skv::test {

// Two random numbers go into the folder name so that test processes running side by side get
// separate folders. The openssl command blocks until it ends, and its exit status is not kept;
// Valid() is how a caller learns whether both files appeared.
SelfSignedCert::SelfSignedCert() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("skv_cert_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    cert_ = dir_ / "cert.pem";
    key_ = dir_ / "key.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
        " -keyout " +
        key_.string() + " -out " + cert_.string() + " >/dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(command.c_str());
}

SelfSignedCert::~SelfSignedCert() {
    // The error_code overload reports a failed removal through ec instead of throwing, which would
    // end the process from inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool SelfSignedCert::Valid() const {
    return std::filesystem::exists(cert_) && std::filesystem::exists(key_);
}

// State shared by three kinds of thread: the test's own, the accept loop, and one Serve per
// connection. The mutex guards lastHead and the growth of connections, and it pairs with stopped
// for the threads parked in WaitForStop.
struct HttpTestServer::Impl {
    int listener = -1;
    uint16_t port = 0;
    SSL_CTX* tls = nullptr;
    std::thread acceptThread;
    std::vector<std::thread> connections;
    std::mutex mutex;
    std::condition_variable stopped;
    std::atomic<bool> stopping{false};
    std::string lastHead;

    struct Conn {
        int fd;
        SSL* ssl;
        // One send may take only part of the data, so this loops until all of it is out or the
        // peer fails. MSG_NOSIGNAL makes a plain write to a closed peer return an error instead of
        // raising SIGPIPE, which would end the test process.
        bool Write(const std::string& data) {
            size_t done = 0;
            while (done < data.size()) {
                int n =
                    ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                        : static_cast<int>(
                              ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL));
                if (n <= 0) return false;
                done += static_cast<size_t>(n);
            }
            return true;
        }
        int Read(char* buffer, int size) {
            return ssl ? SSL_read(ssl, buffer, size)
                       : static_cast<int>(::recv(fd, buffer, size, 0));
        }
    };

    // Parks a connection's thread until the destructor runs. The predicate covers spurious wakeups
    // and a stop that was set before the wait began.
    void WaitForStop() {
        std::unique_lock lock(mutex);
        stopped.wait(lock, [&] { return stopping.load(); });
    }

    // Runs on the connection's own thread, so a slow TLS handshake or a parked route does not hold
    // up the accept loop. It owns fd and closes it on every return.
    void Serve(int fd) {
        Conn conn{fd, nullptr};
        if (tls) {
            conn.ssl = SSL_new(tls);
            // SSL_set_fd leaves ownership of the descriptor here, so SSL_free does not close it
            // and both exits call close as well.
            SSL_set_fd(conn.ssl, fd);
            if (SSL_accept(conn.ssl) != 1) {
                SSL_free(conn.ssl);
                ::close(fd);
                return;
            }
        }
        std::string data;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            int n = conn.Read(buffer, sizeof buffer);
            // A peer that leaves before the blank line gets no reply, and lastHead keeps its
            // earlier value.
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
        }
        if (headEnd != std::string::npos) {
            std::string head = data.substr(0, headEnd);
            size_t length = 0;
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                size_t at = head.find(name);
                if (at != std::string::npos)
                    length = std::stoul(head.substr(at + std::strlen(name)));
            }
            // The read that completed the head may already have brought part of the body. With
            // "...\r\n\r\nhel" and a length of 5, body starts as "hel" and the loop below fetches
            // the remaining two bytes.
            std::string body = data.substr(headEnd + 4);
            while (body.size() < length) {
                int n = conn.Read(buffer, sizeof buffer);
                if (n <= 0) break;
                body.append(buffer, static_cast<size_t>(n));
            }
            {
                // Stored before the reply goes out, so a client that has its answer can already
                // see its own head through LastRequestHead().
                std::lock_guard lock(mutex);
                lastHead = head;
            }
            Respond(conn, head.substr(0, head.find("\r\n")), body);
        }
        if (conn.ssl) {
            SSL_shutdown(conn.ssl);
            SSL_free(conn.ssl);
        }
        ::close(fd);
    }

    void Respond(Conn& conn, const std::string& requestLine, const std::string& body) {
        // Cuts the target out between the two spaces: "GET /ok HTTP/1.1" becomes "/ok HTTP/1.1",
        // then "/ok". A query string stays in the path, so "/ok?a=1" matches no route and gets
        // 400.
        std::string path = requestLine.substr(requestLine.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        auto reply = [&](const std::string& status, const std::string& content) {
            conn.Write("HTTP/1.1 " + status + "\r\nContent-Length: " +
                       std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content);
        };
        if (path == "/ok") return reply("200 OK", body);
        if (path == "/missing") return reply("404 Not Found", "nope");
        if (path == "/slow") return WaitForStop();
        if (path == "/stall") {
            conn.Write(
                "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
            return WaitForStop();
        }
        if (path.rfind("/bytes/", 0) == 0) {
            size_t n = std::stoul(path.substr(7));
            std::string content(n, '\0');
            // The pattern repeats every 256 bytes, so byte 299 of "/bytes/300" is 43.
            for (size_t i = 0; i < n; ++i) content[i] = static_cast<char>(i & 0xff);
            return reply("200 OK", content);
        }
        reply("400 Bad Request", "");
    }

    void AcceptLoop() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms timeout lets the loop look at stopping again when nobody connects; a
            // blocking accept would leave the destructor waiting in join.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, fd] { Serve(fd); });
        }
    }
};

HttpTestServer::HttpTestServer(const SelfSignedCert* cert) : impl_(std::make_unique<Impl>()) {
    if (cert) {
        impl_->tls = SSL_CTX_new(TLS_server_method());
        // Certificate and key are read into the context here, so the files are not needed once the
        // constructor has returned.
        SSL_CTX_use_certificate_file(impl_->tls, cert->CertFile().c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(impl_->tls, cert->KeyFile().c_str(), SSL_FILETYPE_PEM);
    }
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(impl_->listener, 16);
    // The address left the port at 0, so the kernel picked a free one at bind; getsockname reads
    // it back.
    socklen_t length = sizeof addr;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &length);
    impl_->port = ntohs(addr.sin_port);
    // Started last, when the listener, port and TLS context are set, because the loop and its
    // connections read them without a lock.
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    {
        // Setting the flag under the mutex keeps a thread in WaitForStop from missing the
        // notification between its check and its sleep.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    // The accept thread must end first: after that nothing adds to connections, and the loop below
    // can walk it without the lock. The listener and the TLS context go last because those threads
    // use them.
    impl_->acceptThread.join();
    for (auto& t : impl_->connections) t.join();
    ::close(impl_->listener);
    if (impl_->tls) SSL_CTX_free(impl_->tls);
}

uint16_t HttpTestServer::Port() const { return impl_->port; }

std::string HttpTestServer::Url(const std::string& path) const {
    return std::string(impl_->tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::string HttpTestServer::LastRequestHead() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastHead;
}

} // namespace skv::test
