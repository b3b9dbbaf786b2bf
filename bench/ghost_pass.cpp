// One pass of a ghost list over the map: 100, 1,000 and 10,000 ghosts, every
// one in range and already on the map (the steady state: markers move). Read
// the time per ghost (items/s) against the 100-ghost line: it should stay
// flat as the list grows, since markers are found through the map's marker
// table. BM_GhostPassCreate is the first list with no marker copies made
// ahead (no quiet frame ran yet), read against BM_GhostPass: what making a
// marker costs over moving one. bench_feed has the same on world lists,
// through the real frame, beside a plain haversine loop.
#include "core/connection.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "game/setup.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace skv;

std::vector<JsonLocations> MakeList(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.02, 0.02);
    std::vector<JsonLocations> list;
    for (int i = 0; i < n; ++i) {
        JsonLocations r;
        r.ID = "Momo_" + std::to_string(i) + "_120_E_3_40";
        r.Lt = 25.19 + d(rng);
        r.Ln = 55.21 + d(rng);
        list.push_back(std::move(r));
    }
    return list;
}

void BM_GhostPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine engine({.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
    RegisterGameComponents(engine.Registry());
    if (engine.Scenes().LoadNow("Skelvora").IsError()) {
        state.SkipWithError("no scene");
        return;
    }
    Connection& c = *engine.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    c.Ghosts.RadarRange = 100000;
    c.Location.userGPS = UserGPSPosition(25.19f, 55.21f);
    c.GetAzureTable(MakeList(n, 1)); // the markers exist from here on
    std::vector<JsonLocations> lists[2] = {MakeList(n, 2), MakeList(n, 3)};
    size_t k = 0;
    for (auto _ : state) {
        c.GetAzureTable(lists[k++ & 1]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.counters["markers"] =
        static_cast<double>(engine.Scenes().Current()->FindOrNull("/map")->ChildCount());
}
BENCHMARK(BM_GhostPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Creating every marker, nothing made ahead.
void BM_GhostPassCreate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto list = MakeList(n, 1);
    std::unique_ptr<Engine> engine;
    for (auto _ : state) {
        state.PauseTiming();
        engine.reset(); // the last round's scene goes outside the timing
        engine = std::make_unique<Engine>(
            EngineOptions{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
        RegisterGameComponents(engine->Registry());
        (void)engine->Scenes().LoadNow("Skelvora");
        Connection& c =
            *engine->Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
        c.Ghosts.RadarRange = 100000;
        c.Location.userGPS = UserGPSPosition(25.19f, 55.21f);
        state.ResumeTiming();
        c.GetAzureTable(list);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_GhostPassCreate)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);

} // namespace
