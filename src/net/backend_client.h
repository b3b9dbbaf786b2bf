// The backend's one call pattern: a JSON record POSTed to
// <base URL>/api/Skelvora/<endpoint>, its outcome delivered on the main thread
// in the next frame's dispatch. Every call gets a fresh HTTP client (the login
// chain reuses one for its two calls); nothing is retried, cached or queued.
//
//   BackendClient client(hub, lifeToken);
//   client.Post("LoginSkelvoraGamer", login, [](const BackendResponse& r) { ... });
//
// A transport failure (refused, timed out, bad certificate, no backend
// configured) arrives as a non-success with Status 0. A completion whose owner
// (the `life` token) is gone by the time it runs is dropped.
//
// Once the player's session token (the profile's NSPassword) is known, every
// call carries it in an "Authorization: Bearer" header, so the backend knows
// who asks even for records without credentials (the squad calls).
#pragma once

#include "engine/base/life_token.h"
#include "engine/http/http_client.h"
#include "model/json.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace skv {

struct Services;
struct UpdateScore;

using BackendResponse = http::Response;
using BackendCompletion = std::function<void(const BackendResponse&)>;

struct BackendSettings {
    std::string BaseUrl; // scheme and host; empty: every call fails
    std::string CaFile;  // PEM of trusted authorities; empty: the system store
    std::chrono::milliseconds ResponseTimeout{100000};
    std::chrono::milliseconds StallTimeout{300000};
    uint64_t MaxBodyBytes = 16ull << 20;
};

// Owns the HTTP clients of the calls in flight and hands their completions to
// the main thread once a frame. One per running game; outlives the scenes.
class BackendHub {
public:
    explicit BackendHub(BackendSettings settings);
    BackendHub(const BackendHub&) = delete;
    BackendHub& operator=(const BackendHub&) = delete;
    // Joins the score workers; calls still in flight are cancelled.
    ~BackendHub();

    const BackendSettings& Settings() const { return settings_; }

    // Adds DispatchCompletions to the engine's once-a-frame dispatchers. The
    // hub must outlive the frames that run it.
    void InstallInto(Services& services);

    // Main thread, once a frame: runs every finished call's completion and
    // lets go of clients with nothing left in flight. Returns how many ran.
    size_t DispatchCompletions();
    // Whether a call or a worker is still out.
    bool InFlight() const;

    // Calls started and not yet dispatched (tests wait on it).
    size_t Pending() const;

    // The token every later call carries; empty: none. Safe from any thread.
    void SetSessionToken(std::string token);
    std::string SessionToken() const;

private:
    friend class BackendClient;
    std::shared_ptr<http::HttpClient> NewHttpClient();
    void Fail(std::string reason, BackendCompletion completion);
    void StartWorker(std::function<void()> work);

    BackendSettings settings_;
    mutable std::mutex mutex_; // guards the lists below (workers add clients) and the token
    std::string sessionToken_;
    std::vector<std::shared_ptr<http::HttpClient>> clients_;
    std::vector<std::pair<BackendCompletion, BackendResponse>> localFailures_;
    struct Worker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<Worker> workers_;
};

class BackendClient {
public:
    // A client with its own HTTP client; with `life`, completions run only
    // while that token's owner exists.
    explicit BackendClient(BackendHub& hub);
    BackendClient(BackendHub& hub, const LifeToken& life);

    // Serializes `record` (indented for the endpoints that send it so, compact
    // otherwise) and posts it. Safe from any thread.
    template <typename R>
    void Post(std::string_view endpoint, const R& record, BackendCompletion completion) {
        PostBody(endpoint, ToJson(record, StyleFor(endpoint)), std::move(completion));
    }
    void PostBody(std::string_view endpoint, std::string body, BackendCompletion completion);

    // "AddBoosters", "AddBottles", "AddBattle", "UpdateBottle" and
    // "AddGroupBattle" send indented bodies; every other endpoint compact.
    static JsonStyle StyleFor(std::string_view endpoint);
    // base + "/api/Skelvora/" + endpoint (a trailing slash of base is dropped).
    static std::string UrlFor(std::string_view baseUrl, std::string_view endpoint);

    // The score update: the body is built here, on the caller's thread; a new
    // thread makes its own client and posts it. The completion logs
    // "success saving" on the main thread whatever the outcome.
    static void PostScoreUpdate(BackendHub& hub, const UpdateScore& record);

private:
    BackendHub* hub_;
    std::shared_ptr<http::HttpClient> http_;
    std::weak_ptr<const void> life_;
    bool guarded_;
};

void LogUnreadableBody(std::string_view endpoint, const std::string& why);

// Reads a success body as `T`; an unparsable body is logged with the endpoint
// and yields the error, so a completion can ignore it and carry on.
template <typename T>
ErrorOr<T> ParseBackendBody(std::string_view endpoint, const BackendResponse& response) {
    auto parsed = FromJson<T>(response.Body);
    if (parsed.IsError()) LogUnreadableBody(endpoint, parsed.GetError().Message);
    return parsed;
}

} // namespace skv
