// A loopback HTTP backend for the hunt's scene tests: answers each endpoint
// with the status and body the test sets (200 and an empty body otherwise)
// and remembers every call in order.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace skv::test {

class FakeBackend {
public:
    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Answer(const std::string& endpoint, int status, std::string body = {});

    struct Call {
        std::string Endpoint;
        std::string Body;
    };
    std::vector<Call> Calls() const;
    std::vector<Call> CallsTo(std::string_view endpoint) const;

private:
    void Serve();
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::vector<Call> calls_;
};

} // namespace skv::test
