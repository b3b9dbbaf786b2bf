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
#include "summary.h"
#include "world_lists.h"

#include "engine/base/log.h"
#include "hunt/ghost_json.h"
#include "map/geo.h"

#include "../tests/hunt/support/ghost_list_reference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

using namespace skv;
using namespace skv::bench;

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

// The same frames with the markers on the map and no list: what a list
// frame costs without its list.
void BM_FeedQuietFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Game game;
    if (!game.Start()) return state.SkipWithError("the scene did not start as expected");
    game.Deliver("GSS#" + WorldText(MakeGhosts(n, game.me.Lat, game.me.Lng, 1)) + "#");
    (void)game.ListFrame();
    for (int i = 0; i < 60; ++i) (void)game.engine.Frame(kFrame);
    game.c->Ghosts.NxtGhostMove = 1e9f; // no request, so no list, while timed
    for (auto _ : state) state.SetIterationTime(game.ListFrame());
    if (game.map->ChildCount() != game.baseChildren + static_cast<size_t>(n))
        return state.SkipWithError("the markers did not stay one a ghost");
}
BENCHMARK(BM_FeedQuietFrame)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The parse alone, on the padded text the handler queues: the text to the
// records (freeing the records afterwards is not timed).
template <bool kReference> void Parse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = GhostListText(WorldText(MakeGhosts(n, 25.19, 55.21, 1)));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto list = kReference ? test::ReferenceParseGhostList(text) : ParseGhostList(text);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
BENCHMARK(BM_FeedParse)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();
BENCHMARK(BM_FeedParseReference)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();

// The pass alone over moving lists, on a scene whose markers exist.
struct PassScene {
    Game game;
    std::vector<std::vector<JsonLocations>> lists;
    size_t next = 0;

    bool Start(int n) {
        if (!game.Start()) return false;
        auto ghosts = MakeGhosts(n, game.me.Lat, game.me.Lng, 1);
        for (uint32_t k = 0; k < 16; ++k) {
            lists.push_back(ParseGhostList(WorldText(ghosts)).Value());
            Step(ghosts, game.me.Lat, game.me.Lng, 100 + k);
        }
        game.c->GetAzureTable(lists.back()); // the markers exist from here on
        return game.map->ChildCount() == game.baseChildren + static_cast<size_t>(n);
    }
    const std::vector<JsonLocations>& Next() { return lists[next++ % lists.size()]; }
    // One pass, in seconds.
    double Pass(const std::vector<JsonLocations>& list) {
        const auto start = std::chrono::steady_clock::now();
        game.c->GetAzureTable(list);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The distance the pass must work out per ghost, and nothing else.
double HaversineLoop(const std::vector<JsonLocations>& list, const UserGPSPosition& me) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (const JsonLocations& r : list)
        sum += std::trunc(static_cast<double>(geo::distanceF(r.Lt, r.Ln, me.Lat, me.Lng)));
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each pass is followed by the plain haversine loop over the same list, so
// the two are timed under the same conditions of a shared machine.
void BM_FeedPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    PassScene scene;
    if (!scene.Start(n)) return state.SkipWithError("the scene did not start as expected");
    double pass = 0, haversine = 0;
    for (auto _ : state) {
        const auto& list = scene.Next();
        const double t = scene.Pass(list);
        state.SetIterationTime(t);
        pass += t;
        haversine += HaversineLoop(list, scene.game.c->Location.userGPS);
    }
    const double runs = static_cast<double>(state.iterations()) * n;
    state.counters["pass_ns"] = pass / runs * 1e9;
    state.counters["haversine_ns"] = haversine / runs * 1e9;
    state.counters["against_haversine"] = pass / haversine;
}
BENCHMARK(BM_FeedPass)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void PrintSummary(const Summary& s) {
    std::printf("\nbench_feed: each figure beside its reference (%s)\n", s.What());
    for (int n : {100, 1000, 10000}) {
        const std::string a = "/" + std::to_string(n);
        const double mine = s.Counter("BM_FeedParse" + a + "/manual_time", "GB/s");
        const double ref = s.Counter("BM_FeedParseReference" + a + "/manual_time", "GB/s");
        std::printf(
            "  feed parse, %6d ghosts: %5.2f GB/s   reference reader %5.2f GB/s (x%.1f)%s\n", n,
            mine, ref, mine / ref, n >= 1000 ? "   goal >= 1.0 GB/s" : "");
    }
    for (int n : {100, 1000, 10000}) {
        const std::string a = "/" + std::to_string(n);
        const double first = s.Ms("BM_FeedFirstList" + a + "/iterations:5/manual_time");
        const double later = s.Ms("BM_FeedLaterList" + a + "/manual_time");
        const double worst = s.Counter("BM_FeedLaterList" + a + "/manual_time", "max_ms");
        const char* goal = n == 1000    ? "   goal <= 0.6 ms"
                           : n == 10000 ? "   goal <= 8 ms, no later one over 16.7 ms"
                                        : "";
        const double quiet = s.Ms("BM_FeedQuietFrame" + a + "/manual_time");
        std::printf("  list frame, %6d ghosts: later %6.3f ms (%4.1f %% of a 60 fps frame; the "
                    "largest %6.3f ms; without a list %6.3f ms), first %6.3f ms%s\n",
                    n, later, 100.0 * later / (1000.0 / 60), worst, quiet, first, goal);
    }
    for (int n : {100, 1000, 10000}) {
        const std::string name = "BM_FeedPass/" + std::to_string(n) + "/manual_time";
        std::printf("  pass per ghost, %6d ghosts: %5.1f ns   haversine loop beside it %5.1f ns "
                    "(x%.2f)   goal <= x3\n",
                    n, s.Counter(name, "pass_ns"), s.Counter(name, "haversine_ns"),
                    s.Counter(name, "against_haversine"));
    }
    const double small = s.Counter("BM_FeedPass/100/manual_time", "pass_ns");
    const double large = s.Counter("BM_FeedPass/10000/manual_time", "pass_ns");
    std::printf("  pass per ghost, 10,000 against 100: x%.2f   goal <= x1.2\n", large / small);
}

} // namespace

int main(int argc, char** argv) {
    skv::log::Init({.ConsoleLevel = spdlog::level::err});
    return skv::bench::RunWithSummary(argc, argv, PrintSummary);
}
