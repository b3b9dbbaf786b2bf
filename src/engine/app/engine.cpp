// Engine frame stepping and scene loading.
#include "engine/app/engine.h"

#include "engine/base/assert.h"
#include "engine/base/log.h"

#include <utility>

namespace skv {

// Runs the program frame by frame around at most one current scene. Engine fills Services with
// pointers to its own members, and SceneManager hands that same object to each scene it loads. A
// scene change requested during a frame is only stored as a name; Frame applies it as its last
// step, so no scene is destroyed while it is updating.
SceneManager::SceneManager(const ComponentRegistry& registry, Services& services)
    : registry_(registry), services_(services) {}

SceneManager::~SceneManager() = default;

ErrorOr<void> SceneManager::LoadNow(const std::string& name) {
    // The name becomes part of a path, so separators and dots are refused: "menu" passes,
    // "../menu" does not.
    if (name.empty() || name.find_first_of("/\\.") != std::string::npos)
        return Error::From("bad scene name \"" + name + "\"");
    SKV_TRY_ASSIGN(auto path, services_.Assets->Resolve("scene/" + name + ".json"));
    // The old scene goes first: its objects' OnDestroy runs before the new
    // scene's Awake, as a reload promises.
    current_.reset();
    // If this fails the old scene is already gone and Current() is null, whereas a failed Resolve
    // above leaves it running.
    SKV_TRY_ASSIGN(current_, LoadSceneFile(path, registry_, &services_));
    ++loads_;
    SKV_LOG_INFO("scene \"{}\" loaded ({} objects)", current_->Name(), current_->ObjectCount());
    current_->Activate();
    return {};
}

// A later request in the same frame replaces an earlier one.
void SceneManager::RequestLoad(const std::string& name) { pending_ = name; }

void SceneManager::RequestReload() {
    if (current_) pending_ = current_->Name();
}

ErrorOr<void> SceneManager::ApplyPending() {
    if (pending_.empty()) return {};
    // Cleared before loading, so a failed load is not retried every frame and a request made while
    // the new scene activates survives until the next frame.
    const std::string name = std::exchange(pending_, {});
    return LoadNow(name);
}

Engine::Engine(EngineOptions options)
    : clock_(options.VirtualTime ? MakeVirtualClock(options.VirtualStart.value_or(
                                       std::chrono::time_point_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now())))
                                 : MakeRealClock()),
      audio_(options.Audio ? std::move(options.Audio) : MakeHeadlessAudio()),
      resources_(options.AssetsDir), scenes_(registry_, services_) {
    detail::MarkMainThread();
    services_.Time = clock_.get();
    services_.Pointer = &input_;
    services_.Assets = &resources_;
    services_.Audio = audio_.get();
    services_.Scenes = &scenes_;
    services_.Capture = &capture_;
    RegisterEngineComponents(registry_);
}

Engine::~Engine() = default;

ErrorOr<void> Engine::Frame(float dt) {
    SKV_ASSERT_MAIN_THREAD();
    services_.Frame.DeltaTime = dt;
    services_.Frame.FrameCount++;
    input_.BeginFrame();
    for (auto& dispatch : services_.FrameDispatchers) dispatch();
    if (Scene* scene = scenes_.Current()) {
        ui_.Process(*scene, input_);
        scene->Update(dt);
        scene->EndFrame();
    } else {
        // With no scene to receive it, input is taken and discarded.
        input_.TakePointerEvents();
        input_.TakeText();
    }
    // Nothing draws this frame: its picture is the blank canvas.
    if (!capture_.FrontendDraws() && capture_.Pending()) {
        const glm::ivec2 size{static_cast<int>(services_.ScreenSize.x),
                              static_cast<int>(services_.ScreenSize.y)};
        capture_.Fulfil([size]() -> ErrorOr<ScreenImage> { return ScreenCapture::Blank(size); });
    }
    audio_->Advance(dt);
    clock_->Advance(dt);
    // Added after the scene's update, so components read the time up to the start of this frame.
    services_.Frame.SinceStart += dt;
    return scenes_.ApplyPending();
}

void Engine::SetApplicationPaused(bool paused) {
    SKV_ASSERT_MAIN_THREAD();
    if (paused == paused_) return;
    paused_ = paused;
    SKV_LOG_INFO("application {}", paused ? "paused" : "resumed");
    if (Scene* scene = scenes_.Current()) scene->ApplicationPause(paused);
}

void Engine::ApplicationQuit() {
    SKV_ASSERT_MAIN_THREAD();
    if (quitNotified_) return;
    // Set before the call, so a nested call returns at once.
    quitNotified_ = true;
    if (Scene* scene = scenes_.Current()) scene->ApplicationQuit();
}

} // namespace skv
