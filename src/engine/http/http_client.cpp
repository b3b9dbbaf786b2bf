// libcurl multi interface driven by one worker thread. Requests reach the
// worker through a locked list and curl_multi_wakeup; finished transfers
// go back through another locked list that the main thread drains.
#include "engine/http/http_client.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"

#include <curl/curl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace skv::http {

namespace {

using Clock = std::chrono::steady_clock;

// Runs HTTP transfers on one worker thread and hands the results to the main thread. Post and Get
// fill a Transfer and pass it to Impl::Start, which queues it under the mutex and wakes the
// worker. Run moves it into the active map, drives libcurl and calls Finish, which puts a Response
// on the ready list. DispatchCompletions empties that list and runs the callbacks. The mutex
// guards the lists, the progress map and the counters, while the active map belongs to the worker.
// libcurl's global set-up happens once, before a client creates its multi handle.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl keeps raw pointers to this object, its request body and its error buffer. It therefore
// stays at one heap address, owned by a unique_ptr, until its easy handle is cleaned up.
struct Transfer {
    uint64_t Id = 0;
    std::string Url;
    bool IsPost = false;
    std::string RequestBody;
    std::vector<std::string> ExtraHeaders;
    HttpClient::Completion Completion;
    HttpClient::ProgressCallback OnProgress;

    CURL* Easy = nullptr;
    curl_slist* Headers = nullptr;
    char ErrorText[CURL_ERROR_SIZE] = {};
    Response Result;
    std::string AbortReason;
    Clock::time_point Started;
    Clock::time_point LastMoved;
    // No real byte count is -1, so the first progress call counts as movement even at 0 bytes.
    curl_off_t LastDown = -1;
    curl_off_t LastUp = -1;
    void* Owner = nullptr; // the Impl, for progress reports
};

struct Ready {
    HttpClient::Completion Completion;
    Response Result;
};

} // namespace

struct HttpClient::Impl {
    HttpSettings settings;
    CURLM* multi = nullptr;
    std::thread worker;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex; // guards the lists below
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<Ready> ready;
    // Keeps just the newest numbers between two dispatches: ten updates within one frame reach the
    // callback as one call. Fresh marks numbers not yet reported.
    struct ProgressReport {
        ProgressCallback Callback;
        Progress Latest;
        bool Fresh = false;
    };
    std::map<uint64_t, ProgressReport> progress;
    // Counts a request from Start until DispatchCompletions takes its result, so queued, active
    // and ready requests are included.
    size_t pending = 0;
    uint64_t nextId = 1;

