// Asynchronous HTTP(S): POST of JSON and GET of raw bytes on one worker
// thread, with completions handed to the main thread's frame dispatch.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skv::http {

struct Response {
    bool Success = false; // status 200-299
    long Status = 0;      // 0 when no response arrived
    std::string Reason;   // the status line's reason phrase, or what failed
    std::string Body;     // raw bytes
};

struct Progress {
    uint64_t Received = 0;
    uint64_t Total = 0; // 0 while unknown
};

struct HttpSettings {
    // PEM file of the certificate authorities to trust instead of the system
    // store. Verification is always on.
    std::string CaFile;
    // Give up when no response has begun this long after the start.
    std::chrono::milliseconds ResponseTimeout{100000};
    // Give up when nothing moves in either direction for this long.
    std::chrono::milliseconds StallTimeout{300000};
    // A larger body ends the transfer as a failure (downloads are bounded).
    uint64_t MaxBodyBytes = 256ull << 20;
};

class HttpClient {
public:
    using Completion = std::function<void(const Response&)>;
    using ProgressCallback = std::function<void(const Progress&)>;

    explicit HttpClient(HttpSettings settings = {});
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    // Cancels what is in flight and ends the worker; completions not yet
    // dispatched are dropped without being called.
    ~HttpClient();

    // Start a request; safe from any thread. The completion runs later in
    // DispatchCompletions, exactly once; a transport failure (refused, timed
    // out, bad certificate) arrives as a non-success with Status 0.
    // `headers` are extra "Name: value" lines (never logged: they may hold secrets).
    void Post(std::string url, std::string jsonBody, Completion completion,
              std::vector<std::string> headers = {});
    void Get(std::string url, Completion completion, ProgressCallback progress = {});

    // On the main thread, once a frame: reports download progress, then runs
    // the completions of every request that has finished. Returns how many
    // completions ran.
    size_t DispatchCompletions();

    // Requests started and not yet dispatched.
    size_t Pending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skv::http
