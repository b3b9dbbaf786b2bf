// Frame cost of the game scene, read against a 60 fps frame (16.7 ms):
// - BM_IdleFrame: the shipped scene with the session up and a quiet feed
//   (each request answered with an empty list, as the world answers a box
//   without ghosts), so every frame runs the loop without an error;
// - BM_LoadedFrame: the same with 1,000 ghosts moving: each feed request is
//   answered with the next list (every ghost one step on) through the real
//   feed handler, a list a second as the login's schedule asks. It prints
//   the p50, p99 and largest frame times, beside the idle frame's;
// - scenes of growing size: the frame walk and the name and tag look-ups,
//   read against their own 100-object line (they should stay flat).
#include "summary.h"
#include "world_lists.h"

#include "engine/base/log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace skv;
using namespace skv::bench;

// Frames timed one by one; the counters are in milliseconds.
void Percentiles(benchmark::State& state, std::vector<double> frames) {
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    auto at = [&](double q) {
        return frames[std::min(frames.size() - 1, static_cast<size_t>(q * frames.size()))] * 1e3;
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = frames.back() * 1e3;
}

void BM_IdleFrame(benchmark::State& state) {
    log::Init({.ConsoleLevel = spdlog::level::err, .Capture = true});
    Game game;
    if (!game.Start()) return state.SkipWithError("the scene did not start as expected");
    game.c->Ghosts.SendGLocationEncrypet = [&game](const std::string&) { game.Deliver("GSS#[]#"); };
    std::vector<double> frames;
    frames.reserve(state.max_iterations);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(game.engine.Frame(kFrame));
        frames.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(frames.back());
    }
    if (log::CapturedContains("Error in tableAzure:"))
        return state.SkipWithError("a frame failed: an idle frame must run without errors");
    Percentiles(state, std::move(frames));
}
BENCHMARK(BM_IdleFrame)->Iterations(3600)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadedFrame(benchmark::State& state) {
    log::Init({.ConsoleLevel = spdlog::level::err});
    Game game;
    if (!game.Start()) return state.SkipWithError("the scene did not start as expected");
    auto ghosts = MakeGhosts(1000, game.me.Lat, game.me.Lng, 1);
    std::vector<std::string> lists;
    for (uint32_t k = 0; k < 32; ++k) {
        lists.push_back("GSS#" + WorldText(ghosts) + "#");
        Step(ghosts, game.me.Lat, game.me.Lng, 100 + k);
    }
    size_t next = 0, answered = 0;
    game.c->Ghosts.SendGLocationEncrypet = [&](const std::string&) {
        game.Deliver(lists[next++ % lists.size()]);
        ++answered;
    };
    game.Deliver(lists[next++]); // the first list starts the exchange
    (void)game.engine.Frame(kFrame);
    for (int i = 0; i < 60; ++i) (void)game.engine.Frame(kFrame); // the first list settles
    std::vector<double> frames;
    frames.reserve(state.max_iterations);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(game.engine.Frame(kFrame));
        frames.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(frames.back());
    }
    if (game.map->ChildCount() != game.baseChildren + 1000)
        return state.SkipWithError("the ghosts were not all on the map");
    state.counters["lists"] = static_cast<double>(answered);
    Percentiles(state, std::move(frames));
}
BENCHMARK(BM_LoadedFrame)->Iterations(3600)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A map with N markers, each with a label child, every tenth tagged.
std::unique_ptr<Scene> MakeMap(int n) {
    auto scene = std::make_unique<Scene>("bench");
    GameObject& map = scene->CreateObject("map");
    for (int i = 0; i < n; ++i) {
        GameObject& m = scene->CreateObject("ghost_" + std::to_string(i), &map);
        if (i % 10 == 0) m.SetTag("Momo");
        scene->CreateObject("Label", &m);
    }
    scene->Activate();
    return scene;
}

void BM_FrameWithObjects(benchmark::State& state) {
    auto scene = MakeMap(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene->Update(1.0f / 60);
        scene->EndFrame();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FrameWithObjects)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

void BM_FindChildByName(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto scene = MakeMap(n);
    GameObject* map = scene->FindOrNull("map");
    const std::string target = "ghost_" + std::to_string(n / 2);
    for (auto _ : state) benchmark::DoNotOptimize(map->FindChildOrNull(target));
}
BENCHMARK(BM_FindChildByName)->RangeMultiplier(10)->Range(100, 10000);

void BM_FindWithTag(benchmark::State& state) {
    auto scene = MakeMap(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scene->FindWithTagOrNull("Momo"));
}
BENCHMARK(BM_FindWithTag)->RangeMultiplier(10)->Range(100, 10000);

} // namespace

int main(int argc, char** argv) {
    return skv::bench::RunWithSummary(argc, argv, [](const skv::bench::Summary& s) {
        std::printf("\nbench_frame_loop: frame times beside the idle frame's and a 60 fps frame "
                    "(16.7 ms) (%s)\n",
                    s.What());
        for (const char* key : {"p50_ms", "p99_ms", "max_ms"}) {
            const double loaded = s.Counter("BM_LoadedFrame/iterations:3600/manual_time", key);
            const double idle = s.Counter("BM_IdleFrame/iterations:3600/manual_time", key);
            std::printf(
                "  %.3s: 1,000 ghosts moving %8.1f us   idle %8.1f us   (%5.2f %% of a frame)\n",
                key, loaded * 1e3, idle * 1e3, 100.0 * loaded / (1000.0 / 60));
        }
    });
}
