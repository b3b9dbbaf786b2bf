// Shared fixture of the screen tests: the real scene with a game context on a
// temp data dir and no backend, stepped frame by frame on the virtual clock.
#pragma once

#include "core/connection.h"
#include "game/setup.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

namespace skv::testing_ui {

// Gives each test a private data directory and a real scene on top of it. SetUp only makes the
// directory; Start builds the context, then the engine, and loads the scene, so a test that needs
// stored files writes them between the two. Frames then moves the scene on, and the lookup helpers
// read it by path.
inline std::filesystem::path FreshDir() {
    std::random_device random;
    for (;;) {
        auto p =
            std::filesystem::temp_directory_path() / ("skv-ui-test-" + std::to_string(random()));
        // create_directory returns false when the name already exists, so a collision draws
        // another number; other errors throw.
        if (std::filesystem::create_directory(p)) return p;
    }
}

// The numbers feed the header checks: a score of 1200 appears as the coins, and 30 of 120 weights
// is a quarter of the rank bar.
inline SkelvoraGamerProfile SampleProfile(const std::string& name = "spectre") {
    SkelvoraGamerProfile p;
    p.GamerProfileId = 41;
    p.GamerName = name;
    p.Password = "pw-" + name;
    p.NSPassword = "ns-" + name;
    p.Score = 1200;
    p.LevelX = "Level3";
    p.CollectedWeights = 30;
    p.LevelWeightsThreashold = 120;
    p.GameServerIP = "127.0.0.1";
    return p;
}

class GameScene : public testing::Test {
protected:
    void SetUp() override { dir_ = FreshDir(); }
    void TearDown() override {
        // The engine goes first because its components and services were set up with the context,
        // which must outlive them.
        engine_.reset();
        game_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Makes the context (seeing the files already in the data dir) and loads
    // the scene.
    void Start(const std::string& pushAppId = "") {
        ClientSettings s;
        s.DataDir = dir_;
        s.PushAppId = pushAppId;
        s.StorePageUrl = "https://store.example/skelvora";
        game_ = std::make_unique<GameContext>(s);
        engine_ = std::make_unique<Engine>(
            EngineOptions{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
        // Component types and services have to be in place before the load, which creates the
        // scene's components from the registry.
        RegisterGameComponents(engine_->Registry(), game_.get());
        game_->InstallInto(engine_->GetServices());
        ASSERT_FALSE(engine_->Scenes().LoadNow("Skelvora").IsError());
    }
    void Frames(int n) {
        // A failed ASSERT leaves only this helper, not the calling test.
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine_->Frame(1.0f / 60).IsError());
    }
    // The product is cut to whole frames: 1.6 seconds gives 96.
    void Seconds(float s) { Frames(static_cast<int>(s * 60)); }
    Scene& Current() { return *engine_->Scenes().Current(); }
    GameObject* At(const std::string& path) { return Current().FindOrNull(path); }
    // A missing object counts as not visible, just like an inactive one.
    bool Visible(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy();
    }
    Connection& Controller() { return *At("/MePlayer")->GetComponent<Connection>(); }
    GamerInfo Files() { return GamerInfo(dir_); }

    std::filesystem::path dir_;
    std::unique_ptr<GameContext> game_;
    std::unique_ptr<Engine> engine_;
};

inline constexpr const char* kWelcome = "/Canvas/WelcomeScreen";
inline constexpr const char* kAnchor = "/Canvas/WelcomeScreen/LoginRegAnchor";
inline constexpr const char* kRegister = "/Canvas/WelcomeScreen/LoginRegAnchor/RegisterPanel";
inline constexpr const char* kLogin = "/Canvas/WelcomeScreen/LoginRegAnchor/LoginPanel";

} // namespace skv::testing_ui
