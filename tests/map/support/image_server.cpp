// The map tests' image server on plain POSIX sockets.
#include "map/support/image_server.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace skv::test {

// Answers HTTP requests on a loopback port with a PNG or a chosen failure, and records each
// request target it could read. The constructor makes the first image, opens the listening socket
// and then starts a thread running Serve, which handles one connection at a time. Tests call in
// from their own thread, so the image and the targets are guarded by one mutex, while the mode and
// the stop flag are atomic. The destructor joins the thread before it closes the listening socket.
std::string MakePng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    std::string out;
    // The encoder passes its bytes to the callback, whose context pointer is the output string. A
    // stride of width * 3 means rows without padding.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
        },
        &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

ImageServer::ImageServer() : png_(MakePng(64, 64, 29, 44, 77)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0)
        throw std::runtime_error("image server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because Serve polls listen_ at once.
    thread_ = std::make_unique<std::thread>([this] { Serve(); });
}

ImageServer::~ImageServer() {
    // An idle Serve sees the flag within about 50 ms, when its poll times out.
    stop_ = true;
    if (thread_) thread_->join();
    ::close(listen_);
}

void ImageServer::SetImage(std::string png) {
    std::lock_guard lock(lock_);
    png_ = std::move(png);
}

std::vector<std::string> ImageServer::Targets() const {
    std::lock_guard lock(lock_);
    return targets_;
}

size_t ImageServer::Requests() const {
    std::lock_guard lock(lock_);
    return targets_.size();
}

void ImageServer::Serve() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) continue;
        std::string head;
        char buf[4096];
        // A request may arrive in pieces, so reading goes on to the blank line that ends the head.
        // Two seconds of silence, a closed connection or an error ends it early, and an answer is
        // still attempted.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        // "GET /a?b HTTP/1.1" yields "/a?b". Without any space sp1 + 1 wraps to 0, both searches
        // fail and no target is recorded.
        const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        std::string body, status = "200 OK", type = "image/png";
        {
            // The target is stored before the reply goes out, so a client holding its answer is
            // already counted. The image is copied, so SetImage need not wait for a slow send.
            std::lock_guard lock(lock_);
            if (sp1 != std::string::npos && sp2 != std::string::npos)
                targets_.push_back(head.substr(sp1 + 1, sp2 - sp1 - 1));
            body = png_;
        }
        if (mode_ == Mode::ServerError) {
            status = "500 Internal Server Error";
            body = "no";
            type = "text/plain";
        } else if (mode_ == Mode::NotAnImage) {
            body = "<html>not a map</html>";
            type = "text/html";
        }
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < reply.size()) {
            // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE
            // that would end the test process. A send may take only part of the reply, hence the
            // loop.
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    }
}

} // namespace skv::test
