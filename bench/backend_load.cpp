// Load scenario for the world's backend: N clients register, then post
// inventory changes (buy, update, remove baits) over HTTPS for a fixed time.
// Reports requests per second, p50/p99 latency, the throughput ratio against
// one client, and checks at the end that every client's stored baits are
// exactly what it was told were stored (lost_rows and corrupt_rows must be 0).
#include "engine/base/log.h"
#include "model/backend_records.h"
#include "model/json.h"
#include "world/world.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Clients start no new request once this much time has passed, but one already in flight is
// allowed to finish. A run therefore lasts somewhat longer, which is why the rate is worked out
// from measured time and not from this constant.
constexpr auto kRunTime = std::chrono::seconds(3);

// libcurl may call this several times for one response, so the pieces are appended. Returning any
// number other than size * count would make curl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One client's connection (kept alive between requests).
class Client {
public:
    Client(std::string baseUrl, std::string caFile)
        : baseUrl_(std::move(baseUrl)), caFile_(std::move(caFile)) {
        // The handle holds the live connection, and curl forbids using one handle from two threads
        // at once, so each client thread builds its own Client.
        curl_ = curl_easy_init();
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
        // An empty "Expect:" stops curl from adding that header itself, so a larger body is not
        // held back waiting for a 100-continue answer.
        headers_ = curl_slist_append(headers_, "Expect:");
    }
    ~Client() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }

    // Returns the HTTP status, or 0 when the transfer itself failed. The answer is cleared first,
    // so it never mixes two responses, but after a 0 it may hold part of one.
    long Post(const std::string& endpoint, const std::string& body, std::string& answer) {
        answer.clear();
        const std::string url = baseUrl_ + "/api/Skelvora/" + endpoint;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // Keeps curl from using signals for its timeouts, which is needed with many client threads
        // in one process.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        // curl keeps only the pointer, so the body must outlive the transfer. It does, because
        // curl_easy_perform blocks until the end.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
        if (curl_easy_perform(curl_) != CURLE_OK) return 0;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

private:
    std::string baseUrl_;
    std::string caFile_;
    CURL* curl_;
    curl_slist* headers_;
};

// Shared by all client threads of one run. The mutex guards only LatenciesMs; the counters are
// atomic and are raised without it.
struct Totals {
    std::mutex Mutex;
    std::vector<double> LatenciesMs;
    std::atomic<long> Errors{0};
    std::atomic<long> Lost{0};
    std::atomic<long> Corrupt{0};
};

// Ranges come out as 250, 500 or 750: a draw of 5 gives 5 % 3 = 2, so 250 * 3 = 750. The client's
// name is part of BaitName, so equal ids of two clients still give different names.
skv::Bait MakeBait(const std::string& name, std::int32_t id, std::mt19937& random) {
    skv::Bait bait;
    bait.BaitId = id;
    bait.BaitName = "bait_" + name + "_" + std::to_string(id);
    bait.Gamer = name;
    bait.Range = 250 * static_cast<int>(1 + random() % 3);
    bait.Capacity = 1;
    bait.ChargerCapacity = 3600;
    bait.BatteryCharger = 3600;
    bait.BaitStatus = "Picked";
    bait.BaitType = "Normal";
    return bait;
}

