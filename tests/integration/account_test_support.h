// The client's account flows against the world: a game (context, engine and
// the real scene) on a data dir of its own, pointed at the world through the
// client settings file the world wrote, stepped in real time.
#pragma once

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "game/setup.h"
#include "integration/world_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace skv::testing {

class ClientGame {
public:
    ClientGame(const WorldHarness& world, const std::filesystem::path& dataDir) {
        // The harness's game ports are "any free port" (0), which a client
        // cannot use; the account flows do not open the game session.
        auto settings =
            LoadSettings(world.DataDir() / "world" / "client.toml",
                         {"paths.data_dir=\"" + dataDir.string() + "\"", "game.session_port=95",
                          "game.feed_port=97", "game.udp_port=91"});
        if (settings.IsError()) {
            ADD_FAILURE() << settings.GetError().Message;
            return;
        }
        game_ = std::make_unique<GameContext>(settings.Value());
        engine_ = std::make_unique<Engine>(
            EngineOptions{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
        RegisterGameComponents(engine_->Registry(), game_.get());
        game_->InstallInto(engine_->GetServices());
        auto loaded = engine_->Scenes().LoadNow("Skelvora");
        if (loaded.IsError()) ADD_FAILURE() << loaded.GetError().Message;
    }
    ~ClientGame() {
        engine_.reset();
        game_.reset();
    }

    // Steps frames until `done` holds (true) or 20 s of wall time pass
    // (false); `each` runs after every frame.
    bool RunUntil(const std::function<bool()>& done, const std::function<void()>& each = {}) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            if (engine_->Frame(1.0f / 60).IsError()) return false;
            if (each) each();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) (void)engine_->Frame(1.0f / 60);
    }

    GameObject* At(const std::string& path) {
        return engine_->Scenes().Current()->FindOrNull(path);
    }
    bool Visible(const std::string& path) {
        GameObject* o = At(path);
        return o && o->ActiveInHierarchy();
    }
    void Type(const std::string& path, const std::string& text) {
        At(path)->GetComponent<InputField>()->SetText(text);
    }
    void Click(const std::string& path) { At(path)->GetComponent<Button>()->Click(); }
    std::string TextAt(const std::string& path) {
        GameObject* o = At(path);
        if (!o) return "<missing " + path + ">";
        auto* t = o->GetComponent<Text>();
        return t ? t->Value : "";
    }
    Connection& Controller() { return *At("/MePlayer")->GetComponent<Connection>(); }
    GameContext& Game() { return *game_; }
    Engine& GetEngine() { return *engine_; }

private:
    std::unique_ptr<GameContext> game_;
    std::unique_ptr<Engine> engine_;
};

inline const std::string kReg = "/Canvas/WelcomeScreen/LoginRegAnchor/RegisterPanel";
inline const std::string kLog = "/Canvas/WelcomeScreen/LoginRegAnchor/LoginPanel";

} // namespace skv::testing