    // Worker-only state.
    std::map<CURL*, std::unique_ptr<Transfer>> active;

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        auto* impl = static_cast<Impl*>(t->Owner);
        size_t n = size * count;
        // Tested before appending, so the stored body stays within the limit: with 100 bytes
        // allowed and 90 held, a chunk of 11 is refused. Returning 0 for a non-empty chunk makes
        // libcurl fail the transfer, and Finish then reports AbortReason.
        if (t->Result.Body.size() + n > impl->settings.MaxBodyBytes) {
            t->AbortReason = "response body larger than " +
                             std::to_string(impl->settings.MaxBodyBytes) + " bytes";
            return 0;
        }
        t->Result.Body.append(data, n);
        return n;
    }

    // Keeps the status line of the last response (after any 100 Continue).
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        std::string_view line(data, n);
        // After a redirect the next response brings its own status line, which overwrites the
        // reason. "HTTP/1.1 404 Not Found" gives "Not Found", the text after the second space;
        // without a second space the reason is empty.
        if (line.rfind("HTTP/", 0) == 0) {
            size_t first = line.find(' ');
            size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            std::string_view reason =
                second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
            while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n'))
                reason.remove_suffix(1);
            t->Result.Reason = std::string(reason);
        }
        return n;
    }

    // libcurl calls this repeatedly even while no data moves, which is why the time limits are
    // checked here. A nonzero return aborts the transfer.
    static int OnProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t,
                          curl_off_t upNow) {
        auto* t = static_cast<Transfer*>(user);
        auto* impl = static_cast<Impl*>(t->Owner);
        if (impl->stopping) {
            t->AbortReason = "client shut down";
            return 1;
        }
        auto now = Clock::now();
        if (downNow != t->LastDown || upNow != t->LastUp) {
            t->LastDown = downNow;
            t->LastUp = upNow;
            t->LastMoved = now;
            if (t->OnProgress) {
                std::lock_guard lock(impl->mutex);
                auto& report = impl->progress[t->Id];
                report.Latest = {static_cast<uint64_t>(downNow), static_cast<uint64_t>(downTotal)};
                report.Fresh = true;
            }
        }
        long code = 0;
        curl_easy_getinfo(t->Easy, CURLINFO_RESPONSE_CODE, &code);
        // The code is 0 until a status line has arrived, so this limit stops applying once a
        // response begins. From then on the stall limit alone can end a slow transfer.
        if (code == 0 && now - t->Started > impl->settings.ResponseTimeout) {
            t->AbortReason = "no response within " +
                             std::to_string(impl->settings.ResponseTimeout.count()) + " ms";
            return 1;
        }
        if (now - t->LastMoved > impl->settings.StallTimeout) {
            t->AbortReason = "transfer stalled for " +
                             std::to_string(impl->settings.StallTimeout.count()) + " ms";
            return 1;
        }
        return 0;
    }

    void Setup(Transfer& t) {
        CURL* e = curl_easy_init();
        SKV_ASSERT(e, "curl_easy_init failed");
        t.Easy = e;
        t.Owner = this;
        // The clocks start here on the worker, so time spent in the incoming list does not count
        // towards the limits.
        t.Started = t.LastMoved = Clock::now();
        curl_easy_setopt(e, CURLOPT_URL, t.Url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Keeps libcurl from using signals for timeouts, which do not mix with running on a worker
        // thread.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.ErrorText);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        // A redirect never leaves HTTPS for plain HTTP.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                         t.Url.rfind("https:", 0) == 0 ? "https" : "http,https");
        // HTTP/1.1 keeps the reason phrase the callers report.
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.CaFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.CaFile.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        if (t.IsPost) {
            t.Headers = curl_slist_append(t.Headers, "Content-Type: application/json");
            t.Headers = curl_slist_append(t.Headers, "Expect:"); // no 100-continue round trip
            for (const auto& header : t.ExtraHeaders)
                t.Headers = curl_slist_append(t.Headers, header.c_str());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.Headers);
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // libcurl does not copy this data, so RequestBody must stay untouched until the handle
            // is cleaned up. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.RequestBody.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t.RequestBody.size()));
        }
    }

    // Turns one finished transfer into a Response for the main thread. A 404 is a completed
    // exchange: it keeps its status, reason and body, with Success false. A transport failure gets
    // Status 0 and an empty body.
    void Finish(CURL* easy, CURLcode code) {
        auto it = active.find(easy);
        SKV_ASSERT(it != active.end(), "finished transfer unknown to the worker");
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, easy);
        Response& r = t->Result;
        if (code == CURLE_OK) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.Status);
            r.Success = r.Status >= 200 && r.Status <= 299;
        } else {
            r.Success = false;
            r.Status = 0;
            r.Body.clear();
            // A callback that aborts shows up in libcurl as a general error, so the reason it
            // stored is preferred to libcurl's text.
            if (!t->AbortReason.empty()) {
                r.Reason = t->AbortReason;
            } else {
                r.Reason = curl_easy_strerror(code);
                if (t->ErrorText[0]) r.Reason += std::string(": ") + t->ErrorText;
            }
        }
        // The handle refers to the header list, so it is cleaned up before the list is freed.
        curl_easy_cleanup(easy);
        curl_slist_free_all(t->Headers);
        std::lock_guard lock(mutex);
        // Done under the same lock that queues the result, so no progress report can follow the
        // completion. A report not yet dispatched is dropped.
        progress.erase(t->Id);
        ready.push_back({std::move(t->Completion), std::move(r)});
    }

    void Run() {
        while (!stopping) {
            std::vector<std::unique_ptr<Transfer>> added;
            {
                std::lock_guard lock(mutex);
                // Swapping the whole list out keeps the lock short; Setup and the libcurl calls
                // run without it.
                added.swap(incoming);
            }
            for (auto& t : added) {
                Setup(*t);
                // Read before the move below, which leaves t null.
                CURL* easy = t->Easy;
                active.emplace(easy, std::move(t));
                curl_multi_add_handle(multi, easy);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE)
                    Finish(message->easy_handle, message->data.result);
            }
            // Sleep until there is socket activity, a new request, or the
            // next time check of the limits.
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        for (auto& [easy, t] : active) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            curl_slist_free_all(t->Headers);
        }
        active.clear();
    }

    void Start(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex);
            t->Id = nextId++;
            // The entry must exist before the worker can see the transfer. Otherwise OnProgress
            // would create one with an empty callback, and dispatching that would throw.
            if (t->OnProgress) progress[t->Id].Callback = t->OnProgress;
            incoming.push_back(std::move(t));
            ++pending;
        }
        // Ends the worker's poll early; without it a new request could wait up to 100 ms.
        curl_multi_wakeup(multi);
    }
};

