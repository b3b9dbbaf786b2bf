// Starts skelvora-world in this process on ephemeral ports in a temp dir, and
// a small HTTPS client (libcurl, verifying the world's own CA) to talk to it.
#pragma once

#include "world/world.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace skv::testing {

// The whole file as bytes; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);

struct HttpResult {
    long Status = 0; // 0 when the transfer failed
    std::string Body;
    std::string Headers; // the answer's header lines, as sent
    std::string Error;   // curl's message when Status is 0
};

// A fresh temp dir, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Who sends a request: the session token for its "Authorization: Bearer"
// header (none when empty) and the local address to send it from (any
// 127.x.y.z works on loopback; empty: the system's choice).
struct RequestFrom {
    std::string Token;
    std::string Address;
};

// One HTTPS request with libcurl: `method` to `url` with `body`, trusting `caFile`.
HttpResult HttpsRequest(const std::string& method, const std::string& url, const std::string& body,
                        const std::filesystem::path& caFile,
                        const std::string& contentType = "application/json",
                        const RequestFrom& from = {});

class WorldHarness {
public:
    // Starts a world with ephemeral ports in its own temp dir (fast password
    // hashing and no starter inventory unless `adjust` says otherwise). Fails the calling test with
    // a fatal assertion-style abort message when the world cannot start.
    static std::unique_ptr<WorldHarness>
    Start(const std::function<void(world::WorldOptions&)>& adjust = {});
    ~WorldHarness();

    world::World& World() { return *world_; }
    const std::filesystem::path& DataDir() const { return dir_.Path(); }
    std::string BaseUrl() const;

    // POST JSON to BaseUrl + "/api/Skelvora/" + endpoint.
    HttpResult Post(const std::string& endpoint, const std::string& body,
                    const RequestFrom& from = {}) const;
    // Any method and path on the world's HTTPS port.
    HttpResult Request(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& contentType = "application/json") const;

    // Stops and starts the world again on the same data dir (and a new port).
    void Restart();

private:
    WorldHarness() = default;
    TempDir dir_;
    world::WorldOptions options_;
    std::unique_ptr<world::World> world_;
};

} // namespace skv::testing
