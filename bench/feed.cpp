// The ghost feed end to end at city scale, on the shipped scene: "GSS#...#"
// texts of 100, 1,000 and 10,000 ghosts in the world's format (the world's
// keys, order, number texts and nulls; every ghost within the radar range)
// go through the real feed handler, and the frame that handles each list is
// timed whole (the ProcessGhostsMoves row reads it, the pass places it) --
// the first list of a fresh start (markers made) apart from later ones
// (every ghost moved one world step).
//
// What each figure is read against, measured beside it in the same run:
// - the parse's GB/s against the reference reading (a whole-document
//   nlohmann parse and mapping, the reader the client had before);
// - the pass's cost per ghost against a plain loop of the same haversine
//   distances over the same list, and against itself at 100 ghosts;
// - the list frame against a 60 fps frame (16.7 ms).
// The summary at the end prints each figure beside its reference and goal;
// with --benchmark_repetitions=3 it uses the medians (./run bench does).
#include "net/feed.h"
#include "core/connection.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "hunt/ghost_json.h"
#include "map/geo.h"
#include "map/map_nav.h"

#include "../tests/hunt/support/ghost_list_reference.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace {

using namespace skv;
using Clock = std::chrono::steady_clock;

constexpr float kFrame = 1.0f / 60;
constexpr double kMetresPerDegree = 111'320.0;
constexpr const char* kCharacters[] = {"Momo",  "Grell", "Wisp",  "Banshee",
                                       "Ghoul", "Nix",   "Shade", "Yurei"};

struct Ghost {
    std::string ID, Name;
    double Lt = 0, Ln = 0, DLn = 0, DLt = 0;
    std::string ST, GR;
};

// One world step: every ghost walks 5 m (a list a second, the world's 25 m
// every 10 s would leave most lists unchanged), staying within range.
void Step(std::vector<Ghost>& ghosts, double lat, double lon, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Ghost& g : ghosts) {
        double bearing = 2.0 * M_PI * unit(random);
        const double north = (g.Lt - lat) * kMetresPerDegree;
        const double east = (g.Ln - lon) * kMetresPerDegree * std::cos(lat * M_PI / 180.0);
        if (std::hypot(north, east) > 235.0) bearing = std::atan2(-east, -north);
        g.DLt = 5.0 * std::cos(bearing) / kMetresPerDegree;
        g.DLn = 5.0 * std::sin(bearing) / (kMetresPerDegree * std::cos(lat * M_PI / 180.0));
        g.Lt += g.DLt;
        g.Ln += g.DLn;
    }
}

// A city's ghosts as the world draws them, within 250 m of the player (the
// shipped scene's radar range is 270 m); one in twenty held by a rival.
std::vector<Ghost> MakeGhosts(int n, double lat, double lon, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Ghost> ghosts;
    for (int i = 0; i < n; ++i) {
        Ghost g;
        g.Name = kCharacters[random() % std::size(kCharacters)];
        const int level = 1 + static_cast<int>(random() % 8);
        g.ID = g.Name + "_" + std::to_string(i + 1) + "_" + std::to_string(20 + random() % 180) +
               "_D" + std::to_string(level % 3) + "_" + std::to_string(level) + "_" +
               std::to_string(100 * level + random() % 100);
        const double distance = 240.0 * std::sqrt(unit(random));
        const double bearing = 2.0 * M_PI * unit(random);
        g.Lt = lat + distance * std::cos(bearing) / kMetresPerDegree;
        g.Ln =
            lon + distance * std::sin(bearing) / (kMetresPerDegree * std::cos(lat * M_PI / 180.0));
        if (i % 20 == 7) {
            g.ST = "T";
            g.GR = "rival";
        }
        ghosts.push_back(std::move(g));
    }
    Step(ghosts, lat, lon, seed + 1); // roaming: each carries its last step
    return ghosts;
}

// The world's GhostsInBox text.
std::string WorldText(const std::vector<Ghost>& ghosts) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Ghost& g : ghosts) {
        nlohmann::ordered_json o;
        o["ID"] = g.ID;
        o["Name"] = g.Name;
        o["Lt"] = g.Lt;
        o["Ln"] = g.Ln;
        o["DLn"] = g.DLn;
        o["DLt"] = g.DLt;
        o["ST"] = g.ST.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(g.ST);
        o["GR"] = g.GR.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(g.GR);
        list.push_back(std::move(o));
    }
    return list.dump();
}