HttpClient::HttpClient(HttpSettings settings) : impl_(std::make_unique<Impl>()) {
    GlobalInit();
    impl_->settings = std::move(settings);
    impl_->multi = curl_multi_init();
    SKV_ASSERT(impl_->multi, "curl_multi_init failed");
    // Started last, because the worker reads settings and multi without a lock.
    impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpClient::~HttpClient() {
    // The flag is set before the wakeup so that Run sees it when the poll returns. The join comes
    // before the multi handle is freed, since the worker uses that handle until Run ends.
    impl_->stopping = true;
    curl_multi_wakeup(impl_->multi);
    impl_->worker.join();
    curl_multi_cleanup(impl_->multi);
}

void HttpClient::Post(std::string url, std::string jsonBody, Completion completion,
                      std::vector<std::string> headers) {
    auto t = std::make_unique<Transfer>();
    t->Url = std::move(url);
    t->IsPost = true;
    t->RequestBody = std::move(jsonBody);
    t->ExtraHeaders = std::move(headers);
    t->Completion = std::move(completion);
    impl_->Start(std::move(t));
}

void HttpClient::Get(std::string url, Completion completion, ProgressCallback progress) {
    auto t = std::make_unique<Transfer>();
    t->Url = std::move(url);
    t->Completion = std::move(completion);
    t->OnProgress = std::move(progress);
    impl_->Start(std::move(t));
}

// Takes a snapshot under the lock and runs the callbacks after releasing it, because a completion
// may call Post or Get, which lock the same mutex. Requests that finish meanwhile wait for the
// next call.
size_t HttpClient::DispatchCompletions() {
    SKV_ASSERT_MAIN_THREAD();
    std::vector<std::pair<ProgressCallback, Progress>> reports;
    std::vector<Ready> done;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [id, report] : impl_->progress) {
            if (!report.Fresh) continue;
            report.Fresh = false;
            reports.emplace_back(report.Callback, report.Latest);
        }
        done.swap(impl_->ready);
        impl_->pending -= done.size();
    }
    // Progress goes first, so a callback sees its numbers before the completion of the same
    // request runs.
    for (auto& [callback, value] : reports) callback(value);
    for (auto& r : done) {
        if (r.Completion) r.Completion(r.Result);
    }
    return done.size();
}

size_t HttpClient::Pending() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pending;
}

} // namespace skv::http
