// A headless engine with the game scene, a real HTTP client against the
// loopback image server, and scripted sensors: the map's and the hunt's
// scene tests share it.
#pragma once

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/http/http_client.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "game/setup.h"
#include "map/map_components.h"
#include "map/map_nav.h"
#include "map/support/image_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace skv::test {

class MapScene : public testing::Test {
protected:
    void SetUp() override {
        Connection::FunctionsQueueOnMainThread.Clear();
        auto& s = engine.GetServices();
        s.Http = &http;
        s.FrameDispatchers.push_back([this] {
            if (!holdCompletions) http.DispatchCompletions();
        });
        sensorSet.Location = &location;
        sensorSet.Heading = &compass;
        sensorSet.Accel = &accel;
        s.Sensors = &sensorSet;
        RegisterGameComponents(engine.Registry(), context);
        if (context) context->InstallInto(s);
        RegisterMapComponents(engine.Registry(), {.BaseUrl = server.BaseUrl(), .Key = "testkey"});
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
    }

    Scene& Current() { return *engine.Scenes().Current(); }
    MapNav& Map() { return *Current().FindOrNull("/map")->GetComponent<MapNav>(); }
    GameObject& Plane() { return *Current().FindOrNull("/map"); }
    Connection& Controller() {
        return *Current().FindOrNull("/MePlayer")->GetComponent<Connection>();
    }

    void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(dt).IsError());
    }
    // Runs frames until the condition holds; waits real time between frames
    // so the HTTP worker can answer. False on timeout.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 3000,
                     float dt = 1.0f / 60) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            if (engine.Frame(dt).IsError()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    // Start-up through the first laid image.
    void UntilFirstImage() {
        ASSERT_TRUE(FramesUntil([this] { return Map().ImagesLaid >= 1; })) << "no image was laid";
    }

    // Set before SetUp for a game with settings, device files and a backend.
    GameContext* context = nullptr;
    ImageServer server;
    http::HttpClient http;
    bool holdCompletions = false; // downloads finish but reach the game only once released
    sensors::ScriptedLocation location;
    sensors::ScriptedCompass compass;
    sensors::ScriptedAccelerometer accel;
    sensors::SensorSet sensorSet;
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
};

} // namespace skv::test
