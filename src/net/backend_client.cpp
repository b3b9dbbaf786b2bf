// BackendClient and the hub that pumps its completions on the main thread.
#include "net/backend_client.h"

#include "engine/app/services.h"
#include "engine/base/assert.h"
#include "engine/base/log.h"
#include "model/backend_records.h"

#include <algorithm>
#include <cctype>

namespace skv {

// When the marker is absent, find returns npos and substr keeps the whole reason.
void LogUnreadableBody(std::string_view endpoint, const std::string& why) {
    // The parser quotes what it read last; an account's answer holds its
    // password, so that part stays out of the log.
    std::string shown = why.substr(0, why.find("last read"));
    SKV_LOG_WARN("backend {}: the answer does not read ({})", endpoint, shown);
}

// Trailing slashes are dropped one by one, so "host//" becomes "host". A text of slashes alone
// ends up empty, which PostBody treats as no backend.
BackendHub::BackendHub(BackendSettings settings) : settings_(std::move(settings)) {
    while (!settings_.BaseUrl.empty() && settings_.BaseUrl.back() == '/')
        settings_.BaseUrl.pop_back();
}

// Workers are joined without the lock, since a running one may call NewHttpClient, SessionToken or
// Fail, which take it; joining under the lock could deadlock. The clients go last because a worker
// can still add one until it has ended.
BackendHub::~BackendHub() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers)
        if (w.Thread.joinable()) w.Thread.join();
    std::lock_guard lock(mutex_);
    clients_.clear();
}

// Both callbacks capture this, so the hub must outlive their use by the services.
void BackendHub::InstallInto(Services& services) {
    services.FrameDispatchers.push_back([this] { DispatchCompletions(); });
    services.IoInFlight.push_back([this] { return InFlight(); });
}

// A queued local failure counts as in flight because its completion has not run yet.
bool BackendHub::InFlight() const {
    std::lock_guard lock(mutex_);
    if (!localFailures_.empty()) return true;
    for (const auto& w : workers_)
        if (!w.Done->load()) return true;
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const std::shared_ptr<http::HttpClient>& c) { return c->Pending() > 0; });
}

// The hub keeps its own reference, so a request survives the BackendClient that posted it.
std::shared_ptr<http::HttpClient> BackendHub::NewHttpClient() {
    http::HttpSettings s;
    s.CaFile = settings_.CaFile;
    s.ResponseTimeout = settings_.ResponseTimeout;
    s.StallTimeout = settings_.StallTimeout;
    s.MaxBodyBytes = settings_.MaxBodyBytes;
    auto client = std::make_shared<http::HttpClient>(s);
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    return client;
}

// Only queues the completion. It runs in the next DispatchCompletions, on the main thread, so a
// caller is never called back from inside its own post.
void BackendHub::Fail(std::string reason, BackendCompletion completion) {
    BackendResponse r;
    r.Reason = std::move(reason);
    std::lock_guard lock(mutex_);
    localFailures_.emplace_back(std::move(completion), std::move(r));
}

// The flag is shared by the thread and its Worker entry, and is set as the last step, so a joiner
// that sees it waits only briefly. An exception escaping work would terminate the program.
void BackendHub::StartWorker(std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                                  work();
                                  done->store(true);
                              }),
                              done});
}

size_t BackendHub::DispatchCompletions() {
    SKV_ASSERT_MAIN_THREAD();
    std::vector<std::shared_ptr<http::HttpClient>> clients;
    std::vector<std::pair<BackendCompletion, BackendResponse>> failures;
    std::vector<Worker> finished;
    {
        // The lists are taken under the lock and processed after it is released, because a
        // completion may post again and need the same mutex. A failure queued meanwhile waits for
        // the next call.
        std::lock_guard lock(mutex_);
        clients = clients_;
        failures.swap(localFailures_);
        // Running workers move to the front and finished ones to the tail, which is then moved out
        // to be joined.
        auto split = std::stable_partition(workers_.begin(), workers_.end(),
                                           [](const Worker& w) { return !w.Done->load(); });
        std::move(split, workers_.end(), std::back_inserter(finished));
        workers_.erase(split, workers_.end());
    }
    for (auto& w : finished) w.Thread.join();
    size_t ran = 0;
    for (auto& [completion, response] : failures) {
        if (completion) completion(response);
        ++ran;
    }
    for (auto& c : clients) ran += c->DispatchCompletions();
    // These copies have to go before the count below: with them alive use_count would be at least
    // 2 and no client would be removed.
    clients.clear();
    // A client stays while a call is out on it or someone still holds it
    // (the login chain posts its second call from the first's completion).
    std::lock_guard lock(mutex_);
    std::erase_if(clients_, [](const std::shared_ptr<http::HttpClient>& c) {
        return c.use_count() == 1 && c->Pending() == 0;
    });
    return ran;
}