void RunClient(int index, const std::string& baseUrl, const std::string& caFile,
               Clock::time_point end, Totals& totals) {
    Client client(baseUrl, caFile);
    // A fixed seed for each index (client 0 gets 1, client 1 gets 7920) makes clients differ from
    // each other while each draws the same sequence in every run.
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1u);
    std::vector<double> latencies;
    std::string answer;
    // Failed requests are timed too. Each call overwrites the shared answer, so it has to be
    // parsed before the next call.
    auto timed = [&](const std::string& endpoint, const std::string& body) {
        const auto start = Clock::now();
        const long status = client.Post(endpoint, body, answer);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (status != 200) ++totals.Errors;
        return status;
    };

    const std::string name = "loader" + std::to_string(index);
    skv::SkelvoraRegister reg;
    reg.UserName = name;
    reg.Password = "pw-" + name;
    if (timed("RegisterSkelvoraGamer", skv::ToJson(reg)) != 200) return;
    auto profile = skv::FromJson<skv::SkelvoraGamerProfile>(answer);
    if (profile.IsError()) {
        ++totals.Errors;
        return;
    }

    // What the backend confirmed, by bait id: the client's own view of the truth.
    std::map<std::int32_t, skv::Bait> confirmed;
    // Goes up even when an add fails, so an id is never offered twice by the same client.
    std::int32_t nextId = 1;
    while (Clock::now() < end) {
        // Draws 0-4 add, 5-7 update and 8-9 remove, so about 50, 30 and 20 percent. With nothing
        // confirmed there is nothing to update or remove, so the client adds.
        const unsigned action = random() % 10;
        if (action < 5 || confirmed.empty()) {
            auto request = skv::AddBaits{};
            skv::SetCredentials(request, profile.Value());
            request.BaitUnitShoppings.push_back({MakeBait(name, nextId++, random), 100});
            if (timed("AddBaits", skv::ToJson(request)) == 200) {
                // The answer's own baits are recorded, not the one sent, so the final check
                // compares against what the backend reported.
                auto stored = skv::FromJson<std::vector<skv::Bait>>(answer);
                if (stored.IsError())
                    ++totals.Corrupt;
                else
                    for (auto& bait : stored.Value()) confirmed[bait.BaitId] = bait;
            }
        } else if (action < 8) {
            auto it = confirmed.begin();
            std::advance(it, static_cast<long>(random() % confirmed.size()));
            // Changes go into a copy, and the confirmed bait is replaced only after a 200.
            skv::Bait changed = it->second;
            changed.BaitStatus = "Operational";
            changed.Active = true;
            changed.BatteryCharger -= 1 + random() % 100;
            changed.CapturedGhostId = "momo_" + std::to_string(random() % 1000);
            skv::BaitToUpdate request;
            skv::SetCredentials(request, profile.Value());
            request.Bait = changed;
            if (timed("UpdateBaitGhostCaptured", skv::ToJson(request)) == 200) it->second = changed;
        } else {
            auto it = confirmed.begin();
            std::advance(it, static_cast<long>(random() % confirmed.size()));
            skv::BaitToRemove request;
            skv::SetCredentials(request, profile.Value());
            request.BaitId = it->first;
            if (timed("DeleteBaits", skv::ToJson(request)) == 200) confirmed.erase(it);
        }
    }

    // Final check: the stored list must be exactly the confirmed one.
    skv::SkelvoraLogin login;
    login.UserName = name;
    login.Password = reg.Password;
    // Posted directly and not through timed, so this login is in neither the latencies nor the
    // error count.
    if (client.Post("LoginSkelvoraGamer", skv::ToJson(login), answer) != 200) {
        totals.Lost += static_cast<long>(confirmed.size());
    } else if (auto stored = skv::FromJson<skv::SkelvoraGamerProfile>(answer); stored.IsError()) {
        ++totals.Corrupt;
    } else {
        std::map<std::int32_t, skv::Bait> found;
        for (auto& bait : stored->Baits) found[bait.BaitId] = bait;
        // With 1, 2 and 3 confirmed and 1, a differing 2 and 4 found, 3 adds one to Lost, while 2
        // here and 4 in the loop below add two to Corrupt.
        for (const auto& [id, bait] : confirmed) {
            auto match = found.find(id);
            if (match == found.end())
                ++totals.Lost;
            else if (!(match->second == bait))
                ++totals.Corrupt;
        }
        // Rows nobody confirmed (or that were confirmed deleted) are corrupt too.
        for (const auto& [id, bait] : found) {
            if (!confirmed.contains(id)) ++totals.Corrupt;
        }
    }
    // Each client merges once, at its end, so waiting for the lock never falls inside a timed
    // request.
    std::lock_guard lock(totals.Mutex);
    totals.LatenciesMs.insert(totals.LatenciesMs.end(), latencies.begin(), latencies.end());
}

// Sorts the caller's vector in place and rounds the index down: for 200 values, 0.99 * 199 =
// 197.01 picks index 197.
double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Set by the one-client run, which is registered first. If that run is filtered out this stays 0
// and the ratio is not reported.
double gSingleClientRps = 0;

void BM_BackendLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    // Done before any client thread exists, since curl's global setup is not thread-safe in every
    // build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        // mkdtemp writes the final name over the X's, so this must be a writable array, and dir
        // points into it.
        char pattern[] = "/tmp/skv-backend-load-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (dir == nullptr) {
            state.SkipWithError("cannot make a temp dir");
            return;
        }
        skv::world::WorldOptions options;
        options.DataDir = std::filesystem::path(dir) / "world";
        options.HttpsPort = 0;
        auto world = skv::world::World::Start(options);
        if (world.IsError()) {
            state.SkipWithError(world.GetError().Message.c_str());
            return;
        }
        skv::log::Get().set_level(spdlog::level::warn); // one line per request would dominate

        Totals totals;
        const auto start = Clock::now();
        const auto end = start + kRunTime;
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            // std::thread copies its arguments, so the strings outlive this statement; Totals
            // cannot be copied and needs std::ref.
            threads.emplace_back(RunClient, i, world.Value()->BackendBaseUrl(),
                                 world.Value()->CaFile().string(), end, std::ref(totals));
        }
        // Everything below reads totals without the lock, which is valid only after all clients
        // have been joined.
        for (auto& thread : threads) thread.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The world keeps its data under dir, so it is stopped before the directory is removed.
        world.Value()->Stop();
        std::filesystem::remove_all(dir);

        const double rps = static_cast<double>(totals.LatenciesMs.size()) / seconds;
        if (clients == 1) gSingleClientRps = rps;
        state.counters["clients"] = clients;
        state.counters["requests"] = static_cast<double>(totals.LatenciesMs.size());
        state.counters["rps"] = rps;
        state.counters["p50_ms"] = Percentile(totals.LatenciesMs, 0.50);
        state.counters["p99_ms"] = Percentile(totals.LatenciesMs, 0.99);
        state.counters["errors"] = static_cast<double>(totals.Errors.load());
        state.counters["lost_rows"] = static_cast<double>(totals.Lost.load());
        state.counters["corrupt_rows"] = static_cast<double>(totals.Corrupt.load());
        if (gSingleClientRps > 0) state.counters["rps_vs_1_client"] = rps / gSingleClientRps;
        if (totals.Lost.load() != 0 || totals.Corrupt.load() != 0)
            state.SkipWithError("rows lost or corrupted");
    }
}

// One iteration is already a full timed run with its own world. Real time is used because the work
// happens in other threads while this one mostly waits in join.
BENCHMARK(BM_BackendLoad)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