// The controller's side of the feed session, as core/session_link.cpp has it.
class FeedLink final : public FeedContext {
public:
    void SendText(const std::string&) override {}
    std::string FeedCredentials() override { return {}; }
    std::string Encrypt(const std::string& plainText) override { return plainText; }
    void ArmGhostProcessing() override {}
    void Queue(InboundAction a) override {
        ActionToTake t;
        t.ActionName = std::move(a.ActionName);
        t.Parameter = std::move(a.Parameter);
        t.Parameter1 = std::move(a.Parameter1);
        t.Paramater2 = std::move(a.Paramater2);
        t.Parameter4 = std::move(a.Parameter4);
        t.Float_Parm = a.Float_Parm;
        Connection::FunctionsQueueOnMainThread.Append(std::move(t));
    }
};

// The shipped scene after a start: the session up, two seconds of frames.
struct Game {
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    Connection* c = nullptr;
    GameObject* map = nullptr;
    UserGPSPosition me;
    size_t baseChildren = 0;

    bool Start() {
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine.Registry());
        if (engine.Scenes().LoadNow("Skelvora").IsError()) return false;
        Scene& scene = *engine.Scenes().Current();
        c = scene.FindOrNull("/MePlayer")->GetComponent<Connection>();
        map = scene.FindOrNull("/map");
        c->Link.SessionToSvrInitiated = true;
        c->Ghosts.NxtGhostMove = 1.0f;
        c->Ghosts.SendGLocationEncrypet = [](const std::string&) {};
        for (int i = 0; i < 120; ++i) (void)engine.Frame(kFrame);
        me = map->GetComponent<MapNav>()->GetUserGPS();
        c->Location.userGPS = me;
        baseChildren = map->ChildCount();
        return Connection::FunctionsQueueOnMainThread.Count() == 0 && !c->Ghosts.DontCreateGhosts;
    }
    // The feed thread's part: the handler queues the list.
    void Deliver(const std::string& message) {
        FeedLink link;
        HandleFeedText(link, message);
    }
    // The main thread's frame that takes the list, in seconds.
    double ListFrame() {
        const auto start = Clock::now();
        (void)engine.Frame(kFrame);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void BM_FeedFirstList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        Game game;
        if (!game.Start()) return state.SkipWithError("the scene did not start as expected");
        const auto ghosts = MakeGhosts(n, game.me.Lat, game.me.Lng, 1);
        game.Deliver("GSS#" + WorldText(ghosts) + "#");
        const uint64_t passes = game.c->Ghosts.PassesRun;
        const double t = game.ListFrame();
        state.SetIterationTime(t);
        worst = std::max(worst, t);
        if (game.c->Ghosts.PassesRun != passes + 1 ||
            game.map->ChildCount() != game.baseChildren + static_cast<size_t>(n))
            return state.SkipWithError("the list was not placed in its frame");
    }
    state.counters["max_ms"] = worst * 1e3;
}
BENCHMARK(BM_FeedFirstList)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_FeedLaterList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game game;
    if (!game.Start()) return state.SkipWithError("the scene did not start as expected");
    auto ghosts = MakeGhosts(n, game.me.Lat, game.me.Lng, 1);
    game.Deliver("GSS#" + WorldText(ghosts) + "#");
    (void)game.ListFrame();
    // Lists moved step by step, made before the timing.
    std::vector<std::string> messages;
    for (uint32_t k = 0; k < 16; ++k) {
        Step(ghosts, game.me.Lat, game.me.Lng, 100 + k);
        messages.push_back("GSS#" + WorldText(ghosts) + "#");
    }
    // A second of quiet frames first, as between lists: the pool refills.
    for (int i = 0; i < 60; ++i) (void)game.engine.Frame(kFrame);
    double worst = 0;
    size_t k = 0;
    for (auto _ : state) {
        game.Deliver(messages[k++ % messages.size()]);
        const double t = game.ListFrame();
        state.SetIterationTime(t);
        worst = std::max(worst, t);
    }
    if (game.map->ChildCount() != game.baseChildren + static_cast<size_t>(n))
        return state.SkipWithError("the markers did not stay one a ghost");
    state.counters["max_ms"] = worst * 1e3;
}
BENCHMARK(BM_FeedLaterList)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The parse alone, on the padded text the handler queues.
template <bool kReference> void Parse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = GhostListText(WorldText(MakeGhosts(n, 25.19, 55.21, 1)));
    for (auto _ : state) {
        auto list = kReference ? test::ReferenceParseGhostList(text) : ParseGhostList(text);
        if (list.IsError() || list->size() != static_cast<size_t>(n))
            return state.SkipWithError("the list did not read");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
void BM_FeedParse(benchmark::State& state) { Parse<false>(state); }
void BM_FeedParseReference(benchmark::State& state) { Parse<true>(state); }
BENCHMARK(BM_FeedParse)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FeedParseReference)->Arg(100)->Arg(1000)->Arg(10000);

