// The world's HTTPS front door: accepts TLS connections within the connection
// limits, reads one request at a time per connection and hands it to a
// handler on an I/O thread. A handler with slow work hands that work back to
// run on a WorkPool; the answer is sent when it is done, and the work is told
// when its answer is no longer wanted. Beast stays inside the .cpp.
#pragma once

#include "engine/base/error.h"
#include "engine/net/connection_limiter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace skv::world {

class WorkPool;

struct HttpRequestIn {
    std::string Method; // "POST", "GET", ...
    std::string Path;   // target without the query string
    std::string Query;  // after '?', empty when none
    std::string ContentType;
    std::string Body;
    std::string Peer;  // the client's address (no port)
    std::string Token; // from "Authorization: Bearer <token>"; a secret, never logged
};

// True once the answer is no longer wanted: the client hung up or the server
// is stopping. Cheap enough to ask every few milliseconds.
using CancelCheck = std::function<bool()>;

struct HttpReplyOut;

// Slow work a handler hands back: it runs on `Pool`, and what it returns is
// the answer. A full pool answers 503 at once.
struct HttpDeferred {
    WorkPool* Pool = nullptr;
    std::function<HttpReplyOut(const CancelCheck& cancelled)> Work;
};

struct HttpReplyOut {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json; charset=utf-8";
    std::string Allow;         // set on 405 replies
    int RetryAfterSeconds = 0; // a Retry-After header when above 0 (429, 503)
    // Names what the request touched for the log line (e.g. the endpoint); the
    // path is logged when empty. Never put secrets here.
    std::string LogName;
    // When set, the rest of the request runs there and the fields above are unused.
    std::shared_ptr<const HttpDeferred> Later;
};

// Called on the server threads, several at once: it must be thread-safe and
// quick (hand anything slow back as HttpReplyOut::Later).
using HttpHandler = std::function<HttpReplyOut(const HttpRequestIn&)>;

struct HttpsServerOptions {
    std::string BindAddress = "127.0.0.1";
    uint16_t Port = 0; // 0: the system picks a free port
    std::filesystem::path CertFile;
    std::filesystem::path KeyFile;
    size_t BodyLimit = 256 * 1024;
    int Threads = 4;
    net::ConnectionLimits Limits; // pending = TLS handshake under way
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
