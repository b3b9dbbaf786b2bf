// A loopback HTTP/1.1 server for the map's tests: answers every GET with a
// PNG of the given size (or a chosen failure) and remembers the targets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skv::test {

// A solid-colour RGB PNG.
std::string MakePng(int width, int height, uint8_t r, uint8_t g, uint8_t b);

class ImageServer {
public:
    enum class Mode { Image, ServerError, NotAnImage };
    ImageServer();
    ~ImageServer();
    uint16_t Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void SetMode(Mode m) { mode_ = m; }
    void SetImage(std::string png);
    std::vector<std::string> Targets() const;
    size_t Requests() const;

private:
    void Serve();
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<Mode> mode_{Mode::Image};
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string png_;
    std::vector<std::string> targets_;
    std::unique_ptr<std::thread> thread_;
};

} // namespace skv::test
