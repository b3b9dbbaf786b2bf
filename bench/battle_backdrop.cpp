// The generated room behind the battle view (engine/sensors/camera_backdrop):
// one frame at the scene's default size (180 x 320) and at twice that. Read
// `budget_share`: the part of a 60 fps frame one room frame takes (it draws
// 15 a second, so a quarter of the figure is its steady share of the frames).
#include "engine/sensors/camera_backdrop.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void Room(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    double t = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto frame =
            skv::CameraBackdrop::GeneratedView(w, h, static_cast<float>(t * 10.0), 5.0f, t);
        benchmark::DoNotOptimize(frame.data());
        t += 1.0 / 15.0;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["budget_share"] =
        state.iterations() ? seconds * 60.0 / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(Room)->Args({180, 320})->Args({360, 640})->Unit(benchmark::kMillisecond);

} // namespace
