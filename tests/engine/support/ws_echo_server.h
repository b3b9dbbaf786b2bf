// A loopback WebSocket server for tests and benchmarks: echoes every message
// in kind; the text "close" makes it close with 1000 "bye", "drop" makes it
// cut the TCP connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace skv::test {

class WsEchoServer {
public:
    WsEchoServer(); // listens on 127.0.0.1, a free port
    ~WsEchoServer();

    uint16_t Port() const;
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(Port()) + "/"; }
    // The last upgrade request as received (request line and headers).
    std::string LastRequest() const;
    int Accepted() const;
    // Keeps the server's thread on one CPU (benchmarks); false when refused.
    bool PinTo(int cpu);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skv::test
