// The world's HTTPS front door: accepts TLS connections, reads one request at a
// time per connection and hands it to a handler. Beast stays inside the .cpp.
#pragma once

#include "engine/base/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace skv::world {

struct HttpRequestIn {
    std::string Method; // "POST", "GET", ...
    std::string Path;   // target without the query string
    std::string Query;  // after '?', empty when none
    std::string ContentType;
    std::string Body;
};

struct HttpReplyOut {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json; charset=utf-8";
    std::string Allow; // set on 405 replies
    // Names what the request touched for the log line (e.g. the endpoint); the
    // path is logged when empty. Never put secrets here.
    std::string LogName;
};

// Called on the server threads, several at once: it must be thread-safe.
using HttpHandler = std::function<HttpReplyOut(const HttpRequestIn&)>;

struct HttpsServerOptions {
    std::string BindAddress = "127.0.0.1";
    uint16_t Port = 0; // 0: the system picks a free port
    std::filesystem::path CertFile;
    std::filesystem::path KeyFile;
    size_t BodyLimit = 256 * 1024;
    int Threads = 4;
};

class HttpsServer {
public:
    // Binds, loads the certificate and key and starts serving on its own
    // threads. Fails (nothing running) when the address, port or files are bad.
    static ErrorOr<std::unique_ptr<HttpsServer>> Start(const HttpsServerOptions& options,
                                                       HttpHandler handler);
    virtual ~HttpsServer() = default;

    virtual uint16_t Port() const = 0;
    // Stops accepting, drops open connections and joins the threads. Idempotent.
    virtual void Stop() = 0;
};

} // namespace skv::world
