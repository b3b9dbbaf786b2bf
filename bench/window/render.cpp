// Drawing cost of whole scenes on SDL's offscreen driver (Mesa llvmpipe, so
// the CPU does the GPU's work too): the start scene, the look book, and the
// look book with a text that changes every frame (a text-cache miss each
// time). Read `budget_share`: the part of a 60 fps frame the drawing takes.
#include "game/setup.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "window/gl.h"
#include "window/window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Fixture {
    skv::Engine Engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    skv::Resources Assets{SKV_ASSETS_DIR};
    std::unique_ptr<skv::Window> Window;

    explicit Fixture(const std::string& scene) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        auto w = skv::Window::Open({.VSync = false}, Assets);
        if (w.IsError()) return;
        Window = std::move(w.Value());
        skv::RegisterGameComponents(Engine.Registry());
        if (Engine.Scenes().LoadNow(scene).IsError()) Window.reset();
        for (int i = 0; i < 3; ++i) (void)Engine.Frame(1.0f / 60);
    }
};

void Draw(benchmark::State& state, const std::string& scene, const char* changingText) {
    Fixture f(scene);
    if (!f.Window) {
        state.SkipWithError("no offscreen GL window");
        return;
    }
    skv::Text* text = nullptr;
    if (changingText)
        if (auto* o = f.Engine.Scenes().Current()->FindOrNull(changingText))
            text = o->GetComponent<skv::Text>();
    long n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (text) text->Value = std::to_string(++n) + " coins";
        f.Window->Draw(f.Engine.Scenes().Current(), 0.0);
        glFinish();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 1.0: one draw takes a whole 60 fps frame.
    state.counters["budget_share"] =
        state.iterations() ? seconds * 60.0 / static_cast<double>(state.iterations()) : 0.0;
}

void BM_DrawStartScene(benchmark::State& state) { Draw(state, "Skelvora", nullptr); }
void BM_DrawLookBook(benchmark::State& state) { Draw(state, "Showcase", nullptr); }
void BM_DrawLookBookNewTextEachFrame(benchmark::State& state) {
    Draw(state, "Showcase", "/Canvas/TopBar/txtCoins");
}

BENCHMARK(BM_DrawStartScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawLookBook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawLookBookNewTextEachFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
