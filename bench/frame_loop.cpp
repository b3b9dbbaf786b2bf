// Frame cost of the game scene when idle, and of scenes of growing size;
// name and tag lookups should stay flat as the scene grows.
#include "core/connection.h"
#include "game/setup.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"

#include <benchmark/benchmark.h>

namespace {

void BM_IdleFrame(benchmark::State& state) {
    skv::Engine engine({.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
    skv::RegisterGameComponents(engine.Registry());
    if (engine.Scenes().LoadNow("Skelvora").IsError()) return state.SkipWithError("scene");
    engine.Scenes()
        .Current()
        ->FindOrNull("/MePlayer")
        ->GetComponent<skv::Connection>()
        ->Link.SessionToSvrInitiated = true;
    for (auto _ : state) benchmark::DoNotOptimize(engine.Frame(1.0f / 60));
}
BENCHMARK(BM_IdleFrame);

// A map with N markers, each with a label child, every tenth tagged.
std::unique_ptr<skv::Scene> MakeMap(int n) {
    auto scene = std::make_unique<skv::Scene>("bench");
    skv::GameObject& map = scene->CreateObject("map");
    for (int i = 0; i < n; ++i) {
        skv::GameObject& m = scene->CreateObject("ghost_" + std::to_string(i), &map);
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
    skv::GameObject* map = scene->FindOrNull("map");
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