void BackendHub::SetSessionToken(std::string token) {
    std::lock_guard lock(mutex_);
    sessionToken_ = std::move(token);
}

std::string BackendHub::SessionToken() const {
    std::lock_guard lock(mutex_);
    return sessionToken_;
}

// Unlike InFlight, this counts a finished worker until it has been joined.
size_t BackendHub::Pending() const {
    std::lock_guard lock(mutex_);
    size_t n = localFailures_.size() + workers_.size();
    for (const auto& c : clients_) n += c->Pending();
    return n;
}

BackendClient::BackendClient(BackendHub& hub)
    : hub_(&hub), http_(hub.NewHttpClient()), guarded_(false) {}

// guarded_ separates a client whose caller is gone from one that never had a caller to watch; the
// latter's completions are not dropped.
BackendClient::BackendClient(BackendHub& hub, const LifeToken& life)
    : hub_(&hub), http_(hub.NewHttpClient()), life_(life.Watch()), guarded_(true) {}

JsonStyle BackendClient::StyleFor(std::string_view endpoint) { return RequestBodyStyle(endpoint); }

std::string BackendClient::UrlFor(std::string_view baseUrl, std::string_view endpoint) {
    while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.remove_suffix(1);
    return std::string(baseUrl) + "/api/Skelvora/" + std::string(endpoint);
}

void BackendClient::PostBody(std::string_view endpoint, std::string body,
                             BackendCompletion completion) {
    // Endpoint names are ours, never outside input; keep them path-safe anyway.
    SKV_ASSERT(!endpoint.empty() &&
                   std::all_of(endpoint.begin(), endpoint.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }),
               "a backend endpoint name is letters and digits");
    // Captures copies rather than this, since the client may be destroyed before the answer
    // arrives; the endpoint is a view, so it is copied into a string.
    BackendCompletion guarded = [life = life_, guarded = guarded_, name = std::string(endpoint),
                                 completion = std::move(completion)](const BackendResponse& r) {
        if (guarded && life.expired()) {
            SKV_LOG_DEBUG("backend {}: answer dropped, its caller is gone", name);
            return;
        }
        if (!r.Success) SKV_LOG_DEBUG("backend {}: {} {}", name, r.Status, r.Reason);
        if (completion) completion(r);
    };
    // The refusal carries the wrapped completion, so the caller's lifetime is checked on this path
    // too.
    if (hub_->Settings().BaseUrl.empty()) {
        hub_->Fail("no backend configured", std::move(guarded));
        return;
    }
    std::vector<std::string> headers;
    // The token is printable text from the backend; a line break would end the header early.
    if (std::string token = hub_->SessionToken();
        !token.empty() && token.find_first_of("\r\n") == std::string::npos)
        headers.push_back("Authorization: Bearer " + token);
    http_->Post(UrlFor(hub_->Settings().BaseUrl, endpoint), std::move(body), std::move(guarded),
                std::move(headers));
}

void BackendClient::PostScoreUpdate(BackendHub& hub, const UpdateScore& record) {
    // Serialised before the thread starts, so the worker never touches the caller's record.
    std::string body = ToJson(record, StyleFor("UpdateScore"));
    hub.StartWorker([&hub, body = std::move(body)]() mutable {
        // This client ends with the worker, but the hub's reference keeps the request alive until
        // its answer is dispatched. Capturing hub by reference holds because its destructor joins
        // the workers.
        BackendClient client(hub);
        client.PostBody("UpdateScore", std::move(body),
                        [](const BackendResponse&) { SKV_LOG_DEBUG("success saving"); });
    });
}

} // namespace skv
