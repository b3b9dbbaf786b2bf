// The loopback backend.
#include "hunt/support/fake_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skv::test {

// Serves canned HTTP answers from one background thread, which handles connections one after
// another. Binding with port zero lets the system choose a free port, and the chosen one is read
// back for Url. The thread starts last because it uses the listener at once. The test thread sets
// answers and reads calls while the server thread looks them up and appends, so the mutex guards
// both containers.
FakeBackend::FakeBackend() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    (void)::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

// Serve has no stop flag and ends when accept fails. The listener is therefore shut down before
// the join, which would otherwise wait forever.
FakeBackend::~FakeBackend() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
}

// A second answer for the same endpoint replaces the first and holds for the calls that follow.
void FakeBackend::Answer(const std::string& endpoint, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[endpoint] = {status, std::move(body)};
}

std::vector<FakeBackend::Call> FakeBackend::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeBackend::Call> FakeBackend::CallsTo(std::string_view endpoint) const {
    std::vector<Call> out;
    for (const Call& c : Calls())
        if (c.Endpoint == endpoint) out.push_back(c);
    return out;
}

void FakeBackend::Serve() {
    for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::string data;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        // The head may arrive in several reads, and the last of them may already carry part of the
        // body. A connection that closes before the blank line is neither recorded nor answered.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
        }
        if (headEnd != std::string::npos) {
            const std::string head = data.substr(0, headEnd);
            // Stays zero when neither spelling of the header is present, so such a request has no
            // further body read. Both spellings are 16 characters long, hence the offset below.
            size_t length = 0;
            for (const char* key : {"Content-Length: ", "content-length: "})
                if (auto at = head.find(key); at != std::string::npos)
                    length = std::stoul(head.substr(at + 16));
            std::string body = data.substr(headEnd + 4);
            while (body.size() < length) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                body.append(buffer, static_cast<size_t>(n));
            }
            // "POST /api/Skelvora/<endpoint> HTTP/1.1"
            const size_t pathStart = head.find(' ') + 1;
            const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
            const std::string endpoint = path.substr(path.rfind('/') + 1);
            std::pair<int, std::string> answer{200, ""};
            {
                // The call is stored before the reply goes out, so a client that has its answer
                // can count on finding the call in Calls. The lock ends before the socket write.
                std::lock_guard lock(mutex_);
                calls_.push_back({endpoint, body});
                if (auto it = answers_.find(endpoint); it != answers_.end()) answer = it->second;
            }
            const std::string reason = answer.first < 300 ? "OK" : "Error";
            const std::string reply =
                "HTTP/1.1 " + std::to_string(answer.first) + " " + reason +
                "\r\nContent-Length: " + std::to_string(answer.second.size()) +
                "\r\nConnection: close\r\n\r\n" + answer.second;
            (void)!::write(fd, reply.data(), reply.size());
        }
        ::close(fd);
    }
}

} // namespace skv::test