// The pass alone over moving lists, and beside it the plain haversine loop.
void BM_FeedPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game game;
    if (!game.Start()) return state.SkipWithError("the scene did not start as expected");
    auto ghosts = MakeGhosts(n, game.me.Lat, game.me.Lng, 1);
    std::vector<std::vector<JsonLocations>> lists;
    for (uint32_t k = 0; k < 16; ++k) {
        lists.push_back(ParseGhostList(WorldText(ghosts)).Value());
        Step(ghosts, game.me.Lat, game.me.Lng, 100 + k);
    }
    game.c->GetAzureTable(lists.back()); // the markers exist from here on
    size_t k = 0;
    for (auto _ : state) {
        game.c->GetAzureTable(lists[k++ % lists.size()]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FeedPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_HaversineLoop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto list = ParseGhostList(WorldText(MakeGhosts(n, 25.19, 55.21, 1))).Value();
    const UserGPSPosition me(25.19f, 55.21f);
    for (auto _ : state) {
        double sum = 0;
        for (const JsonLocations& r : list)
            sum += std::trunc(static_cast<double>(geo::distanceF(r.Lt, r.Ln, me.Lat, me.Lng)));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_HaversineLoop)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Collects each run (the median when repeated) for the summary.
class Summary final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            std::string name = run.run_name.str();
            Figures& f = figures_[name];
            if (f.median && !median) continue;
            f.median = median;
            f.ms = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond   ? 1.0
                                                : run.time_unit == benchmark::kMicrosecond ? 1e-3
                                                                                           : 1e-6);
            for (const auto& [key, counter] : run.counters) f.counters[key] = counter.value;
        }
    }

    void Print() const {
        auto at = [&](const std::string& name, const char* counter = nullptr) {
            auto it = figures_.find(name);
            if (it == figures_.end()) return std::nan("");
            if (!counter) return it->second.ms;
            auto c = it->second.counters.find(counter);
            return c == it->second.counters.end() ? std::nan("") : c->second;
        };
        const bool medians = !figures_.empty() && figures_.begin()->second.median;
        std::printf("\nbench_feed summary (%s)\n",
                    medians ? "medians of the repetitions" : "one run; ./run bench takes medians");
        for (int n : {100, 1000, 10000}) {
            const std::string a = "/" + std::to_string(n);
            std::printf("  feed parse, %5d ghosts: %5.2f GB/s   reference reader %5.2f GB/s "
                        "(x%.1f)%s\n",
                        n, at("BM_FeedParse" + a, "GB/s"), at("BM_FeedParseReference" + a, "GB/s"),
                        at("BM_FeedParse" + a, "GB/s") / at("BM_FeedParseReference" + a, "GB/s"),
                        n >= 1000 ? "   goal >= 1.0 GB/s" : "");
        }
        for (int n : {100, 1000, 10000}) {
            const std::string a = "/" + std::to_string(n);
            const char* goal = n == 1000    ? "goal <= 0.6 ms"
                               : n == 10000 ? "goal <= 8 ms, later max <= 16.7 ms"
                                            : "";
            std::printf("  list frame, %5d ghosts: first %6.3f ms, later %6.3f ms (max %6.3f) "
                        "= %4.1f %% of a 60 fps frame   %s\n",
                        n, at("BM_FeedFirstList" + a + "/iterations:5/manual_time"),
                        at("BM_FeedLaterList" + a + "/manual_time"),
                        at("BM_FeedLaterList" + a + "/manual_time", "max_ms"),
                        100.0 * at("BM_FeedLaterList" + a + "/manual_time") / (1000.0 / 60), goal);
        }
        auto perGhost = [&](const char* bench, int n) {
            return at(bench + ("/" + std::to_string(n))) * 1e6 / n;
        };
        for (int n : {100, 1000, 10000}) {
            std::printf(
                "  pass per ghost, %5d ghosts: %6.1f ns   haversine loop %5.1f ns (x%.2f)   "
                "goal <= x3\n",
                n, perGhost("BM_FeedPass", n), perGhost("BM_HaversineLoop", n),
                perGhost("BM_FeedPass", n) / perGhost("BM_HaversineLoop", n));
        }
        std::printf("  pass per ghost, 10,000 / 100: %.2f   goal <= 1.2\n",
                    perGhost("BM_FeedPass", 10000) / perGhost("BM_FeedPass", 100));
    }

private:
    struct Figures {
        bool median = false;
        double ms = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figures> figures_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.Print();
    benchmark::Shutdown();
    return 0;
}
