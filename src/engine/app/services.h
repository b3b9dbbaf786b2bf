// The explicit context through which components reach the platform services.
// One per running engine; the scene holds a pointer to it.
#pragma once

#include "engine/time/clock.h"

#include <glm/glm.hpp>

#include <functional>
#include <string>
#include <vector>

namespace skv {

class AudioDevice;
class ScreenCapture;
class Input;
class Resources;
class ComponentRegistry;
class SceneManager;
namespace http {
class HttpClient;
}
namespace sensors {
struct SensorSet;
}
class PurchaseService;
class RewardedVideoService;

struct Services {
    Clock* Time = nullptr;
    FrameTime Frame;
    Input* Pointer = nullptr;
    Resources* Assets = nullptr;
    AudioDevice* Audio = nullptr;
    SceneManager* Scenes = nullptr;
    // The canvas size in UI pixels (the reference layout the scene is drawn in).
    glm::vec2 ScreenSize{540.0f, 960.0f};
    // Run once a frame before the scene updates: completions of asynchronous
    // work (HTTP) are handed to the main thread here.
    std::vector<std::function<void()>> FrameDispatchers;
    // Whether asynchronous work (an HTTP request) is still out. Virtual-time
    // runs keep to real time while any is, so that a network time limit
    // counts real seconds instead of racing frames.
    std::vector<std::function<bool()>> IoInFlight;
    bool AnyIoInFlight() const {
        for (const auto& busy : IoInFlight)
            if (busy()) return true;
        return false;
    }
    // Set when the game asks to end (quit button, SkelvoraQuit).
    bool QuitRequested = false;
    int ExitCode = 0;
    // The HTTP client whose completions a FrameDispatchers entry delivers.
    http::HttpClient* Http = nullptr;
    // Location service, compass and accelerometer; null when none.
    sensors::SensorSet* Sensors = nullptr;
    // The store and the rewarded-video player (the sandbox's on the desktop);
    // null when the game installed none. Scripts steer the sandbox's answers.
    PurchaseService* Purchases = nullptr;
    RewardedVideoService* Videos = nullptr;
    // Pictures of the screen once a frame is drawn (the engine's own).
    ScreenCapture* Capture = nullptr;
};

} // namespace skv
