// The engine: owns the platform services and the scene manager, and steps one
// frame at a time. The window frontend and the headless runner both drive it.
#pragma once

#include "engine/app/screen_capture.h"
#include "engine/app/services.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene_file.h"
#include "engine/ui/ui_input.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace skv {

// Loads scenes by name from <assets>/scene/<name>.json. Loading or reloading
// while a frame runs takes effect at the end of that frame.
class SceneManager {
public:
    SceneManager(const ComponentRegistry& registry, Services& services);
    ~SceneManager();

    // Loads at once (start-up, tests). Errors name the file and the object.
    ErrorOr<void> LoadNow(const std::string& name);
    // Replaces the current scene at the end of the frame.
    void RequestLoad(const std::string& name);
    void RequestReload();
    // Applies a pending load; returns its error, if any.
    ErrorOr<void> ApplyPending();

    Scene* Current() const { return current_.get(); }
    int LoadCount() const { return loads_; }

private:
    const ComponentRegistry& registry_;
    Services& services_;
    std::unique_ptr<Scene> current_;
    std::string pending_;
    int loads_ = 0;
};

struct EngineOptions {
    std::filesystem::path AssetsDir;
    bool VirtualTime = false;
    // Where the virtual clock starts (UTC); the real time when absent.
    std::optional<SystemTime> VirtualStart;
    std::unique_ptr<AudioDevice> Audio; // headless when null
};

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();

    Services& GetServices() { return services_; }
    ComponentRegistry& Registry() { return registry_; }
    SceneManager& Scenes() { return scenes_; }
    Input& GetInput() { return input_; }
    Resources& Assets() { return resources_; }
    AudioDevice& Audio() { return *audio_; }
    Clock& GetClock() { return *clock_; }
    const UiInput& Ui() const { return ui_; }
    ScreenCapture& Capture() { return capture_; }

    // One frame of `dt` seconds: input, dispatchers, UI events, component
    // updates, end-of-frame destroys, screen captures (unless the frontend
    // answers them), audio, clock, pending scene loads.
    ErrorOr<void> Frame(float dt);

    // The platform's lifecycle event: the window lost focus or was minimised
    // (true), or came back (false). Only a change reaches the scene.
    void SetApplicationPaused(bool paused);
    // The program is ending: every awake component hears it once.
    void Quit();
    bool ApplicationPaused() const { return paused_; }
    // The program is about to end: the scene hears it once.
    void ApplicationQuit();

private:
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<AudioDevice> audio_;
    Input input_;
    Resources resources_;
    ComponentRegistry registry_;
    Services services_;
    SceneManager scenes_;
    UiInput ui_;
    ScreenCapture capture_;
    bool paused_ = false;
    bool quitNotified_ = false;
};

} // namespace skv
