// The game scene at a date the test chooses, with a game context on a temp
// data dir whose backend is a loopback fake, a player taken, the welcome
// screen gone and (on request) the main screen opened. A restart keeps the
// data dir, as the device does.
#pragma once

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "game/setup.h"
#include "hunt/support/fake_backend.h"
#include "model/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace skv::test {

// A UTC time of day.
inline SystemTime Utc(int year, int month, int day, int hour = 12, int minute = 0) {
    return ToSystemTime(DateTime::Make(year, month, day, hour, minute, 0, 0, DateTimeKind::Utc));
}

class RewardsScene : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() /
              ("skv-rewards-test-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        log::Init({.Capture = true});
    }
    void TearDown() override {
        engine.reset();
        game.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Loads the scene at `now` with the player taken; `openMainScreen` shows
    // the main screen as the welcome screen does once logged in.
    void Start(SystemTime now, bool openMainScreen = true, std::int32_t score = 1000) {
        engine.reset();
        game.reset();
        Connection::FunctionsQueueOnMainThread.Clear();
        ClientSettings s;
        s.DataDir = dir;
        s.BackendBaseUrl = backend.Url();
        s.RewardedVideoGameId = "1234567";
        game = std::make_unique<GameContext>(s);
        engine = std::make_unique<Engine>(
            EngineOptions{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true, .VirtualStart = now});
        RegisterGameComponents(engine->Registry(), game.get());
        game->InstallInto(engine->GetServices());
        ASSERT_FALSE(engine->Scenes().LoadNow("Skelvora").IsError());
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerProfileId = 7;
        profile->GamerName = "me";
        profile->Password = "pw-me";
        profile->NSPassword = "ns-me";
        profile->Score = score;
        Controller().Player.Gamer = profile;
        Controller().Player.loginLog = std::make_shared<LoginLog>();
        At("/Canvas/WelcomeScreen")->SetActive(false);
        Frames(1);
        if (openMainScreen) {
            At("/Canvas/MainScreen")->SetActive(true);
            Frames(1);
        }
    }

    Scene& Current() { return *engine->Scenes().Current(); }
    GameObject* At(const std::string& path) { return Current().FindOrNull(path); }
    bool Visible(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy();
    }
    std::string TextOf(const std::string& path) {
        GameObject* o = At(path);
        auto* t = o ? o->GetComponent<Text>() : nullptr;
        return t ? t->Value : "<missing " + path + ">";
    }
    Button* ButtonAt(const std::string& path) {
        GameObject* o = At(path);
        return o ? o->GetComponent<Button>() : nullptr;
    }
    void Click(const std::string& path) {
        Button* b = ButtonAt(path);
        ASSERT_NE(b, nullptr) << path;
        ASSERT_TRUE(Visible(path)) << path;
        b->Click();
        Frames(1);
    }
    Connection& Controller() { return *At("/MePlayer")->GetComponent<Connection>(); }
    std::int32_t Score() { return Controller().Player.Gamer->Score; }
    void Frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine->Frame(dt).IsError());
    }
    // Frames until `done`, giving the loopback backend real time to answer.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 2000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            if (engine->Frame(1.0f / 60).IsError()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    size_t CallsTo(std::string_view endpoint) { return backend.CallsTo(endpoint).size(); }

    std::filesystem::path dir;
    FakeBackend backend;
    std::unique_ptr<GameContext> game;
    std::unique_ptr<Engine> engine;
};

} // namespace skv::test
